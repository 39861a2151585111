#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#endif

#include <climits>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
#include "support/recording_observer.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "upload/scanner.hpp"
#include "util/glob.hpp"

namespace orvak::upload {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string crcOf(const std::string& content) {
  return checksum::crc64nvmeBase64(checksum::crc64nvme(0, content.data(), content.size()));
}

std::vector<std::string> pathsOf(const std::vector<UploadFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.relativePath);
  return paths;
}

// The events of one kind ("checksum ", "skipped ") in the order they came.
std::vector<std::string> eventsOf(const testing::RecordingObserver& observer,
                                  std::string_view kind) {
  std::vector<std::string> found;
  for (const auto& e : observer.events()) {
    if (e.starts_with(kind)) found.push_back(e);
  }
  return found;
}

class ScanTest : public ::testing::Test {
 protected:
  // Both steps, as an upload takes them.
  util::Result<DirectoryScan> scan(const std::string& root, const ScanRules& rules = {},
                                   size_t threads = checksumThreads()) {
    auto listed = listBuildFiles(root, rules);
    if (!listed) return listed;
    if (auto s = checksumFiles(*listed, observer, threads); !s) return util::fail(s.error());
    return listed;
  }
  testing::RecordingObserver observer;
  testing::TempDir dir;
};

TEST_F(ScanTest, WalkOrderFiltersPathsTypesAndEvents) {
  dir.write("MyGame/game.exe", "MZ");
  dir.write("MyGame/B.txt", "b");
  dir.write("MyGame/a.json", "{}");
  dir.write("MyGame/Data/level1.PNG", "png");
  dir.write("MyGame/.git/config", "[core]");
  dir.write("MyGame/.env", "SECRET=1");
  // The names are skipped as written; each other spelling sits in a folder of its own, where a
  // file system that ignores letter case keeps it apart too.
  dir.write("MyGame/Thumbs.db", "x");
  dir.write("MyGame/lower/thumbs.db", "kept");
  dir.write("MyGame/sub/desktop.ini", "x");
  dir.write("MyGame/sub2/Desktop.ini", "kept");
  dir.write("MyGame/empty.bin", "");
  auto scanned = scan(dir.at("MyGame"));
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
  const auto& files = scanned->files;

  EXPECT_EQ(pathsOf(files), (std::vector<std::string>{
                                "MyGame/.git/config", "MyGame/B.txt", "MyGame/Data/level1.PNG",
                                "MyGame/a.json", "MyGame/empty.bin", "MyGame/game.exe",
                                "MyGame/lower/thumbs.db", "MyGame/sub2/Desktop.ini"}));
  const auto& png = files[2];
  EXPECT_EQ(png.contentType, "image/png");
  EXPECT_EQ(png.size, 3);
  EXPECT_EQ(png.crc64nvme, crcOf("png"));
  EXPECT_EQ(files[3].contentType, "application/json");
  EXPECT_EQ(files[4].crc64nvme, "AAAAAAAAAAA=");
  EXPECT_EQ(files[4].contentType, "application/octet-stream");
  EXPECT_EQ(scanned->totalSize, 22);

  // Every event in walk order: the skipped entries where the walk met them, named by their path
  // inside the build.
  auto events = observer.events();
  EXPECT_EQ(events.front(), "scanStarted " + dir.at("MyGame") + " MyGame");
  std::vector<std::string> walk;
  for (const auto& e : events) {
    if (e.starts_with("skipped ") || e.starts_with("checksum ")) walk.push_back(e);
  }
  EXPECT_THAT(
      walk, ElementsAre("skipped MyGame/.env hidden", "checksum MyGame/.git/config",
                        "checksum MyGame/B.txt", "checksum MyGame/Data/level1.PNG",
                        "skipped MyGame/Thumbs.db system", "checksum MyGame/a.json",
                        "checksum MyGame/empty.bin", "checksum MyGame/game.exe",
                        "checksum MyGame/lower/thumbs.db", "skipped MyGame/sub/desktop.ini system",
                        "checksum MyGame/sub2/Desktop.ini"));
  EXPECT_EQ(events.back(), "scanDone files=8 bytes=22 excluded=0 skipped=3 outsideLinks=0");
  EXPECT_EQ(hiddenSkipped(*scanned), 3u);

  // With hidden files included the same walk sends them, in their places.
  observer.clear();
  auto all = scan(dir.at("MyGame"), ScanRules{.includeHidden = true});
  ASSERT_TRUE(all.has_value()) << all.error().message();
  EXPECT_EQ(pathsOf(all->files),
            (std::vector<std::string>{
                "MyGame/.env", "MyGame/.git/config", "MyGame/B.txt", "MyGame/Data/level1.PNG",
                "MyGame/Thumbs.db", "MyGame/a.json", "MyGame/empty.bin", "MyGame/game.exe",
                "MyGame/lower/thumbs.db", "MyGame/sub/desktop.ini", "MyGame/sub2/Desktop.ini"}));
  EXPECT_TRUE(all->skipped.empty());
  EXPECT_EQ(all->files[0].crc64nvme, crcOf("SECRET=1"));
}

