// The state a later run continues from: the build's record and its journal in the state
// directory, and what is cleared away at the start of a run.
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "upload/upload_journal.hpp"
#include "upload/upload_state.hpp"
#include "util/fs.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"

namespace orvak::upload {
namespace {

using testing::TempDir;

void age(const std::string& path, std::chrono::hours by) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - by);
}

TEST(StateDirectory, OnlyRecordsAndJournalsOlderThanThirtyDaysAreRemoved) {
  TempDir dir;
  const auto days = [](int n) { return std::chrono::hours(24 * n); };
  struct Entry {
    const char* name;
    int ageDays;
    bool kept;
  };
  const Entry entries[] = {
      {"b1.build.upload-state.json", 31, false},
      {"b1.upload-journal", 31, false},
      {"b2.build.upload-state.json", 400, false},
      {"b3.build.upload-state.json", 29, true},
      {"b3.upload-journal", 0, true},
      {"notes.txt", 400, true},
      {"b4.build.upload-state.json.tmp", 400, true},
  };
  for (const Entry& e : entries) age(dir.write(e.name, "{}"), days(e.ageDays));
  dir.mkdir("folder.upload-journal");
  // An old folder of a state file's name stays too; where a folder's time can't be set (Wine),
  // the folder is simply new.
  std::error_code folderAged;
  std::filesystem::last_write_time(dir.at("folder.upload-journal"),
                                   std::filesystem::file_time_type::clock::now() - days(400),
                                   folderAged);

  EXPECT_EQ(removeOldStates(dir.path(), std::chrono::hours(24 * 30)), 3);
  for (const Entry& e : entries)
    EXPECT_EQ(std::filesystem::exists(dir.at(e.name)), e.kept) << e.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("folder.upload-journal")));
  EXPECT_EQ(removeOldStates(dir.at("missing")), 0);
}

BuildRecord recordOf(const std::string& buildID, const std::string& folder, const std::string& game,
                     int createdSecond) {
  BuildRecord r;
  r.buildID = buildID;
  r.gameID = game;
  r.localDirectory = folder;
  r.basePath = "Game";
  r.metadata = {{"gameVersionId", game}};
  r.selection = {{"exclude", {"*.pdb"}}, {"includeHidden", false}};
  r.createdAt = util::SystemTime(std::chrono::seconds(1'700'000'000 + createdSecond));
  r.files = {UploadFile{folder + "/a.bin", "Game/a.bin", 5, "application/octet-stream",
                        "AAAAAAAAAAA=", 1'700'000'000'123'456'789},
             UploadFile{folder + "/d/a.bin", "Game/d/a.bin", 0, "text/plain", "AAAAAAAAAAA=", 7}};
  return r;
}

TEST(BuildRecord, ReadsBackWhatWasWrittenAndRefusesOtherShapes) {
  const BuildRecord r = recordOf("b-1", "/work/Game", "g-1", 0);
  auto back = decodeBuildRecord(encodeBuildRecord(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->buildID, "b-1");
  EXPECT_EQ(back->gameID, "g-1");
  EXPECT_EQ(back->localDirectory, "/work/Game");
  EXPECT_EQ(back->metadata, r.metadata);
  EXPECT_EQ(back->selection, r.selection);
  EXPECT_EQ(back->createdAt, r.createdAt);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].modifiedNs, 1'700'000'000'123'456'789);
  EXPECT_EQ(back->files[1].relativePath, "Game/d/a.bin");
  EXPECT_EQ(back->files[1].localPath, "/work/Game/d/a.bin");
  EXPECT_EQ(back->files[1].contentType, "text/plain");

  for (const char* text : {"", "{corrupt", "[]", R"({"buildId":"b-1"})",
                           R"({"buildId":"b-1","gameId":"g","localDirectory":"/w","basePath":"G",)"
                           R"("markedFailed":false,"createdAt":"2024-01-01T00:00:00Z",)"
                           R"("files":[{"path":"G/a"}]})"}) {
    EXPECT_FALSE(decodeBuildRecord(text).has_value()) << text;
  }
}

// The record is written as its document would be, whatever the names hold: the text below is
// what writing the whole record as one document gives (and a later run reads it back alike).
TEST(BuildRecord, TheTextIsTheDocumentsWhateverTheNamesHold) {
  BuildRecord r = recordOf("b-1", "/work/Game", "g-1", 0);
  r.files.push_back(UploadFile{"/work/Game/q\"\\<&>\t\x01.bin",
                               "Game/caf\xc3\xa9\xe2\x80\xa8\xff.bin", -1, "x/y", "", 0});
  const std::string want =
      "{\n \"buildId\": \"b-1\",\n \"gameId\": \"g-1\",\n \"localDirectory\": \"/work/Game\",\n"
      " \"basePath\": \"Game\",\n \"metadata\": {\n  \"gameVersionId\": \"g-1\"\n },\n"
      " \"selection\": {\n  \"exclude\": [\n   \"*.pdb\"\n  ],\n  \"includeHidden\": false\n },\n"
      " \"markedFailed\": false,\n \"createdAt\": \"2023-11-14T22:13:20Z\",\n \"files\": [\n"
      "  {\n   \"path\": \"Game/a.bin\",\n   \"localPath\": \"/work/Game/a.bin\",\n"
      "   \"size\": 5,\n   \"modifiedNs\": 1700000000123456789,\n"
      "   \"contentType\": \"application/octet-stream\",\n   \"crc64nvme\": \"AAAAAAAAAAA=\"\n  "
      "},\n"
      "  {\n   \"path\": \"Game/d/a.bin\",\n   \"localPath\": \"/work/Game/d/a.bin\",\n"
      "   \"size\": 0,\n   \"modifiedNs\": 7,\n   \"contentType\": \"text/plain\",\n"
      "   \"crc64nvme\": \"AAAAAAAAAAA=\"\n  },\n"
      "  {\n   \"path\": \"Game/caf\xc3\xa9\\u2028\xef\xbf\xbd.bin\",\n"
      "   \"localPath\": \"/work/Game/q\\\"\\\\\\u003c\\u0026\\u003e\\t\\u0001.bin\",\n"
      "   \"size\": -1,\n   \"modifiedNs\": 0,\n   \"contentType\": \"x/y\",\n"
      "   \"crc64nvme\": \"\"\n  }\n ]\n}";
  EXPECT_EQ(encodeBuildRecord(r), want);
  auto back = decodeBuildRecord(encodeBuildRecord(r));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->files.size(), 3u);
  EXPECT_EQ(back->files[2].localPath, r.files[2].localPath);
  EXPECT_EQ(back->files[2].relativePath, "Game/caf\xc3\xa9\xe2\x80\xa8\xef\xbf\xbd.bin");

  r.files.clear();
  EXPECT_EQ(decodeBuildRecord(encodeBuildRecord(r))->files.size(), 0u);
  EXPECT_TRUE(encodeBuildRecord(r).ends_with("\n \"files\": []\n}")) << encodeBuildRecord(r);
}

