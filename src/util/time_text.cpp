/*
 * Converts between RFC 3339 text, counts since 1970 and calendar dates. UTC text comes from the
 * calendar arithmetic here, while local text takes its fields from the C library and, in RFC 3339
 * form, its offset from offsetSeconds. In the other direction one reader checks the text and
 * yields seconds and nanoseconds; isRFC3339 stops there, and parseRFC3339 also requires the value
 * to fit 64-bit nanoseconds.
 */
#include "util/time_text.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace orvak::util {
namespace {

// The two calls take their arguments in opposite order and report success differently: localtime_s
// with 0, localtime_r with a non-null pointer.
bool localTime(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

long offsetSeconds(const std::tm& local, std::time_t t) {
#ifdef _WIN32
  std::tm utc{};
  gmtime_s(&utc, &t);
  // mktime reads both structs as local time, so they need the same daylight flag for the
  // difference to be the offset. In a zone two hours ahead in summer, 14:00 and 12:00 give 7200;
  // with the flag left at 0 for UTC, the daylight hour would be lost from the result.
  utc.tm_isdst = local.tm_isdst;
  return static_cast<long>(
      std::difftime(std::mktime(const_cast<std::tm*>(&local)), std::mktime(&utc)));
#else
  (void)t;
  return local.tm_gmtoff;
#endif
}

// Days from 1970-01-01, negative before it. Years start in March here, so January and February
// count to the year before and a leap day comes last. An era is 400 years, always 146097 days. For
// 2000-03-01 the era is 5 and doe is 0, giving 5 * 146097 - 719468 = 11017.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct CivilDate {
  int64_t year;
  unsigned month, day;
};

// The inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 with doe 135080, yoe 369, doy
// 306 and mp 10: January 1. The March-based year 1969 then goes up by one, to 1970.
CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

}  // namespace

std::optional<std::string> formatUTCMillis(int64_t unixMillis) {
  // Years 0 to 9999: the four digits RFC 3339 has for a year.
  constexpr int64_t kFirst = -62167219200000;  // 0000-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799999;   // 9999-12-31T23:59:59.999Z
  if (unixMillis < kFirst || unixMillis > kLast) return std::nullopt;
  // Rounds down for negative times too, so that ms stays within 0 to 86399999: -1 gives day -1 and
  // 23:59:59.999. The range check above also keeps the negation from overflowing.
  int64_t days = unixMillis >= 0 ? unixMillis / 86400000 : -((-unixMillis + 86399999) / 86400000);
  int64_t ms = unixMillis - days * 86400000;
  CivilDate date = civilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
                     ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

std::string formatRFC3339(SystemTime t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t frac = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 borrows a second to keep the fraction
  // positive: -1 ns becomes second -1 and 999999999.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm local{};
  localTime(tt, local);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (frac != 0) {
    // Padding to nine digits keeps leading zeros: 50000000 becomes "050000000" and then "05".
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  long off = offsetSeconds(local, tt);
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
}

namespace {

struct TimeFields {
  int64_t seconds;  // since 1970, UTC
  int64_t nanos;    // the fraction
};

// RFC 3339 text read into seconds and nanoseconds, for any year it can write.
std::optional<TimeFields> readRFC3339(const std::string& text) {
  // Four digits of year (sscanf alone would take a sign or leading spaces).
  if (text.size() < 4 ||
      !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int y, mo, d, h, mi, s, consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) !=
      6) {
    return std::nullopt;
  }
  size_t pos = static_cast<size_t>(consumed);
  int64_t frac = 0;
  if (pos < text.size() && text[pos] == '.') {
    int digits = 0;
    ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read but dropped, not rounded. Fewer are scaled up below, so
      // ".25" becomes 250000000.
      if (digits < 9) {
        frac = frac * 10 + (text[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    while (digits++ < 9) frac *= 10;
  }
  long offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') &&
             text[pos + 3] == ':') {
    int oh = std::atoi(text.substr(pos + 1, 2).c_str());
    int om = std::atoi(text.substr(pos + 4, 2).c_str());
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  // The offset is subtracted because local time is UTC plus offset: 14:00+01:00 is 13:00 UTC. A
  // second of 60 passes the check and counts as the first second of the next minute.
  return TimeFields{daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                        h * 3600 + mi * 60 + s - offset,
                    frac};
}

}  // namespace

bool isRFC3339(const std::string& text) {
  return readRFC3339(text).has_value();
}

std::optional<SystemTime> parseRFC3339(const std::string& text) {
  auto fields = readRFC3339(text);
  if (!fields) return std::nullopt;
  const int64_t secs = fields->seconds;
  const int64_t frac = fields->nanos;
  // The time is put together in nanoseconds, 64 bits of them: from 1677-09-21T00:12:43.145224192Z
  // to 2262-04-11T23:47:16.854775807Z. Times outside can't be held.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  constexpr int64_t kMaxFraction = std::numeric_limits<int64_t>::max() % 1'000'000'000;
  // Checked before the sum, whose signed overflow would be undefined. Second 9223372036 is the
  // last one, and it takes a fraction of at most 854775807.
  if (secs < -kMaxSeconds || secs > kMaxSeconds || (secs == kMaxSeconds && frac > kMaxFraction))
    return std::nullopt;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(frac)));
}

std::string formatLocalDateTime(int64_t unixSeconds) {
  std::tm local{};
  localTime(static_cast<std::time_t>(unixSeconds), local);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace orvak::util