TEST_F(ScanTest, DotRootSingleFileRootAndEmptyDirectory) {
  dir.write("Build/game.exe", "MZ");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.at("Build").c_str()), 0);
  auto dot = scan(".");
  auto single = scan("game.exe");
  ASSERT_EQ(chdir(old), 0);
  dir.mkdir("Empty");
  dir.write("Empty/.hidden", "x");
  auto empty = scan(dir.at("Empty"));

  ASSERT_TRUE(dot.has_value());
  EXPECT_EQ(dot->files.at(0).relativePath, "Build/game.exe");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->files.at(0).relativePath, "game.exe");
  EXPECT_EQ(observer.count("warning"), 0u);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
  EXPECT_EQ(observer.events().back(),
            "scanDone files=0 bytes=0 excluded=0 skipped=1 outsideLinks=0");
}

// The listing refuses, before any content is read, what the checksums could not read or the
// platform could not hold: each with the words the scan has always used.
TEST_F(ScanTest, TheListingRefusesWhatCannotBeSent) {
  auto missing = listBuildFiles(dir.at("nope"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(),
            "failed to scan directory: failed to walk directory: lstat " + dir.at("nope") +
                ": no such file or directory");
#ifdef _WIN32
  GTEST_SKIP() << "named pipes, sockets, devices and links: POSIX";
#else
  struct Case {
    const char* name;
    std::function<std::string(const std::string& path)> make;  // makes the entry, gives its cause
  } cases[] = {
      {"named pipe",
       [](const std::string& p) {
         EXPECT_EQ(mkfifo(p.c_str(), 0644), 0);
         return "open " + p + ": not a regular file";
       }},
      {"socket",
       [](const std::string& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
         ::close(fd);
         return "open " + p + ": not a regular file";
       }},
      {"link to a device",
       [](const std::string& p) {
         EXPECT_EQ(symlink("/dev/null", p.c_str()), 0);
         return "open " + p + ": not a regular file";
       }},
      {"link to a folder",
       [this](const std::string& p) {
         dir.mkdir("elsewhere");
         EXPECT_EQ(symlink(dir.at("elsewhere").c_str(), p.c_str()), 0);
         return "read " + p + ": is a directory";
       }},
      {"link loop",
       [](const std::string& p) {
         EXPECT_EQ(symlink(p.c_str(), p.c_str()), 0);
         return "open " + p + ": too many levels of symbolic links";
       }},
      {"dangling link",
       [this](const std::string& p) {
         EXPECT_EQ(symlink(dir.at("nowhere").c_str(), p.c_str()), 0);
         return "open " + p + ": no such file or directory";
       }},
  };
  // A short folder name: a socket's path must fit in 108 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tree;
    tree.write("G/game.exe", "MZ");
    const std::string entry = tree.at("G/x");
    const std::string cause = c.make(entry);
    auto listed = listBuildFiles(tree.at("G"), {});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(),
              "failed to scan directory: failed to walk directory: failed to calculate checksum "
              "for " +
                  entry + ": " + cause);
  }

  // A device node itself, where the test may make one.
  if (::geteuid() == 0) {
    testing::TempDir tree;
    tree.write("G/game.exe", "MZ");
    const std::string node = tree.at("G/null");
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    auto listed = listBuildFiles(tree.at("G"), {});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(),
              "failed to scan directory: failed to walk directory: failed to calculate checksum "
              "for " +
                  node + ": open " + node + ": not a regular file");
  }
