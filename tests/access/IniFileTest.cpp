// The INI profile file: reading and writing rules, and the failure cases.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IniFile.h"
#include "PasswordCode.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;  // "...\0..."s keeps NUL bytes

// Gives each test a new temporary folder and the path of a config.ini in it that does not exist
// yet. Put and Get move raw bytes without TIniFile, so its work is judged by the file itself, and
// further helpers hand files and the folder to an unprivileged user for the permission tests.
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
      // Changing permissions follows symbolic links, so a link is skipped: its target may lie
      // outside the folder, be missing or be the link itself.
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator yields what is inside the folder but not the folder itself, which needs its
    // write permission too before its entries can be removed.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT returns from Put alone; the calling test goes on, already marked as failed.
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
    // A directory lists its entries in no particular order; sorting makes the lists comparable
    // with == and with the literals in the tests.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Expects WriteString to fail with the message for `path` and to leave the folder's entries
  // and the file's bytes as they were.
  void ExpectWriteFails(const std::string& path, const std::string& value = "NEW") {
    // symlink_status looks at the link itself, so a dangling link counts as something that
    // existed.
    const bool existed = fs::exists(fs::symlink_status(path));
    // Bytes are read just from regular files: opening a FIFO that has no writer would block the
    // test, and a folder has no bytes to compare.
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

  // Hands the test folder to the unprivileged user; `writable`: the user may also make and
  // remove entries in it.
  void OpenFolderTo(bool writable) {
    const UnprivilegedUser user = TheUnprivilegedUser();
    // mkdtemp makes the folder 0700, which would keep the unprivileged user from even reaching the
    // file. With 0755 that user may enter and list it, but may create or remove entries only after
    // the chown below.
    ASSERT_EQ(0, ::chmod(dir_.c_str(), 0755));
    if (writable) {
      ASSERT_EQ(0, ::chown(dir_.c_str(), user.uid, user.gid));
    }
  }
  static void GiveTo(const std::string& path, mode_t mode) {
    const UnprivilegedUser user = TheUnprivilegedUser();
    ASSERT_EQ(0, ::chown(path.c_str(), user.uid, user.gid));
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
  }
  static struct stat Stat(const std::string& path) {
    // Starts zeroed, so that a failed stat, which does not stop the test, hands back zeros instead
    // of random bytes.
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st;
  }

  fs::path dir_;
  std::string path_;
};

// For the unprivileged child, which cannot use the test macros: what went wrong, as text.
std::string WriteProblem(const std::string& path, const std::string& value) {
  // An empty result means that the write went through. The callers run this inside RunUnprivileged
  // and expect its text to be empty, so a failure shows up in the parent's test output with its
  // path and message.
  try {
    TIniFile(path).WriteString("IniParas", "mcode", value);
    return "";
  } catch (const std::exception& e) {
    return std::string("writing ") + path + ": " + e.what() + "\n";
  }
}
// The counterpart for writes that must be refused: empty when the write threw EIniFileException
// with exactly the expected message, otherwise a text telling what happened instead.
std::string WriteRefusalProblem(const std::string& path) {
  try {
    TIniFile(path).WriteString("IniParas", "mcode", "NEW");
    return "writing " + path + " did not fail\n";
  } catch (const EIniFileException& e) {
    const std::string expected = "Unable to write to " + path;
    return e.what() == expected ? "" : "message: " + std::string(e.what()) + "\n";
  }
}

// ---------------------------------------------------------------------------------------------
// Reading: file contents -> the value read (default "DEF").

struct ReadCase {
  const char* what;
  // A std::string and not a C string, because some rows contain NUL bytes, at which a C string
  // would end.
  std::string content;
  const char* section;
  const char* key;
  const char* expected;
};

