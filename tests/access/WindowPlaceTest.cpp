// The main window's place in the configuration file: read back whole or not at all, written
// without touching the password code or anything else in the file.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "IniFile.h"
#include "PasswordCode.h"
#include "WindowPlace.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary directory, removed afterwards. path_ names a config.ini inside
// it that does not exist until a test writes it.
class WindowPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-place-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so tmpl must be writable and dir_ can be
    // set only after the call.
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    path_ = (dir_ / "config.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps "\r\n" as written, which the byte comparisons need. The temporary stream
  // closes at the end of the statement, so the text is on disk before the next read, and any
  // earlier content is replaced.
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ostringstream text;
    text << std::ifstream(path_, std::ios::binary).rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(WindowPlaceTest, WrittenBesideThePasswordCodeWhichStaysByteForByte) {
  const std::string before =
      "; kept by hand\r\n[IniParas]\r\nmcode=B0C83A4AAF526281\r\n\r\n[Other]\r\nkey = value\r\n";
  Write(before);
  WriteWindowPlace({path_, false}, {-20, 35, 700, 500, true});
  const std::string after = Read();
  // Comparing only the first before.size() bytes allows new text after the old content but no
  // change within it.
  EXPECT_EQ(after.substr(0, before.size()), before) << "only a section added at the end";
  EXPECT_EQ(ReadPasswordCode(path_), "B0C83A4AAF526281");
  EXPECT_EQ(ReadWindowPlace(path_), (WindowPlace{-20, 35, 700, 500, true}));

  // Written again: the values change in place, the rest stays.
  WriteWindowPlace({path_, false}, {10, 20, 300, 200, false});
  EXPECT_EQ(ReadWindowPlace(path_), (WindowPlace{10, 20, 300, 200, false}));
  EXPECT_EQ(Read().substr(0, before.size()), before);
  // "-20" to "10" loses one character, while 35 to 20, 700 to 300 and 500 to 200 keep their
  // widths.
  EXPECT_EQ(Read().size(), after.size() - 1) << "-20 became 10, nothing else grew";
  WritePasswordCode(path_, "0123456789ABCDEF");
  EXPECT_EQ(ReadWindowPlace(path_), (WindowPlace{10, 20, 300, 200, false}))
      << "a new password leaves the place alone";
}

TEST_F(WindowPlaceTest, MakesTheUsersFolderAndAFileOfTheirsAlone) {
  const std::string path = (dir_ / "quillmere" / "config.ini").string();
  // With true the missing quillmere folder is created along with the file; with false, as in the
  // last test, a missing folder is an error.
  WriteWindowPlace({path, true}, {1, 2, 3, 4, false});
  EXPECT_EQ(ReadWindowPlace(path), (WindowPlace{1, 2, 3, 4, false}));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits: 0600 is read
  // and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "quillmere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadPasswordCode(path), "") << "no password comes with it";
}

// Each row spoils one of the five keys and leaves the other four valid, so a single bad value must
// be enough to reject the whole place.
TEST_F(WindowPlaceTest, AnythingButFiveWholeNumbersGivesNoPlace) {
  const struct {
    const char* name;
    const char* section;
  } cases[] = {
      {"missing key", "Left=1\nTop=2\nWidth=3\nHeight=4\n"},
      {"not a number", "Left=1\nTop=2\nWidth=wide\nHeight=4\nMaximized=0\n"},
      {"trailing text", "Left=1px\nTop=2\nWidth=3\nHeight=4\nMaximized=0\n"},
      {"fraction", "Left=1\nTop=2.5\nWidth=3\nHeight=4\nMaximized=0\n"},
      {"zero width", "Left=1\nTop=2\nWidth=0\nHeight=4\nMaximized=0\n"},
      {"negative height", "Left=1\nTop=2\nWidth=3\nHeight=-4\nMaximized=0\n"},
      {"too large", "Left=99999999999\nTop=2\nWidth=3\nHeight=4\nMaximized=0\n"},
      {"maximised 2", "Left=1\nTop=2\nWidth=3\nHeight=4\nMaximized=2\n"},
      {"empty value", "Left=\nTop=2\nWidth=3\nHeight=4\nMaximized=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(std::string("[IniParas]\nmcode=B0C83A4AAF526281\n[Window]\n") + c.section);
    EXPECT_EQ(ReadWindowPlace(path_), std::nullopt);
  }
  // Left may be negative and Top zero, unlike Width and Height, which must be above zero. Spaces
  // around the equals sign are accepted too.
  Write("[window]\nleft = -5\ntop=0\nwidth=10\nheight=20\nmaximized=1\n");
  EXPECT_EQ(ReadWindowPlace(path_), (WindowPlace{-5, 0, 10, 20, true})) << "names in any case";
  fs::remove(path_);
  EXPECT_EQ(ReadWindowPlace(path_), std::nullopt) << "no file";
}

TEST_F(WindowPlaceTest, AFileThatCannotBeWrittenThrowsAndStaysAsItWas) {
  // The parent folder does not exist, so opening the file fails whatever the user's permissions,
  // even for root.
  const std::string missing = (dir_ / "ini" / "config.ini").string();  // portable: no ini/ made
  EXPECT_THROW(WriteWindowPlace({missing, false}, {1, 2, 3, 4, false}), EIniFileException);
  EXPECT_FALSE(fs::exists(dir_ / "ini"));
}

}  // namespace
}  // namespace quillmere
