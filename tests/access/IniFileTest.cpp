// The INI profile file: reading and writing rules, and the failure cases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IniFile.h"
#include "PasswordCode.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;  // "...\0..."s keeps NUL bytes

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-ini-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    path_ = (dir_ / "config.ini").string();
  }
  void TearDown() override {
    std::error_code ec;
    // Give back write permission that a test may have taken away, then remove everything.
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(0, ::stat(path.c_str(), &st));
    return st.st_mode & 07777;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Expects WriteString to fail with the message for `path` and to leave the folder's entries
  // and the file's bytes as they were.
  void ExpectWriteFails(const std::string& path, const std::string& value = "NEW") {
    const bool existed = fs::exists(fs::symlink_status(path));
    const std::string before = existed && fs::is_regular_file(path) ? Get(path) : "";
    const auto entries = Entries();
    try {
      TIniFile(path).WriteString("IniParas", "mcode", value);
      ADD_FAILURE() << "no exception writing " << path;
    } catch (const EIniFileException& e) {
      EXPECT_EQ("Unable to write to " + path, e.what());
    }
    EXPECT_EQ(entries, Entries()) << "a temporary file was left, or something was created";
    if (existed && fs::is_regular_file(path)) {
      EXPECT_EQ(before, Get(path));
    }
  }

  fs::path dir_;
  std::string path_;
};

// ---------------------------------------------------------------------------------------------
// Reading: file contents -> the value read (default "DEF").

struct ReadCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  const char* expected;
};

