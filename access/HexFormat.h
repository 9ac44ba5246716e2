// Hexadecimal formatting of a 64-bit integer with a minimum number of digits (the class
// library's IntToHex): used by the password code, exposed for tests.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

// Upper-case hexadecimal digits of v, zeros in front up to minDigits, no prefix, no sign.
std::string IntToHex(std::uint64_t v, int minDigits);

}  // namespace quillmere
