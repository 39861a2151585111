#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvak::util {

// Escapes "<", ">" and "&" as \u003c, \u003e, \u0026 and U+2028/U+2029 as escapes in JSON text
// (inside JSON these characters only occur within strings).
std::string escapeJsonHtml(const std::string& raw);

// JSON text as the platform's tools write it: compact when indent < 0, else indented by
// `indent` spaces per level; no line break at the end; invalid UTF-8 replaced by U+FFFD. Works
// for nlohmann::json (keys sorted) and nlohmann::ordered_json (keys in insertion order).
template <class Json>
std::string jsonText(const Json& value, int indent = -1) {
  return escapeJsonHtml(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

// The JSON text of one string, exactly as jsonText writes it inside a document (appended to
// `out`): for the texts of a document written piece by piece, where building the document first
// would cost more than writing it.
void appendJsonString(std::string& out, std::string_view value);

}  // namespace orvak::util
