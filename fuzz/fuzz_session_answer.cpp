// The session exchange's answer: {"sessionToken": "..."}.

#include "fuzz_support.hpp"
#include "platform/auth_service.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto token = platform::sessionTokenFromAnswer(std::string(fuzz::asText(data, size)));
  // Never a success without a token to send.
  if (token) FUZZ_CHECK(!token->empty());
  return 0;
}
