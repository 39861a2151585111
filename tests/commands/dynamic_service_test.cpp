/*
 * Exercises the builds service that loads its configuration when it is used, against a fake server
 * on this machine. Environment variables point both base URLs at that server, and the access token
 * is set or left out to choose between refusal and real requests. The recorded requests then show
 * whether anything was sent and how often the client logged in. Those variables belong to the
 * whole process, so the fixture sets them before each test and clears them afterwards.
 */
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dynamic_service.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/settings_guard.hpp"
#include "upload/observer.hpp"

namespace orvak::commands {
namespace {

using testing::FakeCloud;

class DynamicServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running before its URL is read for the two variables.
    cloud.start();
    testing::setEnv("ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3");
    testing::setEnv("ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds");
  }
  void TearDown() override {
    testing::unsetEnv("ORVAK_API_BASE_URL");
    testing::unsetEnv("ORVAK_CLOUD_BUILDS_URL");
    // Set by just one test, but cleared here too: a failed ASSERT leaves that test early, and the
    // invalid value would otherwise reach the tests that follow.
    testing::unsetEnv("ORVAK_ENVIRONMENT");
  }
  testing::SettingsGuard settings;
  FakeCloud cloud;
};

TEST_F(DynamicServiceTest, WithoutATokenEveryOperationFailsAndNothingIsSent) {
  ::testing::internal::CaptureStdout();
  auto svc = NewDynamicService();
  // Compares the kind of error, not its text, so the check holds even if the operation adds
  // context around it.
  auto isNoToken = [](const util::Error& e) { return e.is(config::ErrNoAccessToken); };
  EXPECT_TRUE(isNoToken(svc->Ready().error()));
  EXPECT_TRUE(isNoToken(svc->List({"g"}).error()));
  EXPECT_TRUE(isNoToken(svc->Get("g", "b").error()));
  EXPECT_TRUE(isNoToken(svc->Upload({"g", "", "game.exe"}).error()));
  builds::CompleteUploadRequest req{{"g", "", "game.exe"}, "."};
  EXPECT_TRUE(isNoToken(svc->UploadComplete(req, upload::silentObserver()).error()));
  EXPECT_TRUE(isNoToken(svc->Assign({"g", "b", "e"}).error()));
  EXPECT_EQ(
      svc->Ready().error().message(),
      "no access token configured: save one with 'orvak auth set-token --access-token TOKEN', pass "
      "--access-token TOKEN, or set the ACCESS_TOKEN environment variable");
  // The failures are returned to the caller; the service itself must not print them.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(DynamicServiceTest, AConfigurationThatFailsToLoadIsLoadedAgainNextTime) {
  auto svc = NewDynamicService();
  // An unknown environment name makes loading the configuration fail on first use.
  testing::setEnv("ORVAK_ENVIRONMENT", "bogus");
  auto first = svc->List({"g"});
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(),
            "failed to load config: unknown environment \"bogus\": must be 'production', "
            "'staging', or 'development'");
  testing::unsetEnv("ORVAK_ENVIRONMENT");
  testing::SettingsGuard::useAccessToken(FakeCloud::kAccessToken);
  ::testing::internal::CaptureStdout();
  // The same service object is used again after the cause is removed. Had it kept the first
  // failure, this call would fail as well.
  auto second = svc->List({"g"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/g").size(), 1u);
}

TEST_F(DynamicServiceTest, WithATokenTheMetadataAndUploadServicesHoldTheirOwnClients) {
  testing::SettingsGuard::useAccessToken(FakeCloud::kAccessToken);
  auto svc = NewDynamicService();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(svc->List({"g"}).has_value());
  ASSERT_TRUE(svc->Assign({"g", "b", "e"}).has_value());
  builds::UploadRequest metadata{"g", "ignored", "game.exe"};
  ASSERT_TRUE(svc->Upload(metadata).has_value());
  ::testing::internal::GetCapturedStdout();
  // List, Assign and the metadata upload have run by now, yet there was one login, so they share a
  // client. The count is taken before Ready, whose own requests would blur it.
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/authentication/cli").size(), 1u);  // one Client so far
  EXPECT_TRUE(svc->Ready().has_value());
}

}  // namespace
}  // namespace orvak::commands
