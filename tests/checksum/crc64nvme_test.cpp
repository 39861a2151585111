#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc64nvme.hpp"

namespace orvak::checksum {
namespace {

using CRCFunc = uint64_t (*)(uint64_t, const void*, size_t);

struct Version {
  const char* name;
  CRCFunc fn;
};

// Every version this CPU can run; the folding one only where it is supported.
std::vector<Version> versions() {
  std::vector<Version> v = {
      {"reference", crc64nvmeReference}, {"slicing", crc64nvmeSlicing}, {"fastest", crc64nvme}};
  if (crc64nvmeFoldingSupported()) v.push_back({"folding", crc64nvmeFolding});
  return v;
}

std::vector<unsigned char> randomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<unsigned char> data(n);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t r = rng();
    for (size_t j = i; j < n && j < i + 8; ++j, r >>= 8) data[j] = static_cast<unsigned char>(r);
  }
  return data;
}

TEST(CRC64NVME, KnownAnswers) {
  std::string ramp;
  for (int i = 0; i < 1024; ++i) ramp += static_cast<char>(i & 0xFF);
  struct Case {
    std::string input;
    uint64_t crc;
    const char* base64;
  };
  // The 1 KiB ramp's value comes from a separate bit-at-a-time program; it crosses the folding
  // lanes, their merge and the reduction.
  const Case cases[] = {
      {"", 0, "AAAAAAAAAAA="},
      {"123456789", 0xAE8B14860A799888ULL, "rosUhgp5mIg="},
      {"abc", 0x05E5CABB3FC1FAEBULL, "BeXKuz/B+us="},
      {ramp, 0x888D8D2F18D01447ULL, "iI2NLxjQFEc="},
  };
  for (const auto& v : versions()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " on " + std::to_string(c.input.size()) + " bytes");
      uint64_t crc = v.fn(0, c.input.data(), c.input.size());
      EXPECT_EQ(crc, c.crc);
      EXPECT_EQ(crc64nvmeBase64(crc), c.base64);
    }
  }
}

TEST(CRC64NVME, Base64IsBigEndianWithPadding) {
  EXPECT_EQ(crc64nvmeBase64(0x0123456789ABCDEFULL), "ASNFZ4mrze8=");
  EXPECT_EQ(crc64nvmeBase64(~uint64_t{0}), "//////////8=");
}

TEST(CRC64NVME, EveryLengthAndAlignmentMatchesTheReference) {
  auto data = randomBytes(512 + 16, 1);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len = 0; len <= 512; ++len) {
      // A running value as well as a first chunk, so the start value is folded in right.
      const uint64_t start = (len % 2 == 0) ? 0 : 0x0123456789ABCDEFULL * (offset + 1);
      const uint64_t want = crc64nvmeReference(start, data.data() + offset, len);
      for (const auto& v : versions()) {
        ASSERT_EQ(v.fn(start, data.data() + offset, len), want)
            << v.name << " offset " << offset << " length " << len;
      }
    }
  }
}

TEST(CRC64NVME, LargeBuffersMatchTheReference) {
  for (size_t size : {(size_t{3} << 20) + 13, (size_t{6} << 20) - 1}) {
    auto data = randomBytes(size, size);
    const uint64_t want = crc64nvmeReference(0, data.data(), data.size());
    for (const auto& v : versions()) {
      EXPECT_EQ(v.fn(0, data.data(), data.size()), want) << v.name << " on " << size << " bytes";
    }
  }
}

TEST(CRC64NVME, ChunkedEqualsOneShot) {
  auto data = randomBytes((size_t{3} << 20) + 777, 7);
  const uint64_t want = crc64nvmeReference(0, data.data(), data.size());
  std::mt19937_64 rng(99);
  for (const auto& v : versions()) {
    // Random split points, from single bytes to long runs.
    uint64_t crc = 0;
    for (size_t pos = 0; pos < data.size();) {
      size_t n = std::min<size_t>(data.size() - pos, rng() % 3 == 0 ? rng() % 64 : rng() % 300000);
      crc = v.fn(crc, data.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(crc, want) << v.name << " with random splits";

    // 1 MiB reads, as a file is checksummed.
    crc = 0;
    for (size_t pos = 0; pos < data.size(); pos += size_t{1} << 20) {
      crc = v.fn(crc, data.data() + pos, std::min(data.size() - pos, size_t{1} << 20));
    }
    EXPECT_EQ(crc, want) << v.name << " in 1 MiB chunks";
  }
}

}  // namespace
}  // namespace orvak::checksum
