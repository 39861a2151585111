#include "checksum/file_checksum.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "checksum/crc64nvme.hpp"
#include "checksum/crc64nvme_combine.hpp"
#include "util/cores.hpp"
#include "util/input_file.hpp"

namespace orvak::checksum {
namespace {

constexpr size_t kReadSize = 1 << 20;
constexpr unsigned kMaxRanges = 4;

// The read buffer of this thread, made once: a scan of 10,000 small files reuses one.
std::vector<char>& readBuffer() {
  thread_local std::vector<char> buffer(kReadSize);
  return buffer;
}

// Reads from the file's current position to its end.
util::Result<FileChecksum> checksumToEnd(util::InputFile& file) {
  std::vector<char>& buffer = readBuffer();
  FileChecksum sum;
  while (true) {
    auto n = file.read(buffer.data(), buffer.size());
    if (!n) return util::fail(n.error());
    if (*n == 0) return sum;
    sum.crc = crc64nvme(sum.crc, buffer.data(), *n);
    sum.bytes += static_cast<int64_t>(*n);
    // A read that comes up short exactly at the size the file had when opened is at its end
    // (a regular file reads short only there), so a small file costs one read, not a second
    // one that finds nothing. A file that grew meanwhile reads on to its new end.
    if (*n < buffer.size() && sum.bytes == file.size()) return sum;
  }
}

struct Range {
  int64_t offset = 0;
  int64_t length = -1;  // -1: up to the end of the file
  FileChecksum sum;
  std::optional<util::Error> error;
};

void checksumRange(util::InputFile& file, Range& range) {
  std::vector<char>& buffer = readBuffer();
  int64_t at = range.offset;
  while (range.length < 0 || range.sum.bytes < range.length) {
    size_t want = buffer.size();
    if (range.length >= 0)
      want = static_cast<size_t>(std::min<int64_t>(want, range.length - range.sum.bytes));
    auto n = file.readAt(buffer.data(), want, at);
    if (!n) {
      range.error = n.error();
      return;
    }
    if (*n == 0) return;
    range.sum.crc = crc64nvme(range.sum.crc, buffer.data(), *n);
    range.sum.bytes += static_cast<int64_t>(*n);
    at += static_cast<int64_t>(*n);
  }
}

// The ranges read at once; nullopt when a range came up short (the file shrank while it was read).
std::optional<util::Result<FileChecksum>> checksumRanges(util::InputFile& file, unsigned count) {
  int64_t step = file.size() / count;
  std::vector<Range> ranges(count);
  for (unsigned i = 0; i < count; ++i) {
    ranges[i].offset = step * i;
    ranges[i].length = i + 1 == count ? -1 : step;
  }
  {
    std::vector<std::jthread> helpers;
    unsigned started = 1;
    try {
      for (; started < count; ++started) {
        helpers.emplace_back([&file, &r = ranges[started]] { checksumRange(file, r); });
      }
    } catch (const std::system_error&) {
      // No thread to be had: the ranges left are read on this one.
    }
    checksumRange(file, ranges[0]);
    for (unsigned i = started; i < count; ++i) checksumRange(file, ranges[i]);
  }
  FileChecksum whole;
  for (const Range& r : ranges) {
    if (r.error) return util::Result<FileChecksum>(util::fail(*r.error));
    if (r.length >= 0 && r.sum.bytes != r.length) return std::nullopt;
    whole.crc = crc64nvmeCombine(whole.crc, r.sum.crc, r.sum.bytes);
    whole.bytes += r.sum.bytes;
  }
  return whole;
}

}  // namespace

util::Result<FileChecksum> checksumFile(const std::string& path, int64_t rangedFrom) {
  auto file = util::InputFile::open(path);
  if (!file) return util::fail(file.error());
  if (file->size() >= rangedFrom) {
    // (Asked only here, for a file this large: each answer is a system call.)
    unsigned count = std::min(kMaxRanges, util::availableCores());
    if (count > 1) {
      if (auto ranged = checksumRanges(*file, count)) return *ranged;
    }
  }
  return checksumToEnd(*file);
}

}  // namespace orvak::checksum
