/*
 * Finds a named text entry in a PNG by walking its chunks in file order. ReadPngText fetches each
 * chunk header through ChunkSource, steps over chunks that are not text or are too long, and hands
 * the others to TextOf. TextOf compares the keyword and returns the value, going through Inflate
 * for compressed kinds. Chunk CRCs are stepped over, not checked.
 */
#include "PngText.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quillmere {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxTextChunk = 1 << 20;  // a URI never needs more
// Inflated text must fit in this many bytes, so a small chunk that expands further is refused by
// Inflate.
constexpr std::size_t kMaxInflated = 64 * 1024;

std::uint32_t BigEndian32(const unsigned char* p) {
  // Each byte is widened before the shift, since a plain int could overflow for a top byte of 0x80
  // or more. Bytes 00 00 01 02 give 258.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Thumbnails keep their text chunks near the start: one read usually covers them.
class ChunkSource {
 public:
  explicit ChunkSource(int fd) : fd_(fd) {
    const ssize_t got = ::pread(fd_, head_, sizeof head_, 0);
    headSize_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  }

  // `size` bytes at `offset`, or nullptr when the file ends first.
  const unsigned char* At(std::uint64_t offset, std::size_t size) {
    // A request is served from head_ only when it lies wholly inside: 8 bytes at 4090 end at 4098
    // and go to scratch_. That buffer is reused, so a returned pointer holds only until the next
    // call.
    if (offset + size <= headSize_) return head_ + offset;
    if (headSize_ < sizeof head_) return nullptr;  // the whole file is in head_
    scratch_.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got =
          ::pread(fd_, scratch_.data() + done, size - done, static_cast<off_t>(offset + done));
      if (got <= 0) return nullptr;
      done += static_cast<std::size_t>(got);
    }
    return scratch_.data();
  }

 private:
  int fd_;
  unsigned char head_[4096];
  std::size_t headSize_ = 0;
  std::vector<unsigned char> scratch_;
};

std::optional<std::string> Inflate(const unsigned char* data, std::size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out(kMaxInflated, '\0');
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<unsigned char*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH has to complete the stream: text over 65536 bytes or cut-off input
  // gives a status other than Z_STREAM_END and is refused.
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = out.size() - stream.avail_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

// The text of a chunk when its keyword is `keyword`.
std::optional<std::string> TextOf(const char* type, const unsigned char* data, std::size_t size,
                                  std::string_view keyword) {
  const auto* end = data + size;
  const auto* nul = static_cast<const unsigned char*>(std::memchr(data, 0, size));
  if (!nul || std::string_view(reinterpret_cast<const char*>(data), nul - data) != keyword)
    return std::nullopt;
  const unsigned char* p = nul + 1;
  if (std::memcmp(type, "tEXt", 4) == 0) return std::string(p, end);
  if (std::memcmp(type, "zTXt", 4) == 0) {
    if (p >= end || *p != 0) return std::nullopt;  // 0 is the only compression method
    return Inflate(p + 1, end - p - 1);
  }
  // iTXt: compression flag, method, language tag, translated keyword, text.
  if (end - p < 2) return std::nullopt;
  const bool compressed = p[0] != 0;
  p += 2;
  for (int field = 0; field < 2; ++field) {
    const auto* fieldEnd = static_cast<const unsigned char*>(std::memchr(p, 0, end - p));
    if (!fieldEnd) return std::nullopt;
    p = fieldEnd + 1;
  }
  if (compressed) return Inflate(p, end - p);
  return std::string(p, end);
}

}  // namespace

std::optional<std::string> ReadPngText(int fd, std::string_view keyword) {
  ChunkSource source(fd);
  const unsigned char* signature = source.At(0, 8);
  if (!signature || std::memcmp(signature, kSignature, 8) != 0) return std::nullopt;
  std::uint64_t offset = 8;
  for (;;) {
    const unsigned char* header = source.At(offset, 8);
    if (!header) return std::nullopt;
    const std::uint32_t length = BigEndian32(header);
    char type[4];
    // Copied because the data read below may overwrite the buffer that header points into.
    std::memcpy(type, header + 4, 4);
    if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
    const bool isText = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                        std::memcmp(type, "iTXt", 4) == 0;
    if (isText && length <= kMaxTextChunk) {
      const unsigned char* data = source.At(offset + 8, length);
      if (!data) return std::nullopt;
      // A chunk with another keyword or an unreadable value does not end the search; a later one
      // may match.
      if (auto text = TextOf(type, data, length, keyword)) return text;
    }
    // A 13-byte chunk at offset 8 puts the next header at 8 + 13 + 12 = 33. The sum is 64-bit, so
    // a length near 4 GiB does not wrap it.
    offset += std::uint64_t{length} + 12;  // length, type, data, CRC
  }
}

}  // namespace quillmere
