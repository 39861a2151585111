#pragma once

#include <cstdint>
#include <string>

namespace orvak::upload {

// One file of a build to upload.
struct UploadFile {
  std::string localPath;     // the file on disk: the absolute root joined with the entry names
  std::string relativePath;  // below the root's parent, "/"-separated: "MyGame/Data/level1.pak"
  int64_t size = 0;          // bytes, as read when the checksum was made
  std::string contentType;   // by extension; "application/octet-stream" when unknown
  std::string crc64nvme;     // CRC-64/NVME of the content, 8 bytes big-endian in Base64
  int64_t modifiedNs = 0;    // last modification as the scan saw it, nanoseconds since 1970
};

}  // namespace orvak::upload
