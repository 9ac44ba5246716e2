// Hexadecimal and UTF-8: round trips and the bytes they refuse.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ErrnoText.h"
#include "Hex.h"
#include "Utf8.h"

namespace quillmere {
namespace {

// Checks the text helpers by round trip and by refusal. Encoded bytes and code points must come
// back unchanged, and malformed input must give the refusal value of its function: nullopt, -1 or
// a length of 0. The tests share no state, and those with tables name the failing row through a
// trace or the compared text.
TEST(Hex, EveryByteRoundTripsInEitherCase) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::string lower = HexEncode(bytes);
  const std::string upper = HexEncode(bytes, HexCase::Upper);
  EXPECT_EQ(lower.substr(0, 6), "000102");
  EXPECT_EQ(lower.substr(lower.size() - 4), "feff");
  EXPECT_EQ(upper.substr(upper.size() - 4), "FEFF");
  EXPECT_EQ(HexDecode(lower), bytes);
  EXPECT_EQ(HexDecode(upper), bytes);
  EXPECT_EQ(HexDecode(""), std::string());
}

TEST(Hex, RefusesWhatIsNotPairsOfDigits) {
  for (const char* bad : {"a", "abc", "0g", "0x12", " 12", "12 ", "-1", "\xff\xff"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(HexDecode(bad), std::nullopt);
  }
  // The length 7 keeps the final NUL in the string. The other characters lie just outside the
  // digit ranges: '/' and ':' around 0-9, '@' and 'G' around A-F, '`' and 'g' around a-f.
  for (const char c : std::string("gG/:@`\0", 7)) EXPECT_EQ(HexValue(c), -1) << int(c);
}

TEST(Hex, Numbers) {
  const struct {
    std::uint64_t value;
    // A minimum, not a width: 0xABCDEF has six digits, so 8 adds two zeros and 2 cuts nothing.
    // Zero still prints one digit when the minimum is 0.
    int minDigits;
    HexCase letters;
    const char* text;
  } cases[] = {
      {0, 0, HexCase::Lower, "0"},
      {0, 8, HexCase::Upper, "00000000"},
      {0xABCDEF, 8, HexCase::Upper, "00ABCDEF"},
      {0xABCDEF, 2, HexCase::Lower, "abcdef"},
      {~std::uint64_t{0}, 16, HexCase::Lower, "ffffffffffffffff"},
      {0x123456789ABCDEF0, 8, HexCase::Upper, "123456789ABCDEF0"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexNumber(c.value, c.minDigits, c.letters), c.text);
}

TEST(Utf8, EveryBoundaryCodePointRoundTrips) {
  for (const char32_t code :
       {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    std::string text;
    AppendUtf8(text, code);
    // Starts outside the Unicode range, so a decoder that leaves it untouched cannot pass.
    char32_t back = 0xFFFFFFFF;
    EXPECT_EQ(DecodeUtf8(text, back), text.size());
    EXPECT_EQ(back, code);
    // The length comes from the sequence itself, so the text after it must not count.
    EXPECT_EQ(Utf8SequenceLength(text + "tail"), text.size());
  }
  std::string none;
  AppendUtf8(none, 0x110000);
  EXPECT_EQ(none, "") << "a value above U+10FFFF has no sequence";
}

TEST(Utf8, RefusesMalformedSequences) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a lone continuation byte", "\x80"},
      {"overlong two bytes", "\xC0\x80"},
      {"overlong two bytes at the top", "\xC1\xBF"},
      {"overlong three bytes", "\xE0\x80\x80"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
      {"a surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"a lead byte that starts nothing", "\xF5\x80\x80\x80"},
      {"cut short", "\xE2\x82"},
      {"a continuation missing in the middle", "\xE2\x41\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char32_t code = 0x41;
    EXPECT_EQ(DecodeUtf8(c.bytes, code), 0u);
    EXPECT_EQ(code, 0x41u) << "a refused sequence leaves the code point alone";
  }
}

TEST(ErrnoText, StartsInLowerCase) {
  EXPECT_EQ(ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(ErrnoText(EACCES), "permission denied");
}

TEST(ErrnoText, AsTheSystemWritesIt) {
  EXPECT_EQ(ErrnoText(ENOENT, ErrnoCase::AsSystem), "No such file or directory");
  EXPECT_EQ(ErrnoText(EACCES, ErrnoCase::AsSystem), "Permission denied");
}

}  // namespace
}  // namespace quillmere
