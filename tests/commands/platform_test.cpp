#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/platform.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/settings_guard.hpp"
#include "upload/observer.hpp"

namespace orvak::commands {
namespace {

using testing::FakeCloud;

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    testing::setEnv("ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3");
    testing::setEnv("ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds");
  }
  void TearDown() override {
    testing::unsetEnv("ORVAK_API_BASE_URL");
    testing::unsetEnv("ORVAK_CLOUD_BUILDS_URL");
    testing::unsetEnv("ORVAK_ENVIRONMENT");
  }
  testing::SettingsGuard settings;
  FakeCloud cloud;
};

TEST_F(PlatformTest, WithoutATokenEveryWayInFailsAndNothingIsSent) {
  ::testing::internal::CaptureStdout();
  Platform platform(std::make_shared<Reporter>());
  auto isNoToken = [](const util::Error& e) { return e.is(config::ErrNoAccessToken); };
  EXPECT_TRUE(isNoToken(platform.ready("failed to list builds").error()));
  EXPECT_TRUE(isNoToken(platform.buildsApi().error()));
  EXPECT_TRUE(isNoToken(platform.list({"g"}).error()));
  EXPECT_TRUE(isNoToken(platform.uploadOrchestrator(upload::silentObserver()).error()));
  EXPECT_EQ(
      platform.ready("failed to list builds").error().message(),
      "no access token configured: save one with 'orvak auth set-token --access-token TOKEN', pass "
      "--access-token TOKEN, or set the ACCESS_TOKEN environment variable");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(PlatformTest, AConfigurationThatFailsToLoadIsLoadedAgainNextTime) {
  Platform platform(std::make_shared<Reporter>());
  testing::setEnv("ORVAK_ENVIRONMENT", "bogus");
  auto first = platform.ready("failed to list builds");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(),
            "failed to list builds: failed to load config: unknown environment \"bogus\": must be "
            "'production', 'staging', or 'development'");
  testing::unsetEnv("ORVAK_ENVIRONMENT");
  testing::SettingsGuard::useAccessToken(FakeCloud::kAccessToken);
  ::testing::internal::CaptureStdout();
  auto second = platform.list({"g"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/g").size(), 1u);
}

// The commands' builds API is made once and keeps its client (one session exchange for list,
// assign and create together); an upload makes clients of its own.
TEST_F(PlatformTest, WithATokenTheBuildsApiIsMadeOnceAndKeepsItsSession) {
  testing::SettingsGuard::useAccessToken(FakeCloud::kAccessToken);
  Platform platform(std::make_shared<Reporter>());
  ASSERT_TRUE(platform.ready("failed to list builds").has_value());
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(platform.list({"g"}).has_value());
  auto api = platform.buildsApi();
  ASSERT_TRUE(api.has_value());
  ASSERT_TRUE((*api)->assign({"g", "b", "e"}).has_value());
  builds::UploadRequest metadata{"g", "ignored", "game.exe"};
  ASSERT_TRUE((*api)->upload(metadata).has_value());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(*platform.buildsApi(), *api);
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/authentication/cli").size(), 1u);
}

}  // namespace
}  // namespace orvak::commands
