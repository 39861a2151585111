#pragma once
// Times as text.

#include <chrono>
#include <optional>
#include <string>

namespace orvak::util {

using SystemTime = std::chrono::system_clock::time_point;

// RFC 3339 with as many fractional digits as needed (none for whole seconds) and the local
// offset, or "Z" when the local offset is zero: "2024-03-05T14:07:09.25+01:00".
std::string formatRFC3339(SystemTime t);
std::optional<SystemTime> parseRFC3339(const std::string& text);
// Whether the text is RFC 3339, whatever its year: parseRFC3339 takes only the times a time
// point holds (1677 to 2262).
bool isRFC3339(const std::string& text);

// Milliseconds since 1970 as RFC 3339 in UTC with three fractional digits:
// "2024-03-05T14:07:09.000Z"; none for a time before year 0 or after year 9999.
std::optional<std::string> formatUTCMillis(int64_t unixMillis);

// Seconds since 1970 as local "2024-03-05 14:07:09".
std::string formatLocalDateTime(int64_t unixSeconds);

}  // namespace orvak::util