#endif
}

// Paths longer than the system can open are refused before anything is sent: a folder too deep
// to open stops the walk, and a file whose folder opens but whose own path is too long (the walk
// lists it, opening each folder relative to the one above) fails as opening it would.
TEST_F(ScanTest, PathsTooLongToOpenAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "PATH_MAX: POSIX";
#else
  const std::string segment(200, 'd');
  struct Case {
    const char* name;
    bool deepFolder;  // the folders alone reach PATH_MAX
  } cases[] = {{"a file", false}, {"a folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tree;
    tree.write("Deep/game.exe", "MZ");
    int fd = ::open(tree.at("Deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path = tree.at("Deep");
    const size_t limit = c.deepFolder ? PATH_MAX : PATH_MAX - 50 - segment.size();
    while (path.size() < limit) {
      ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
      int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
      path += "/" + segment;
    }
    const std::string name(c.deepFolder ? 5 : PATH_MAX - path.size(), 'f');
    int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    auto listed = listBuildFiles(tree.at("Deep"), {});
    ::unlinkat(fd, name.c_str(), 0);
    ::close(fd);
    // Removed from the bottom up, each folder opened relative to its parent, so the temporary
    // folder's removal need not open a path too long.
    std::function<void(int)> removeBelow = [&](int parent) {
      int child = ::openat(parent, segment.c_str(), O_RDONLY | O_DIRECTORY);
      if (child < 0) return;
      removeBelow(child);
      ::close(child);
      ::unlinkat(parent, segment.c_str(), AT_REMOVEDIR);
    };
    int top = ::open(tree.at("Deep").c_str(), O_RDONLY | O_DIRECTORY);
    removeBelow(top);
    ::close(top);
    ASSERT_FALSE(listed.has_value());
    const std::string prefix = "failed to scan directory: failed to walk directory: ";
    if (c.deepFolder) {
      EXPECT_EQ(listed.error().message(), prefix + "open " + path + ": file name too long");
    } else {
      path += "/" + name;
      EXPECT_EQ(listed.error().message(), prefix + "failed to calculate checksum for " + path +
                                              ": open " + path + ": file name too long");
    }
  }
#endif
}

// A file the user may not read fails the listing, before anything is read; a file of another
// user that anyone may read is listed (the walk asks the system when the bits alone can't say).
TEST_F(ScanTest, AnUnreadableOrForeignFileIsJudgedByWhatTheUserMayRead) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  dir.write("Game/game.exe", "MZ");
  dir.write("Game/shared.pak", "anyone");
  dir.write("Game/secret.pak", "x");
  for (const char* d : {"", "Game"}) ASSERT_EQ(::chmod(dir.at(d).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.at("Game/shared.pak").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.at("Game/game.exe").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.at("Game/secret.pak").c_str(), 0600), 0);
  ::testing::Unprivileged guard;  // the files are now another user's (root's)
  if (!guard.ok() || ::getuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  auto listed = listBuildFiles(dir.at("Game"), {});
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(
      listed.error().message(),
      "failed to scan directory: failed to walk directory: failed to calculate checksum for " +
          dir.at("Game/secret.pak") + ": open " + dir.at("Game/secret.pak") +
          ": permission denied");
  auto excluded = util::GlobSet::parse({"secret.pak"});
  ASSERT_TRUE(excluded.has_value());
  auto rest = scan(dir.at("Game"), ScanRules{.exclude = *excluded});
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(pathsOf(rest->files), (std::vector<std::string>{"Game/game.exe", "Game/shared.pak"}));
  EXPECT_EQ(rest->files[1].crc64nvme, crcOf("anyone"));
#endif
}

// In a tree large enough that its folders are examined on several threads, the first unreadable
// file in walk order fails the listing, whether it is empty or not.
TEST_F(ScanTest, TheFirstUnreadableFileInWalkOrderFailsTheListing) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  for (const char* content : {"", "data"}) {
    SCOPED_TRACE(::testing::Message() << "content '" << content << "'");
    testing::TempDir tree;
    for (int d = 0; d < 6; ++d) {
      for (int f = 0; f < 40; ++f) {
        tree.write("Game/d" + std::to_string(d) + "/f" + std::to_string(10 + f) + ".pak", content);
      }
    }
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.at("Game").c_str(), 0755), 0);
    for (int d = 0; d < 6; ++d)
      ASSERT_EQ(::chmod(tree.at("Game/d" + std::to_string(d)).c_str(), 0755), 0);
    for (const char* f : {"Game/d4/f20.pak", "Game/d2/f33.pak", "Game/d2/f47.pak"})
      ASSERT_EQ(::chmod(tree.at(f).c_str(), 0200), 0);
    const std::string first = tree.at("Game/d2/f33.pak");
    ::testing::Unprivileged guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
    auto listed = listBuildFiles(tree.at("Game"), {});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(),
              "failed to scan directory: failed to walk directory: failed to calculate checksum "
              "for " +
                  first + ": open " + first + ": permission denied");
  }