TEST_F(IniFileTest, ReadTable) {
  const ReadCase table[] = {
      {"plain", "[IniParas]\nmcode=ABC\n", "IniParas", "mcode", "ABC"},
      {"CRLF", "[IniParas]\r\nmcode=ABC\r\n", "IniParas", "mcode", "ABC"},
      {"mixed line ends", "[A]\r\na=1\n[IniParas]\r\nmcode=ABC\n", "IniParas", "mcode", "ABC"},
      {"no final line end", "[IniParas]\nmcode=ABC", "IniParas", "mcode", "ABC"},
      {"case of names", "[iniPARAS]\nMCode=ABC\n", "IniParas", "mcode", "ABC"},
      {"value case kept", "[IniParas]\nmcode=abc\n", "IniParas", "mcode", "abc"},
      {"blanks around names and value", "  [  IniParas \t]  \n \t mcode \t =  \t ABC \t \n",
       "IniParas", "mcode", "ABC"},
      {"blanks inside value kept", "[IniParas]\nmcode= A B \n", "IniParas", "mcode", "A B"},
      {"double quotes", "[IniParas]\nmcode=\"ABC\"\n", "IniParas", "mcode", "ABC"},
      {"single quotes", "[IniParas]\nmcode='ABC'\n", "IniParas", "mcode", "ABC"},
      {"quotes keep inner blanks", "[IniParas]\nmcode= \" A \" \n", "IniParas", "mcode", " A "},
      {"one pair only", "[IniParas]\nmcode=\"\"ABC\"\"\n", "IniParas", "mcode", "\"ABC\""},
      {"unmatched quotes", "[IniParas]\nmcode=\"ABC'\n", "IniParas", "mcode", "\"ABC'"},
      {"a lone quote", "[IniParas]\nmcode=\"\n", "IniParas", "mcode", "\""},
      {"empty quotes", "[IniParas]\nmcode=\"\"\n", "IniParas", "mcode", ""},
      {"empty value", "[IniParas]\nmcode=\n", "IniParas", "mcode", ""},
      {"blank value", "[IniParas]\nmcode=   \r\n", "IniParas", "mcode", ""},
      {"'=' in value", "[IniParas]\nmcode=a=b\n", "IniParas", "mcode", "a=b"},
      {"';' in value is not a comment", "[IniParas]\nmcode=A ;x\n", "IniParas", "mcode", "A ;x"},
      {"first key wins", "[IniParas]\nmcode=A\nMCODE=B\n", "IniParas", "mcode", "A"},
      {"first section wins", "[IniParas]\nmcode=A\n[IniParas]\nmcode=B\n", "IniParas", "mcode",
       "A"},
      {"a second section is not searched", "[IniParas]\nx=1\n[iniparas]\nmcode=B\n", "IniParas",
       "mcode", "DEF"},
      {"comment line", "[IniParas]\n;mcode=A\nmcode=B\n", "IniParas", "mcode", "B"},
      {"indented comment", "[IniParas]\n   ; mcode=A\n", "IniParas", "mcode", "DEF"},
      {"commented header", ";[IniParas]\nmcode=A\n", "IniParas", "mcode", "DEF"},
      {"key in another section", "[Other]\nmcode=A\n[IniParas]\nx=1\n", "IniParas", "mcode", "DEF"},
      {"key after the section ended", "[IniParas]\n[Other]\nmcode=A\n", "IniParas", "mcode", "DEF"},
      {"key before any section", "mcode=A\n[IniParas]\n", "IniParas", "mcode", "DEF"},
      {"key without '='", "[IniParas]\nmcode\nmcode=B\n", "IniParas", "mcode", "B"},
      {"only a key without '='", "[IniParas]\nmcode\n", "IniParas", "mcode", "DEF"},
      {"other key", "[IniParas]\nmcode2=A\nm code=B\n", "IniParas", "mcode", "DEF"},
      {"text after the header", "[IniParas] ; remark\nmcode=A\n", "IniParas", "mcode", "A"},
      {"header without ']'", "[IniParas\nmcode=A\n", "IniParas", "mcode", "DEF"},
      {"other sections read too", "[IniParas]\nmcode=A\n[Look]\nColor = 'red'\n", "look", "COLOR",
       "red"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[IniParas]\r\nmcode=A\r\n", "IniParas", "mcode", "A"},
      {"NUL bytes elsewhere", "\0\0\n[IniParas]\n\0=\0\nmcode=A\n\0"s, "IniParas", "mcode", "A"},
      {"NUL before the header", "\0[IniParas]\nmcode=A\n"s, "IniParas", "mcode", "DEF"},
      {"empty file", "", "IniParas", "mcode", "DEF"},
      {"only line ends", "\n\r\n\n", "IniParas", "mcode", "DEF"},
  };
  for (const auto& t : table) {
    Put(path_, t.content);
    EXPECT_EQ(t.expected, TIniFile(path_).ReadString(t.section, t.key, "DEF")) << t.what;
  }
}

TEST_F(IniFileTest, ReadPasswordCodeGivesTheEmptyTextWhenNothingIsStored) {
  EXPECT_EQ("", ReadPasswordCode(path_));                                       // no file
  EXPECT_EQ("", ReadPasswordCode((dir_ / "missing" / "config.ini").string()));  // no folder
  EXPECT_EQ("", ReadPasswordCode(""));
  Put(path_, "[Other]\nmcode=A\n");
  EXPECT_EQ("", ReadPasswordCode(path_));  // no section
  Put(path_, "[IniParas]\nother=A\n");
  EXPECT_EQ("", ReadPasswordCode(path_));  // no key
  Put(path_, "[IniParas]\nmcode=\n");
  EXPECT_EQ("", ReadPasswordCode(path_));  // empty value
  Put(path_, "[IniParas]\nmcode=B04FD23C98500190\n");
  EXPECT_EQ("B04FD23C98500190", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, ReadNeverFailsOnOddThingsAtThePath) {
  // A folder where the file should be.
  fs::create_directory(path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // A FIFO: must neither block nor fail.
  ASSERT_EQ(0, ::mkfifo(path_.c_str(), 0600));
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // Devices.
  EXPECT_EQ("DEF", TIniFile("/dev/null").ReadString("IniParas", "mcode", "DEF"));
  EXPECT_EQ("DEF", TIniFile("/dev/zero").ReadString("IniParas", "mcode", "DEF"));

  // A dangling symbolic link, and a link loop.
  fs::create_symlink(dir_ / "nowhere", path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);
  fs::create_symlink(path_, path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // A symbolic link to a real file is followed.
  Put((dir_ / "real.ini").string(), "[IniParas]\nmcode=A\n");
  fs::create_symlink(dir_ / "real.ini", path_);
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
}

TEST_F(IniFileTest, ReadOfAnUnreadableFileGivesTheDefault) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  Put(path_, "[IniParas]\nmcode=A\n");
  fs::permissions(path_, fs::perms::owner_write);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
}

TEST_F(IniFileTest, ReadOfBinaryJunk) {
  std::mt19937 rng(7);
  std::string junk(1 << 20, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  Put(path_, junk);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  Put(path_, junk + "\n[IniParas]\nmcode=A\n");
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
}

TEST_F(IniFileTest, ReadOfAHugeFileFindsTheEntryAfterIt) {
  // 300 MB of NUL bytes without a single line end (a sparse file), then the entry.
  {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, 300ll << 20));
    const std::string tail = "\n[IniParas]\nmcode=A\n";
    ASSERT_EQ(static_cast<ssize_t>(tail.size()),
              ::pwrite(fd, tail.data(), tail.size(), 300ll << 20));
    ::close(fd);
  }
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "other", "DEF"));
}