// The default "DEF" separates two outcomes that an empty default would blur: an entry that is
// there with an empty value reads as "", a missing one as "DEF".
TEST_F(IniFileTest, ReadTable) {
  // Blanks are trimmed before quotes are removed, and one matching pair of quotes at most: = " A "
  // gives A with its inner blanks, and ""ABC"" gives "ABC" with one pair left. Names are compared
  // without regard to case. The first section of a name is the only one searched, so a key that
  // stands just in a second [iniparas] gives the default.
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
  Put(path_, "[IniParas]\nmcode=B0C83A4AAF526281\n");
  EXPECT_EQ("B0C83A4AAF526281", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, ReadNeverFailsOnOddThingsAtThePath) {
  // A folder where the file should be.
  fs::create_directory(path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // A FIFO: must neither block nor fail.
  ASSERT_EQ(0, ::mkfifo(path_.c_str(), 0600));
  // Opening a FIFO for reading normally waits for a writer, and there is none, so a reader that
  // does not guard against it would hang here instead of failing an expectation.
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // Devices.
  EXPECT_EQ("DEF", TIniFile("/dev/null").ReadString("IniParas", "mcode", "DEF"));
  // /dev/zero never reaches an end of file; reading until the end would not return.
  EXPECT_EQ("DEF", TIniFile("/dev/zero").ReadString("IniParas", "mcode", "DEF"));

  // A dangling symbolic link, and a link loop.
  fs::create_symlink(dir_ / "nowhere", path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);
  // The link points to itself, so resolving the path fails with an error other than a missing
  // file.
  fs::create_symlink(path_, path_);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  fs::remove(path_);

  // A symbolic link to a real file is followed.
  Put((dir_ / "real.ini").string(), "[IniParas]\nmcode=A\n");
  fs::create_symlink(dir_ / "real.ini", path_);
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
}

TEST_F(IniFileTest, ReadOfAFileThisUserMayNotReadGivesTheDefaultOrFailsWhenChecked) {
  Put(path_, "[IniParas]\nmcode=A\n");
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0600));  // root's own file
  OpenFolderTo(false);
  // Capturing a member in a lambda would capture `this`; the local copy gives the child function a
  // string of its own.
  const std::string path = path_;
  EXPECT_EQ("", RunUnprivileged([path]() -> std::string {
              // The two reads must differ on the same file: the plain one hides the failure behind
              // the default, the checked one reports it with the system's reason. The outcome is
              // returned as text, empty when both behave.
              if (TIniFile(path).ReadString("IniParas", "mcode", "DEF") != "DEF")
                return "not the default";
              try {
                ReadPasswordCodeChecked(path);
                return "the checked read passed an unreadable file for no password";
              } catch (const EIniFileException& e) {
                const std::string expected = "Unable to read " + path + ": Permission denied";
                return e.what() == expected ? "" : "message: " + std::string(e.what());
              }
            }));
}