#endif
}

// A link is sized and read as its target; one whose target lies outside the build folder is
// still sent, and recorded as such. A link inside the folder is not.
TEST_F(ScanTest, LinksAreReadAsTheirTargetsAndThoseLeadingOutsideAreRecorded) {
#ifdef _WIN32
  GTEST_SKIP() << "creating symbolic links needs a privilege on Windows";
#else
  dir.write("outside/real.pak", "0123456789");
  dir.write("Game/Data/inner.pak", "inner");
  ASSERT_EQ(symlink(dir.at("outside/real.pak").c_str(), dir.at("Game/linked.pak").c_str()), 0);
  ASSERT_EQ(symlink("Data/inner.pak", dir.at("Game/near.pak").c_str()), 0);
  auto scanned = scan(dir.at("Game"));
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
  ASSERT_EQ(scanned->files.size(), 3u);
  EXPECT_EQ(scanned->files[1].relativePath, "Game/linked.pak");
  EXPECT_EQ(scanned->files[1].size, 10);
  EXPECT_EQ(scanned->files[1].crc64nvme, crcOf("0123456789"));
  EXPECT_EQ(scanned->files[2].crc64nvme, crcOf("inner"));
  ASSERT_EQ(scanned->outsideLinks.size(), 1u);
  EXPECT_EQ(scanned->outsideLinks[0].relativePath, "Game/linked.pak");
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dir.at("outside/real.pak").c_str(), real), nullptr);
  EXPECT_EQ(scanned->outsideLinks[0].target, real);
#endif
}