// How fast this is, bench/access measures.
TEST_F(IniFileTest, ReadOfOneMegabyteFindsTheEntryAtItsEnd) {
  std::string content;
  for (int s = 0; content.size() < (1u << 20); ++s) {
    content += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) content += "Key" + std::to_string(k) + " = some value here\r\n";
  }
  content += "[IniParas]\r\nmcode=B04FD23C98500190\r\n";  // the worst case: at the very end
  Put(path_, content);
  EXPECT_EQ("B04FD23C98500190", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, LongLinesAreJudgedByTheirBeginning) {
  // A line longer than the reader keeps (4 MiB) inside the section does not end it.
  Put(path_, "[IniParas]\nx=" + std::string(6 << 20, 'x') + "\nmcode=A\n");
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  TIniFile(path_).WriteString("IniParas", "mcode", "B");
  EXPECT_EQ("[IniParas]\nx=" + std::string(6 << 20, 'x') + "\nmcode=B\n", Get(path_));
}

// ---------------------------------------------------------------------------------------------
// Writing: file bytes before -> file bytes after writing mcode=NEW in [IniParas].

struct WriteCase {
  const char* what;
  std::string before;
  std::string after;
};

TEST_F(IniFileTest, WriteTable) {
  const WriteCase table[] = {
      {"empty file", "", "[IniParas]\nmcode=NEW\n"},
      {"replace", "[IniParas]\nmcode=OLD\n", "[IniParas]\nmcode=NEW\n"},
      {"replace, CRLF", "[IniParas]\r\nmcode=OLD\r\n", "[IniParas]\r\nmcode=NEW\r\n"},
      {"replace, no final line end", "[IniParas]\nmcode=OLD", "[IniParas]\nmcode=NEW"},
      {"replace keeps the blanks and the name's case", "  [ iniparas ]\n  MCODE =  OLD \t\r\n",
       "  [ iniparas ]\n  MCODE =  NEW \t\r\n"},
      {"replace a quoted value", "[IniParas]\nmcode=\"OLD\"\n", "[IniParas]\nmcode=NEW\n"},
      {"replace an empty value", "[IniParas]\nmcode=\n", "[IniParas]\nmcode=NEW\n"},
      {"replace a blank value", "[IniParas]\r\nmcode=  \r\n", "[IniParas]\r\nmcode=NEW  \r\n"},
      {"replace keeps everything else",
       "; settings\r\n[A]\r\na = 1\r\n\r\n[IniParas]\r\nx=1\r\nmcode=OLD\r\ny=2\r\n[B]\r\nb=2",
       "; settings\r\n[A]\r\na = 1\r\n\r\n[IniParas]\r\nx=1\r\nmcode=NEW\r\ny=2\r\n[B]\r\nb=2"},
      {"replace the first key only", "[IniParas]\nmcode=A\nmcode=B\n",
       "[IniParas]\nmcode=NEW\nmcode=B\n"},
      {"the first section only", "[IniParas]\nmcode=A\n[IniParas]\nmcode=B\n",
       "[IniParas]\nmcode=NEW\n[IniParas]\nmcode=B\n"},
      {"add the key to the first section", "[IniParas]\nx=1\n[IniParas]\nmcode=B\n",
       "[IniParas]\nx=1\nmcode=NEW\n[IniParas]\nmcode=B\n"},
      {"add the key after the section's last entry",
       "[A]\na=1\n[IniParas]\nfoo=1\n\n; about B\n[B]\nb=2\n",
       "[A]\na=1\n[IniParas]\nfoo=1\nmcode=NEW\n\n; about B\n[B]\nb=2\n"},
      {"add the key, CRLF", "[IniParas]\r\nfoo=1\r\n", "[IniParas]\r\nfoo=1\r\nmcode=NEW\r\n"},
      {"add the key under a bare header", "[IniParas]\n[B]\n", "[IniParas]\nmcode=NEW\n[B]\n"},
      {"add the key, file ends without a line end", "[IniParas]\nfoo=1",
       "[IniParas]\nfoo=1\nmcode=NEW"},
      {"add the key, header is the last line", "[IniParas]", "[IniParas]\nmcode=NEW"},
      {"a commented key is not the key", "[IniParas]\n;mcode=OLD\n",
       "[IniParas]\nmcode=NEW\n;mcode=OLD\n"},
      {"add the section at the end", "[A]\na=1\n", "[A]\na=1\n[IniParas]\nmcode=NEW\n"},
      {"add the section, CRLF", "[A]\r\na=1\r\n", "[A]\r\na=1\r\n[IniParas]\r\nmcode=NEW\r\n"},
      {"add the section, no final line end", "[A]\r\na=1",
       "[A]\r\na=1\r\n[IniParas]\r\nmcode=NEW\r\n"},
      {"add the section, one line, no line end", "junk", "junk\n[IniParas]\nmcode=NEW\n"},
      {"the first line decides the style", "[A]\na=1\r\n", "[A]\na=1\r\n[IniParas]\nmcode=NEW\n"},
      {"key only in another section", "[Other]\nmcode=OLD\n",
       "[Other]\nmcode=OLD\n[IniParas]\nmcode=NEW\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[IniParas]\r\nmcode=OLD\r\n",
       "\xEF\xBB\xBF[IniParas]\r\nmcode=NEW\r\n"},
      {"junk and NUL bytes kept", "\0\x01\xFF\n[IniParas]\nmcode=OLD\n\0tail"s,
       "\0\x01\xFF\n[IniParas]\nmcode=NEW\n\0tail"s},
  };
  for (const auto& t : table) {
    Put(path_, t.before);
    ASSERT_NO_THROW(WritePasswordCode(path_, "NEW")) << t.what;
    EXPECT_EQ(t.after, Get(path_)) << t.what;
    EXPECT_EQ("NEW", ReadPasswordCode(path_)) << t.what;
    EXPECT_EQ(std::vector<std::string>{"config.ini"}, Entries()) << t.what;
  }
}