TEST_F(IniFileTest, CheckedReadFailsOnlyWhereTheFileIsThereButUnreadable) {
  // Missing things are no password: the default, no error.
  EXPECT_EQ("DEF", TIniFile(path_).ReadStringChecked("IniParas", "mcode", "DEF"));
  EXPECT_EQ("", ReadPasswordCodeChecked((dir_ / "missing" / "config.ini").string()));
  fs::create_symlink(dir_ / "nowhere", path_);
  EXPECT_EQ("", ReadPasswordCodeChecked(path_)) << "a dangling link is a missing file";
  fs::remove(path_);
  // The empty value in [IniParas] is the answer; the reader must not go on and pick up the X from
  // the later section.
  Put(path_, "[IniParas]\nmcode=\n[Other]\nmcode=X\n");
  EXPECT_EQ("", ReadPasswordCodeChecked(path_));
  Put(path_, "[IniParas]\nmcode=B0C83A4AAF526281\n");
  EXPECT_EQ("B0C83A4AAF526281", ReadPasswordCodeChecked(path_));
  fs::remove(path_);

  struct Case {
    const char* what;
    // Puts the odd thing in place at `path`; the device case has nothing to make.
    std::function<void(const std::string&)> make;
    std::string path;
    const char* reason;
  };
  const std::string file = path_;
  // The reasons are the system's own texts for the failed open or read, except "Not a regular
  // file", which no system error supplies. The last case needs a file as a parent folder: that is
  // "Not a directory", and must not be taken for a missing file, which would pass as no password.
  const Case cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(p); }, file, "Is a directory"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }, file,
       "Not a regular file"},
      {"a device", [](const std::string&) {}, "/dev/null", "Not a regular file"},
      {"a link loop", [](const std::string& p) { fs::create_symlink(p, p); }, file,
       "Too many levels of symbolic links"},
      {"a file where its folder should be",
       [this](const std::string&) { Put((dir_ / "ini").string(), "x"); },
       (dir_ / "ini" / "config.ini").string(), "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(c.path);
    try {
      ReadPasswordCodeChecked(c.path);
      ADD_FAILURE() << "passed for no password";
    } catch (const EIniFileException& e) {
      EXPECT_EQ("Unable to read " + c.path + ": " + c.reason, e.what());
    }
    // The same path through the plain read, to show that the failure is reported only by the
    // checked one.
    EXPECT_EQ("DEF", TIniFile(c.path).ReadString("IniParas", "mcode", "DEF")) << "never throws";
    // Clear the test folder only: the device case names a system file.
    std::error_code ec;
    // The cases reuse the same path, so what one has made must be gone before the next makes its
    // own.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path(), ec);
  }
}

TEST_F(IniFileTest, ReadOfBinaryJunk) {
  // The fixed seed gives the same megabyte of junk in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string junk(1 << 20, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  Put(path_, junk);
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  // The line end in front closes the last junk line; without it the header would be the tail of
  // that line and not be recognised.
  Put(path_, junk + "\n[IniParas]\nmcode=A\n");
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
}

TEST_F(IniFileTest, ReadOfAHugeFileFindsTheEntryAfterIt) {
  // 300 MB of NUL bytes without a single line end (a sparse file), then the entry.
  {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Growing the file by ftruncate leaves a hole that reads as NUL bytes and takes next to no
    // disk space on file systems with sparse files.
    ASSERT_EQ(0, ::ftruncate(fd, 300ll << 20));
    // Starts with a line end to finish the endless NUL line; the pwrite below puts it exactly at
    // the end of the hole, so the header begins a line of its own.
    const std::string tail = "\n[IniParas]\nmcode=A\n";
    ASSERT_EQ(static_cast<ssize_t>(tail.size()),
              ::pwrite(fd, tail.data(), tail.size(), 300ll << 20));
    ::close(fd);
  }
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  // A key that is not there makes the reader pass the entry and go on to the end of the file
  // before it may answer with the default.
  EXPECT_EQ("DEF", TIniFile(path_).ReadString("IniParas", "other", "DEF"));
}

// How fast this is, bench/access measures.
TEST_F(IniFileTest, ReadOfOneMegabyteFindsTheEntryAtItsEnd) {
  std::string content;
  // A section with its 20 keys takes about 500 bytes, so roughly 2,000 of them are needed to reach
  // 1 MiB.
  for (int s = 0; content.size() < (1u << 20); ++s) {
    content += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 20; ++k) content += "Key" + std::to_string(k) + " = some value here\r\n";
  }
  content += "[IniParas]\r\nmcode=B0C83A4AAF526281\r\n";  // the worst case: at the very end
  Put(path_, content);
  EXPECT_EQ("B0C83A4AAF526281", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, LongLinesAreJudgedByTheirBeginning) {
  // A line longer than the reader keeps (4 MiB) inside the section does not end it.
  Put(path_, "[IniParas]\nx=" + std::string(6 << 20, 'x') + "\nmcode=A\n");
  EXPECT_EQ("A", TIniFile(path_).ReadString("IniParas", "mcode", "DEF"));
  // Reading may drop the rest of an overlong line, but writing may not: the value changes and the
  // 6 MiB line before it must come through in full, which the comparison below checks byte for
  // byte.
  TIniFile(path_).WriteString("IniParas", "mcode", "B");
  EXPECT_EQ("[IniParas]\nx=" + std::string(6 << 20, 'x') + "\nmcode=B\n", Get(path_));
}

