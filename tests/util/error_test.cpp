/*
 * Checks how errorf links errors: an Error passed as an argument adds its text to the new message
 * and also becomes its cause. find and is then search that chain, by detail type and by identity.
 */
#include <gtest/gtest.h>

#include "util/error.hpp"

namespace orvak::util {
namespace {

struct StatusDetail final : ErrorDetail {
  explicit StatusDetail(int c) : code(c) {}
  int code;
};

TEST(Error, WrappingReadsOutermostFirstAndKeepsTheChain) {
  Error inner = Error::withDetail("API request failed with status 404: not here",
                                  std::make_shared<StatusDetail>(404));
  Error middle = errorf("failed to process get response: {}", inner);
  Error outer = errorf("failed to get build: {}", middle);

  EXPECT_EQ(outer.message(),
            "failed to get build: failed to process get response: API request failed with status "
            "404: not here");
  // The detail sits two wraps down, so find has to follow the causes; cause() itself goes one
  // step, to `middle`.
  ASSERT_NE(outer.find<StatusDetail>(), nullptr);
  EXPECT_EQ(outer.find<StatusDetail>()->code, 404);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), middle.message());
}

TEST(Error, DetailIsNotFoundWhenTheErrorWasPrintedWithoutWrapping) {
  Error inner = Error::withDetail("boom", std::make_shared<StatusDetail>(500));
  // message() hands over plain text, so there is no Error to link and the detail is lost.
  Error printed = errorf("retrying after: {}", inner.message());
  EXPECT_EQ(printed.find<StatusDetail>(), nullptr);
  EXPECT_EQ(printed.cause(), nullptr);
}

TEST(Error, SentinelIsFoundByIdentityNotByMessage) {
  static const Error sentinel("no builds found for game");
  // The wrapped error may stand anywhere in the format, here at its start.
  Error wrapped = errorf("{} abc: no builds found", sentinel);
  Error lookalike("no builds found for game");
  EXPECT_TRUE(errorf("outer: {}", wrapped).is(sentinel));
  EXPECT_FALSE(lookalike.is(sentinel));
  EXPECT_EQ(wrapped.message(), "no builds found for game abc: no builds found");
}

// `b` gives its text to the message but does not enter the chain.
TEST(Error, OnlyTheFirstErrorArgumentIsWrapped) {
  Error a("first"), b("second");
  Error e = errorf("{} then {}", a, b);
  EXPECT_EQ(e.message(), "first then second");
  EXPECT_TRUE(e.is(a));
  EXPECT_FALSE(e.is(b));
}

}  // namespace
}  // namespace orvak::util