TEST_F(IniFileTest, WriteCreatesAMissingFileWithMode0600) {
  const mode_t old = ::umask(0);
  WritePasswordCode(path_, "B04FD23C98500190");
  ::umask(old);
  EXPECT_EQ("[IniParas]\nmcode=B04FD23C98500190\n", Get(path_));
  EXPECT_EQ(0600u, Mode(path_));
  EXPECT_EQ("B04FD23C98500190", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteKeepsThePermissionBits) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  fs::permissions(path_, static_cast<fs::perms>(0640));
  WritePasswordCode(path_, "NEW");
  EXPECT_EQ(0640u, Mode(path_));
  EXPECT_EQ("[IniParas]\nmcode=NEW\n", Get(path_));
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  const std::string real = (dir_ / "real.ini").string();
  Put(real, "[IniParas]\nmcode=OLD\n");
  fs::create_symlink("real.ini", path_);
  WritePasswordCode(path_, "NEW");
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ("[IniParas]\nmcode=NEW\n", Get(real));
}

TEST_F(IniFileTest, WriteFailsWhenTheFolderIsMissing) {
  const std::string path = (dir_ / "ini" / "config.ini").string();
  ExpectWriteFails(path);
  EXPECT_FALSE(fs::exists(dir_ / "ini"));  // the folder is never created
}

