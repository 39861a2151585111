/*
 * Checks the service's readiness and prefixes the operation to its error, except ErrNoAccessToken,
 * which callers get unchanged.
 */
#include "commands/service_ready.hpp"

#include "config/config.hpp"

namespace orvak::commands {

util::Status serviceReady(builds::Service& service, std::string_view operation) {
  auto ready = service.Ready();
  if (ready || ready.error().is(config::ErrNoAccessToken)) return ready;
  return util::fail(util::errorf("{}: {}", operation, ready.error()));
}

}  // namespace orvak::commands
