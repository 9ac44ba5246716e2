/*
 * Computes MD5 digests (RFC 1321) of a message that may arrive in pieces of any length. Update
 * cuts the input into 64-byte blocks, keeps an unfinished one in buffer_ and passes full ones to
 * Transform, which mixes them into state_. Finish sends the padding and the length through Update
 * as well, then writes state_ out as the digest. It ends by wiping the context, so one context
 * gives one digest. Md5Digest runs this whole sequence for a single buffer.
 */
#include "Md5.h"

#include <bit>
#include <cstring>

namespace quillmere {

namespace {

// Clears memory in a way the optimiser may not drop (the object is about to die).
void SecureZero(void* p, std::size_t n) {
  volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
  while (n--) *v++ = 0;
}

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  std::uint32_t w;
  // Copying the bytes lets p have any alignment, which matters because Transform also reads
  // straight from the caller's memory.
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) {
    w = (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
  }
  return w;
}

// Shifting, unlike copying the word, gives the same bytes on every host: 0x67452301 is stored as
// 01 23 45 67.
inline void StoreLe32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

// The four rounds of RFC 1321, written so that the terms that do not depend on `b` (the word
// computed last) can be evaluated early: this shortens the dependency chain between steps.
// F(b,c,d) = (b & c) | (~b & d)  ==  d ^ (b & (c ^ d))
// G(b,c,d) = (b & d) | (c & ~d)  ==  (c & ~d) + (b & d)   (the two terms share no bit)
// H(b,c,d) = b ^ c ^ d
// I(b,c,d) = c ^ (b | ~d)
#define QM_MD5_F(a, b, c, d, x, s, t) \
  a += (x) + (t);                     \
  a += (d) ^ ((b) & ((c) ^ (d)));     \
  a = std::rotl(a, s) + (b);

// Each macro expands to several complete statements, so its uses take no semicolon and must not be
// the body of an if or loop without braces.
#define QM_MD5_G(a, b, c, d, x, s, t) \
  a += (x) + (t) + ((c) & ~(d));      \
  a += (b) & (d);                     \
  a = std::rotl(a, s) + (b);

#define QM_MD5_H(a, b, c, d, x, s, t) \
  a += (x) + (t);                     \
  a += ((c) ^ (d)) ^ (b);             \
  a = std::rotl(a, s) + (b);

#define QM_MD5_I(a, b, c, d, x, s, t) \
  a += (x) + (t);                     \
  a += (c) ^ ((b) | ~(d));            \
  a = std::rotl(a, s) + (b);

}  // namespace

Md5Context::Md5Context() {
  state_[0] = 0x67452301u;
  state_[1] = 0xefcdab89u;
  state_[2] = 0x98badcfeu;
  state_[3] = 0x10325476u;
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

Md5Context::~Md5Context() {
  Clear();
}

// This is not a reset: state_ becomes zero, not the starting words that the constructor sets, so
// hashing again needs a new context.
void Md5Context::Clear() {
  SecureZero(state_, sizeof state_);
  SecureZero(count_, sizeof count_);
  SecureZero(buffer_, sizeof buffer_);
}

// Reads exactly 64 bytes at block. The steps rename the four words from one line to the next
// instead of moving values, so the order of the macro arguments is part of the algorithm.
void Md5Context::Transform(const std::uint8_t* block) {
  // Work on copies: the old state_ must survive until the end, where it is added to the result and
  // so chains this block to those before it.
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);

  // Round 1
  QM_MD5_F(a, b, c, d, x[0], 7, 0xd76aa478u)
  QM_MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756u)
  QM_MD5_F(c, d, a, b, x[2], 17, 0x242070dbu)
  QM_MD5_F(b, c, d, a, x[3], 22, 0xc1bdceeeu)
  QM_MD5_F(a, b, c, d, x[4], 7, 0xf57c0fafu)
  QM_MD5_F(d, a, b, c, x[5], 12, 0x4787c62au)
  QM_MD5_F(c, d, a, b, x[6], 17, 0xa8304613u)
  QM_MD5_F(b, c, d, a, x[7], 22, 0xfd469501u)
  QM_MD5_F(a, b, c, d, x[8], 7, 0x698098d8u)
  QM_MD5_F(d, a, b, c, x[9], 12, 0x8b44f7afu)
  QM_MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1u)
  QM_MD5_F(b, c, d, a, x[11], 22, 0x895cd7beu)
  QM_MD5_F(a, b, c, d, x[12], 7, 0x6b901122u)
  QM_MD5_F(d, a, b, c, x[13], 12, 0xfd987193u)
  QM_MD5_F(c, d, a, b, x[14], 17, 0xa679438eu)
  QM_MD5_F(b, c, d, a, x[15], 22, 0x49b40821u)

  // Round 2
  QM_MD5_G(a, b, c, d, x[1], 5, 0xf61e2562u)
  QM_MD5_G(d, a, b, c, x[6], 9, 0xc040b340u)
  QM_MD5_G(c, d, a, b, x[11], 14, 0x265e5a51u)
  QM_MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aau)
  QM_MD5_G(a, b, c, d, x[5], 5, 0xd62f105du)
  QM_MD5_G(d, a, b, c, x[10], 9, 0x02441453u)
  QM_MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681u)
  QM_MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8u)
  QM_MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6u)
  QM_MD5_G(d, a, b, c, x[14], 9, 0xc33707d6u)
  QM_MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87u)
  QM_MD5_G(b, c, d, a, x[8], 20, 0x455a14edu)
  QM_MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905u)
  QM_MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8u)
  QM_MD5_G(c, d, a, b, x[7], 14, 0x676f02d9u)
  QM_MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8au)

  // Round 3
  QM_MD5_H(a, b, c, d, x[5], 4, 0xfffa3942u)
  QM_MD5_H(d, a, b, c, x[8], 11, 0x8771f681u)
  QM_MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122u)
  QM_MD5_H(b, c, d, a, x[14], 23, 0xfde5380cu)
  QM_MD5_H(a, b, c, d, x[1], 4, 0xa4beea44u)
  QM_MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9u)
  QM_MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60u)
  QM_MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70u)
  QM_MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6u)
  QM_MD5_H(d, a, b, c, x[0], 11, 0xeaa127fau)
  QM_MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085u)
  QM_MD5_H(b, c, d, a, x[6], 23, 0x04881d05u)
  QM_MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039u)
  QM_MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5u)
  QM_MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8u)
  QM_MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665u)

  // Round 4
  QM_MD5_I(a, b, c, d, x[0], 6, 0xf4292244u)
  QM_MD5_I(d, a, b, c, x[7], 10, 0x432aff97u)
  QM_MD5_I(c, d, a, b, x[14], 15, 0xab9423a7u)
  QM_MD5_I(b, c, d, a, x[5], 21, 0xfc93a039u)
  QM_MD5_I(a, b, c, d, x[12], 6, 0x655b59c3u)
  QM_MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92u)
  QM_MD5_I(c, d, a, b, x[10], 15, 0xffeff47du)
  QM_MD5_I(b, c, d, a, x[1], 21, 0x85845dd1u)
  QM_MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4fu)
  QM_MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0u)
  QM_MD5_I(c, d, a, b, x[6], 15, 0xa3014314u)
  QM_MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1u)
  QM_MD5_I(a, b, c, d, x[4], 6, 0xf7537e82u)
  QM_MD5_I(d, a, b, c, x[11], 10, 0xbd3af235u)
  QM_MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bbu)
  QM_MD5_I(b, c, d, a, x[9], 21, 0xeb86d391u)

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef QM_MD5_F
#undef QM_MD5_G
#undef QM_MD5_H
#undef QM_MD5_I

