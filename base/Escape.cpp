#include "Escape.h"

#include <cstdint>

#include "Hex.h"
#include "Utf8.h"

namespace quillmere {

namespace {

void PutHex(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHexByte(out, byte);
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

// Printable ASCII other than the backslash stands for itself.
bool PlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '\\';
}

}  // namespace

std::string EscapeForLine(std::string_view text) {
  std::string out;
  AppendEscapedForLine(out, text);
  return out;
}

void AppendEscapedForLine(std::string& out, std::string_view text) {
  // Most paths need no escape at all: copied in one piece, the rest of the text from the first
  // byte that might.
  std::size_t plain = 0;
  while (plain < text.size() && PlainAscii(static_cast<unsigned char>(text[plain]))) ++plain;
  out.reserve(out.size() + text.size());
  out.append(text.substr(0, plain));
  text.remove_prefix(plain);
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = Utf8SequenceLength(text);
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
}

}  // namespace quillmere
