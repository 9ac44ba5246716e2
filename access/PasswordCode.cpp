/*
 * Turns a text into a short hexadecimal code and keeps that code as one value in the ini
 * configuration file. One reader answers every failure with an empty string, while the checked
 * reader lets exceptions through, so only the second can tell "nothing stored" from "unreadable".
 */
#include "PasswordCode.h"

#include <cstdint>

#include "Hex.h"
#include "HexFormat.h"
#include "IniFile.h"
#include "Md5.h"

namespace quillmere {

namespace {
constexpr const char* kSection = "IniParas";
constexpr const char* kKey = "mcode";
}  // namespace

std::string IntToHex(std::uint64_t v, int minDigits) {
  return HexNumber(v, minDigits, HexCase::Upper);
}

std::string MakePasswordCode(std::string_view text) {
  const Md5DigestBytes digest = Md5Digest(text.data(), text.size(), 1);
  std::uint64_t v = 0;
  // Going from byte 7 down to 0 leaves digest[0] lowest: bytes 01 02 followed by zeros give 0x201,
  // written as 00000201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | digest[static_cast<std::size_t>(i)];

  return IntToHex(v, 8);
}

std::string ReadPasswordCode(const std::string& configPath) {
  try {
    return TIniFile(configPath).ReadString(kSection, kKey, "");
  } catch (...) {
    return std::string();
  }
}

std::string ReadPasswordCodeChecked(const std::string& configPath) {
  return TIniFile(configPath).ReadStringChecked(kSection, kKey, "");
}

void WritePasswordCode(const std::string& configPath, const std::string& code) {
  TIniFile(configPath).WriteString(kSection, kKey, code);
}

void WritePasswordCode(const ConfigLocation& location, const std::string& code) {
  PrepareConfigFolder(location);
  WritePasswordCode(location.path, code);
}

}  // namespace quillmere
