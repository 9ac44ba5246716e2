#include "WideText.h"

#include <cstdint>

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

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  // Never more UTF-16 units than bytes; written by index, since appending one unit at a time
  // costs much of the time of loading a long list.
  std::u16string out(text.size(), u'\0');
  std::size_t j = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Paths are mostly ASCII: one unit per byte, with no decoding.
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
