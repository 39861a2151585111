#include "util/json_text.hpp"

namespace orvak::util {

std::string escapeJsonHtml(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void appendJsonString(std::string& out, std::string_view value) {
  // Printable ASCII but for the characters either step escapes is written as it is; any other
  // text takes the document's own way.
  for (char c : value) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      out += jsonText(nlohmann::ordered_json(std::string(value)));
      return;
    }
  }
  out += '"';
  out.append(value);
  out += '"';
}

}  // namespace orvak::util
