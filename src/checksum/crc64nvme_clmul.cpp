// CRC-64/NVME by carry-less multiplication: eight 128-bit lanes fold 128 bytes per step, the
// lanes are folded into one, and a Barrett reduction turns the last 128 bits into the register.
//
// Notation. The CRC of a message M (its first bit the highest power) is M * x^64 mod P with
// P = x^64 + 0xAD93D23594C93659. Being reflected, a 16-byte block loaded little-endian holds
// the bit of x^(127-k) of the block's polynomial in bit k, so its low quadword is rev64(H) and
// its high quadword rev64(L) for the block H * x^64 + L. PCLMULQDQ of two reflected 64-bit
// operands rev64(A), rev64(B) gives the 128-bit reflection of A * B * x; the extra factor x is
// why the constants below carry one power less than the plain arithmetic needs.
//
// Folding a block D bits forward: X * x^D = H * x^(D+64) + L * x^D, congruent mod P to
// clmul(rev64(H), rev64(x^(D+63) mod P)) ^ clmul(rev64(L), rev64(x^(D-1) mod P)).
//
// The constants are computed below from the polynomial at compile time; the literals beside
// them are what those computations give, checked by static_assert so a reader sees the numbers.

#include "checksum/crc64nvme.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvak::checksum {
namespace {

constexpr uint64_t kPoly = 0xAD93D23594C93659ULL;  // P without its x^64 term

constexpr uint64_t reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// x^n mod P in plain (unreflected) form.
constexpr uint64_t xPowModP(unsigned n) {
  uint64_t v = 1;
  for (unsigned i = 0; i < n; ++i) v = (v << 1) ^ ((v >> 63) ? kPoly : 0);
  return v;
}

// Long division of x^128 by P: the quotient floor(x^128 / P) without its x^64 term (Barrett's
// mu), and the remainder, which must equal x^128 mod P.
struct Division {
  uint64_t quotientLow;
  uint64_t remainder;
};

constexpr Division divideX128() {
  uint64_t r = 0;
  uint64_t q = 0;
  for (int i = 128; i >= 0; --i) {
    uint64_t top = r >> 63;
    r = (r << 1) | (i == 128 ? 1 : 0);
    if (top) r ^= kPoly;
    q = (q << 1) | top;
  }
  return {q, r};
}

static_assert(reflect64(kPoly) == 0x9A6C9329AC4BC9B5ULL);
static_assert(divideX128().remainder == xPowModP(128));

// Folding 1024 bits (eight lanes) and 128 bits (one lane).
constexpr uint64_t kFold1024Low = reflect64(xPowModP(1024 + 63));
constexpr uint64_t kFold1024High = reflect64(xPowModP(1024 - 1));
constexpr uint64_t kFold128Low = reflect64(xPowModP(128 + 63));
constexpr uint64_t kFold128High = reflect64(xPowModP(128 - 1));
// Barrett reduction: mu = floor(x^128 / P) and P, both without the x^64 term.
constexpr uint64_t kBarrettMu = reflect64(divideX128().quotientLow);
constexpr uint64_t kBarrettPoly = reflect64(kPoly);

static_assert(kFold1024Low == 0xA1CA681E733F9C40ULL);
static_assert(kFold1024High == 0x5F852FB61E8D92DCULL);
static_assert(kFold128Low == 0xEADC41FD2BA3D420ULL);
static_assert(kFold128High == 0x21E9761E252621ACULL);
static_assert(kBarrettMu == 0x13F67D194D77CFBBULL);
static_assert(kBarrettPoly == 0x9A6C9329AC4BC9B5ULL);

// Below this length the slicing version is as fast and the lanes cannot be filled.
constexpr size_t kMinFoldLength = 128;

#if defined(__x86_64__)

#define ORVAK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

ORVAK_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i high = _mm_clmulepi64_si128(x, k, 0x00);  // rev64(H) * low constant
  __m128i low = _mm_clmulepi64_si128(x, k, 0x11);   // rev64(L) * high constant
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

ORVAK_CLMUL_TARGET inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register after `n` bytes (a multiple of 16, at least 128) starting from register `state`.
ORVAK_CLMUL_TARGET uint64_t foldBlocks(uint64_t state, const unsigned char* p, size_t n) {
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi64_si128(static_cast<long long>(state)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  __m128i x4 = load(p + 64), x5 = load(p + 80), x6 = load(p + 96), x7 = load(p + 112);
  p += 128;
  n -= 128;

  const __m128i k1024 =
      _mm_set_epi64x(static_cast<long long>(kFold1024High), static_cast<long long>(kFold1024Low));
  for (; n >= 128; p += 128, n -= 128) {
    x0 = fold(x0, k1024, load(p));
    x1 = fold(x1, k1024, load(p + 16));
    x2 = fold(x2, k1024, load(p + 32));
    x3 = fold(x3, k1024, load(p + 48));
    x4 = fold(x4, k1024, load(p + 64));
    x5 = fold(x5, k1024, load(p + 80));
    x6 = fold(x6, k1024, load(p + 96));
    x7 = fold(x7, k1024, load(p + 112));
  }

  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  __m128i acc = fold(x0, k128, x1);
  acc = fold(acc, k128, x2);
  acc = fold(acc, k128, x3);
  acc = fold(acc, k128, x4);
  acc = fold(acc, k128, x5);
  acc = fold(acc, k128, x6);
  acc = fold(acc, k128, x7);
  for (; n >= 16; p += 16, n -= 16) acc = fold(acc, k128, load(p));

  // acc = H * x^64 + L is followed by no more data; the register is acc * x^64 mod P.
  // S = H * (x^128 mod P) + L * x^64, congruent to it, with degree below 128.
  __m128i s = _mm_xor_si128(_mm_clmulepi64_si128(acc, k128, 0x10), _mm_srli_si128(acc, 8));
  const uint64_t sHigh = static_cast<uint64_t>(_mm_cvtsi128_si64(s));    // rev64(S_hi)
  const uint64_t sLow = static_cast<uint64_t>(_mm_extract_epi64(s, 1));  // rev64(S_lo)

  // Barrett: q = S_hi + floor(S_hi * mu / x^64), then S mod P = S_lo + (q * P mod x^64).
  // The shifts take out the extra factor x of the reflected products.
  const __m128i mu = _mm_cvtsi64_si128(static_cast<long long>(kBarrettMu));
  const __m128i poly = _mm_cvtsi64_si128(static_cast<long long>(kBarrettPoly));
  __m128i t1 = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(sHigh)), mu, 0x00);
  const uint64_t q = sHigh ^ (static_cast<uint64_t>(_mm_cvtsi128_si64(t1)) << 1);
  __m128i t2 = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(q)), poly, 0x00);
  const uint64_t t2Low = static_cast<uint64_t>(_mm_cvtsi128_si64(t2));
  const uint64_t t2High = static_cast<uint64_t>(_mm_extract_epi64(t2, 1));
  return sLow ^ ((t2High << 1) | (t2Low >> 63));
}

#endif  // __x86_64__

}  // namespace

bool crc64nvmeFoldingSupported() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

uint64_t crc64nvmeFolding(uint64_t crc, const void* data, size_t len) {
#if defined(__x86_64__)
  if (len < kMinFoldLength) return crc64nvmeSlicing(crc, data, len);
  const auto* p = static_cast<const unsigned char*>(data);
  const size_t folded = len & ~size_t{15};
  const uint64_t state = foldBlocks(~crc, p, folded);
  return crc64nvmeSlicing(~state, p + folded, len - folded);
#else
  (void)kMinFoldLength;
  return crc64nvmeSlicing(crc, data, len);
#endif
}

}  // namespace orvak::checksum