// orvak's own files never go into a build: met through a link or in the walk they refuse it,
// naming the entry; its upload state met in the walk is left out.
TEST_F(ScanTest, OrvaksOwnFilesAreRefusedAndItsStateLeftOut) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links: POSIX";
#else
  testing::TempDir home;
  home.write(".orvak/config.json", R"({"access_token":"secret"})");
  home.write("given.json", "{}");
  home.write(".orvak-upload-state/a.upload-state.json", "{}");
  const ScanRules own{.includeHidden = true,
                      .ownPaths = {home.at(".orvak"), home.at("given.json")},
                      .statePaths = {home.at(".orvak-upload-state")}};
  struct Case {
    const char* name;
    std::string linkTarget;  // a link Game/settings.json to it, when not empty
    std::string own;         // the own path named
  } cases[] = {
      {"a link into ~/.orvak", home.at(".orvak/config.json"), home.at(".orvak")},
      {"a link to the file --config names", home.at("given.json"), home.at("given.json")},
      {"a link into the state folder", home.at(".orvak-upload-state/a.upload-state.json"),
       home.at(".orvak-upload-state")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tree;
    tree.write("Game/game.exe", "MZ");
    ASSERT_EQ(symlink(c.linkTarget.c_str(), tree.at("Game/settings.json").c_str()), 0);
    auto listed = listBuildFiles(tree.at("Game"), own);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(),
              "failed to scan directory: 'Game/settings.json' is a link to '" + c.linkTarget +
                  "' in orvak's own '" + c.own +
                  "' (its configuration or upload state), which is never uploaded: remove the "
                  "link or exclude it");
    // Left out by a pattern, it is never looked at.
    ScanRules excluding = own;
    excluding.exclude = *util::GlobSet::parse({"settings.json"});
    EXPECT_TRUE(listBuildFiles(tree.at("Game"), excluding).has_value());
  }

  // The home folder uploaded whole: its configuration refuses the build, and without it the
  // state folder is left out.
  home.write("game.exe", "MZ");
  auto whole = listBuildFiles(home.path(), own);
  ASSERT_FALSE(whole.has_value());
  const std::string homeName = home.path().substr(home.path().rfind('/') + 1);
  EXPECT_EQ(whole.error().message(),
            "failed to scan directory: '" + homeName + "/.orvak' is orvak's own '" +
                home.at(".orvak") +
                "' (its configuration or upload state), which is never uploaded: move it out of "
                "the build folder or exclude it");
  ScanRules withoutConfig = own;
  withoutConfig.exclude = *util::GlobSet::parse({".orvak/**", "given.json"});
  auto rest = scan(home.path(), withoutConfig);
  ASSERT_TRUE(rest.has_value()) << rest.error().message();
  EXPECT_EQ(pathsOf(rest->files), std::vector<std::string>{homeName + "/game.exe"});
  ASSERT_EQ(rest->skipped.size(), 1u);
  EXPECT_EQ(rest->skipped[0].relativePath, homeName + "/.orvak-upload-state");
  EXPECT_EQ(rest->skipped[0].reason, SkipReason::StateFolder);
  EXPECT_TRUE(rest->skipped[0].folder);
  EXPECT_TRUE(observer.has("skipped " + homeName + "/.orvak-upload-state state"));
#endif
}

// Many files are checksummed on several threads, yet every file's checksum is its own and the
// files, their events and their order are the walk's, whatever the number of threads.
TEST_F(ScanTest, ManyFilesAreChecksummedInWalkOrder) {
  std::vector<std::string> expected;
  std::map<std::string, std::string> contents;
  for (int d = 0; d < 5; ++d) {
    for (int f = 0; f < 60; ++f) {
      // Empty, small, and every tenth more than one read, so the threads finish out of order.
      const size_t size = f % 13 == 0 ? 0 : f % 10 == 0 ? (1 << 20) + f * 37 + d : f * 37 + d;
      std::string content(size, static_cast<char>('a' + f % 26));
      std::string rel = "Many/d" + std::to_string(d) + "/f" + std::to_string(100 + f) + ".bin";
      dir.write(rel, content);
      expected.push_back(rel);
      contents[rel] = content;
    }
  }
  for (size_t threads : {size_t{1}, size_t{8}}) {
    SCOPED_TRACE(threads);
    observer.clear();
    auto scanned = scan(dir.at("Many"), {}, threads);
    ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
    EXPECT_EQ(pathsOf(scanned->files), expected);
    std::vector<std::string> checksummed, reported;
    for (const auto& f : scanned->files) {
      EXPECT_EQ(f.crc64nvme, crcOf(contents[f.relativePath])) << f.relativePath;
      EXPECT_EQ(f.size, static_cast<int64_t>(contents[f.relativePath].size()));
      checksummed.push_back("checksum " + f.relativePath);
      reported.push_back(fmt::format("scanned {} {} {}", f.relativePath, f.size, f.crc64nvme));
    }
    EXPECT_EQ(eventsOf(observer, "checksum "), checksummed);
    EXPECT_EQ(eventsOf(observer, "scanned "), reported);
  }
}

