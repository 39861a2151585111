/*
 * Settings are merged at lookup time, not copied into one table, so each Get asks the bound flags
 * and the environment again. Keys are lower-cased on their way into the three maps and again on
 * lookup, which lets plain map searches ignore case. ReadInConfig fills the file layer, while
 * WriteConfig edits the file on disk and leaves that layer alone, so Get sees a written value only
 * after another ReadInConfig or through an override. Both choose their path with findConfigFile.
 */
#include "config/settings_store.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/atomic_file.hpp"
#include "util/fs.hpp"
#include "util/json_text.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace orvak::config {
namespace {

// Only a to z change; other bytes stay, so the key "auth.token" asks for the variable
// "AUTH.TOKEN".
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: ".orvak/config" has no extension,
  // "a.b/Config.JSON" gives "json".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return util::asciiLower(path.substr(dot + 1));
}

bool fileExists(const std::string& path) {
  auto st = util::statPath(path);
  return st && !st->isDir();
}

std::string numberText(const Value& v) {
  // Integers skip the double below, which would round those beyond 2^53.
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
    // 0.25 prints as 0.2 with one digit, which reads back differently, so two digits are used. The
    // form can have an exponent: the double 100.0 gives "1e+02".
    if (std::strtod(o.str().c_str(), nullptr) == d) return o.str();
  }
  // Reached for NaN, which equals nothing, itself included.
  return s;
}

}  // namespace

void SettingsStore::SetOverride(const std::string& key, Value value) {
  overrides_[util::asciiLower(key)] = std::move(value);
}

// Both callables must be set and stay usable while bound: lookups call them without checking, and
// an empty std::function throws.
void SettingsStore::BindFlag(const std::string& key, FlagBinding binding) {
  flags_[util::asciiLower(key)] = std::move(binding);
}

void SettingsStore::SetConfigFile(std::string path) {
  explicitFile_ = std::move(path);
}

void SettingsStore::SetConfigSearch(std::string dir, std::string name) {
  searchDir_ = std::move(dir);
  searchName_ = std::move(name);
}

std::optional<std::string> SettingsStore::findConfigFile() const {
  // Returned without checking that it exists, so that WriteConfig can create it; an empty path
  // means the search applies.
  if (!explicitFile_.empty()) return explicitFile_;
  if (searchDir_.empty()) return std::nullopt;
  std::string candidate = util::joinPath(searchDir_, searchName_ + ".json");
  if (fileExists(candidate)) return candidate;
  return std::nullopt;
}

util::Status SettingsStore::ReadInConfig() {
  // Cleared before anything can fail, so no values of an earlier read survive an error.
  fileValues_.clear();
  usedFile_.clear();
  auto path = findConfigFile();
  if (!path) {
    return util::fail(
        util::Error(fmt::format("Config File {} Not Found in {}", util::quote(searchName_),
                                util::quote("[" + searchDir_ + "]"))));
  }
  if (!explicitFile_.empty() && extensionOf(*path) != "json") {
    return util::fail(
        util::Error(fmt::format("Unsupported Config Type {}", util::quote(extensionOf(*path)))));
  }
  auto content = util::readFile(*path);
  if (!content) return util::fail(content.error());
  // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
  Value doc = Value::parse(*content, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return util::fail(util::Error("While parsing config: invalid JSON in " + *path));
  }
  // Only top-level keys are folded; nested objects are kept whole. If the file has both "Token"
  // and "token", the latter sorts later and wins.
  for (auto& [key, value] : doc.items()) fileValues_[util::asciiLower(key)] = value;
  usedFile_ = *path;
  return {};
}

std::optional<Value> SettingsStore::Get(const std::string& rawKey) const {
  std::string key = util::asciiLower(rawKey);
  if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
  auto flag = flags_.find(key);
  // An unchanged flag is passed over here, as its default ranks below the environment and the
  // file.
  if (flag != flags_.end() && flag->second.changed()) return flag->second.value();
  if (automaticEnv_) {
    const char* env = std::getenv(upper(key).c_str());
    // The value is a JSON string even for "5" or "true"; GetBool interprets such text itself.
    if (env != nullptr && *env != '\0') return Value(env);
  }
  if (auto it = fileValues_.find(key); it != fileValues_.end()) return it->second;
  if (flag != flags_.end()) return flag->second.value();
  return std::nullopt;
}

