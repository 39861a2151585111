#pragma once
// The process-wide settings store: a key-value view over overrides, command-line flags,
// environment variables and the configuration file, with keys matched regardless of letter case.
//
// Lookup of a key answers with the first of: an override set during this process; the bound
// flag's value when the user gave that flag; the environment variable named after the key in
// capitals (once automatic lookup is on) when set and non-empty; the configuration file's
// value; the bound flag's default; nothing.
//
// Written only on the main thread (start-up, `auth set-token`, `auth logout`); read from any
// thread afterwards.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace orvak::config {

using Value = nlohmann::json;

// How the store reads a command-line flag bound to a key.
struct FlagBinding {
  std::function<bool()> changed;  // did the user give the flag?
  std::function<Value()> value;   // the flag's current value (its default when not given)
};

class SettingsStore {
 public:
  void SetOverride(const std::string& key, Value value);
  void BindFlag(const std::string& key, FlagBinding binding);

  // Read exactly this file; its format follows its extension (".json").
  void SetConfigFile(std::string path);
  // Otherwise look for `name` + ".json" inside `dir` (for example ".orvak/config" in the home).
  void SetConfigSearch(std::string dir, std::string name);
  // Reads the configuration file; on failure the store holds no file values.
  util::Status ReadInConfig();
  // The path of the file that ReadInConfig read, or empty.
  const std::string& ConfigFileUsed() const { return usedFile_; }
  void AutomaticEnv() { automaticEnv_ = true; }

  // Where the value that Get answers comes from.
  enum class Source { None, Override, Flag, Environment, File, FlagDefault };
  Source SourceOf(const std::string& key) const;

  std::optional<Value> Get(const std::string& key) const;
  // The value as text: strings as they are, booleans as true/false, numbers in decimal.
  std::string GetString(const std::string& key) const;
  bool GetBool(const std::string& key) const;

  // Every key the store knows: overrides, bound flags and keys of the file, sorted.
  std::vector<std::string> AllKeys() const;

  // Sets `changes` in the configuration file: the file named by SetConfigFile (created when
  // missing), else the file found by the search. Every other key of the file stays as the file
  // has it now; nothing else is added. A symbolic link stays in place and its target is written;
  // an existing file keeps its permissions, a new one gets 0644.
  util::Status WriteConfig(const std::map<std::string, Value>& changes) const;

  void Reset();

 private:
  std::optional<std::string> findConfigFile() const;

  std::map<std::string, Value> overrides_;
  std::map<std::string, FlagBinding> flags_;
  std::map<std::string, Value> fileValues_;
  std::string explicitFile_;
  std::string searchDir_;
  std::string searchName_;
  std::string usedFile_;
  bool automaticEnv_ = false;
};

// The one store of the process.
SettingsStore& Settings();

// Text of a settings value for a text field: strings as they are, booleans as "1"/"0", numbers
// in decimal, null as empty; objects and arrays can't be converted.
util::Result<std::string> ValueToFieldText(const std::string& key, const Value& value);

}  // namespace orvak::config
