#include <atomic>

#include "util/console.hpp"

namespace orvak::util {
namespace {

std::atomic<bool> keptForDocument{false};

}  // namespace

void keepStdoutForDocument(bool keep) { keptForDocument.store(keep); }
bool stdoutKeptForDocument() { return keptForDocument.load(); }

}  // namespace orvak::util
