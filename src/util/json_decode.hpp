#pragma once
// Reading JSON into records with the tool's decoding rules: object keys match a field's key
// exactly, else regardless of letter case; unknown keys are ignored; a missing key or a JSON
// null leaves the field as it was; a value of the wrong type is an error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace orvak::util {

using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects parseJson takes. Every copy, comparison and print
// of a JSON value recurses once per level, so a value from outside must never be deeper.
inline constexpr int kMaxJsonDepth = 256;
// The most values (and keys) parseJson takes from one text: some 50 MB of memory at most beside
// the text, where a page of ten thousand builds holds a few hundred thousand.
inline constexpr int64_t kMaxJsonValues = 1'000'000;

// Parses one JSON value. Errors read like "unexpected end of JSON input",
// "syntax error at line 1, column 2: ...", "JSON nested deeper than 256 levels" or "JSON holds
// more than 1000000 values".
Result<OrderedJson> parseJson(std::string_view text);
// The same, into a value whose object keys are kept sorted.
Result<nlohmann::json> parseSortedJson(std::string_view text);

// The kind of a JSON value as decoding errors name it: "string", "number", "bool", "object",
// "array", "null".
std::string jsonKind(const OrderedJson& value);

class FieldDecoder {
 public:
  explicit FieldDecoder(std::string typeName) : typeName_(std::move(typeName)) {}
  FieldDecoder(const FieldDecoder&) = delete;  // the fields refer back to this decoder
  FieldDecoder& operator=(const FieldDecoder&) = delete;

  FieldDecoder& text(std::string key, std::string* target);
  FieldDecoder& boolean(std::string key, std::optional<bool>* target);
  FieldDecoder& integer(std::string key, int64_t* target);
  FieldDecoder& any(std::string key, std::optional<OrderedJson>* target);
  // A field decoded by the given function (not called for null).
  FieldDecoder& custom(std::string key, std::function<Status(const OrderedJson&)> decode);

  // Decodes an object into the fields; null decodes to nothing; other values are an error.
  Status decode(const OrderedJson& value) const;

 private:
  struct Field {
    std::string key;
    std::function<Status(const OrderedJson&)> decode;
    bool keepsNull = false;  // a field of any JSON value records a null too
  };
  const Field* match(const std::string& key) const;
  Error typeError(const OrderedJson& value, const std::string& key, const char* want) const;

  std::string typeName_;
  std::vector<Field> fields_;
};

}  // namespace orvak::util
