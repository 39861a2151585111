/*
 * Checks how the dynamic service picks between offline services and the real ones, and when it
 * does so. Nothing is decided at creation: the first operation reads the settings, and an access
 * token found there leads to requests to the fake cloud instead of local answers. A successful
 * choice is kept for later calls, while a failed load is not. The fixture redirects the service
 * through environment variables, so these must be set before the first operation.
 */
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/dynamic_service.hpp"
#include "config/settings_store.hpp"
#include "support/environment.hpp"
#include "support/fake_cloud.hpp"
#include "support/settings_guard.hpp"

namespace orvak::api {
namespace {

using ::testing::HasSubstr;
using testing::FakeCloud;

class DynamicServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.start();
    testing::setEnv("ORVAK_API_BASE_URL", cloud.server.url() + "/api/v3");
    testing::setEnv("ORVAK_CLOUD_BUILDS_URL", cloud.server.url() + "/cloud-builds");
  }
  void TearDown() override {
    testing::unsetEnv("ORVAK_API_BASE_URL");
    testing::unsetEnv("ORVAK_CLOUD_BUILDS_URL");
    // Only one test sets this, but clearing it here keeps a failed ASSERT there from breaking the
    // tests that follow.
    testing::unsetEnv("ORVAK_ENVIRONMENT");
  }
  testing::SettingsGuard settings;
  FakeCloud cloud;
};

TEST_F(DynamicServiceTest, NothingIsReadUntilTheFirstOperationAndEachChoiceWarnsOnce) {
  ::testing::internal::CaptureStdout();
  auto svc = NewDynamicService();  // no token configured: the offline services
  std::string quiet = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(quiet, "");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(svc->List({"g"})->Total, 0);
  EXPECT_EQ(svc->List({"g"})->Total, 0);
  EXPECT_EQ(svc->Get("g", "b").error().message(), "build not found");
  // The result is ignored below because missing.exe need not exist; the calls are made only to
  // trigger the upload warning twice.
  builds::CompleteUploadRequest req{{"g", "", "missing.exe"}, "."};
  (void)svc->UploadComplete(req);
  (void)svc->UploadComplete(req);
  // Assigning has no offline answer, so it fails with advice on how to set a token.
  EXPECT_EQ(svc->Assign({"g", "b", "e"}).error().message(),
            "assigning a build to an environment requires an access token; run 'orvak auth set-token --access-token "
            "YOUR_TOKEN' first");
  std::string out = ::testing::internal::GetCapturedStdout();
  auto count = [&out](const std::string& s) {
    size_t n = 0;
    for (size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  };
  // The closing bracket and newline keep this text from matching inside the longer upload warning,
  // so the two choices are counted apart. Each was used at least twice and warned once.
  EXPECT_EQ(count("⚠️  Using Local Service (no access token)\n"), 1u);
  EXPECT_EQ(count("⚠️  Using Local Service (no access token, no file uploads)\n"), 1u);
  EXPECT_TRUE(cloud.server.requests().empty());
}

TEST_F(DynamicServiceTest, AConfigurationThatFailsToLoadIsLoadedAgainNextTime) {
  auto svc = NewDynamicService();
  testing::setEnv("ORVAK_ENVIRONMENT", "bogus");
  auto first = svc->List({"g"});
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(),
            "failed to load config: unknown environment \"bogus\": must be 'production', 'staging', or 'development'");
  testing::unsetEnv("ORVAK_ENVIRONMENT");
  // Set after the service was created and after its first failure, so the second call succeeds
  // only if the settings are read again.
  config::Settings().SetOverride("access_token", FakeCloud::kAccessToken);
  ::testing::internal::CaptureStdout();
  auto second = svc->List({"g"});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/korrin-server/game-builds/g").size(), 1u);
}

TEST_F(DynamicServiceTest, WithATokenTheMetadataAndUploadServicesHoldTheirOwnClients) {
  config::Settings().SetOverride("access_token", FakeCloud::kAccessToken);
  auto svc = NewDynamicService();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(svc->List({"g"}).has_value());
  ASSERT_TRUE(svc->Assign({"g", "b", "e"}).has_value());
  builds::UploadRequest metadata{"g", "ignored", "game.exe"};
  ASSERT_TRUE(svc->Upload(metadata).has_value());
  std::string out = ::testing::internal::GetCapturedStdout();
  // Three operations lead to a single authentication, so they share one client instead of making
  // one per call.
  EXPECT_EQ(cloud.server.requestsTo("/api/v3/authentication/cli").size(), 1u);  // one Client so far
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Local Service")));
}

}  // namespace
}  // namespace orvak::api
