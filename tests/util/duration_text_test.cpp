/*
 * Checks the two directions between text and nanoseconds: parseDuration with accepted and refused
 * texts, and compactDuration with the short form it prints. The tables concentrate on the edges:
 * fractions, signs, missing units and the limits of a 64-bit count.
 */
#include <gtest/gtest.h>

#include "util/duration_text.hpp"

namespace orvak::util {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Parts add up: "1h30m15s" is 3600 + 1800 + 15 = 5415 seconds. Digits may be missing on one side
// of the point, and zero needs no unit. The negative limit is one nanosecond larger in magnitude
// than the positive one, so the sign matters to the range check.
TEST(ParseDuration, AcceptedTexts) {
  struct Case {
    const char* text;
    nanoseconds value;
  } cases[] = {
      {"90s", seconds(90)},
      {"30m", minutes(30)},
      {"2h", hours(2)},
      {"1h30m", minutes(90)},
      {"1h30m15s", seconds(5415)},
      {"1.5h", minutes(90)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"250ms", milliseconds(250)},
      {"3us", nanoseconds(3000)},
      {"3\u00b5s", nanoseconds(3000)},
      {"3\u03bcs", nanoseconds(3000)},
      {"7ns", nanoseconds(7)},
      {"0", nanoseconds(0)},
      {"0s", nanoseconds(0)},
      {"+5s", seconds(5)},
      {"-5s", seconds(-5)},
      {"2562047h47m16.854775807s", nanoseconds(INT64_MAX)},
      {"-2562047h47m16.854775808s", nanoseconds(INT64_MIN)},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error().message();
    EXPECT_EQ(d->count(), c.value.count()) << c.text;
  }
}

// A space counts as part of the unit, hence " s" in the message for "5 s". A value out of range is
// reported as invalid: the text ending in 808s is accepted only with a minus sign.
TEST(ParseDuration, RejectedTextsSayWhy) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"x", "time: invalid duration \"x\""},
      {"s", "time: invalid duration \"s\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"5", "time: missing unit in duration \"5\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"5 s", "time: unknown unit \" s\" in duration \"5 s\""},
      {"1H", "time: unknown unit \"H\" in duration \"1H\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_FALSE(d.has_value()) << c.text;
    EXPECT_EQ(d.error().message(), c.reason);
  }
}

// Zero parts go, not zero digits: 3610 seconds stay "1h10s". A fraction stays with the seconds
// after an hour ("1h0.5s"), but 250 milliseconds alone take the smaller unit.
TEST(CompactDuration, LeavesOutZeroParts) {
  struct Case {
    nanoseconds value;
    const char* text;
  } cases[] = {
      {seconds(90), "1m30s"},
      {minutes(30), "30m"},
      {hours(2), "2h"},
      {minutes(90), "1h30m"},
      {seconds(3605), "1h5s"},
      {seconds(3610), "1h10s"},
      {minutes(70), "1h10m"},
      {seconds(10), "10s"},
      {seconds(600), "10m"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(250), "250ms"},
      {nanoseconds(0), "0s"},
      {minutes(60) + milliseconds(500), "1h0.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(compactDuration(c.value), c.text);
}

}  // namespace
}  // namespace orvak::util
