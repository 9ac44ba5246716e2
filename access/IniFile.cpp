// The profile (INI) file with the rules of the Windows profile functions
// (GetPrivateProfileStringA / WritePrivateProfileStringA), as far as Quillmere relies on them:
//
// - A line is the bytes up to '\n'; blanks (space, tab, CR, VT, FF, Ctrl-Z) around a line, a
//   name or a value are ignored, so CRLF and LF lines read the same.
// - A line whose first non-blank byte is ';' is a comment.
// - A line whose first non-blank byte is '[' and which holds a ']' is a section header; the name
//   is what lies between the '[' and the last ']', blanks around it ignored.
// - Any other line with an '=' is an entry: the name before the first '=', the value after it.
//   A value wrapped in one pair of matching quotes (' or ") is read without them.
// - Names are compared without regard to ASCII case. The first section with the name is the
//   only one searched (a second section of the same name is never read or written), and the
//   first entry with the name in it wins.
// - Entries before the first section header belong to no section.
// - A UTF-8 byte order mark at the start of the file is skipped.
#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "ErrnoText.h"
#include "FileIo.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Lines are judged by at most their first kMaxLine bytes (and a value read is cut there): this
// bounds the memory a read takes, whatever the file holds (say hundreds of MB without a '\n').
constexpr std::size_t kMaxLine = 4 * 1024 * 1024;

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct ParsedLine {
  LineKind kind = LineKind::Blank;
  std::string_view name;       // Section, Entry: the name, blanks around it removed
  std::size_t valueBegin = 0;  // Entry: the value (blanks around it removed) as offsets in the
  std::size_t valueEnd = 0;    //   line; an empty value has valueBegin == valueEnd after the '='
};

ParsedLine ParseLine(std::string_view line) {
  ParsedLine p;
  std::size_t b = 0, e = line.size();
  while (b < e && IsBlank(line[b])) ++b;
  while (e > b && IsBlank(line[e - 1])) --e;
  if (b == e) return p;
  if (line[b] == ';') {
    p.kind = LineKind::Comment;
    return p;
  }
  if (line[b] == '[') {
    const std::size_t close = line.rfind(']', e - 1);
    if (close != std::string_view::npos && close > b) {
      p.kind = LineKind::Section;
      p.name = Trim(line.substr(b + 1, close - b - 1));
      return p;
    }
    // No ']': not a header; read it as an entry line like Windows does.
  }
  const std::size_t eq = line.substr(0, e).find('=', b);
  if (eq == std::string_view::npos) {
    p.kind = LineKind::Other;
    return p;
  }
  p.kind = LineKind::Entry;
  p.name = Trim(line.substr(b, eq - b));
  std::size_t vb = eq + 1;
  while (vb < e && IsBlank(line[vb])) ++vb;
  if (vb > e) vb = e;
  p.valueBegin = vb;
  p.valueEnd = e;
  return p;
}

// Gives the lines of a file one after another, reading it in chunks: memory stays at one chunk
// (or the longest line), and the reader may stop as soon as it has what it wants.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(kChunk, '\0') {}

  // The next line without its '\n' (at most its first kMaxLine bytes); false at the end of the
  // file or on a read error.
  bool Next(std::string_view& line) {
    for (;;) {
      if (skipping_) {  // the rest of an over-long line
        const void* nl =
            (begin_ < end_) ? std::memchr(buffer_.data() + begin_, '\n', end_ - begin_) : nullptr;
        if (nl != nullptr) {
          begin_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
          skipping_ = false;
        } else {
          begin_ = end_;
          if (eof_) return false;
          Fill();
          continue;
        }
      }
      if (begin_ < end_) {
        const void* nl = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_);
        if (nl != nullptr) {
          const std::size_t at =
              static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
          line = std::string_view(buffer_.data() + begin_, std::min(at - begin_, kMaxLine));
          begin_ = at + 1;
          return true;
        }
        if (end_ - begin_ >= kMaxLine) {
          line = std::string_view(buffer_.data() + begin_, kMaxLine);
          begin_ = end_;
          skipping_ = true;
          return true;
        }
      }
      if (eof_) {
        if (begin_ < end_) {
          line = std::string_view(buffer_.data() + begin_, end_ - begin_);
          begin_ = end_;
          return true;
        }
        return false;
      }
      Fill();
    }
  }

  // The errno of a read that failed, or 0.
  int Error() const { return error_; }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;

  void Fill() {
    // Keep the unfinished line at the front, make room, read more.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buffer_.size() - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      eof_ = true;  // the end, or an error: what has been read so far is all there is
      return;
    }
  }

  int fd_;
  int error_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool skipping_ = false;
};

