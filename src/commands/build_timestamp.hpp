#pragma once

#include <optional>
#include <string>

#include "util/json_decode.hpp"

namespace orvak::commands {

// A build's timestamp for people: "unknown" when absent or null, text as it is, a number as
// milliseconds since 1970 in local time ("2024-03-05 14:07:09"), anything else in its plain
// text form.
std::string formatTimestamp(const std::optional<util::OrderedJson>& value);

}  // namespace orvak::commands
