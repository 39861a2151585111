#pragma once

#include <cstdint>
#include <string>

namespace orvak::upload {

// One file of a build to upload.
struct UploadFile {
  std::string LocalPath;     // the file on disk: the absolute root joined with the entry names
  std::string RelativePath;  // below the root's parent, "/"-separated: "MyGame/Data/level1.pak"
  int64_t Size = 0;          // bytes, as read when the checksum was made
  std::string ContentType;   // by extension; "application/octet-stream" when unknown
  std::string CRC64NVME;     // CRC-64/NVME of the content, 8 bytes big-endian in Base64
};

}  // namespace orvak::upload
