#pragma once
// `--access-token -`: the token comes from standard input, out of sight of other users of the
// machine (a token on the command line shows in the process list).

#include <string>

#include "util/error.hpp"

namespace orvak::commands {

// The flag's value, or for "-" the first line of standard input without its line ending.
// An empty line (or no input) is an error; the token itself is never printed.
util::Result<std::string> accessTokenFromFlag(const std::string& value);

}  // namespace orvak::commands
