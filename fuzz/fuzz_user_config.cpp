// The user's configuration file (~/.orvak/config.json, or the file of --config): read into the
// settings store and resolved into the configuration record, then written back the way `auth
// logout` writes it (here without a change), which must give a file that reads back to the same
// record.

#include <fstream>

#include "config/config.hpp"
#include "config/settings_store.hpp"
#include "fuzz_support.hpp"

using namespace orvak;

namespace {

bool sameConfig(const config::Config& a, const config::Config& b) {
  return a.AccessToken == b.AccessToken && a.Environment == b.Environment && a.APIBaseURL == b.APIBaseURL &&
         a.CloudBuildsURL == b.CloudBuildsURL;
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
  config::SettingsStore& store = config::Settings();
  store.Reset();
  store.SetConfigFile(path);
  store.SetOverride("config_file_provided", true);
  if (!store.ReadInConfig()) return 0;
  for (const auto& key : store.AllKeys()) {
    (void)store.GetString(key);
    (void)store.GetBool(key);
    if (auto value = store.Get(key)) (void)config::ValueToFieldText(key, *value);
  }
  auto first = config::LoadConfig();
  if (first) (void)first->Validate();

  // Written back with no change: every key stays as the file has it.
  FUZZ_CHECK(store.WriteConfig({}).has_value());
  FUZZ_CHECK(store.ReadInConfig().has_value());
  auto second = config::LoadConfig();
  FUZZ_CHECK(first.has_value() == second.has_value());
  if (first) FUZZ_CHECK(sameConfig(*first, *second));
  return 0;
}
