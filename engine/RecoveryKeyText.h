// The recovery key as the user writes it down: 256 random bits and a 24-bit checksum in
// Crockford's base32 (digits and capital letters without I, L, O and U, so nothing reads as
// something else), 56 characters in 14 groups of 4 joined by '-'. The checksum tells a typing
// error from a key that belongs to another key file before any unwrapping is tried.
#pragma once

#include <cstddef>
#include <string_view>

#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

inline constexpr std::size_t kRecoveryKeyBytes = 32;

// The text of a recovery key of kRecoveryKeyBytes, in locked memory.
SecretBytes FormatRecoveryKey(const SecretBytes& key);

// The key back from its text, whatever the case, with or without the spaces and dashes: I and L
// read as 1, O as 0. A failure says what is wrong without repeating any of the text.
Result<SecretBytes> ParseRecoveryKey(std::string_view text);

}  // namespace quillmere
