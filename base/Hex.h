// Hexadecimal digits of bytes and numbers, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

enum class HexCase { Lower, Upper };

// The value of one hexadecimal digit of either case, or -1.
int HexValue(char c);

// Two digits for `byte`, appended to `out`.
void AppendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower);

// Two digits for every byte.
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);

// The bytes of an even number of hexadecimal digits of either case; nothing when the text is
// anything else.
std::optional<std::string> HexDecode(std::string_view digits);

// The digits of `value`, zeros in front up to `minDigits`, no prefix.
std::string HexNumber(std::uint64_t value, int minDigits, HexCase letters = HexCase::Lower);

}  // namespace quillmere
