/*
 * Builds small folder trees in a temporary directory, walks them with walkDirectory and compares
 * the visits, written as strings, with the exact expected sequence, so that order and content are
 * checked together. Recorder stands between the two: its callback turns entries and errors into
 * lines and decides whether an error ends the walk. The cases about permission bits set the modes
 * first and walk under an Unprivileged guard, because root passes such checks; they and the
 * symbolic link case are skipped on Windows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "util/directory_walk.hpp"
#include "util/path.hpp"

namespace orvak::util {
namespace {

// Walks `root` and writes each visit as "<kind> <path below root>" (kind d, f, l or ?), or
// "! <path below root>: <error>" for an error; the callback answers errors with `onError`.
class Recorder {
 public:
  // `root` is the prefix cut from reported paths and need not be the path walked: some tests walk
  // a file inside it or a path that does not exist.
  explicit Recorder(std::string root) : root_(std::move(root)) {}

  // visits and sizes are not cleared here, so a second walk would append to the first; the tests
  // take a new Recorder for each walk.
  Status walk(const std::string& path, bool stopOnError = true, const EnterFunc& enter = nullptr,
              const WalkOptions& options = {}) {
    return walkDirectory(
        path,
        [&](const WalkEntry& e, const std::optional<Error>& err) -> Status {
          // An error visit still carries an entry: its path tells what failed, and its kind must
          // be Other because no status was obtained. Returning from this branch keeps such an
          // entry out of the kind and size handling below.
          if (err) {
            visits.push_back("! " + below(e.path) + ": " + err->message());
            EXPECT_EQ(e.status.kind, FileKind::Other);
            // The error returned here ends the walk and becomes its result; the empty Status below
            // lets the walk go on and, in the end, succeed.
            if (stopOnError) return fail(*err);
            return {};
          }
          const char* kind = e.status.kind == FileKind::Directory ? "d"
                             : e.status.kind == FileKind::Regular ? "f"
                             : e.status.kind == FileKind::Symlink ? "l"
                                                                  : "?";
          visits.push_back(std::string(kind) + " " + below(e.path));
          // An unreadable file is an ordinary visit with a suffix, not an error, so the walk goes
          // on even with stopOnError set.
          if (!e.readable) visits.back() += " unreadable: " + e.readable.error().message();
          if (e.status.kind == FileKind::Regular) sizes.push_back(e.status.size);
          return {};
        },
        enter, options);
  }

  std::vector<std::string> visits;
  // Holds regular files alone, in visit order, so its indexes differ from those of `visits`: in
  // the first test sizes[1] belongs to visits[3], "f B.txt".
  std::vector<int64_t> sizes;

  std::string below(const std::string& path) const {
    if (path == root_) return ".";
    // The separator is part of the prefix, so a sibling such as "/t/ab" is not taken for something
    // below "/t/a"; a path outside the root comes back unchanged.
    if (path.starts_with(root_ + kPathSeparator)) {
      std::string rest = path.substr(root_.size() + 1);
      std::replace(rest.begin(), rest.end(), kPathSeparator, '/');
      return rest;
    }
    return path;
  }

 private:
  std::string root_;
};

// Names are ordered by bytes within one folder, not as whole paths. "a" comes before "a-b", and
// its contents follow it at once, although "a-b" would sort before "a/Z" as a string ("-" is 0x2D,
// "/" is 0x2F).
TEST(DirectoryWalk, PreOrderInByteOrder) {
  testing::TempDir dir;
  dir.write("B.txt", "12345");
  dir.write("a.txt", "");
  dir.write("a-b", "");
  dir.write("a/y", "");
  dir.write("a/Z", "");
  dir.write("_under", "");
  dir.write(".hidden/f", "");
  dir.write("z", "");
  dir.write("\xC3\xA9.txt", "");  // é sorts after every ASCII name
  dir.mkdir("empty");

  Recorder r(dir.path());
  ASSERT_TRUE(r.walk(dir.path()));
  const std::vector<std::string> want = {
      "d .",   "d .hidden", "f .hidden/f", "f B.txt", "f _under",       "d a", "f a/Z", "f a/y",
      "f a-b", "f a.txt",   "d empty",     "f z",     "f \xC3\xA9.txt",
  };
  EXPECT_EQ(r.visits, want);
  EXPECT_EQ(r.sizes.at(1), 5);  // B.txt, after .hidden/f
}

TEST(DirectoryWalk, RootThatIsAFile) {
  testing::TempDir dir;
  std::string file = dir.write("game.exe", "MZ");
  Recorder r(dir.path());
  ASSERT_TRUE(r.walk(file));
  EXPECT_EQ(r.visits, std::vector<std::string>{"f game.exe"});
  EXPECT_EQ(r.sizes, std::vector<int64_t>{2});
}

// A missing root reaches the callback like any other error, so the callback decides here too: if
// it goes on, the walk succeeds with the error as its one visit.
TEST(DirectoryWalk, MissingRoot) {
  testing::TempDir dir;
  const std::string root = dir.at("missing");
  const std::string message = "lstat " + root + ": no such file or directory";
  for (bool stop : {true, false}) {
    Recorder r(dir.path());
    auto s = r.walk(root, stop);
    EXPECT_EQ(r.visits, std::vector<std::string>{"! missing: " + message});
    EXPECT_EQ(s.has_value(), !stop);
    if (!s) {
      EXPECT_EQ(s.error().message(), message);
    }
  }
}

// The two folders fail at different steps. With mode 0 the open fails, and the error takes the
// place of the "d" visit. With 0444 the names can be listed, so "d a/nosearch" appears, but lstat
// on a child needs the search bit and fails for "y".
TEST(DirectoryWalk, UnreadableEntriesGoToTheCallback) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits: Windows has no unreadable-folder mode to set with chmod";
#else
  testing::TempDir dir;
  dir.write("a/noread/x", "");    // cannot be listed
  dir.write("a/nosearch/y", "");  // listed, but its entries cannot be examined
  dir.write("z.txt", "");
  // The folders on the way down get a fixed mode, so that the walk without privileges can pass
  // them whatever mode they were created with.
  for (const char* d : {"", "a"}) ASSERT_EQ(::chmod(dir.at(d).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.at("a/noread").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.at("a/nosearch").c_str(), 0444), 0);

  const std::string openError = "open " + dir.at("a/noread") + ": permission denied";
  const std::string lstatError = "lstat " + dir.at("a/nosearch/y") + ": permission denied";
  struct Case {
    bool stop;
    std::vector<std::string> visits;
  };
  const Case cases[] = {
      {true, {"d .", "d a", "! a/noread: " + openError}},
      {false,
       {"d .", "d a", "! a/noread: " + openError, "d a/nosearch", "! a/nosearch/y: " + lstatError,
        "f z.txt"}},
  };
  for (const auto& c : cases) {
    Recorder r(dir.path());
    Status s;
    {
      ::testing::Unprivileged guard;
      if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
      s = r.walk(dir.path(), c.stop);
    }
    EXPECT_EQ(r.visits, c.visits) << "stop " << c.stop;
    EXPECT_EQ(s.has_value(), !c.stop);
    if (!s) {
      EXPECT_EQ(s.error().message(), openError);
    }
  }
#endif
}

// A directory the walk is told to leave out is never read: an unreadable one fails nothing.
TEST(DirectoryWalk, DirectoriesLeftOutAreNeitherReadNorReported) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits: Windows has no unreadable-folder mode to set with chmod";
#else
  testing::TempDir dir;
  dir.write("Logs/noread/x", "");
  dir.write("Logs/a.txt", "");
  dir.write("Data/Logs/b.txt", "");
  dir.write("game.exe", "");
  for (const char* d : {"", "Logs", "Data", "Data/Logs"})
    ASSERT_EQ(::chmod(dir.at(d).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.at("Logs/noread").c_str(), 0), 0);

  Recorder r(dir.path());
  std::vector<std::string> asked;
  // Compares the whole path below the root, so the top "Logs" is left out while "Data/Logs" is
  // entered.
  auto enter = [&](const WalkEntry& e) {
    asked.push_back(r.below(e.path));
    EXPECT_EQ(e.status.kind, FileKind::Directory);
    return r.below(e.path) != "Logs";
  };
  Status s;
  {
    ::testing::Unprivileged guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
    s = r.walk(dir.path(), true, enter);
  }
  // This walk stops on errors, so one attempt to open "Logs/noread" would make it fail.
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(r.visits, (std::vector<std::string>{"d .", "d Data", "d Data/Logs", "f Data/Logs/b.txt",
                                                "f game.exe"}));
  // The root is not asked about, and neither is "Logs/noread", since the walk never goes into
  // "Logs".
  EXPECT_EQ(asked, (std::vector<std::string>{"Data", "Data/Logs", "Logs"}));
#endif
}

// Large directories are examined on several threads; what the walk reports does not change:
// the same entries in the same order, each error and readability answer on its own entry, and
// the same first error.
TEST(DirectoryWalk, SpreadExaminingReportsAsTheWalkingThreadAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits: Windows has no unreadable-file mode to set with chmod";
#else
  testing::TempDir dir;
  constexpr int kFolders = 12;
  constexpr int kFiles = 48;  // enough that each folder's entries are spread
  // Two digits keep byte order equal to number order ("d02" before "d10"), which the index checks
  // below rely on; this holds up to 99.
  auto name = [](const char* stem, int i) {
    return std::string(stem) + (i < 10 ? "0" : "") + std::to_string(i);
  };
  for (int d = 0; d < kFolders; ++d) {
    // Sizes cycle through 0, 1 and 2, so results swapped between neighbouring files would show up.
    for (int f = 0; f < kFiles; ++f)
      dir.write(name("d", d) + "/" + name("f", f), std::string(static_cast<size_t>(f % 3), 'x'));
  }
  for (int f = 0; f < kFiles; ++f) dir.write("a-nosearch/" + name("f", f), "");
  dir.write("noread/x", "");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (int d = 0; d < kFolders; ++d) ASSERT_EQ(::chmod(dir.at(name("d", d)).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.at("a-nosearch").c_str(), 0444), 0);  // listed, entries not examined
  ASSERT_EQ(::chmod(dir.at("noread").c_str(), 0), 0);
  // Write permission alone: lstat still gives kind and size, but opening for reading fails.
  for (const char* f : {"d05/f17", "d09/f03", "d11/f47"})
    ASSERT_EQ(::chmod(dir.at(f).c_str(), 0200), 0);

  // "a-nosearch" sorts before the "d" folders, so its first file gives the first error of the
  // walk.
  const std::string firstError = "lstat " + dir.at("a-nosearch/f00") + ": permission denied";
  for (bool readability : {false, true}) {
    for (bool stop : {true, false}) {
      std::vector<std::string> alone;
      // 0 must come first: its visits are kept in `alone` as the reference for 1 and 3.
      for (size_t examiners : {0, 1, 3}) {
        SCOPED_TRACE(::testing::Message() << "readability " << readability << ", stop " << stop
                                          << ", examiners " << examiners);
        Recorder r(dir.path());
        Status s;
        {
          ::testing::Unprivileged guard;
          if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
          s = r.walk(dir.path(), stop, nullptr,
                     WalkOptions{.checkReadability = readability, .examiners = examiners});
        }
        ASSERT_EQ(s.has_value(), !stop);
        // Entries examined ahead on other threads must not show: after the first error nothing
        // more is reported, whatever the number of examiners.
        if (stop) {
          EXPECT_EQ(s.error().message(), firstError);
          EXPECT_EQ(r.visits, (std::vector<std::string>{"d .", "d a-nosearch",
                                                        "! a-nosearch/f00: " + firstError}));
          continue;
        }
        // The root, "a-nosearch", its 48 errors, the "noread" error, and 12 folders of 1 + 48
        // visits: 51 + 588 = 639.
        ASSERT_EQ(r.visits.size(), 1 + 1 + kFiles + 1 + kFolders * (1 + kFiles));
        EXPECT_EQ(r.visits[2], "! a-nosearch/f00: " + firstError);
        // The errors fill indexes 2 to 49, so f47 is at 48 + 1 and "d d00" follows at 50.
        EXPECT_EQ(r.visits[kFiles + 1],
                  "! a-nosearch/f47: lstat " + dir.at("a-nosearch/f47") + ": permission denied");
        EXPECT_EQ(r.visits[kFiles + 2], "d d00");
        EXPECT_EQ(r.visits[kFiles + 3], "f d00/f00");
        EXPECT_EQ(r.visits.back(), "! noread: open " + dir.at("noread") + ": permission denied");
        std::vector<std::string> unreadable;
        for (const std::string& v : r.visits) {
          if (v.find(" unreadable: ") != std::string::npos) unreadable.push_back(v);
        }
        std::vector<std::string> wantUnreadable;
        if (readability) {
          for (const char* f : {"d05/f17", "d09/f03", "d11/f47"})
            wantUnreadable.push_back("f " + std::string(f) + " unreadable: open " + dir.at(f) +
                                     ": permission denied");
        }
        EXPECT_EQ(unreadable, wantUnreadable);
        // Files in "a-nosearch" gave errors and have no size, so `sizes` starts at d00/f00. With
        // 48 files to a folder, i % 48 is the file number: i = 50 is d01/f02, size 2.
        for (size_t i = 0; i < r.sizes.size(); ++i)
          ASSERT_EQ(r.sizes[i], static_cast<int64_t>(i % kFiles % 3)) << i;
        if (examiners == 0) {
          alone = r.visits;
        } else {
          EXPECT_EQ(r.visits, alone);
        }
      }
    }
  }
#endif
}

// A root that is a regular file is asked too.
TEST(DirectoryWalk, ReadabilityOfARootFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits: Windows has no unreadable-file mode to set with chmod";
#else
  testing::TempDir dir;
  std::string file = dir.write("game.exe", "MZ");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (auto [mode, want] :
       {std::pair{0644, std::string("f game.exe")},
        std::pair{0200, "f game.exe unreadable: open " + file + ": permission denied"}}) {
    ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
    Recorder r(dir.path());
    ::testing::Unprivileged guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot drop root privileges";
    // The walk must succeed for both modes, since being unreadable is noted on the visit and is
    // not an error.
    ASSERT_TRUE(r.walk(file, true, nullptr, WalkOptions{.checkReadability = true}));
    EXPECT_EQ(r.visits, std::vector<std::string>{want}) << mode;
  }
#endif
}

TEST(DirectoryWalk, SymbolicLinksAreNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "creating symbolic links needs a privilege on Windows";
#else
  testing::TempDir dir;
  dir.write("target.txt", "data");
  dir.write("dir/inner.txt", "");
  // Targets are stored as relative text and need not exist. "loop" points back at the root, so
  // following it would repeat the tree; contents seen through "link-dir" would also break the
  // expected list.
  for (auto [target, link] : {std::pair{"target.txt", "link-file"}, std::pair{"dir", "link-dir"},
                              std::pair{".", "loop"}, std::pair{"missing", "dangling"}}) {
    ASSERT_EQ(::symlink(target, dir.at(link).c_str()), 0) << link;
  }
  Recorder r(dir.path());
  ASSERT_TRUE(r.walk(dir.path()));
  const std::vector<std::string> want = {"d .",        "l dangling",  "d dir",  "f dir/inner.txt",
                                         "l link-dir", "l link-file", "l loop", "f target.txt"};
  EXPECT_EQ(r.visits, want);
#endif
}

}  // namespace
}  // namespace orvak::util
