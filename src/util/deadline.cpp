/*
 * Holds the one sentinel instance; Error::is() matches its node.
 */
#include "util/deadline.hpp"

namespace orvak::util {

const Error ErrDeadlineExceeded("context deadline exceeded");

}  // namespace orvak::util
