#pragma once
// The text fields of one `builds upload`, in one table: each row names the field, its flag and
// help text, the orvak.json key that gives its default, and how the dry run, the interactive
// summary and the command echo show it. Flag registration, the project defaults and those
// three displays all walk this table, so a field is added in one place.

#include <optional>
#include <span>
#include <string>

#include "builds/build_upload.hpp"
#include "config/project_config.hpp"

namespace orvak::commands {

// When a display shows a field.
enum class Shown { Never, Always, WhenSet };

struct UploadField {
  const char* flag;                                  // "game-id": --game-id
  std::string builds::BuildUpload::*value;           // where the record keeps it
  const char* help;                                  // the flag's help text
  const char* projectKey;                            // orvak.json key, or nullptr
  std::string config::ProjectConfig::*projectValue;  // that key's value, or nullptr
  // The dry run: "<label>: <value>", in `previewRank` order; its JSON document's key.
  const char* previewLabel;
  Shown preview;
  int previewRank;
  const char* jsonKey;  // nullptr: not in the dry run's document
  // The interactive summary: "  <label>:" padded to one column, in table order.
  const char* summaryLabel;
  Shown summary;
  // The command echo: "--<flag> <value>", in table order.
  Shown echo;
};

// Every text field, in the order of the interactive summary and the command echo.
std::span<const UploadField> uploadFields();

// The on/off switches of one upload, in a table beside the text fields: each row names the
// switch, its flag and help text, the orvak.json key that turns it on, and how the interactive
// summary shows it when it is on (the command echo gives its flag then).
struct UploadSwitch {
  const char* flag;                                          // "include-hidden"
  bool builds::BuildUpload::*value;                          // where the record keeps it
  const char* help;                                          // the flag's help text
  const char* projectKey;                                    // orvak.json key
  std::optional<bool> config::ProjectConfig::*projectValue;  // that key's value
  const char* summaryLabel;                                  // "  <label>: <summaryText>"
  const char* summaryText;
};

// Every switch, in the order of the interactive summary and the command echo.
std::span<const UploadSwitch> uploadSwitches();

// The rows in the dry run's order.
std::span<const UploadField* const> previewOrder();

}  // namespace orvak::commands
