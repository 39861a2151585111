#pragma once
// The error of work that was not done because its deadline passed first.

#include "util/error.hpp"

namespace orvak::util {

// "context deadline exceeded": a sentinel, found in a chain with Error::is().
extern const Error ErrDeadlineExceeded;

}  // namespace orvak::util