// ---------------------------------------------------------------------------------------------
// Writing: file bytes before -> file bytes after writing mcode=NEW in [IniParas].

struct WriteCase {
  const char* what;
  // Like the reading cases, both texts are std::string so that NUL bytes count as content.
  std::string before;
  std::string after;
};

TEST_F(IniFileTest, WriteTable) {
  // A replaced value takes the old one's place with the blanks around it kept, but quotes go:
  // "OLD" in quotes becomes a bare NEW. A new key goes after the section's last entry, before
  // blank lines and comments that lead to the next section. A new section goes to the end. Its
  // line ends follow the first line of the file: after "[A]\n" and "a=1\r\n" the added lines end
  // in "\n". A file whose last line is open gets that line closed first.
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
    // Stops at the first row that throws, since the file would say nothing useful about the
    // comparisons after it.
    ASSERT_NO_THROW(WritePasswordCode(path_, "NEW")) << t.what;
    EXPECT_EQ(t.after, Get(path_)) << t.what;
    EXPECT_EQ("NEW", ReadPasswordCode(path_)) << t.what;
    // config.ini must be the only entry, so a temporary file left by the write would be seen.
    EXPECT_EQ(std::vector<std::string>{"config.ini"}, Entries()) << t.what;
  }
}

TEST_F(IniFileTest, WriteCreatesAMissingFileWithMode0600) {
  // With an empty mask the 0600 checked below must come from the writer itself and not from the
  // caller's settings.
  const mode_t old = ::umask(0);
  WritePasswordCode(path_, "B0C83A4AAF526281");
  ::umask(old);
  EXPECT_EQ("[IniParas]\nmcode=B0C83A4AAF526281\n", Get(path_));
  EXPECT_EQ(0600u, Mode(path_));
  EXPECT_EQ("B0C83A4AAF526281", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteKeepsThePermissionBits) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  // 0640 is not what a newly created file gets, so a write that replaced the file without carrying
  // the mode over would show up as 0600.
  fs::permissions(path_, static_cast<fs::perms>(0640));
  WritePasswordCode(path_, "NEW");
  EXPECT_EQ(0640u, Mode(path_));
  EXPECT_EQ("[IniParas]\nmcode=NEW\n", Get(path_));
}

