#pragma once
// Durations as a person types them on the command line: "90s", "30m", "2h", "1h30m", "1.5h",
// "250ms" (units ns, us, µs, ms, s, m, h; several may follow each other).

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace orvak::util {

// The duration a text gives. A malformed text fails with a reason such as
// `time: invalid duration "x"`, `time: missing unit in duration "5"` or
// `time: unknown unit "d" in duration "1d"`. A sign is allowed ("-5s"); "0" needs no unit.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The duration in its shortest form, zero parts left out: "2h", "30m", "1m30s", "1h30m", "1h5s",
// "1.5s", "250ms"; "0s" for zero.
std::string compactDuration(std::chrono::nanoseconds d);

}  // namespace orvak::util
