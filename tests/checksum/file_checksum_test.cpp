// The whole-file checksum of the scan: one piece for small files, ranges read at once for large
// ones; either way the checksum and the byte count of exactly the file's content.
#include <random>

#include <gtest/gtest.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/file_checksum.hpp"
#include "support/temp_dir.hpp"

namespace orvak::checksum {
namespace {

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    for (size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = static_cast<char>(v >> (8 * j));
  }
  return out;
}

TEST(FileChecksum, SmallAndLargeFilesGiveTheChecksumOfTheirWholeContent) {
  testing::TempDir dir;
  // Empty, below one read, exactly one read, across read boundaries, and (from 2 MiB on, as
  // from 64 MiB in a real run) large enough to be read in ranges with a length that no range
  // count divides.
  constexpr int64_t kRangedFrom = 2 << 20;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{1} << 20, size_t{(1 << 20) + 7}, size_t{(3 << 20) + 12345}}) {
    SCOPED_TRACE(size);
    std::string content = randomBytes(size, static_cast<unsigned>(size));
    auto path = dir.write("f.bin", content);
    auto sum = checksumFile(path, kRangedFrom);
    ASSERT_TRUE(sum.has_value()) << sum.error().message();
    EXPECT_EQ(sum->bytes, static_cast<int64_t>(size));
    EXPECT_EQ(sum->crc, crc64nvme(0, content.data(), content.size()));
  }
}

TEST(FileChecksum, AMissingFileIsAnError) {
  testing::TempDir dir;
  auto sum = checksumFile(dir.at("nope.bin"));
  ASSERT_FALSE(sum.has_value());
  EXPECT_NE(sum.error().message().find("nope.bin"), std::string::npos);
}

}  // namespace
}  // namespace orvak::checksum
