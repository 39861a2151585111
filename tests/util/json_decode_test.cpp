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

// The limits hold at their edge, for arrays and objects alike, in both kinds of document; a
// value as deep as the limit is copied and printed whole.
TEST(ParseJson, NestingAndValueCountStopAtTheirLimits) {
  auto nested = [](int levels, bool objects) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += objects ? R"({"a":)" : "[";
    text += "1";
    for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
  };
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    auto deepest = parseJson(nested(kMaxJsonDepth, objects));
    ASSERT_TRUE(deepest.has_value()) << deepest.error().message();
    OrderedJson copy = *deepest;
    EXPECT_EQ(copy.dump(), nested(kMaxJsonDepth, objects));
    EXPECT_TRUE(parseSortedJson(nested(kMaxJsonDepth, objects)).has_value());
    for (const std::string& text : {nested(kMaxJsonDepth + 1, objects), nested(100'000, objects)}) {
      EXPECT_EQ(parseJson(text).error().message(), "JSON nested deeper than 256 levels");
      EXPECT_EQ(parseSortedJson(text).error().message(), "JSON nested deeper than 256 levels");
    }
  }
  auto values = [](int64_t n) {  // an array holding n - 1 numbers: n values in all
    std::string text = "[";
    for (int64_t i = 1; i < n; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
  };
  EXPECT_TRUE(parseJson(values(kMaxJsonValues)).has_value());
  EXPECT_EQ(parseJson(values(kMaxJsonValues + 1)).error().message(),
            "JSON holds more than 1000000 values");
}

}  // namespace
}  // namespace orvak::util