// Rewrites an open file with `content` from its first byte: the inode, and with it the owner,
// the mode and every hard link, stay as they are. On failure the old bytes are put back as far
// as the system lets.
bool RewriteInPlace(int fd, const std::string& old, const std::string& content) {
  if (WriteAllAt(fd, content, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 &&
      ::fsync(fd) == 0) {
    return true;
  }
  if (WriteAllAt(fd, old, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0)
    ::fsync(fd);
  return false;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The new content: `old` with one value replaced or added, every other byte kept.
std::string EditContent(const std::string& old, std::string_view section, std::string_view key,
                        std::string_view value) {
  // The file's line-ending style: that of its first line; LF when it has no line end.
  std::string_view eol = "\n";
  const std::size_t firstNl = old.find('\n');
  if (firstNl != std::string::npos && firstNl > 0 && old[firstNl - 1] == '\r') eol = "\r\n";

  bool inSection = false;
  bool sectionFound = false;
  std::size_t insertAt = 0;        // just after the last content line of the section
  bool insertAtHasLineEnd = true;  // that line ends with '\n'

  std::size_t pos = 0;
  while (pos < old.size()) {
    const std::size_t nl = old.find('\n', pos);
    const std::size_t lineEnd = (nl == std::string::npos) ? old.size() : nl;
    const std::size_t next = (nl == std::string::npos) ? old.size() : nl + 1;
    std::size_t lineStart = pos;
    if (pos == 0 && old.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) lineStart = kUtf8Bom.size();
    if (lineStart > lineEnd) lineStart = lineEnd;
    const std::string_view fullLine(old.data() + lineStart, lineEnd - lineStart);
    const ParsedLine p = ParseLine(fullLine.substr(0, kMaxLine));

    if (p.kind == LineKind::Section) {
      if (inSection) break;  // the end of the first matching section
      if (EqualsNoCase(p.name, section)) {
        inSection = sectionFound = true;
        insertAt = next;
        insertAtHasLineEnd = (nl != std::string::npos);
      }
    } else if (inSection) {
      if (p.kind == LineKind::Entry && EqualsNoCase(p.name, key)) {
        std::string result;
        result.reserve(old.size() + value.size());
        result.append(old, 0, lineStart + p.valueBegin);
        result.append(value);
        std::size_t valueEnd = p.valueEnd;
        if (fullLine.size() > kMaxLine) {  // the value goes on beyond what was parsed
          valueEnd = fullLine.size();
          while (valueEnd > p.valueBegin && IsBlank(fullLine[valueEnd - 1])) --valueEnd;
        }
        result.append(old, lineStart + valueEnd, std::string::npos);
        return result;
      }
      if (p.kind == LineKind::Entry || p.kind == LineKind::Other) {
        insertAt = next;
        insertAtHasLineEnd = (nl != std::string::npos);
      }
    }
    pos = next;
  }

  std::string entry;
  entry.append(key).append("=").append(value);
  std::string result;
  result.reserve(old.size() + entry.size() + section.size() + 8);
  if (sectionFound) {
    result.append(old, 0, insertAt);
    if (insertAtHasLineEnd) {
      result.append(entry).append(eol);
    } else {  // the last line of the file, without a line end: keep the file without one
      result.append(eol).append(entry);
    }
    result.append(old, insertAt, std::string::npos);
    return result;
  }
  result = old;
  if (!result.empty() && result.back() != '\n') result.append(eol);
  result.append("[").append(section).append("]").append(eol);
  result.append(entry).append(eol);
  return result;
}

std::string FullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return path;
  return abs.string();
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

namespace {

[[noreturn]] void ThrowUnreadable(const std::string& fileName, const std::string& reason) {
  throw EIniFileException("Unable to read " + FullPath(fileName) + ": " + reason);
}

// Reads one value. `checked`: a file that is there but cannot be read throws instead of
// counting as missing.
std::string ReadValue(const std::string& fileName, const std::string& section,
                      const std::string& key, const std::string& defaultValue, bool checked) {
  if (fileName.empty()) return defaultValue;
  // O_NONBLOCK: a FIFO at the path must not block the read.
  UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.fd() < 0) {
    if (!checked || errno == ENOENT) return defaultValue;  // a dangling link is missing too
    ThrowUnreadable(fileName, ErrnoText(errno, ErrnoCase::AsSystem));
  }
  struct stat st;
  if (::fstat(fd.fd(), &st) != 0) {
    if (!checked) return defaultValue;
    ThrowUnreadable(fileName, ErrnoText(errno, ErrnoCase::AsSystem));
  }
  if (!S_ISREG(st.st_mode)) {
    if (!checked) return defaultValue;
    ThrowUnreadable(fileName, S_ISDIR(st.st_mode) ? ErrnoText(EISDIR, ErrnoCase::AsSystem)
                                                  : "Not a regular file");
  }

  LineReader reader(fd.fd());
  std::string_view line;
  bool first = true;
  bool inSection = false;
  while (reader.Next(line)) {
    if (first) {
      if (line.substr(0, kUtf8Bom.size()) == kUtf8Bom) line.remove_prefix(kUtf8Bom.size());
      first = false;
    }
    const ParsedLine p = ParseLine(line);
    if (p.kind == LineKind::Section) {
      if (inSection) break;  // only the first matching section is searched
      inSection = EqualsNoCase(p.name, section);
    } else if (inSection && p.kind == LineKind::Entry && EqualsNoCase(p.name, key)) {
      return std::string(Unquote(line.substr(p.valueBegin, p.valueEnd - p.valueBegin)));
    }
  }
  if (checked && reader.Error() != 0)
    ThrowUnreadable(fileName, ErrnoText(reader.Error(), ErrnoCase::AsSystem));
  return defaultValue;
}

}  // namespace

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  try {
    return ReadValue(fileName_, section, key, defaultValue, false);
  } catch (...) {
    return defaultValue;
  }
}

std::string TIniFile::ReadStringChecked(const std::string& section, const std::string& key,
                                        const std::string& defaultValue) const {
  return ReadValue(fileName_, section, key, defaultValue, true);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  WriteStrings(section, {{key, value}});
}

void TIniFile::WriteStrings(const std::string& section, const std::vector<KeyValue>& values) {
  const std::string fullPath = FullPath(fileName_);
  const auto fail = [&fullPath]() { throw EIniFileException("Unable to write to " + fullPath); };

  // A line break (or NUL) would change the file's structure beyond the one value.
  if (HasLineBreakOrNul(section)) fail();
  for (const auto& [key, value] : values)
    if (HasLineBreakOrNul(key) || HasLineBreakOrNul(value)) fail();
  if (fileName_.empty() || fileName_.back() == '/') fail();

  // The file to replace: a symbolic link is followed, so that the link stays a link.
  std::string target = fileName_;
  struct stat st;
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* real = ::realpath(target.c_str(), nullptr);
      if (real == nullptr) fail();
      target = real;
      std::free(real);
      if (::stat(target.c_str(), &st) != 0) fail();
    }
    exists = true;
  } else if (errno != ENOENT) {
    fail();
  }

  std::string old;
  if (exists) {
    if (!S_ISREG(st.st_mode)) fail();
    // Read-only: no write bit at all (this also holds for root, whom access() lets write
    // anything), or not writable by this process.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) fail();
    if (::access(target.c_str(), W_OK) != 0) fail();
    UniqueFd in(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st2;
    if (in.fd() < 0 || ::fstat(in.fd(), &st2) != 0 || !S_ISREG(st2.st_mode)) fail();
    if (ReadAll(in.fd(), old) != 0) fail();
  }

  std::string content = old;
  try {
    for (const auto& [key, value] : values) content = EditContent(content, section, key, value);
  } catch (...) {
    fail();
  }

  // A rename would cut the other hard links off from the new content.
  bool inPlace = exists && st.st_nlink > 1;
  std::optional<AtomicFile> out;
  if (!inPlace) {
    out.emplace(target);
    if (out->error() != 0) {
      // A folder this user may not write to, holding a file the user may write.
      if (exists && (out->error() == EACCES || out->error() == EPERM)) {
        inPlace = true;
      } else {
        fail();
      }
    } else if (exists && ::fchown(out->fd(), st.st_uid, st.st_gid) != 0) {
      // A new file could not keep the owner or group: write the file itself.
      out->Discard();
      inPlace = true;
    }
  }

  if (inPlace) {
    UniqueFd file(
        ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    struct stat now;
    if (!file || ::fstat(file.fd(), &now) != 0 || !S_ISREG(now.st_mode) ||
        now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      fail();  // not the file that was read
    }
    if (!RewriteInPlace(file.fd(), old, content)) fail();
    if (::close(file.release()) != 0) fail();
    return;
  }

  const mode_t mode = exists ? (st.st_mode & 07777) : 0600;
  if (out->Commit(content, mode) != 0) fail();
}

}  // namespace quillmere
