/*
 * Checks isValidUUID with a table: hex digits grouped 8-4-4-4-12 with hyphens, in either case,
 * with surrounding blanks allowed.
 */
#include <gtest/gtest.h>

#include "builds/uuid.hpp"

namespace orvak::builds {
namespace {

TEST(IsValidUUID, Forms) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"550e8400-e29b-41d4-a716-446655440000", true},
      {"  550E8400-E29B-41D4-A716-446655440000\t", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"550e8400e29b41d4a716446655440000", false},
      {"550e8400-e29b-41d4-a716-44665544000g", false},
      {"550e8400-e29b-41d4-a716_446655440000", false},
      {"550e8400-e29b-41d4-a716-4466554400001", false},
      {"", false},
      {"123", false},
      {"550e8400-e29b-41d4-a716-44665544000\xc3\xa9", false},
  };
  // Most bad rows break one rule each, such as a "g", an underscore or one digit too many.
  for (const auto& c : cases) EXPECT_EQ(isValidUUID(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace orvak::builds
