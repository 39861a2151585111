// The build records in the state folder (~/.orvak-upload-state/<build ID>.build.upload-state.json):
// any text must be read as a record or rejected, and a record that was read must survive being
// written and read again unchanged.

#include "fuzz_support.hpp"
#include "upload/upload_state.hpp"

using namespace orvak;

namespace {

bool sameFile(const upload::UploadFile& a, const upload::UploadFile& b) {
  return a.localPath == b.localPath && a.relativePath == b.relativePath && a.size == b.size &&
         a.contentType == b.contentType && a.crc64nvme == b.crc64nvme && a.modifiedNs == b.modifiedNs;
}

bool sameRecord(const upload::BuildRecord& a, const upload::BuildRecord& b) {
  if (a.buildID != b.buildID || a.gameID != b.gameID || a.localDirectory != b.localDirectory ||
      a.basePath != b.basePath || a.metadata != b.metadata || a.markedFailed != b.markedFailed ||
      a.createdAt != b.createdAt || a.files.size() != b.files.size()) {
    return false;
  }
  for (size_t i = 0; i < a.files.size(); ++i) {
    if (!sameFile(a.files[i], b.files[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = upload::decodeBuildRecord(std::string(fuzz::asText(data, size)));
  if (!record) return 0;
  std::string written = upload::encodeBuildRecord(*record);
  auto again = upload::decodeBuildRecord(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(sameRecord(*record, *again));
  // The file names made from the build ID stay names inside the state folder.
  for (const std::string& path :
       {upload::buildRecordPath("s", record->buildID), upload::journalPath("s", record->buildID)}) {
    FUZZ_CHECK(path.rfind("s/", 0) == 0);
    FUZZ_CHECK(path.find('/', 2) == std::string::npos && path.find('\0') == std::string::npos);
  }
  return 0;
}
