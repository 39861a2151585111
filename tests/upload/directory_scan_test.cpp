/*
 * Checks the scan of a build directory against real files in a temporary one: which files are
 * listed and in what order, what is recorded about each, the lines reported and the exact error
 * messages. Some tests go through FileUploader, whose lines the fixture's observer collects;
 * others call scanBuildDirectory directly to choose checksums, observer and exclusions. The
 * permission tests open the folders to other users, take the read bit from some files and scan
 * with root's rights dropped.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
#include "support/recording_observer.hpp"
#include "support/settings_guard.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "upload/directory_scan.hpp"
#include "upload/file_uploader.hpp"
#include "util/glob.hpp"

namespace orvak::upload {
namespace {

using ::testing::HasSubstr;

// Gives each test a new observer, fresh settings and an empty directory. Members go in reverse
// order, so the directory is removed first.
class ScanTest : public ::testing::Test {
 protected:
  // Makes an uploader that reports to the fixture's observer, whose text() the tests compare.
  FileUploader uploader() {
    auto cfg = std::make_shared<config::Config>(
        config::Config{"t", "production", "http://127.0.0.1:1", "http://127.0.0.1:1"});
    return FileUploader(std::make_shared<platform::Client>(cfg), cfg, UploadTimeouts{}, observer);
  }
  testing::RecordingObserver observer;
  testing::SettingsGuard settings;
  testing::TempDir dir;
};

TEST_F(ScanTest, WalkOrderFiltersPathsTypesAndLines) {
  dir.write("MyGame/game.exe", "MZ");
  dir.write("MyGame/B.txt", "b");
  dir.write("MyGame/a.json", "{}");
  dir.write("MyGame/Data/level1.PNG", "png");
  // The rule for hidden names applies to the file's own name: config is kept although its folder
  // starts with a dot, while .env below is skipped.
  dir.write("MyGame/.git/config", "[core]");
  dir.write("MyGame/.env", "SECRET=1");
  // The names are skipped as written; each other spelling sits in a folder of its own, where a
  // file system that ignores letter case keeps it apart too.
  dir.write("MyGame/Thumbs.db", "x");
  dir.write("MyGame/lower/thumbs.db", "kept");
  dir.write("MyGame/sub/desktop.ini", "x");
  dir.write("MyGame/sub2/Desktop.ini", "kept");
  dir.write("MyGame/empty.bin", "");
  auto up = uploader();
  auto files = up.scanDirectory(dir.at("MyGame"));
  std::string out = observer.text();
  ASSERT_TRUE(files.has_value()) << files.error().message();

  std::vector<std::string> paths;
  for (const auto& f : *files) paths.push_back(f.relativePath);
  // The order is by character code, with capitals before small letters: .git, B.txt, Data, then
  // a.json. Of the eleven files written, .env, Thumbs.db and sub/desktop.ini are missing.
  EXPECT_EQ(paths, (std::vector<std::string>{"MyGame/.git/config", "MyGame/B.txt",
                                             "MyGame/Data/level1.PNG", "MyGame/a.json",
                                             "MyGame/empty.bin", "MyGame/game.exe",
                                             "MyGame/lower/thumbs.db", "MyGame/sub2/Desktop.ini"}));
  // Third in the order above. Its extension is in capitals and still gives image/png.
  const auto& png = (*files)[2];
  EXPECT_EQ(png.localPath, dir.at("MyGame/Data/level1.PNG"));
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_EQ(png.size, 3);
  EXPECT_EQ(png.crc64nvme, checksum::crc64nvmeBase64(checksum::crc64nvme(0, "png", 3)));
  EXPECT_EQ((*files)[3].contentType, "application/json");
  // An empty file gets a checksum too, not an empty string.
  EXPECT_EQ((*files)[4].crc64nvme, "AAAAAAAAAAA=");
  EXPECT_EQ((*files)[4].contentType, "application/octet-stream");

  // The start and end of the output are compared exactly, the lines between them only by what they
  // contain.
  EXPECT_THAT(out, ::testing::StartsWith(
                       "scan: Scanning directory structure...\nscan: Absolute root path: " +
                       dir.at("MyGame") + "\nscan: Root folder name: MyGame\n"));
  EXPECT_THAT(out, HasSubstr("skip: Skipping hidden/system file: .env\n"));
  EXPECT_THAT(out, HasSubstr("skip: Skipping hidden/system file: Thumbs.db\n"));
  EXPECT_THAT(out, HasSubstr("skip: Skipping hidden/system file: desktop.ini\n"));
  EXPECT_THAT(out, HasSubstr("scan: Calculating checksum for: MyGame/.git/config\n"));
  // The kept files in walk order have 6 + 1 + 3 + 2 + 0 + 2 + 4 + 4 = 22 bytes.
  EXPECT_THAT(
      out, ::testing::EndsWith("success: Directory scan complete: 8 files, 22 B total\ninfo: \n"));
}

TEST_F(ScanTest, DotRootSingleFileRootAndEmptyDirectory) {
  dir.write("Build/game.exe", "MZ");
  char old[4096];
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the results are checked; a failed check then can't leave later tests in a folder that is about
  // to be removed.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.at("Build").c_str()), 0);
  auto up = uploader();
  auto dot = up.scanDirectory(".");
  auto single = up.scanDirectory("game.exe");
  ASSERT_EQ(chdir(old), 0);
  dir.mkdir("Empty");
  // A hidden file alone leaves nothing to list, which is a success with 0 files and not an error.
  dir.write("Empty/.hidden", "x");
  auto empty = up.scanDirectory(dir.at("Empty"));
  std::string out = observer.text();

  ASSERT_TRUE(dot.has_value());
  // The root "." takes the real name of the folder, so the path starts with Build and not with a
  // dot.
  EXPECT_EQ(dot->at(0).relativePath, "Build/game.exe");
  ASSERT_TRUE(single.has_value());
  // With a file as the root, the path is its bare name, without the folder it lies in.
  EXPECT_EQ(single->at(0).relativePath, "game.exe");
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Warning")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_THAT(out, HasSubstr("success: Directory scan complete: 0 files, 0 B total\n"));
}

TEST_F(ScanTest, Failures) {
  auto up = uploader();
  auto missing = up.scanDirectory(dir.at("nope"));
#ifndef _WIN32
  dir.mkdir("WithPipe");
  // Nothing opens this pipe for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(dir.at("WithPipe/pipe").c_str(), 0644), 0);
  auto pipe = up.scanDirectory(dir.at("WithPipe"));
#endif

  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "failed to walk directory: lstat " + dir.at("nope") + ": no such file or directory");
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so it comes after the check of the missing directory, which
  // runs on Windows too.
  GTEST_SKIP() << "the named-pipe case: named pipes can't live in a folder on Windows";
#else
  ASSERT_FALSE(pipe.has_value());  // never blocks on a named pipe
  EXPECT_EQ(pipe.error().message(), "failed to walk directory: failed to calculate checksum for " +
                                        dir.at("WithPipe/pipe") + ": open " +
                                        dir.at("WithPipe/pipe") + ": not a regular file");
#endif
}

// The dry run's scan reads no file, yet a file the upload could not read fails it as the upload's
// scan fails.
TEST_F(ScanTest, AnUnreadableFileFailsTheScanWithOrWithoutChecksums) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  dir.write("Game/game.exe", "MZ");
  dir.write("Game/secret.pak", "x");
  // mkdtemp makes a directory that only its owner can enter. Without this the unprivileged user
  // would fail at the folder and never reach the file under test.
  for (const char* d : {"", "Game"}) ASSERT_EQ(::chmod(dir.at(d).c_str(), 0755), 0);
  // Mode 0200 leaves no read bit for anyone, so the file is unreadable whether the test was
  // started by root or by an ordinary user.
  ASSERT_EQ(::chmod(dir.at("Game/secret.pak").c_str(), 0200), 0);
  const std::string message = "failed to walk directory: failed to calculate checksum for " +
                              dir.at("Game/secret.pak") + ": open " + dir.at("Game/secret.pak") +
                              ": permission denied";
  // The guard lives for one turn of the loop, so root's rights are back before the next turn and
  // before the directory is removed.
  for (bool checksums : {true, false}) {
    SCOPED_TRACE(checksums);
    ::testing::Unprivileged guard;
    // False only when the test runs as root and could not change user; an ordinary user needs no
    // change and goes on.
    if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
    auto scan = scanBuildDirectory(dir.at("Game"), ScanOptions{.checksums = checksums});
    ASSERT_FALSE(scan.has_value());
    EXPECT_EQ(scan.error().message(), message);
  }
#endif
}

// In a tree large enough that its folders are examined on several threads, the first unreadable
// file in walk order fails the scan, whether it is empty (its checksum is known without reading
// it) or not, with checksums or without.
TEST_F(ScanTest, TheFirstUnreadableFileInWalkOrderFailsTheScan) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  struct Case {
    const char* content;
    bool checksums;
  };
  // Covers both kinds of content with both settings, since an empty file or a scan without
  // checksums could otherwise pass without the file being opened.
  const Case cases[] = {{"", true}, {"", false}, {"data", true}, {"data", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "content '" << c.content << "', checksums " << c.checksums);
    // Declared before the guard and so destroyed after it: the tree is removed once root's rights
    // are back.
    testing::TempDir tree;
    // Makes 6 * 40 = 240 files. Numbering from f10 to f49 keeps two digits throughout, so the
    // order by name is the order by number.
    for (int d = 0; d < 6; ++d) {
      for (int f = 0; f < 40; ++f) {
        tree.write("Game/d" + std::to_string(d) + "/f" + std::to_string(10 + f) + ".pak",
                   c.content);
      }
    }
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.at("Game").c_str(), 0755), 0);
    for (int d = 0; d < 6; ++d)
      ASSERT_EQ(::chmod(tree.at("Game/d" + std::to_string(d)).c_str(), 0755), 0);
    // In walk order d2/f33 comes before d2/f47 and d4/f20. A thread may come upon one of the
    // others earlier, yet the error must name d2/f33.
    for (const char* f : {"Game/d4/f20.pak", "Game/d2/f33.pak", "Game/d2/f47.pak"})
      ASSERT_EQ(::chmod(tree.at(f).c_str(), 0200), 0);
    const std::string first = tree.at("Game/d2/f33.pak");
    ::testing::Unprivileged guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
    auto scan = scanBuildDirectory(tree.at("Game"), ScanOptions{.checksums = c.checksums});
    ASSERT_FALSE(scan.has_value());
    EXPECT_EQ(scan.error().message(),
              "failed to walk directory: failed to calculate checksum for " + first + ": open " +
                  first + ": permission denied");
  }
#endif
}

TEST_F(ScanTest, ALinkToAFileIsSizedAndReadAsItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "creating symbolic links needs a privilege on Windows";
#else
  dir.write("outside/real.pak", "0123456789");
  dir.mkdir("Game");
  // The target lies outside the scanned folder, so the link is the only entry the scan can find.
  ASSERT_EQ(symlink(dir.at("outside/real.pak").c_str(), dir.at("Game/linked.pak").c_str()), 0);
  auto up = uploader();
  auto files = up.scanDirectory(dir.at("Game"));
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 1u);
  // The link's own size would be the length of the longer path it holds; 10 is the size of the
  // target.
  EXPECT_EQ(files->at(0).size, 10);
  EXPECT_EQ(files->at(0).crc64nvme,
            checksum::crc64nvmeBase64(checksum::crc64nvme(0, "0123456789", 10)));
#endif
}

// The dry run's form of the scan: the same files, paths and sizes, no checksum read, no line.
TEST_F(ScanTest, WithoutChecksumsOrLinesTheSameFilesAreFound) {
  dir.write("MyGame/game.exe", "MZ");
  dir.write("MyGame/Data/level1.pak", "level one");
  dir.write("MyGame/.hidden", "x");
  // The full scan gives the values that the preview is compared with, and its observer shows that
  // lines are reported when one is set.
  auto full = scanBuildDirectory(dir.at("MyGame"), ScanOptions{.observer = &observer});
  EXPECT_THAT(observer.text(), HasSubstr("scan: Calculating checksum for: MyGame/game.exe\n"));
  ::testing::internal::CaptureStdout();
  // No observer is given here, and standard output is captured to show that the scan doesn't print
  // there instead.
  auto preview = scanBuildDirectory(dir.at("MyGame"), ScanOptions{.checksums = false});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->rootName, "MyGame");
  EXPECT_EQ(preview->totalSize, full->totalSize);
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(preview->files.size(), full->files.size());
  for (size_t i = 0; i < full->files.size(); ++i) {
    EXPECT_EQ(preview->files[i].relativePath, full->files[i].relativePath);
    EXPECT_EQ(preview->files[i].localPath, full->files[i].localPath);
    EXPECT_EQ(preview->files[i].size, full->files[i].size);
    EXPECT_FALSE(full->files[i].crc64nvme.empty());
    // An empty string marks a checksum that was not calculated.
    EXPECT_EQ(preview->files[i].crc64nvme, "");
  }
}

// Excluded files are never opened: a named pipe would fail the scan (and a name the platform
// can't record would fail the name check) if either were looked at. A folder taken whole is
// recorded once, and nothing below it is listed.
TEST_F(ScanTest, ExcludedFilesAreNeitherReadNorListed) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes and backslashes in names: POSIX only";
#else
  dir.write("MyGame/game.exe", "MZ");
  dir.write("MyGame/game.pdb", "symbols");
  dir.write("MyGame/Binaries/engine.pdb", "x");
  dir.write("MyGame/Logs/a.log", "x");
  dir.write("MyGame/Logs/Old/b.log", "x");
  // On POSIX a backslash is an ordinary character in a name. The name check at the end of the test
  // refuses this file unless it is excluded.
  dir.write("MyGame/Logs/bad\\name.log", "x");
  dir.write("MyGame/Data/Logs/keep.txt", "kept");  // "Logs/**" is anchored at the top
  ASSERT_EQ(mkfifo(dir.at("MyGame/Binaries/pipe.pdb").c_str(), 0644), 0);
  // A pattern without a slash matches at any depth, as Binaries/engine.pdb shows. The last one
  // differs from the first only in letter case and matches nothing.
  auto exclude = util::GlobSet::parse({"*.pdb", "Logs/**", "*.PDB"});
  ASSERT_TRUE(exclude.has_value());

  for (bool checksums : {true, false}) {
    ScanOptions options{.checksums = checksums};
    options.exclude = *exclude;
    auto scan = scanBuildDirectory(dir.at("MyGame"), options);
    ASSERT_TRUE(scan.has_value()) << scan.error().message();
    std::vector<std::string> paths;
    for (const auto& f : scan->files) paths.push_back(f.relativePath);
    EXPECT_EQ(paths, (std::vector<std::string>{"MyGame/Data/Logs/keep.txt", "MyGame/game.exe"}));
    // game.exe has 2 bytes and keep.txt has 4; excluded files don't count.
    EXPECT_EQ(scan->totalSize, 6);
    std::vector<std::string> excluded;
    for (const auto& e : scan->excluded) {
      // Written as path, kind, size and the pattern's index in the list above. Thus game.pdb gives
      // 7 bytes and index 0, while the folder Logs gives size 0 and index 1, without its files
      // being added up.
      excluded.push_back(fmt::format("{} {} {} {}", e.relativePath, e.folder ? "folder" : "file",
                                     e.size, e.pattern));
    }
    EXPECT_EQ(excluded,
              (std::vector<std::string>{"MyGame/Binaries/engine.pdb file 1 0",
                                        "MyGame/Binaries/pipe.pdb file 0 0",
                                        "MyGame/Logs folder 0 1", "MyGame/game.pdb file 7 0"}));
    EXPECT_EQ(scan->unmatchedPatterns, std::vector<std::string>{"*.PDB"});
    EXPECT_EQ(describeExcluded(scan->excluded), "3 files and 1 folder");
  }

  auto up = uploader();
  // The same tree passes with the exclusions and fails without them, so the name check must leave
  // out the same files as the scan.
  EXPECT_TRUE(up.checkDirectoryNames(dir.at("MyGame"), *exclude).has_value());
  EXPECT_FALSE(up.checkDirectoryNames(dir.at("MyGame")).has_value());
#endif
}

}  // namespace
}  // namespace orvak::upload
