/*
 * Converts four bits at a time, with Digit behind the encoders and HexValue behind the decoder.
 */
#include "Hex.h"

namespace quillmere {
namespace {

char Digit(unsigned value, HexCase letters) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  // The mask drops higher bits, so AppendHexByte can pass the whole byte for its low digit.
  return (letters == HexCase::Upper ? kUpper : kLower)[value & 0xF];
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& out, unsigned char byte, HexCase letters) {
  out.push_back(Digit(byte >> 4, letters));
  out.push_back(Digit(byte, letters));
}

std::string HexEncode(std::string_view bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) AppendHexByte(out, static_cast<unsigned char>(byte), letters);
  return out;
}

std::optional<std::string> HexDecode(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]), low = HexValue(digits[i + 1]);
    // One bad digit discards the bytes decoded so far.
    if (high < 0 || low < 0) return std::nullopt;
    // "3f" gives 3 * 16 + 15 = 63.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string HexNumber(std::uint64_t value, int minDigits, HexCase letters) {
  std::string digits;  // least significant first
  // Runs once even for zero, which gives "0". With value 0x1A and minDigits 4, the digits collect
  // as a, 1, 0, 0 and are reversed to "001a"; a longer number is not cut.
  do {
    digits.push_back(Digit(static_cast<unsigned>(value & 0xF), letters));
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(digits.size()) < minDigits) digits.push_back('0');
  return std::string(digits.rbegin(), digits.rend());
}

}  // namespace quillmere
