/*
 * Exercises the handling of upload state files in a real temporary directory: which ones the
 * cleanup by age deletes, and how the writer turns many saves into few writes. The writer tests
 * set an interval of one hour, so once the first round is over, only a flush or the writer's
 * destruction can bring pending states to disk in time. Each check then compares a file's contents
 * with the encoding of the last state saved for it.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "upload/state_writer.hpp"

namespace orvak::upload {
namespace {

using testing::TempDir;

// The build ID is the same for every state, so the file path alone decides which state file is
// meant.
UploadState stateOf(const std::string& file, const std::string& status, int64_t retries = 0) {
  UploadState s;
  s.filePath = file;
  s.buildID = "build-0123456789";
  s.status = status;
  s.retryCount = retries;
  return s;
}

// Only the path and build ID select the file, so callers may pass a state with an empty status.
std::string onDisk(const TempDir& dir, const UploadState& s) {
  return dir.read(stateFileName(s.filePath, s.buildID));
}

void age(const std::string& path, std::chrono::hours by) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by);
}

TEST(StateDirectory, OnlyStateFilesOlderThanThirtyDaysAreRemoved) {
  TempDir dir;
  const auto days = [](int n) { return std::chrono::hours(24 * n); };
  struct Entry {
    const char* name;
    int ageDays;
    bool kept;
  };
  // The ages 29 and 31 sit a day either side of the limit, so the test's own running time can't
  // tip them over. The last two are far past it and stay because of their names alone.
  const Entry entries[] = {
      {"old.bin-build-0123456789.upload-state.json", 31, false},
      {"older.bin-build-0123456789.upload-state.json", 400, false},
      {"recent.bin-build-0123456789.upload-state.json", 29, true},
      {"fresh.bin-build-0123456789.upload-state.json", 0, true},
      {"notes.txt", 400, true},
      {"old.upload-state.json.tmp", 400, true},
  };
  for (const Entry& e : entries) age(dir.write(e.name, "{}"), days(e.ageDays));
  dir.mkdir("folder.upload-state.json");
  // An old folder of a state file's name stays too; where a folder's time can't be set (Wine),
  // the folder is simply new.
  std::error_code folderAged;
  std::filesystem::last_write_time(dir.at("folder.upload-state.json"),
                                   std::filesystem::file_time_type::clock::now() - days(400),
                                   folderAged);

  // The state files that stay are named back (the run looks a file's state up among them).
  std::unordered_set<std::string> keptStates;
  EXPECT_EQ(removeOldStates(dir.path(), std::chrono::hours(24 * 30), &keptStates), 2);
  for (const Entry& e : entries)
    EXPECT_EQ(std::filesystem::exists(dir.at(e.name)), e.kept) << e.name;
  EXPECT_EQ(keptStates,
            (std::unordered_set<std::string>{"recent.bin-build-0123456789.upload-state.json",
                                             "fresh.bin-build-0123456789.upload-state.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("folder.upload-state.json")));
  // A directory that doesn't exist counts as nothing removed.
  EXPECT_EQ(removeOldStates(dir.at("missing")), 0);
}

TEST(StateDirectory, SupersededStatesAreNeverWrittenAndTheLastOneAlwaysIs) {
  TempDir dir;
  StateWriter writer(dir.path(),
                     std::chrono::hours(1));  // one round, then a pause only a flush ends
  // This state must be written before the later saves. Otherwise "completed" could replace it
  // while still pending, and the count below would be 3, not 4.
  writer.save(stateOf("first.bin", "uploading"));
  while (writer.writes() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // During the pause: a small file starts and completes, another sends a burst of states.
  writer.save(stateOf("small.bin", "uploading"));
  writer.save(stateOf("small.bin", "completed"));
  // With these, 53 saves fall in the pause but leave three pending states, one per file; busy.bin
  // keeps only retry count 50.
  for (int i = 1; i <= 50; ++i) writer.save(stateOf("busy.bin", "uploading", i));
  writer.save(stateOf("first.bin", "completed"));
  writer.flush();

  EXPECT_EQ(writer.writes(), 4);  // first.bin twice, small.bin and busy.bin once each
  EXPECT_EQ(onDisk(dir, stateOf("small.bin", "")),
            encodeUploadState(stateOf("small.bin", "completed")));
  EXPECT_EQ(onDisk(dir, stateOf("busy.bin", "")),
            encodeUploadState(stateOf("busy.bin", "uploading", 50)));
  EXPECT_EQ(onDisk(dir, stateOf("first.bin", "")),
            encodeUploadState(stateOf("first.bin", "completed")));
}

TEST(StateDirectory, TheWriterWritesWhatIsPendingBeforeItEnds) {
  TempDir dir;
  {
    // The inner scope destroys the writer before the directory is read.
    StateWriter writer(dir.path(), std::chrono::hours(1));
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      writer.save(stateOf(name, "uploading"));
      writer.save(stateOf(name, "failed", 4));
    }
  }
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    EXPECT_EQ(onDisk(dir, stateOf(name, "")), encodeUploadState(stateOf(name, "failed", 4)))
        << name;
  }
  // Counts every entry, so a leftover temporary file would fail this too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);
}

}  // namespace
}  // namespace orvak::upload
