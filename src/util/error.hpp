#pragma once
// Errors are values. An Error holds a message and, optionally, the error it wraps and a typed
// detail (such as the API error of a failed HTTP exchange). The message of a wrapping error
// already contains the message of its cause, so it reads outermost first:
// "failed to create build: upload request failed: failed to make request: ...".

#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace orvak::util {

// Base class of typed error details that callers look for anywhere in a chain.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  explicit Error(std::string message);

  // An error carrying a typed detail, found later with find<D>().
  static Error withDetail(std::string message, std::shared_ptr<const ErrorDetail> detail);
  // An error whose message is `message` (which normally already contains the cause's text) and
  // which keeps `cause` as the error it wraps.
  static Error wrap(std::string message, const Error& cause);
  // The same, carrying a typed detail as well.
  static Error wrap(std::string message, const Error& cause,
                    std::shared_ptr<const ErrorDetail> detail);

  const std::string& message() const { return node_->message; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return node_->cause ? &*node_->cause : nullptr; }

  // The first detail of type D in the chain, outermost first; nullptr when there is none.
  template <class D>
  const D* find() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* d = dynamic_cast<const D*>(e->node_->detail.get())) return d;
    }
    return nullptr;
  }

  // True when `sentinel` (the very same error value, not an equal message) is in the chain.
  bool is(const Error& sentinel) const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    std::shared_ptr<const ErrorDetail> detail;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

namespace detail {
template <class... Args>
const Error* firstError(const Args&... args) {
  const Error* found = nullptr;
  auto pick = [&found](const auto& a) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Error>) {
      if (found == nullptr) found = &a;
    }
  };
  (pick(args), ...);
  return found;
}
}  // namespace detail

// Formats a message with fmt; the first Error among the arguments is printed as its message and
// recorded as the wrapped cause (to print an error without wrapping it, pass its message()).
template <class... Args>
Error errorf(fmt::format_string<Args...> format, const Args&... args) {
  std::string message = fmt::vformat(format, fmt::make_format_args(args...));
  if (const Error* cause = detail::firstError(args...))
    return Error::wrap(std::move(message), *cause);
  return Error(std::move(message));
}

}  // namespace orvak::util

template <>
struct fmt::formatter<orvak::util::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const orvak::util::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