// Repeats the order of tests in Get; a change to one must be made in the other.
SettingsStore::Source SettingsStore::SourceOf(const std::string& rawKey) const {
  std::string key = util::asciiLower(rawKey);
  if (overrides_.count(key) != 0) return Source::Override;
  auto flag = flags_.find(key);
  if (flag != flags_.end() && flag->second.changed()) return Source::Flag;
  if (automaticEnv_) {
    const char* env = std::getenv(upper(key).c_str());
    if (env != nullptr && *env != '\0') return Source::Environment;
  }
  if (fileValues_.count(key) != 0) return Source::File;
  if (flag != flags_.end()) return Source::FlagDefault;
  return Source::None;
}

std::string SettingsStore::GetString(const std::string& key) const {
  auto v = Get(key);
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number()) return numberText(*v);
  return v->dump();
}

bool SettingsStore::GetBool(const std::string& key) const {
  auto v = Get(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    std::string s = util::asciiLower(v->get<std::string>());
    // Other words, "yes" and "on" included, count as false.
    return s == "1" || s == "t" || s == "true";
  }
  return false;
}

std::vector<std::string> SettingsStore::AllKeys() const {
  // The map merges duplicates and sorts. Keys set only in the environment are not listed.
  std::map<std::string, bool> keys;
  for (const auto& [k, _] : overrides_) keys[k] = true;
  for (const auto& [k, _] : flags_) keys[k] = true;
  for (const auto& [k, _] : fileValues_) keys[k] = true;
  std::vector<std::string> out;
  for (const auto& [k, _] : keys) out.push_back(k);
  return out;
}

util::Status SettingsStore::WriteConfig(const std::map<std::string, Value>& changes) const {
  auto path = findConfigFile();
  if (!path) {
    return util::fail(
        util::Error(fmt::format("Config File {} Not Found in {}", util::quote(searchName_),
                                util::quote("[" + searchDir_ + "]"))));
  }
  std::string ext = explicitFile_.empty() ? "json" : extensionOf(*path);
  if (ext != "json")
    return util::fail(util::Error(fmt::format("Unsupported Config Type {}", util::quote(ext))));
  auto target = util::followSymlinks(*path);
  if (!target) return util::fail(target.error());

  // The file as it is now, not as it was at start-up.
  Value doc = Value::object();  // nlohmann's object keeps keys sorted
  if (auto content = util::readFile(*target)) {
    doc = Value::parse(*content, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
      return util::fail(util::Error("While parsing config: invalid JSON in " + *path));
    }
  } else if (!util::isNotExist(content.error())) {
    // Only a missing file may start from an empty object; going on after another read error would
    // replace the file's other keys with the changes alone.
    return util::fail(content.error());
  }
  for (const auto& [key, value] : changes) {
    std::string name = key;  // the file's own spelling of the key, when it has it
    for (const auto& [existing, _] : doc.items()) {
      // With no break, the last matching spelling is taken, the same one ReadInConfig lets win.
      if (util::asciiLower(existing) == util::asciiLower(key)) name = existing;
    }
    doc[name] = value;
  }
  return util::writeFileAtomic(*target, util::jsonText(doc, 2), 0644, /*keepExistingMode=*/true);
}

// Drops flag bindings, paths and the automatic environment lookup too, so start-up setup must be
// repeated.
void SettingsStore::Reset() {
  *this = SettingsStore();
}

SettingsStore& Settings() {
  static SettingsStore store;
  return store;
}

// Unlike GetString, this refuses objects and arrays; the key serves only the error text.
util::Result<std::string> ValueToFieldText(const std::string& key, const Value& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "1" : "0");
  if (value.is_number()) return numberText(value);
  return util::fail(
      util::Error(fmt::format("'{}' expected type 'string', got unconvertible type '{}'", key,
                              value.is_object() ? "map[string]interface {}" : "[]interface {}")));
}

}  // namespace orvak::config