TEST_F(IniFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  const std::string real = (dir_ / "real.ini").string();
  Put(real, "[IniParas]\nmcode=OLD\n");
  // The target is relative and so is looked up from the link's own folder. Renaming a new file
  // over path_ would turn the link into a plain file and leave real.ini with the old value.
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
  // With a slash at the end the message must still repeat the path just as it was given.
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

TEST_F(IniFileTest, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
  // The folder is root's; the file and its second link belong to the unprivileged user.
  const std::string other = (dir_ / "other-link.ini").string();
  Put(path_, "[IniParas]\r\nmcode=OLD\r\n[Look]\r\nColor=red\r\n");
  GiveTo(path_, 0640);
  // The second name for the same inode shows whether the file was really written in place: a
  // replaced file would leave this name with the old content.
  ASSERT_EQ(0, ::link(path_.c_str(), other.c_str()));
  OpenFolderTo(false);
  const struct stat before = Stat(path_);

  const std::string path = path_;
  EXPECT_EQ("", RunUnprivileged([path]() {
              std::string problems;
              // The lengths go from longer to much shorter on purpose: after "LONGER-THAN-BEFORE"
              // the file must be cut when "S" is written, or old bytes would remain at its end.
              for (const char* value : {"NEW", "LONGER-THAN-BEFORE", "S"})
                problems += WriteProblem(path, value);
              return problems;
            }));
  const struct stat after = Stat(path_);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
  EXPECT_EQ(2u, after.st_nlink);
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_EQ("[IniParas]\r\nmcode=S\r\n[Look]\r\nColor=red\r\n", Get(other));
  EXPECT_EQ((std::vector<std::string>{"config.ini", "other-link.ini"}), Entries())
      << "no temporary file left";
}

TEST_F(IniFileTest, ReadOnlyFolderRefusesWhatCannotBeWrittenInPlace) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  ASSERT_EQ(0, ::chmod(path_.c_str(), 0644));  // root's file: readable, not writable
  // Both ways to write are closed to the user: the file has no write bit for others, and the
  // folder, still root's, takes no new entry. For the missing file there is nothing to write in
  // place at all.
  OpenFolderTo(false);
  const std::string path = path_;
  const std::string missing = (dir_ / "other.ini").string();
  EXPECT_EQ("", RunUnprivileged([path, missing]() {
              std::string problems = WriteRefusalProblem(path);
              return problems + WriteRefusalProblem(missing);
            }));
  EXPECT_EQ("[IniParas]\nmcode=OLD\n", Get(path_));
  EXPECT_EQ(std::vector<std::string>{"config.ini"}, Entries());
}

TEST_F(IniFileTest, FileWithTwoHardLinksKeepsItsInodeAndLinks) {
  const std::string other = (dir_ / "second.ini").string();
  Put(path_, "[IniParas]\nmcode=OLD\n");
  ASSERT_EQ(0, ::link(path_.c_str(), other.c_str()));
  const struct stat before = Stat(path_);

  // Here a rename would be possible, so it is the second link alone that calls for writing in
  // place; reading through the other name proves that both still share the content.
  WritePasswordCode(path_, "BY-ROOT");  // in a folder the writer may write as well
  EXPECT_EQ(before.st_ino, Stat(path_).st_ino);
  EXPECT_EQ("[IniParas]\nmcode=BY-ROOT\n", Get(other));

  // Owner and mode belong to the inode, so this hands over the file under both of its names.
  GiveTo(path_, 0600);
  OpenFolderTo(true);
  const std::string path = path_;
  EXPECT_EQ("", RunUnprivileged([path]() { return WriteProblem(path, "BY-USER"); }));
  const struct stat after = Stat(path_);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(2u, after.st_nlink);
  EXPECT_EQ(0600u, after.st_mode & 07777);
  EXPECT_EQ("[IniParas]\nmcode=BY-USER\n", Get(other));
  EXPECT_EQ((std::vector<std::string>{"config.ini", "second.ini"}), Entries());
}

// The opposite of the two tests before: with a single link and a folder the user may write in, the
// file is replaced, and the new one has to carry the old owner and mode.
TEST_F(IniFileTest, WritableFolderReplacesALoneFileByARename) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  GiveTo(path_, 0640);
  OpenFolderTo(true);
  const struct stat before = Stat(path_);
  const std::string path = path_;
  EXPECT_EQ("", RunUnprivileged([path]() { return WriteProblem(path, "NEW"); }));
  const struct stat after = Stat(path_);
  // Old and new file exist side by side until the rename, so they cannot have the same inode
  // number.
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file, renamed over the old one";
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_EQ("[IniParas]\nmcode=NEW\n", Get(path_));
}

