// The password code: the only thing stored about the access password.
#pragma once

#include <string>
#include <string_view>

#include "ConfigLocation.h"

namespace quillmere {

// Upper-case hexadecimal, 8 to 16 digits, of MD5 digest bytes 0..7 read little-endian.
std::string MakePasswordCode(std::string_view text);

// The stored code, or "" when none is stored or the file cannot be read. Never throws.
std::string ReadPasswordCode(const std::string& configPath);

// The stored code, or "" when the file, the section or the key is missing or the value is
// empty. A file that is there but cannot be read throws EIniFileException ("Unable to read
// <path>: <reason>"): it must never pass for "no password".
std::string ReadPasswordCodeChecked(const std::string& configPath);

// Stores the code; throws EIniFileException ("Unable to write to <path>") on failure, leaving
// the file as it was.
void WritePasswordCode(const std::string& configPath, const std::string& code);
// The same at a location, making the user's configuration folder first when it is missing.
void WritePasswordCode(const ConfigLocation& location, const std::string& code);

}  // namespace quillmere