TEST_F(IniFileTest, WriteFailsWhenThePathIsAFolder) {
  fs::create_directory(path_);
  Put((fs::path(path_) / "inside").string(), "x");
  ExpectWriteFails(path_);
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_EQ("x", Get((fs::path(path_) / "inside").string()));
  ExpectWriteFails(path_ + "/");
}

TEST_F(IniFileTest, WriteFailsOnAReadOnlyFile) {
  // The file's own write bits decide, also for root (whom the system lets write anything).
  Put(path_, "[IniParas]\r\nmcode=OLD\r\n");
  fs::permissions(path_, static_cast<fs::perms>(0444));
  ExpectWriteFails(path_);
  EXPECT_EQ(0444u, Mode(path_));
  EXPECT_EQ("OLD", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteFailsInAReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  Put(path_, "[IniParas]\nmcode=OLD\n");
  fs::permissions(dir_, static_cast<fs::perms>(0555));
  ExpectWriteFails(path_);
  ExpectWriteFails((dir_ / "other.ini").string());
  fs::permissions(dir_, fs::perms::owner_all);
}

TEST_F(IniFileTest, WriteFailsOnAFileNotWritableByThisUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  Put(path_, "[IniParas]\nmcode=OLD\n");
  // A write bit for the group, none for the owner: the file has write bits, but not for us.
  fs::permissions(path_, static_cast<fs::perms>(0460));
  ExpectWriteFails(path_);
}

TEST_F(IniFileTest, WriteFailsOnSpecialFilesAndDanglingLinks) {
  ASSERT_EQ(0, ::mkfifo(path_.c_str(), 0600));
  ExpectWriteFails(path_);
  fs::remove(path_);
  fs::create_symlink(dir_ / "nowhere" / "x.ini", path_);
  ExpectWriteFails(path_);
}

TEST_F(IniFileTest, WriteRefusesLineBreaksThatWouldChangeTheFile) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  ExpectWriteFails(path_, "A\nB");
  ExpectWriteFails(path_, "A\rB");
  ExpectWriteFails(path_, "A\0B"s);
}

TEST_F(IniFileTest, TheMessageNamesTheFullPath) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  try {
    TIniFile("missing/config.ini").WriteString("IniParas", "mcode", "X");
    ADD_FAILURE();
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + (dir_ / "missing" / "config.ini").string(), e.what());
  }
  // A relative path that works.
  TIniFile("config.ini").WriteString("IniParas", "mcode", "X");
  fs::current_path(old);
  EXPECT_EQ("X", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteOtherSectionsAndKeys) {
  Put(path_, "[IniParas]\nmcode=A\n");
  TIniFile ini(path_);
  ini.WriteString("Look", "Color", "red");
  ini.WriteString("look", "SIZE", "10");
  ini.WriteString("INIPARAS", "other", "1");
  EXPECT_EQ("[IniParas]\nmcode=A\nother=1\n[Look]\nColor=red\nSIZE=10\n", Get(path_));
  EXPECT_EQ("red", ini.ReadString("LOOK", "color", ""));
  EXPECT_EQ("A", ReadPasswordCode(path_));
}

}  // namespace
}  // namespace quillmere