// The checksums read what the walk listed: a file added since is not part of the build, and a
// file removed since fails the scan by its name after the files before it.
TEST_F(ScanTest, ATreeChangedAfterTheListingIsNeverHalfTaken) {
  dir.write("Game/a.pak", "a");
  dir.write("Game/b.pak", "b");
  dir.write("Game/c.pak", "c");
  auto listed = listBuildFiles(dir.at("Game"), {});
  ASSERT_TRUE(listed.has_value());
  dir.write("Game/added.pak", "new");
  auto kept = *listed;
  ASSERT_TRUE(checksumFiles(kept, observer).has_value());
  EXPECT_EQ(pathsOf(kept.files),
            (std::vector<std::string>{"Game/a.pak", "Game/b.pak", "Game/c.pak"}));

  for (size_t threads : {size_t{1}, size_t{8}}) {
    SCOPED_TRACE(threads);
    observer.clear();
    auto changed = *listed;
    ASSERT_EQ(std::remove(dir.at("Game/b.pak").c_str()), 0);
    auto summed = checksumFiles(changed, observer, threads);
    dir.write("Game/b.pak", "b");
    ASSERT_FALSE(summed.has_value());
    EXPECT_EQ(summed.error().message(),
              "failed to scan directory: failed to calculate checksum for " + dir.at("Game/b.pak") +
                  ": open " + dir.at("Game/b.pak") + ": no such file or directory");
    EXPECT_EQ(eventsOf(observer, "checksum "),
              (std::vector<std::string>{"checksum Game/a.pak", "checksum Game/b.pak"}));
    EXPECT_EQ(observer.count("scanDone"), 0u);
  }
}

// Excluded files are never opened: a named pipe would fail the listing (and a name the platform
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
  dir.write("MyGame/Logs/bad\\name.log", "x");
  dir.write("MyGame/Data/Logs/keep.txt", "kept");  // "Logs/**" is anchored at the top
  ASSERT_EQ(mkfifo(dir.at("MyGame/Binaries/pipe.pdb").c_str(), 0644), 0);
  auto exclude = util::GlobSet::parse({"*.pdb", "Logs/**", "*.PDB"});
  ASSERT_TRUE(exclude.has_value());

  auto scanned = scan(dir.at("MyGame"), ScanRules{.exclude = *exclude});
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
  EXPECT_EQ(pathsOf(scanned->files),
            (std::vector<std::string>{"MyGame/Data/Logs/keep.txt", "MyGame/game.exe"}));
  EXPECT_EQ(scanned->totalSize, 6);
  std::vector<std::string> excluded;
  for (const auto& e : scanned->excluded) {
    excluded.push_back(fmt::format("{} {} {} {}", e.relativePath, e.folder ? "folder" : "file",
                                   e.size, e.pattern));
  }
  EXPECT_EQ(excluded,
            (std::vector<std::string>{"MyGame/Binaries/engine.pdb file 1 0",
                                      "MyGame/Binaries/pipe.pdb file 0 0", "MyGame/Logs folder 0 1",
                                      "MyGame/game.pdb file 7 0"}));
  EXPECT_EQ(scanned->unmatchedPatterns, std::vector<std::string>{"*.PDB"});
  EXPECT_EQ(describeExcluded(scanned->excluded), "3 files and 1 folder");

  ASSERT_EQ(std::remove(dir.at("MyGame/Binaries/pipe.pdb").c_str()), 0);
  auto unexcluded = listBuildFiles(dir.at("MyGame"), {});
  ASSERT_FALSE(unexcluded.has_value());
  EXPECT_EQ(unexcluded.error().message(),
            "failed to check file names: file name 'MyGame/Logs/bad\\name.log' holds a backslash, "
            "which the platform reads as a folder separator: rename the file");
#endif
}

}  // namespace
}  // namespace orvak::upload
