/*
 * Pins MakePasswordCode to literal codes for fixed texts, covering the empty text, raw UTF-8
 * bytes, an embedded NUL and codes shorter than 16 digits. IntToHex is then checked on its own for
 * padding and for values wider than the minimum.
 */
#include <string>

#include <gtest/gtest.h>

#include "HexFormat.h"
#include "PasswordCode.h"

namespace quillmere {
namespace {

TEST(PasswordCode, Table) {
  const struct {
    // A std::string, because the last row builds its 100 characters at run time.
    std::string text;
    const char* code;
  } table[] = {
      {"abc", "B04FD23C98500190"},  // the worked example
      {"", "4B2008FD98C1DD4"},      // the empty text: an ordinary 15-digit code
      {"a", "A8B6F1C0B975C10C"},
      {"password", "D6C956008308519E"},
      {"Password", "E1476F5BCE24BB82"},  // letter case matters
      {"PASSWORD", "B53038E2468A43F0"},
      {"ABC", "4F0CDFB1D2BD2F90"},
      {"12345678", "A40AA83D25AD525"},              // digest byte 7 < 16: 15 digits
      {"pw162", "8365187BFAD227"},                  // byte 7 = 0: 14 digits
      {"pw999364", "EFCB7DD650BF2"},                // 13 digits
      {"pw827573", "66787E2F0388"},                 // 12 digits
      {"\xC3\xA9t\xC3\xA9", "D8A412961E6AAFDE"},    // UTF-8 bytes, as given
      {std::string(100, 'x'), "C57216A616FA360B"},  // the longest a password edit allows
  };
  for (const auto& t : table) {
    const std::string code = MakePasswordCode(t.text);
    EXPECT_EQ(t.code, code) << '"' << t.text << '"';
    // The length varies with the leading zeros: "pw827573" gives 12 digits, "abc" the full 16.
    EXPECT_GE(code.size(), 8u);
    EXPECT_LE(code.size(), 16u);
    EXPECT_EQ(std::string::npos, code.find_first_not_of("0123456789ABCDEF"));
  }
}

// The explicit length 3 matters: built from the bare literal, the string would end at the NUL and
// equal "a".
TEST(PasswordCode, EmbeddedNulIsPartOfTheText) {
  EXPECT_NE(MakePasswordCode(std::string("a\0b", 3)), MakePasswordCode("a"));
}

TEST(PasswordCode, HexFormattingWithMinimumDigits) {
  EXPECT_EQ("00000000", IntToHex(0, 8));
  EXPECT_EQ("00000001", IntToHex(1, 8));
  // Seven significant digits, so one zero is put in front; the nine-digit 0x100000000 below must
  // come out uncut.
  EXPECT_EQ("0ABCDEF0", IntToHex(0xABCDEF0, 8));
  EXPECT_EQ("FFFFFFFF", IntToHex(0xFFFFFFFFu, 8));
  EXPECT_EQ("100000000", IntToHex(0x100000000u, 8));
  EXPECT_EQ("8000000000000000", IntToHex(0x8000000000000000u, 8));
  EXPECT_EQ("FFFFFFFFFFFFFFFF", IntToHex(~0ull, 8));
}

}  // namespace
}  // namespace quillmere