void Md5Context::Update(const void* bytes, std::size_t length) {
  if (length == 0) return;
  const auto* in = static_cast<const std::uint8_t*>(bytes);

  // Bytes waiting in buffer_, taken before the count changes. After 70 bytes count_[0] is 560, 560
  // >> 3 is 70, and 70 & 63 leaves 6. The low word alone is enough, since it wraps at a multiple
  // of 64 bytes.
  const std::size_t used = (count_[0] >> 3) & 63;
  // The bit count is kept modulo 2^64, as RFC 1321 says.
  std::uint64_t bits = (static_cast<std::uint64_t>(count_[1]) << 32) | count_[0];
  bits += static_cast<std::uint64_t>(length) << 3;
  count_[0] = static_cast<std::uint32_t>(bits);
  count_[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t i = 0;
  if (used != 0) {
    const std::size_t room = 64 - used;
    // An exact fit does not return here but is transformed at once, so buffer_ never holds a full
    // block between calls. With 60 bytes waiting and 10 arriving, 4 complete the block and 6 are
    // stored below.
    if (length < room) {
      std::memcpy(buffer_ + used, in, length);
      return;
    }
    std::memcpy(buffer_ + used, in, room);
    Transform(buffer_);
    i = room;
  }
  // Full blocks are hashed where they lie, without passing through buffer_.
  for (; i + 64 <= length; i += 64) Transform(in + i);
  if (i < length) std::memcpy(buffer_, in + i, length - i);
}

Md5DigestBytes Md5Context::Finish() {
  std::uint8_t bitCount[8];
  // Saved before padding, because Update counts the padding too and the trailer must hold the
  // length of the message alone.
  StoreLe32(bitCount, count_[0]);
  StoreLe32(bitCount + 4, count_[1]);

  // Pad with 0x80 then zeros up to 56 bytes modulo 64, then the 64-bit count.
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t used = (count_[0] >> 3) & 63;
  // Between 1 and 64 bytes, so the 0x80 is always written and kPadding is long enough: 55 used
  // gives 1, 56 gives 64, and 60 gives 60, which ends at 120 = 64 + 56.
  const std::size_t padLength = (used < 56) ? (56 - used) : (120 - used);
  Update(kPadding, padLength);
  // These 8 bytes fill the block exactly, so Update transforms it and state_ is final.
  Update(bitCount, 8);

  Md5DigestBytes digest;
  for (int i = 0; i < 4; ++i) StoreLe32(digest.data() + 4 * i, state_[i]);
  Clear();
  return digest;
}

// Hashes the input written repeat times in a row, not a digest of a digest: "ab" with repeat 3
// gives the digest of "ababab". A zero length or repeat gives the digest of the empty message.
Md5DigestBytes Md5Digest(const void* bytes, std::size_t length, unsigned repeat) {
  Md5Context context;
  if (length != 0) {
    for (unsigned i = 0; i < repeat; ++i) context.Update(bytes, length);
  }
  return context.Finish();
}

}  // namespace quillmere
