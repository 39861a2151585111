#pragma once
// A request body streamed from a byte window of a file, read through its own handle, so a
// transfer never holds a whole file in memory. It checks what it sends against what was
// scanned: the window must be there in full, and (when an expected checksum is given) the bytes
// of a whole-file window must have the scanned CRC-64/NVME, else the read fails and the
// transfer is aborted.

#include <cstdint>
#include <optional>
#include <string>

#include "http/http_transport.hpp"
#include "util/input_file.hpp"

namespace orvak::upload {

class FileWindowBody final : public http::BodySource {
 public:
  // Opens the file; fails when it can't be opened, or when `fileSize` is given and the file's
  // size is not that any more (nothing is sent then).
  static util::Result<std::shared_ptr<FileWindowBody>> open(
      const std::string& path, int64_t offset, int64_t length,
      std::optional<int64_t> fileSize = std::nullopt,
      std::optional<uint64_t> expectedCRC = std::nullopt);

  int64_t size() const override { return length_; }
  util::Result<size_t> read(char* buffer, size_t max) override;
  bool rewind() override;

  // CRC-64/NVME of the bytes sent so far (of the whole window once it was read to the end).
  uint64_t crc() const { return crc_; }

 private:
  FileWindowBody(util::InputFile file, int64_t offset, int64_t length,
                 std::optional<uint64_t> expectedCRC)
      : file_(std::move(file)), offset_(offset), length_(length), expectedCRC_(expectedCRC) {}

  util::InputFile file_;
  int64_t offset_;
  int64_t length_;
  std::optional<uint64_t> expectedCRC_;
  int64_t position_ = 0;
  uint64_t crc_ = 0;
};

// Decodes the checksum text of a scanned file ("BeXKuz/B+us="); none when it isn't one.
std::optional<uint64_t> decodeCRC64NVME(const std::string& text);

}  // namespace orvak::upload
