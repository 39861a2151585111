#pragma once
// The user's settings for this run, resolved once at start-up from the global flags, the
// environment variables ORVAK_ACCESS_TOKEN (or ACCESS_TOKEN), ENVIRONMENT, API_BASE_URL,
// CLOUD_BUILDS_URL and ORVAK_CA_BUNDLE, and the configuration file (~/.orvak/config.json, or the
// file --config names), and read afterwards through settings().
//
// A text setting takes the first of: its global flag, when the user gave it (an empty value
// counts); the environment variable named after its key in capitals, when set and non-empty;
// the file's value for its key (keys matched regardless of letter case); nothing. The access
// token's variable is ORVAK_ACCESS_TOKEN, else ACCESS_TOKEN.
//
// Set only on the main thread at start-up; read afterwards by the commands, which hand the
// switches down (nothing below them reads the settings).

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace orvak::config {

using Value = nlohmann::json;

// Where a setting's value came from.
enum class Source { None, Flag, Environment, File };

// One text setting. The file is JSON that people edit by hand, so its value for a key may be a
// number, a boolean, null or even an object; a flag or a variable always gives text.
struct TextSetting {
  Source source = Source::None;
  Value value;           // what the source gave; null when none gave anything
  bool inFile = false;   // the file holds the key, whichever source won
  std::string variable;  // the environment variable that gave the value, when one did

  // The value as text: strings as they are, booleans as true/false, numbers in decimal, null or
  // nothing as empty, objects and lists as JSON text.
  std::string text() const;
};

// Where the user's configuration file is: the file --config names, else
// <homeDir>/.orvak/config.json when that exists.
struct ConfigFileLocation {
  std::string givenPath;  // --config; empty when not given
  std::string homeDir;
};

// What start-up knows before it reads anything.
struct StartupOptions {
  ConfigFileLocation file;
  std::optional<std::string> accessToken;  // --access-token, when given
  std::optional<std::string> environment;  // --env, when given
  bool verbose = false;                    // --verbose
  bool quiet = false;                      // --quiet
  std::optional<std::string> caBundle;     // --ca-bundle, when given
};

struct Settings {
  ConfigFileLocation fileLocation;
  std::string fileRead;  // the configuration file read at start-up; empty when none was read
  // Why the configuration file was not read although it is there ("<path> is not a regular
  // file", "<path> is larger than 1048576 bytes"); empty otherwise.
  std::string fileRefusal;
  // --config named the file: the record then takes its environment from the settings.
  bool configFileGiven = false;
  // --env decides the environment: it was given, non-empty, and ORVAK_ENVIRONMENT is not set.
  bool envFlagDecides = false;

  TextSetting accessToken;     // "access_token"
  TextSetting environment;     // "environment"
  TextSetting apiBaseURL;      // "api_base_url"
  TextSetting cloudBuildsURL;  // "cloud_builds_url"

  // A PEM file of certificate authorities trusted beside the system's: --ca-bundle, else
  // ORVAK_CA_BUNDLE; empty: none.
  std::string caBundle;

  bool verbose = false;
  bool quiet = false;
};

// The largest configuration file read.
inline constexpr int64_t kMaxConfigFileBytes = 1 << 20;

// Reads the configuration file and the environment variables and combines them with the flags.
// A file that is missing, unreadable, malformed or (given with --config) not named ".json"
// contributes nothing and is no error. The file is opened without waiting and read only when it
// is a regular file (after links) of at most kMaxConfigFileBytes; otherwise fileRefusal says
// why, and it contributes nothing either.
Settings resolveSettings(const StartupOptions& options);

// The settings of this run (all defaults until start-up sets them).
const Settings& settings();
void setSettings(Settings value);

// Sets "access_token" in the configuration file: the file --config named (created when
// missing), else ~/.orvak/config.json when it exists. Every other key of the file stays as the
// file has it now, and the key keeps the file's own spelling. A symbolic link stays in place and
// its target is written; an existing file keeps its permissions, a new one gets 0644.
util::Status writeAccessToken(const ConfigFileLocation& location, const std::string& token);

// Text of a file value for a field of the configuration record: strings as they are, booleans
// as "1"/"0", numbers in decimal, null as empty; objects and lists can't be converted.
util::Result<std::string> valueToFieldText(const std::string& key, const Value& value);

}  // namespace orvak::config