TEST(BuildRecord, TheNewestUnfinishedUploadOfTheFolderAndGameIsFound) {
  TempDir dir;
  const std::string folder = absoluteFolder(dir.at("work/Game"));
  struct Stored {
    BuildRecord record;
  } stored[] = {
      {recordOf("older", folder, "g-1", 10)},
      {recordOf("newest", folder, "g-1", 20)},
      {recordOf("other-game", folder, "g-2", 30)},
      {recordOf("other-folder", folder + "2", "g-1", 40)},
  };
  for (const auto& s : stored) ASSERT_TRUE(saveBuildRecord(dir.path(), s.record));
  dir.write("broken.build.upload-state.json", "{corrupt");

  struct Case {
    std::string folder, game, buildID;
    const char* want;  // nullptr: none
  } cases[] = {
      {dir.at("work/Game"), "g-1", "", "newest"},
      {dir.at("work/Game/"), "g-1", "", "newest"},
      {dir.at("work/Game/../Game"), "g-1", "", "newest"},
      {dir.at("work/Game"), "g-2", "", "other-game"},
      {dir.at("work/Game"), "g-3", "", nullptr},
      {dir.at("work/Other"), "g-1", "", nullptr},
      {dir.at("work/Game"), "g-1", "older", "older"},
      {dir.at("work/Game"), "g-1", "missing", nullptr},
      {dir.at("work/Game"), "g-1", "../older", nullptr},
  };
  for (const auto& c : cases) {
    auto found = findBuildRecord(dir.path(), c.folder, c.game, c.buildID);
    SCOPED_TRACE(c.folder + " " + c.game + " " + c.buildID);
    if (c.want == nullptr) {
      EXPECT_FALSE(found.has_value()) << found->buildID;
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->buildID, c.want);
    }
  }
  // A build ID never leaves the state directory as a file name (compared as paths: the
  // separator is the system's).
  using Path = std::filesystem::path;
  EXPECT_EQ(Path(buildRecordPath("/s", "../x/y\\z")), Path("/s/___x_y_z.build.upload-state.json"));
  EXPECT_EQ(Path(journalPath("/s", "b-1")), Path("/s/b-1.upload-journal"));

  removeBuildState(dir.path(), "newest");
  EXPECT_EQ(findBuildRecord(dir.path(), dir.at("work/Game"), "g-1")->buildID, "older");
}

