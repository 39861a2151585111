/*
 * Formats a build's timestamp for people to read. Text from the platform, alone or inside a nested
 * value, passes through terminalSafe before it is returned, and plainText covers the values that
 * are neither text nor a usable number.
 */
#include "commands/build_timestamp.hpp"

#include <cmath>

#include <fmt/format.h>

#include "util/text.hpp"
#include "util/time_text.hpp"

namespace orvak::commands {
namespace {

std::string plainText(const util::OrderedJson& v) {
  if (v.is_null()) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  std::string out = v.is_object() ? "map[" : "[";
  bool first = true;
  if (v.is_object()) {
    // Members are sorted by key so that the text does not depend on the order sent:
    // {"b":1,"a":[true,null]} becomes map[a:[true <nil>] b:1].
    std::vector<std::pair<std::string, const util::OrderedJson*>> items;
    for (const auto& [k, e] : v.items()) items.emplace_back(k, &e);
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, e] : items) {
      out += (first ? "" : " ") + k + ":" + plainText(*e);
      first = false;
    }
  } else {
    for (const auto& e : v) {
      out += (first ? "" : " ") + plainText(e);
      first = false;
    }
  }
  return out + "]";
}

}  // namespace

std::string formatTimestamp(const std::optional<util::OrderedJson>& value) {
  if (!value || value->is_null()) return "unknown";
  if (value->is_string()) return util::terminalSafe(value->get<std::string>());
  if (value->is_number()) {
    double ms = value->is_number_float() ? value->get<double>()
                                         : static_cast<double>(value->get<int64_t>());
    // The bound lies just under the int64_t maximum of about 9.22e18, which keeps the cast
    // defined. The division then drops the milliseconds: 1709647629999 becomes second 1709647629.
    if (std::isfinite(ms) && std::fabs(ms) < 9.2e18) {
      auto whole = static_cast<int64_t>(std::trunc(ms));
      return util::formatLocalDateTime(whole / 1000);
    }
  }
  return util::terminalSafe(plainText(*value));
}

}  // namespace orvak::commands
