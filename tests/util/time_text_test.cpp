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
    if (t) {
      EXPECT_EQ(nanos(*t), *c.nanos);
    }
  }
}

}  // namespace
}  // namespace orvak::util
