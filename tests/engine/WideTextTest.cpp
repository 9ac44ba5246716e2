// The conversion between the list's UTF-8 paths and the interface's UTF-16 text, around the
// blocks its ASCII run is taken in: whatever follows a run of any length comes out the same.
#include <gtest/gtest.h>

#include <string>

#include "WideText.h"

namespace quillmere::test {
namespace {

TEST(WideTextTest, EveryPathComesOutAsItsCodePointsWhereverTheAsciiRunEnds) {
  const struct {
    const char* name;
    std::string tail;     // UTF-8
    std::u16string wide;  // the same as UTF-16
  } tails[] = {
      {"nothing", "", u""},
      {"two bytes", "\xC3\xA9", u"\u00e9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20ac"},
      {"four bytes", "\xF0\x9F\x94\x92", u"\U0001F512"},
      {"ASCII after", "\xC3\xA9/x", u"\u00e9/x"},
  };
  for (const std::size_t run : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u}) {
    std::string ascii, text;
    for (std::size_t i = 0; i < run; ++i) ascii += static_cast<char>('a' + i % 26);
    const std::u16string wideAscii(ascii.begin(), ascii.end());
    for (const auto& tail : tails) {
      text = ascii + tail.tail;
      EXPECT_EQ(Utf8ToUtf16(text), wideAscii + tail.wide) << run << " ASCII bytes, " << tail.name;
      EXPECT_EQ(Utf16ToUtf8(wideAscii + tail.wide), text) << run << " ASCII bytes, " << tail.name;
    }
  }
}

TEST(WideTextTest, TextThatIsNotUtf8HasNoWideFormWhereverTheBadByteIs) {
  for (const std::size_t run : {0u, 7u, 8u, 9u, 16u, 40u}) {
    const std::string ascii(run, '/');
    for (const std::string bad : {"\x80", "\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
      EXPECT_EQ(Utf8ToUtf16(ascii + bad), std::nullopt) << run << " ASCII bytes first";
      EXPECT_EQ(Utf8ToUtf16(ascii + bad + "tail after it"), std::nullopt) << run;
    }
  }
}

}  // namespace
}  // namespace quillmere::test
