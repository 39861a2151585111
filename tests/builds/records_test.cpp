/*
 * Fixes the JSON forms of the build records in both directions. Writing keeps a set key order and
 * drops empty optional fields; reading tolerates unknown keys and nulls but refuses wrong types.
 * Counts and timestamps keep what was sent instead of being forced into one type.
 */
#include <gtest/gtest.h>

#include "builds/records.hpp"
#include "util/json_text.hpp"

namespace orvak::builds {
namespace {

TEST(Records, WrittenFormsKeepTheirOrderAndLeaveOutEmptyFields) {
  EXPECT_EQ(util::jsonText(toJson(UploadRequest{"g", "b", "e"})),
            R"({"gameVersionId":"g","basePath":"b","execPath":"e"})");
  UploadRequest full{"g",   "b",    "e",       "1.2", "4.0", "win",
                     "fix", "base", "major-1", "req", "new", "minor"};
  EXPECT_EQ(
      util::jsonText(toJson(full)),
      R"({"gameVersionId":"g","basePath":"b","execPath":"e","gameVersion":"1.2","sdkVersion":"4.0",)"
      R"("runtimeEnvironment":"win","changesDescription":"fix","baseBuildId":"base","majorBuildId":"major-1",)"
      R"("requestId":"req","buildCreationType":"new","buildType":"minor"})");
  // Unlike the optional upload fields, an empty envId is still written.
  EXPECT_EQ(util::jsonText(toJson(AssignRequest{"g", "b", ""})),
            R"({"gameVersionId":"g","buildId":"b","envId":""})");
}

TEST(Records, ReadingRules) {
  // The key "ID" fills id despite its case, a null leaves sdkVersion at its old value, and "extra"
  // is ignored. The timestamps stay JSON values because they may arrive as numbers or strings.
  auto doc = util::parseJson(
      R"({"ID":"b1","status":"ready","createdAt":1709647629000,"updatedAt":"2024","sdkVersion":null,"extra":{}})");
  ASSERT_TRUE(doc.has_value());
  Build b;
  b.sdkVersion = "kept";
  ASSERT_TRUE(fromJson(*doc, b).has_value());
  EXPECT_EQ(b.id, "b1");
  EXPECT_EQ(b.sdkVersion, "kept");
  EXPECT_TRUE(b.createdAt->is_number());
  EXPECT_TRUE(b.updatedAt->is_string());

  Build nulls;
  ASSERT_TRUE(fromJson(*util::parseJson(R"({"createdAt":null})"), nulls).has_value());
  // A null timestamp counts as present, so it can be told apart from one that was not sent.
  ASSERT_TRUE(nulls.createdAt.has_value());
  EXPECT_TRUE(nulls.createdAt->is_null());
  EXPECT_FALSE(nulls.updatedAt.has_value());

  ListResponse list;
  EXPECT_FALSE(fromJson(*util::parseJson(R"({"data":{"id":"x"}})"), list).has_value());
  EXPECT_FALSE(fromJson(*util::parseJson(R"({"total":"3"})"), list).has_value());
  ASSERT_TRUE(
      fromJson(*util::parseJson(R"({"data":[{"id":"a"},null],"total":2})"), list).has_value());
  // The null element still takes a place in the list.
  EXPECT_EQ(list.data.size(), 2u);
  EXPECT_EQ(list.total.str(), "2");
}

TEST(Records, TheCountIsKeptExactly) {
  // A 64-bit unsigned count as it came; any other number as its text, never wrapped around.
  struct Case {
    const char* body;
    uint64_t value;
    // Set for counts that don't fit: 18446744073709551615 is the largest 64-bit value, and one
    // more is kept as floating-point text.
    const char* text;  // nullptr: the count is a 64-bit unsigned integer
  } cases[] = {
      {R"({"total":0})", 0, nullptr},
      {R"({"total":18446744073709551615})", 18446744073709551615u, nullptr},
      {R"({"total":-1})", 0, "-1"},
      {R"({"total":2.5})", 0, "2.5"},
      {R"({"total":18446744073709551616})", 0, "1.8446744073709552e+19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ListResponse list;
    ASSERT_TRUE(fromJson(*util::parseJson(c.body), list).has_value());
    EXPECT_EQ(list.total.value, c.value);
    EXPECT_EQ(list.total.text.has_value(), c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(*list.total.text, c.text);
    }
    // A count of -1 has value 0 as well, so zero() must also look at the text.
    EXPECT_EQ(list.total.zero(), c.value == 0 && c.text == nullptr);
  }
}

TEST(Records, Describe) {
  EXPECT_EQ(describe(UploadResponse{"b1"}), "build ID b1");
  // The body as sent; a value that is not UTF-8 is shown with replacement characters.
  EXPECT_EQ(describe(UploadRequest{"g", "b", "e", "1.0"}),
            R"({"gameVersionId":"g","basePath":"b","execPath":"e","gameVersion":"1.0"})");
  // The lone byte ff is not valid UTF-8 and comes out as ef bf bd, the encoding of U+FFFD.
  EXPECT_EQ(describe(UploadRequest{"g\xff", "b", "e"}),
            "{\"gameVersionId\":\"g\xef\xbf\xbd\",\"basePath\":\"b\",\"execPath\":\"e\"}");
}

}  // namespace
}  // namespace orvak::builds
