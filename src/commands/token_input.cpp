#include "commands/token_input.hpp"

#include <iostream>

namespace orvak::commands {

util::Result<std::string> accessTokenFromFlag(const std::string& value) {
  if (value != "-") return value;
  std::string line;
  std::getline(std::cin, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) {
    return util::fail(
        util::Error("--access-token - reads the token from standard input, which gave an empty "
                    "line: pipe the token in, as in "
                    "'printenv ORVAK_TOKEN | orvak auth set-token --access-token -'"));
  }
  return line;
}

}  // namespace orvak::commands
