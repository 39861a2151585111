// The per-file upload state files in ~/.orvak-upload-state: any text must be read as a state or
// rejected, and a state that was read must survive being written and read again unchanged.

#include "fuzz_support.hpp"
#include "upload/upload_state.hpp"

using namespace orvak;

namespace {

bool sameState(const upload::UploadState& a, const upload::UploadState& b) {
  return a.filePath == b.filePath && a.buildID == b.buildID && a.uploadID == b.uploadID &&
         a.completedParts == b.completedParts && a.failedParts == b.failedParts && a.lastPart == b.lastPart &&
         a.totalParts == b.totalParts && a.status == b.status && a.retryCount == b.retryCount &&
         a.lastError == b.lastError && a.startedAt == b.startedAt && a.lastActivity == b.lastActivity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto state = upload::decodeUploadState(std::string(fuzz::asText(data, size)));
  if (!state) return 0;
  std::string written = upload::encodeUploadState(*state);
  auto again = upload::decodeUploadState(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(sameState(*state, *again));
  // The file name made from the state's fields stays one name inside the state directory.
  std::string name = upload::stateFileName(state->filePath, state->buildID);
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  return 0;
}
