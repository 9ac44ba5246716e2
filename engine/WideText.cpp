#include "WideText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Utf8.h"

namespace quillmere {

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size()) return std::nullopt;
      const char32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, c);
  }
  return out;
}

namespace {

// Widens the ASCII at the front of text into out (sized for it) and gives how much there was.
// Eight bytes at a time, each block checked and then widened whole: the compiler turns the
// fixed loop into a few vector instructions.
std::size_t WidenAscii(std::string_view text, char16_t* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, in + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    char16_t block[8];
    for (std::size_t k = 0; k < 8; ++k) block[k] = in[i + k];
    std::memcpy(out + i, block, sizeof block);
  }
  for (; i < text.size() && in[i] < 0x80; ++i) out[i] = in[i];
  return i;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  // Never more UTF-16 units than bytes; written by index, since appending one unit at a time
  // costs much of the time of loading a long list. Paths are mostly ASCII: widened with no
  // decoding.
  std::u16string out(text.size(), u'\0');
  std::size_t i = WidenAscii(text, out.data());
  if (i == text.size()) return out;
  std::size_t j = i;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out[j++] = static_cast<char16_t>(text[i++]);
      continue;
    }
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text.substr(i), c);
    if (length == 0) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out[j++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[j++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[j++] = static_cast<char16_t>(c);
    }
    i += length;
  }
  out.resize(j);
  return out;
}

}  // namespace quillmere
