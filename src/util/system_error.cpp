/*
 * Builds errors that carry the errno value beside the message, so that code can act on the number
 * without parsing text. systemError attaches it as an ErrnoDetail, and errnoOf searches the error
 * for that type.
 */
#include "util/system_error.hpp"

#include <cstring>

#include "util/text.hpp"

namespace orvak::util {
namespace {

struct ErrnoDetail final : ErrorDetail {
  explicit ErrnoDetail(int e) : err(e) {}
  int err;
};

}  // namespace

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // Messages read in lower case inside the tool's own sentences.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    // Two capitals at the start are left alone, as in an acronym.
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(const std::string& op, const std::string& path, int err) {
  return Error::withDetail(op + " " + terminalSafe(path) + ": " + errnoText(err),
                           std::make_shared<const ErrnoDetail>(err));
}

int errnoOf(const Error& e) {
  const auto* d = e.find<ErrnoDetail>();
  return d ? d->err : 0;
}

}  // namespace orvak::util
