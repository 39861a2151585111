/*
 * Checks the services that answer without a network: fixed build IDs, empty lists and "build not
 * found". What they do verify is the executable's path, and the tests fix which paths are checked
 * and the exact error for each. The last test enters a temp dir to check base paths and has to
 * leave it again.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "builds/local_service.hpp"
#include "support/temp_dir.hpp"

namespace orvak::builds {
namespace {

TEST(LocalService, OfflineAnswers) {
  LocalService svc;
  // A relative path is accepted even though nothing exists there; only the absolute one below is
  // looked up.
  EXPECT_EQ(svc.Upload({"g", "", "missing/game.exe"})->BuildID, "sample-build-123");
#ifdef _WIN32
  const std::string missing = "C:\\no\\such\\game.exe";
#else
  const std::string missing = "/no/such/game.exe";
#endif
  auto abs = svc.Upload({"g", "", missing});
  ASSERT_FALSE(abs.has_value());
  EXPECT_EQ(abs.error().message(), "executable path does not exist: " + missing);
  EXPECT_EQ(svc.List({"g"})->Total, 0);
  EXPECT_EQ(svc.Get("g", "sample-build-123").error().message(), "build not found");
  EXPECT_EQ(svc.FormatUploadRequest({"g", "b", "e", "1.0"}),
            "Game ID: g\nBase Path: b\nExecutable Path: e\nGame Version: 1.0\n");
}

TEST(LocalCompleteUploadService, ChecksTheExecutableInsideTheDirectory) {
  testing::TempDir dir;
  dir.write("Windows/game.exe", "MZ");
  dir.mkdir("Windows/bin");
  LocalCompleteUploadService svc;
  // The executable is resolved against the directory given last, not against the "ignored" base
  // path.
  CompleteUploadRequest req{{"g", "ignored", "game.exe"}, dir.at("Windows")};

  ::testing::internal::CaptureStdout();
  auto ok = svc.UploadComplete(req);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "✅ Executable validated: " + dir.at("Windows/game.exe") + "\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->BuildID, "sample-build-123");
  // Nothing is uploaded offline, so the count stays 0 even on success.
  EXPECT_EQ(ok->FileCount, 0);

  // The path exists but is a folder, which has its own error, apart from the missing file below.
  req.UploadRequest.ExecPath = "bin";
  EXPECT_EQ(svc.UploadComplete(req).error().message(),
            "executable path points to a directory, not a file: " + dir.at("Windows/bin"));
  req.UploadRequest.ExecPath = "missing.exe";
  EXPECT_EQ(svc.UploadComplete(req).error().message(),
            "executable not found at resolved path: " + dir.at("Windows/missing.exe") + " (resolved from " +
                dir.at("Windows") + " + missing.exe)");
  EXPECT_EQ(svc.Get("g", "b").error().message(), "build not found");
}

TEST(DeriveBasePath, LastElementOrTheWorkingDirectoryName) {
  testing::TempDir dir;
  dir.mkdir("MyGame");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.at("MyGame").c_str()), 0);
  EXPECT_EQ(deriveBasePath("."), "MyGame");
  EXPECT_EQ(deriveBasePath(""), "MyGame");
  EXPECT_EQ(deriveBasePath("builds/Windows/"), "Windows");
  EXPECT_EQ(deriveBasePath("../MyGame/."), "MyGame");
  // The working directory is process-wide, so it is restored before the temp dir goes away.
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
}  // namespace orvak::builds
