#pragma once
// The build ID the builds API answers, checked once where it enters the engine: it goes into
// every later request and on the terminal.

#include <string>

#include "util/error.hpp"

namespace orvak::upload {

// A control character is refused ("build ID \"...\" holds a control character"); so are an
// empty ID, "undefined", "null" and one shorter than 10 bytes ("invalid build ID: '...'").
util::Status validateBuildId(const std::string& buildId);

}  // namespace orvak::upload
