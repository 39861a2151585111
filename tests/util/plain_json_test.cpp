// The quick reader of plain answers: what it reads it reads as parseJson does, and it gives up
// on everything else, parseJson's errors included, so its callers can fall back on parseJson.
#include <string>

#include <gtest/gtest.h>

#include "util/json_decode.hpp"
#include "util/plain_json.hpp"

namespace orvak::util {
namespace {

// An object read by the reader into a document: objects, strings and nulls as they are, any
// other value as the marker "skipped"; false when the reader gave up.
bool readObject(PlainJsonReader& reader, OrderedJson& out) {
  out = OrderedJson::object();
  return reader.object([&](std::string_view key) {
    OrderedJson& value = out[std::string(key)];
    switch (reader.peek()) {
      case '{':
        return readObject(reader, value);
      case '"': {
        std::string text;
        if (!reader.string(text)) return false;
        value = text;
        return true;
      }
      case 'n':
        return reader.null();
      default:
        value = "skipped";
        return reader.skip();
    }
  });
}

// parseJson's document with the same markers.
OrderedJson marked(const OrderedJson& value) {
  if (value.is_object()) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [k, v] : value.items()) out[k] = marked(v);
    return out;
  }
  if (value.is_string() || value.is_null()) return value;
  return "skipped";
}

TEST(PlainJsonReader, ReadsThePlainFormAsParseJsonAndGivesUpOnTheRest) {
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {R"({"method":"PUT","url":"http://s/k?a=1&b=%2F","fields":{}})", true},
      {R"({"a":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"})", true},
      {" \t\r\n{ \"a\" : \"b\" , \"c\" : { } , \"d\" : null } \n", true},
      {R"({"a":[true,false,null,"x",[],{},[{"b":[]}]],"b":{"c":{"d":"e"}}})", true},
      {R"({})", true},
      {R"({"a":1})", false},            // numbers are left to parseJson
      {R"({"a":-0.5e3})", false},       //
      {"{\"a\":\"\xc3\xa9\"}", false},  // so is any byte outside ASCII
      {"\xef\xbb\xbf{}", false},        // a byte order mark
      {"{\"a\":\"\x01\"}", false},      // an unescaped control character: parseJson refuses it
      {"{\"a\":\"\x7f\"}", false},
      {R"({"a":"\ud800"})", false},  // a lone surrogate
      {R"({"a":"\ud800\u0041"})", false},
      {R"({"a":"\udc00"})", false},
      {R"({"a":"\u12"})", false},
      {R"({"a":"\u12G4"})", false},
      {R"({"a":"\x"})", false},
      {R"({"a":"b")", false},
      {R"({"a":"b)", false},
      {R"({"a":"b",})", false},
      {R"({"a" "b"})", false},
      {R"({"a":"b"}})", false},
      {R"({"a":"b"} x)", false},
      {R"({"a":tru})", false},
      {R"({"a":nul})", false},
      {R"({a:"b"})", false},
      {R"({"a":[1,]})", false},
      {R"({"a":["x" "y"]})", false},
      {R"(["a"])", false},
      {R"("a")", false},
      {"", false},
      {"   ", false},
      {std::string("{\"a\":\"b\"}\0", 10), false},
      {R"({"a":)" + std::string(kMaxPlainDepth - 1, '[') + std::string(kMaxPlainDepth - 1, ']') +
           "}",
       true},
      {R"({"a":)" + std::string(kMaxPlainDepth, '[') + std::string(kMaxPlainDepth, ']') + "}",
       false},
      {R"({"a":")" + std::string(kMaxPlainText, 'x') + R"("})", false},
  };
  for (const auto& c : cases) {
    PlainJsonReader reader(c.text);
    OrderedJson read;
    const bool accepted = reader.peek() == '{' && readObject(reader, read) && reader.finished();
    EXPECT_EQ(accepted, c.read) << c.text;
    if (!accepted) continue;
    auto parsed = parseJson(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(read, marked(*parsed)) << c.text;
  }
}

}  // namespace
}  // namespace orvak::util
