// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmere {

using Md5DigestBytes = std::array<std::uint8_t, 16>;

// The streaming context of RFC 1321.
class Md5Context {
 public:
  Md5Context();   // starts a context
  ~Md5Context();  // clears it to zeros
  Md5Context(const Md5Context&) = delete;
  Md5Context& operator=(const Md5Context&) = delete;

  void Update(const void* bytes, std::size_t length);
  Md5DigestBytes Finish();  // the context is cleared afterwards

 private:
  void Transform(const std::uint8_t* block);
  void Clear();

  std::uint32_t state_[4];
  std::uint32_t count_[2];  // bits fed so far, low word first
  std::uint8_t buffer_[64];
};

// The digest of `bytes` laid end to end `repeat` times (a count of 0 digests nothing).
Md5DigestBytes Md5Digest(const void* bytes, std::size_t length, unsigned repeat);

}  // namespace quillmere
