#include "Escape.h"

#include <cstdint>

namespace quillmere {

namespace {

// The length of the well-formed UTF-8 sequence at the front of text, or 0.
std::size_t SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return 0;
  return length;
}

void PutHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Characters that end a line without being a control character (U+2028, U+2029), or that
// reorder the text shown around them (the bidirectional controls): a name holding one could
// pass for another line or another path.
bool DisguisesALine(std::string_view sequence) {
  if (sequence.size() == 2) return sequence == "\xD8\x9C";  // U+061C arabic letter mark
  if (sequence.size() != 3 || sequence[0] != '\xE2') return false;
  const auto second = static_cast<unsigned char>(sequence[1]);
  const auto third = static_cast<unsigned char>(sequence[2]);
  if (second == 0x80)
    return third == 0x8E || third == 0x8F ||                // U+200E, U+200F
           (third >= 0xA8 && third <= 0xAE);                // U+2028, U+2029, U+202A to U+202E
  return second == 0x81 && third >= 0xA6 && third <= 0xA9;  // U+2066 to U+2069
}

}  // namespace

std::string EscapeForLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = SequenceLength(text);
    if (lead == '\\') {
      out += "\\\\";
    } else if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (length == 0 || lead < 0x20 || lead == 0x7F) {
      PutHex(out, lead);
    } else if ((length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) ||
               DisguisesALine(text.substr(0, length))) {
      // A C1 control character or one of the above: each of its bytes.
      for (std::size_t i = 0; i < length; ++i) PutHex(out, static_cast<unsigned char>(text[i]));
      text.remove_prefix(length);
      continue;
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace quillmere
