// The per-file upload state files in ~/.orvak-upload-state: any text must be read as a state or
// rejected, and a state that was read must survive being written and read again unchanged.

#include "fuzz_support.hpp"
#include "upload/upload_state.hpp"

using namespace orvak;

namespace {

bool sameState(const upload::UploadState& a, const upload::UploadState& b) {
  return a.FilePath == b.FilePath && a.BuildID == b.BuildID && a.UploadID == b.UploadID &&
         a.CompletedParts == b.CompletedParts && a.FailedParts == b.FailedParts && a.LastPart == b.LastPart &&
         a.TotalParts == b.TotalParts && a.Status == b.Status && a.RetryCount == b.RetryCount &&
         a.LastError == b.LastError && a.StartedAt == b.StartedAt && a.LastActivity == b.LastActivity;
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
  std::string name = upload::stateFileName(state->FilePath, state->BuildID);
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
  return 0;
}
