/*
 * Builds errors as shared immutable nodes, each holding its cause, and searches that chain for a
 * sentinel. Copies of an Error share its node, so a sentinel still matches after being copied or
 * wrapped.
 */
#include "util/error.hpp"

namespace orvak::util {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr})) {}

Error Error::withDetail(std::string message, std::shared_ptr<const ErrorDetail> detail) {
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr, std::move(detail)}));
}

// The node keeps its own copy of `cause`, so the caller's may go away.
Error Error::wrap(std::string message, const Error& cause) {
  return Error(std::make_shared<const Node>(
      Node{std::move(message), std::make_shared<const Error>(cause), nullptr}));
}

Error Error::wrap(std::string message, const Error& cause,
                  std::shared_ptr<const ErrorDetail> detail) {
  return Error(std::make_shared<const Node>(
      Node{std::move(message), std::make_shared<const Error>(cause), std::move(detail)}));
}

bool Error::is(const Error& sentinel) const {
  // Starts at this error itself, so an unwrapped sentinel matches too.
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_ == sentinel.node_) return true;
  }
  return false;
}

}  // namespace orvak::util
