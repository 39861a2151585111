// The per-project upload defaults in orvak.json.

#include "config/project_config.hpp"
#include "fuzz_support.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)config::parseProjectConfig(std::string(fuzz::asText(data, size)));
  return 0;
}
