#include <gtest/gtest.h>

#include "config/settings_store.hpp"

namespace orvak::config {
namespace {

// Numbers of the configuration file read as text take their shortest form; a subnormal one
// such as 1e-310 used to end the process (std::stod throws on it).
TEST(ValueToFieldText, NumbersInTheirShortestForm) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value(12345), "12345"},   {Value(1.5), "1.5"},         {Value(0.1), "0.1"},
      {Value(1e-310), "1e-310"}, {Value(4.9e-324), "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto text = ValueToFieldText("access_token", c.value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
}

}  // namespace
}  // namespace orvak::config
