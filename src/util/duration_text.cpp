/*
 * Parses duration text as a run of number and unit pairs, summed in unsigned nanoseconds, and
 * shortens formatted durations by cutting their zero parts. The sign is taken off first and
 * applied last, so the sum is a magnitude that may reach 2^63 for a negative duration. An error
 * quotes the whole text as given, not the rest still to be parsed.
 */
#include "util/duration_text.hpp"

#include <cstdint>
#include <limits>

#include "util/text.hpp"

namespace orvak::util {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // the magnitude of the most negative value

Error invalid(std::string_view text) {
  return Error("time: invalid duration " + quote(text));
}

// 0 means an unknown unit; the caller must reject it before dividing by the result.
uint64_t unitNanoseconds(std::string_view unit) {
  struct Unit {
    std::string_view name;
    uint64_t ns;
  };
  static constexpr Unit kUnits[] = {
      {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // micro sign
      {"\u03bcs", 1'000},                                            // Greek small letter mu
      {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000}};
  for (const auto& u : kUnits) {
    if (u.name == unit) return u.ns;
  }
  return 0;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign, so "-0" passes too, while a sign alone fails below.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return fail(invalid(text));

  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return fail(invalid(text));
    // The whole part; it must fit.
    uint64_t whole = 0;
    size_t digits = 0;
    for (; digits < s.size() && isDigit(s[digits]); ++digits) {
      if (whole > (kMaxMagnitude - 9) / 10) return fail(invalid(text));
      whole = whole * 10 + static_cast<uint64_t>(s[digits] - '0');
    }
    bool hasWhole = digits > 0;
    s.remove_prefix(digits);
    // The fraction; digits after the 18th change nothing that can be represented.
    uint64_t fraction = 0;
    uint64_t scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t n = 0;
      for (; n < s.size() && isDigit(s[n]); ++n) {
        // Further digits are still passed over to reach the unit; scale stops at 10^18, which fits
        // 64 bits.
        if (n >= 18) continue;
        fraction = fraction * 10 + static_cast<uint64_t>(s[n] - '0');
        scale *= 10;
      }
      hasFraction = n > 0;
      s.remove_prefix(n);
    }
    // ".s" has no digits and fails, while "1.s" and ".5s" both pass.
    if (!hasWhole && !hasFraction) return fail(invalid(text));

    // The unit runs to the next digit or point, so "1h30m" splits into "1h" and "30m"; a space or
    // inner sign becomes part of the unit and makes it unknown.
    size_t unitLength = 0;
    while (unitLength < s.size() && s[unitLength] != '.' && !isDigit(s[unitLength])) ++unitLength;
    if (unitLength == 0) return fail(Error("time: missing unit in duration " + quote(text)));
    std::string_view unitText = s.substr(0, unitLength);
    s.remove_prefix(unitLength);
    uint64_t unit = unitNanoseconds(unitText);
    if (unit == 0)
      return fail(Error("time: unknown unit " + quote(unitText) + " in duration " + quote(text)));

    // Dividing avoids a product that wraps: the largest whole count of hours is 2562047.
    if (whole > kMaxMagnitude / unit) return fail(invalid(text));
    uint64_t value = whole * unit;
    // For "1.5h" the fraction is 5 and the scale 10, which adds 30 minutes. Floating point is used
    // because fraction * unit can outgrow 64 bits.
    if (fraction > 0) {
      // fraction / scale of a unit (the fraction is below the scale, so less than one unit).
      long double part = static_cast<long double>(fraction) * static_cast<long double>(unit) /
                         static_cast<long double>(scale);
      value += static_cast<uint64_t>(part);
      if (value > kMaxMagnitude) return fail(invalid(text));
    }
    total += value;
    if (total > kMaxMagnitude) return fail(invalid(text));
  }
  if (!negative && total > kMaxMagnitude - 1) return fail(invalid(text));
  if (negative) {
    // 2^63 does not fit int64_t, so it cannot be cast and then negated.
    return std::chrono::nanoseconds(total == kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                                           : -static_cast<int64_t>(total));
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

// "2h0m0s" loses "0s", then "0m", and gives "2h"; "1h0m5s" gives "1h5s". A plain "0s" stays, since
// nothing stands before it.
std::string compactDuration(std::chrono::nanoseconds d) {
  std::string text = formatDuration(d);  // such as "2h0m0s", "1h0m5s", "1m30s", "250ms"
  auto dropPart = [&text](const std::string& part, bool atEnd) {
    size_t at = atEnd ? (text.ends_with(part) ? text.size() - part.size() : std::string::npos)
                      : text.find(part);
    // A part is only a zero part when a larger unit stands before it ("10m" is no "0m").
    if (at == std::string::npos || at == 0 || isDigit(text[at - 1])) return;
    text.erase(at, part.size());
  };
  dropPart("0s", true);
  dropPart("0m", false);
  return text;
}

}  // namespace orvak::util