TEST(UploadJournal, AReplayGivesTheStoredFilesAndTheLatestUploadOfEachMultipartFile) {
  TempDir dir;
  const UploadFile big{"/w/Game/big.bin", "Game/big.bin", 30, "", ""};
  const UploadFile other{"/w/Game/d/big.bin", "Game/d/big.bin", 30, "", ""};
  const UploadFile small{"/w/Game/a.bin", "Game/a.bin", 3, "", ""};
  {
    UploadJournal journal(dir.at("journal"));
    ASSERT_TRUE(journal.writable());
    journal.multipartStarted(big, "up-1", "key-1", 3);
    journal.partStored(big, "up-1", 1, {"e1", 11});
    journal.partStored(big, "up-1", 2, {"e2", 12});
    // The service forgot up-1: a new upload starts, and a late part of the old one is passed over.
    journal.multipartStarted(big, "up-2", "key-2", 3);
    journal.partStored(big, "up-1", 3, {"e3", 13});
    journal.partStored(big, "up-2", 1, {"f1", 21});
    journal.multipartStarted(other, "up-3", "key-3", 3);
    journal.partStored(other, "up-3", 4, {"bad", 1});  // beyond its parts
    journal.partStored(other, "up-3", 2, {"g2", 32});
    journal.fileStored(small);
    EXPECT_EQ(journal.filesStored(), 1);
  }
  // A run killed while writing leaves a line without its end.
  {
    std::ofstream torn(dir.at("journal"), std::ios::app);
    torn << R"({"stored":"Game/big)";
  }
  JournalReplay replay = replayJournal(dir.at("journal"));
  EXPECT_EQ(replay.stored, (std::unordered_set<std::string>{"Game/a.bin"}));
  ASSERT_EQ(replay.multipart.size(), 2u);
  const MultipartProgress& b = replay.multipart.at("Game/big.bin");
  EXPECT_EQ(b.uploadID, "up-2");
  EXPECT_EQ(b.key, "key-2");
  EXPECT_EQ(b.totalParts, 3);
  EXPECT_EQ(b.doneNumbers(), std::vector<int64_t>{1});
  EXPECT_EQ(b.parts.at(1).eTag, "f1");
  EXPECT_EQ(b.parts.at(1).crc, 21u);
  EXPECT_EQ(replay.multipart.at("Game/d/big.bin").doneNumbers(), std::vector<int64_t>{2});

  // A file stored after its parts needs them no more.
  {
    UploadJournal journal(dir.at("journal2"));
    journal.multipartStarted(big, "up-1", "key-1", 3);
    journal.fileStored(big);
  }
  replay = replayJournal(dir.at("journal2"));
  EXPECT_TRUE(replay.stored.contains("Game/big.bin"));
  EXPECT_TRUE(replay.multipart.empty());
  EXPECT_TRUE(replayJournal(dir.at("missing")).stored.empty());
}

// A stored file's line is the document's text of {"stored": path} whatever the path holds, and
// a replay gives the path back.
TEST(UploadJournal, AStoredFilesLineIsTheDocumentsWhateverItsPathHolds) {
  const std::vector<std::string> paths = {"Game/plain.bin",          "Game/\"quoted\" \\ back.bin",
                                          "Game/tab\tnew\nline.bin", "Game/<tag> & amp.bin",
                                          "Game/\u00e9t\u00e9.bin",  "Game/bad\xff\xfe.bin",
                                          "Game/\u2028sep.bin"};
  TempDir dir;
  std::string expected;
  {
    UploadJournal journal(dir.at("journal"));
    for (const std::string& path : paths) {
      journal.fileStored(UploadFile{"/w/" + path, path, 1, "", ""});
      util::OrderedJson j;
      j["stored"] = path;
      expected += util::jsonText(j) + "\n";
    }
  }
  EXPECT_EQ(util::readFile(dir.at("journal")).value_or(""), expected);
  JournalReplay replay = replayJournal(dir.at("journal"));
  for (const std::string& path : paths) {
    if (path.find('\xff') != std::string::npos) continue;  // written as U+FFFD, as documents are
    EXPECT_TRUE(replay.stored.contains(path)) << path;
  }
}

// The journal's workers write while its thread syncs: no line is lost or torn, a later run
// appends to the same journal, closing never waits for the next sync's time, and a closed
// journal writes no more.
TEST(UploadJournal, ManyWritersLoseNoLineAndAClosedJournalWritesNoMore) {
  TempDir dir;
  auto fileNamed = [](int worker, int n) {
    const std::string name = "Game/w" + std::to_string(worker) + "/f" + std::to_string(n) + ".bin";
    return UploadFile{"/w/" + name, name, 1, "", ""};
  };
  constexpr int kWorkers = 16;
  constexpr int kFiles = 200;
  for (int run = 0; run < 2; ++run) {
    // The second run's syncs are an hour apart: its lines still reach the file as they come,
    // and closing syncs them without waiting out the interval.
    UploadJournal journal(dir.at("journal"),
                          run == 0 ? UploadJournal::kSyncInterval : std::chrono::hours(1));
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int n = 0; n < kFiles; ++n) journal.fileStored(fileNamed(w + run * kWorkers, n));
      });
    }
    for (auto& t : workers) t.join();
    journal.close();
    journal.fileStored(fileNamed(99, 0));
    EXPECT_EQ(journal.lines(), kWorkers * kFiles);
  }
  JournalReplay replay = replayJournal(dir.at("journal"));
  EXPECT_EQ(replay.stored.size(), static_cast<size_t>(2 * kWorkers * kFiles));
  EXPECT_TRUE(replay.stored.contains("Game/w31/f199.bin"));
  EXPECT_FALSE(replay.stored.contains("Game/w99/f0.bin"));
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(dir.at("journal")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

}  // namespace
}  // namespace orvak::upload