TEST_F(IniFileTest, FileOfAnotherOwnerWrittenByRootKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may write a file another user owns";
  Put(path_, "[IniParas]\nmcode=OLD\n");
  // The file belongs to the unprivileged user while the writer is root. A file newly made by root
  // would belong to root, and its owner could no longer read it with mode 0600.
  GiveTo(path_, 0600);
  const struct stat before = Stat(path_);
  WritePasswordCode(path_, "NEW");
  const struct stat after = Stat(path_);
  EXPECT_EQ(before.st_uid, after.st_uid);
  EXPECT_EQ(before.st_gid, after.st_gid);
  EXPECT_EQ("NEW", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteFailsOnAFileNotWritableByThisUser) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  // A write bit for the group, none for the owner: the file has write bits, but not for its
  // owner, who is not in that group.
  GiveTo(path_, 0460);
  // GiveTo has set the group to the user's own; this puts it back to group 0 and has to come after
  // it.
  ASSERT_EQ(0, ::chown(path_.c_str(), TheUnprivilegedUser().uid, 0));
  // The user could replace the file by a rename in this folder, yet the write must be refused
  // because of the file's own bits.
  OpenFolderTo(true);
  const std::string path = path_;
  EXPECT_EQ("", RunUnprivileged([path]() { return WriteRefusalProblem(path); }));
  EXPECT_EQ("[IniParas]\nmcode=OLD\n", Get(path_));
}

TEST_F(IniFileTest, WriteFailsOnSpecialFilesAndDanglingLinks) {
  // Opening a FIFO for writing would wait for a reader, so the write has to notice the file type
  // without blocking.
  ASSERT_EQ(0, ::mkfifo(path_.c_str(), 0600));
  ExpectWriteFails(path_);
  fs::remove(path_);
  // The link's target lies in a folder that does not exist, so the file cannot be created through
  // the link either.
  fs::create_symlink(dir_ / "nowhere" / "x.ini", path_);
  ExpectWriteFails(path_);
}

TEST_F(IniFileTest, WriteRefusesLineBreaksThatWouldChangeTheFile) {
  Put(path_, "[IniParas]\nmcode=OLD\n");
  // Written as it is, this value would become the line "mcode=A" and a second line "B", which
  // might just as well be a header or another key.
  ExpectWriteFails(path_, "A\nB");
  ExpectWriteFails(path_, "A\rB");
  // The s suffix keeps the NUL and the B; as a C string the value would be a plain "A" and the
  // write would rightly succeed.
  ExpectWriteFails(path_, "A\0B"s);
}

TEST_F(IniFileTest, TheMessageNamesTheFullPath) {
  const fs::path old = fs::current_path();
  // The working folder belongs to the whole process. It is set back below, before the teardown
  // removes this folder from under it.
  fs::current_path(dir_);
  try {
    TIniFile("missing/config.ini").WriteString("IniParas", "mcode", "X");
    ADD_FAILURE();
  } catch (const EIniFileException& e) {
    // The relative path given must come out absolute, completed with the working folder.
    EXPECT_EQ("Unable to write to " + (dir_ / "missing" / "config.ini").string(), e.what());
  }
  // A relative path that works.
  TIniFile("config.ini").WriteString("IniParas", "mcode", "X");
  fs::current_path(old);
  EXPECT_EQ("X", ReadPasswordCode(path_));
}

TEST_F(IniFileTest, WriteOtherSectionsAndKeys) {
  Put(path_, "[IniParas]\nmcode=A\n");
  // One object does all the writes and reads that follow, so what it has written must be visible
  // to its later calls.
  TIniFile ini(path_);
  ini.WriteString("Look", "Color", "red");
  ini.WriteString("look", "SIZE", "10");
  ini.WriteString("INIPARAS", "other", "1");
  // New names are stored as spelled in the call, while existing headers keep their own spelling:
  // "look" finds [Look] and adds SIZE after Color, and "INIPARAS" adds other=1 to the first
  // section and not at the end of the file.
  EXPECT_EQ("[IniParas]\nmcode=A\nother=1\n[Look]\nColor=red\nSIZE=10\n", Get(path_));
  EXPECT_EQ("red", ini.ReadString("LOOK", "color", ""));
  EXPECT_EQ("A", ReadPasswordCode(path_));
}

}  // namespace
}  // namespace quillmere
