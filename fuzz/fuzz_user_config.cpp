// The user's configuration file (~/.orvak/config.json, or the file of --config): read into the
// run's settings and resolved into the configuration record, then its token written back the way
// `auth logout` writes it (here the token the record holds), which must give a file that reads
// back to the same record.

#include <fstream>

#include "config/config.hpp"
#include "config/settings.hpp"
#include "fuzz_support.hpp"

using namespace orvak;

namespace {

bool sameConfig(const config::Config& a, const config::Config& b) {
  return a.accessToken == b.accessToken && a.environment == b.environment && a.apiBaseURL == b.apiBaseURL &&
         a.cloudBuildsURL == b.cloudBuildsURL;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the file decides; none of the variables that would override it.
  for (const char* name : {"ORVAK_ENVIRONMENT", "ORVAK_API_BASE_URL", "ORVAK_CLOUD_BUILDS_URL"}) unsetenv(name);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchDir() + "/config.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  config::StartupOptions options;
  options.file.givenPath = path;
  config::setSettings(config::resolveSettings(options));
  const config::Settings& settings = config::settings();
  if (settings.fileRead.empty()) return 0;
  for (const config::TextSetting* setting :
       {&settings.accessToken, &settings.environment, &settings.apiBaseURL, &settings.cloudBuildsURL}) {
    (void)setting->text();
    (void)config::valueToFieldText("access_token", setting->value);
  }
  auto first = config::loadConfig();
  if (first) (void)first->validate();

  // The token written back as the record has it: every other key stays as the file has it.
  if (first) FUZZ_CHECK(config::writeAccessToken(settings.fileLocation, first->accessToken).has_value());
  config::setSettings(config::resolveSettings(options));
  auto second = config::loadConfig();
  FUZZ_CHECK(first.has_value() == second.has_value());
  if (first) FUZZ_CHECK(sameConfig(*first, *second));
  return 0;
}
