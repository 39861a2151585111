#include <gtest/gtest.h>

#include "util/time_text.hpp"

namespace orvak::util {
namespace {

int64_t nanos(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Times outside what a time point can hold (64-bit nanoseconds since 1970) are no times; they
// used to overflow while being converted.
TEST(ParseRFC3339, RangeOfATimePoint) {
  struct Case {
    const char* text;
    std::optional<int64_t> nanos;
  };
  const Case cases[] = {
      {"2262-04-11T23:47:16.854775807Z", INT64_MAX},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"2262-04-12T00:47:16.854775807+01:00", INT64_MAX},
      {"1677-09-21T00:12:44Z", -9'223'372'036'000'000'000},
      {"1677-09-21T00:12:43.999999999Z", std::nullopt},
      {"1012-03-05T14:07:09.25+01:00", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"-999-01-01T00:00:00Z", std::nullopt},
      {"2024-03-05T14:07:09.25+01:00", 1'709'644'029'250'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = parseRFC3339(c.text);
    ASSERT_EQ(t.has_value(), c.nanos.has_value());
    // Outside the range, the text is still RFC 3339 (but for the year "-999").
    EXPECT_EQ(isRFC3339(c.text), c.text[0] != '-');
    if (t) {
      EXPECT_EQ(nanos(*t), *c.nanos);
    }
  }
}

// Milliseconds since 1970 in UTC, as the JSON documents write a build's numeric times: every
// year RFC 3339 can write (0 to 9999), days before 1970 and leap days counted right.
TEST(FormatUTCMillis, TheYearsRFC3339CanWrite) {
  struct Case {
    int64_t millis;
    const char* text;  // nullptr: no RFC 3339 text for it
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1709647629000, "2024-03-05T14:07:09.000Z"},
      {1709164800001, "2024-02-29T00:00:00.001Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-86400000, "1969-12-31T00:00:00.000Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {-62167219200001, nullptr},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, nullptr},
      {INT64_MIN, nullptr},
      {INT64_MAX, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millis);
    auto text = formatUTCMillis(c.millis);
    ASSERT_EQ(text.has_value(), c.text != nullptr);
    if (text) {
      EXPECT_EQ(*text, c.text);
    }
  }
}

}  // namespace
}  // namespace orvak::util
