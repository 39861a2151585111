#include <gtest/gtest.h>

#include "util/json_decode.hpp"

namespace orvak::util {
namespace {

// Whatever the bytes, parsing answers with a value or an error; a number too large for a double
// used to escape as an exception and end the process.
TEST(ParseJson, EveryBadTextIsAnErrorValue) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n", "unexpected end of JSON input"},
      {"1e400", "number overflow parsing '1e400'"},
      {R"({"data":[],"total":-1e400})", "number overflow parsing '-1e400'"},
      {R"({"sessionToken":"s","x":[6E1111111111111111111]})",
       "number overflow parsing '6E1111111111111111111'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = parseJson(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message(), c.message);
  }
  EXPECT_TRUE(parseJson(R"({"total": 1.7976931348623157e308, "tiny": 4.9e-324})").has_value());
  EXPECT_NE(parseJson("{").error().message().find("syntax error"), std::string::npos);
}

}  // namespace
}  // namespace orvak::util
