#include "config/settings.hpp"

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <sstream>

#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"
#include "util/path.hpp"
#include "util/system_error.hpp"
#include "util/text.hpp"

namespace orvak::config {
namespace {

// The default file, as its folder and name are named in the not-found message.
constexpr const char* kDefaultFileName = ".orvak/config";

std::string extensionOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return util::asciiLower(path.substr(dot + 1));
}

bool fileExists(const std::string& path) {
  auto st = util::statPath(path);
  return st && !st->isDir();
}

std::string numberText(const Value& v) {
  if (v.is_number_integer()) return v.dump();
  double d = v.get<double>();
  std::ostringstream out;
  out.precision(17);
  out << d;
  std::string s = out.str();
  // Prefer the shortest form that reads back the same value (strtod, unlike std::stod, reads a
  // subnormal such as 1e-310 without throwing).
  for (int p = 1; p <= 17; ++p) {
    std::ostringstream o;
    o.precision(p);
    o << d;
    if (std::strtod(o.str().c_str(), nullptr) == d) return o.str();
  }
  return s;
}

// The file to read or write: the one --config names, else the default file when it exists.
std::optional<std::string> findConfigFile(const ConfigFileLocation& location) {
  if (!location.givenPath.empty()) return location.givenPath;
  if (location.homeDir.empty()) return std::nullopt;
  std::string candidate = util::joinPath(location.homeDir, std::string(kDefaultFileName) + ".json");
  if (fileExists(candidate)) return candidate;
  return std::nullopt;
}

util::Error notFound(const ConfigFileLocation& location) {
  return util::Error(fmt::format("Config File {} Not Found in {}", util::quote(kDefaultFileName),
                                 util::quote("[" + location.homeDir + "]")));
}

// The keys of the file in lower case with their values; on a duplicate in another letter case
// the last key in the file's sorted order wins.
struct FileValues {
  std::string path;
  std::map<std::string, Value> values;

  std::optional<Value> find(const char* key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// `refusal` is set when the file is there but is no file to read: a named pipe or a device
// (whose read could block or never end), or one larger than kMaxConfigFileBytes.
std::optional<FileValues> readConfigFile(const ConfigFileLocation& location, std::string* refusal) {
  auto path = findConfigFile(location);
  if (!path) return std::nullopt;
  if (!location.givenPath.empty() && extensionOf(*path) != "json") return std::nullopt;
  auto content = util::readConfigFile(*path, kMaxConfigFileBytes);
  if (!content) {
    if (util::errnoOf(content.error()) == 0) *refusal = content.error().message();
    return std::nullopt;
  }
  auto doc = util::parseSortedJson(content->content);
  if (!doc || !doc->is_object()) return std::nullopt;
  FileValues file{*path, {}};
  for (auto& [key, value] : doc->items()) file.values[util::asciiLower(key)] = value;
  return file;
}

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// `variableNames`: the variables that give the setting, the first one set winning.
TextSetting resolveText(const std::optional<std::string>& flag,
                        std::initializer_list<const char*> variableNames,
                        const std::optional<FileValues>& file, const char* key) {
  std::optional<Value> fromFile = file ? file->find(key) : std::nullopt;
  TextSetting setting;
  setting.inFile = fromFile.has_value();
  std::optional<std::string> fromVariable;
  for (const char* name : variableNames) {
    if ((fromVariable = variable(name))) {
      setting.variable = name;
      break;
    }
  }
  if (flag) {
    setting.source = Source::Flag;
    setting.value = *flag;
    setting.variable.clear();
  } else if (fromVariable) {
    setting.source = Source::Environment;
    setting.value = *fromVariable;
  } else if (fromFile) {
    setting.source = Source::File;
    setting.value = *fromFile;
  }
  return setting;
}

Settings& current() {
  static Settings value;
  return value;
}

}  // namespace

std::string TextSetting::text() const {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return numberText(value);
  return value.dump();
}

Settings resolveSettings(const StartupOptions& options) {
  Settings s;
  auto file = readConfigFile(options.file, &s.fileRefusal);
  s.fileLocation = options.file;
  if (file) s.fileRead = file->path;
  s.configFileGiven = !options.file.givenPath.empty();
  s.envFlagDecides = options.environment && !options.environment->empty() &&
                     !variable("ORVAK_ENVIRONMENT").has_value();
  s.accessToken = resolveText(options.accessToken, {"ORVAK_ACCESS_TOKEN", "ACCESS_TOKEN"}, file,
                              "access_token");
  s.environment = resolveText(options.environment, {"ENVIRONMENT"}, file, "environment");
  s.apiBaseURL = resolveText(std::nullopt, {"API_BASE_URL"}, file, "api_base_url");
  s.cloudBuildsURL = resolveText(std::nullopt, {"CLOUD_BUILDS_URL"}, file, "cloud_builds_url");
  if (options.caBundle) {
    s.caBundle = *options.caBundle;
  } else if (auto v = variable("ORVAK_CA_BUNDLE")) {
    s.caBundle = *v;
  }
  s.verbose = options.verbose;
  s.quiet = options.quiet;
  return s;
}

const Settings& settings() {
  return current();
}

void setSettings(Settings value) {
  current() = std::move(value);
}

util::Status writeAccessToken(const ConfigFileLocation& location, const std::string& token) {
  auto path = findConfigFile(location);
  if (!path) return util::fail(notFound(location));
  std::string ext = location.givenPath.empty() ? "json" : extensionOf(*path);
  if (ext != "json")
    return util::fail(util::Error(fmt::format("Unsupported Config Type {}", util::quote(ext))));
  auto target = util::followSymlinks(*path);
  if (!target) return util::fail(target.error());

  // The file as it is now, not as it was at start-up.
  Value doc = Value::object();  // nlohmann's object keeps keys sorted
  if (auto content = util::readConfigFile(*target, kMaxConfigFileBytes)) {
    auto parsed = util::parseSortedJson(content->content);
    if (!parsed || !parsed->is_object()) {
      return util::fail(util::Error("While parsing config: invalid JSON in " + *path));
    }
    doc = std::move(*parsed);
  } else if (!util::isNotExist(content.error())) {
    return util::fail(content.error());
  }
  std::string name = "access_token";  // the file's own spelling of the key, when it has it
  for (const auto& [existing, _] : doc.items()) {
    if (util::asciiLower(existing) == "access_token") name = existing;
  }
  doc[name] = token;
  return util::writeFileAtomic(*target, util::jsonText(doc, 2), 0644, /*keepExistingMode=*/true);
}

util::Result<std::string> valueToFieldText(const std::string& key, const Value& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "1" : "0");
  if (value.is_number()) return numberText(value);
  return util::fail(
      util::Error(fmt::format("'{}' expected type 'string', got unconvertible type '{}'", key,
                              value.is_object() ? "map[string]interface {}" : "[]interface {}")));
}

}  // namespace orvak::config
