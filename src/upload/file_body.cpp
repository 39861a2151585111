/*
 * Serves a window of a file as a request body while watching for changes to the file. Opening
 * compares the size up front; each read then advances the position and the running checksum
 * together, and the checksum is judged once the window's last byte has been read.
 */
#include "upload/file_body.hpp"

#include <fmt/format.h>

#include "checksum/crc64nvme.hpp"

namespace orvak::upload {

util::Result<std::shared_ptr<FileWindowBody>> FileWindowBody::open(
    const std::string& path, int64_t offset, int64_t length, std::optional<int64_t> fileSize,
    std::optional<uint64_t> expectedCRC) {
  auto file = util::InputFile::open(path);
  if (!file) return util::fail(file.error());
  if (fileSize && file->size() != *fileSize) {
    return util::fail(
        util::errorf("read {}: the file changed since it was scanned (size {} bytes instead of {})",
                     path, file->size(), *fileSize));
  }
  return std::shared_ptr<FileWindowBody>(
      new FileWindowBody(std::move(*file), offset, length, expectedCRC));
}

util::Result<size_t> FileWindowBody::read(char* buffer, size_t max) {
  int64_t left = length_ - position_;
  if (left <= 0) return size_t{0};
  size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(max)));
  auto n = file_.readAt(buffer, want, offset_ + position_);
  if (!n) return util::fail(n.error());
  // Returning 0 here would look like the normal end of the body. With offset 100, length 50 and a
  // file cut to 120 bytes, the error says 150 expected, 120 found.
  if (*n == 0) {
    return util::fail(
        util::errorf("read {}: the file changed since it was scanned (expected {} bytes, found {})",
                     file_.path(), offset_ + length_, offset_ + position_));
  }
  crc_ = checksum::crc64nvme(crc_, buffer, *n);
  position_ += static_cast<int64_t>(*n);
  // A mismatch fails the very read that completes the window, so its last bytes are never reported
  // as delivered.
  if (position_ == length_ && expectedCRC_ && crc_ != *expectedCRC_) {
    return util::fail(util::errorf(
        "read {}: the file changed since it was scanned (checksum {} instead of {})", file_.path(),
        checksum::crc64nvmeBase64(crc_), checksum::crc64nvmeBase64(*expectedCRC_)));
  }
  return *n;
}

bool FileWindowBody::rewind() {
  // Both go back together; a checksum carried into a second pass would no longer match.
  position_ = 0;
  crc_ = 0;
  return true;
}

std::optional<uint64_t> decodeCRC64NVME(const std::string& text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() != 12 || text[11] != '=') return std::nullopt;
  uint64_t bits = 0;  // 11 characters carry 66 bits; the last 2 are padding zeros
  for (size_t i = 0; i < 11; ++i) {
    size_t v = kAlphabet.find(text[i]);
    if (v == std::string_view::npos) return std::nullopt;
    // Ten characters give 60 bits and the eleventh its upper 4: "s" is 44, which adds 11.
    bits = i < 10 ? (bits << 6) | v : (bits << 4) | (v >> 2);
  }
  return bits;
}

}  // namespace orvak::upload
