#include "RecentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UniqueFd.h"

namespace quillmere {
namespace {

constexpr off_t kMaxListSize = 64 << 20;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Reads a whole regular file of at most `limit` bytes.
std::optional<std::string> ReadAll(int fd, off_t limit, std::string& why) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = ErrnoText(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  if (st.st_size > limit) {
    why = "too large";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = ErrnoText(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (static_cast<off_t>(bytes.size()) > limit) {
      why = "too large";
      return std::nullopt;
    }
  }
  return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Bookmark {
  std::size_t start = 0, end = 0;  // the element's bytes
  std::string href;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        out.push_back(value[i]);
        break;
    }
  }
  return out;
}

std::string ExpandHome(std::string value, const std::string& home) {
  for (const std::string_view variable : {"${HOME}", "$HOME"}) {
    for (std::size_t at = value.find(variable); at != std::string::npos;
         at = value.find(variable, at + home.size())) {
      value.replace(at, variable.size(), home);
    }
  }
  return value;
}

void AppendUtf8(std::string& out, long code) {
  if (code <= 0 || code > 0x10FFFF) return;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string XmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      out.push_back(text[i]);
      continue;
    }
    const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
    if (entity == "amp")
      out.push_back('&');
    else if (entity == "lt")
      out.push_back('<');
    else if (entity == "gt")
      out.push_back('>');
    else if (entity == "quot")
      out.push_back('"');
    else if (entity == "apos")
      out.push_back('\'');
    else if (entity.starts_with('#') && entity.size() > 1) {
      const bool hex = entity[1] == 'x';
      const long code =
          std::strtol(std::string(entity.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
      AppendUtf8(out, code);
    } else {
      out.append(text.substr(i, semicolon - i + 1));
    }
    i = semicolon;
  }
  return out;
}

// Parsing a long list takes far longer than looking at its href values, and most hides
// concern none of them: only a list with a candidate is parsed.
bool AnyHrefMatches(std::string_view text, const std::function<bool(std::string_view)>& remove) {
  for (std::size_t at = text.find("href"); at != std::string_view::npos;
       at = text.find("href", at + 4)) {
    std::size_t p = at + 4;
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || text[p] != '=') continue;
    ++p;
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
    const std::size_t end = text.find(text[p], p + 1);
    if (end == std::string_view::npos) return true;
    if (remove(XmlUnescape(text.substr(p + 1, end - p - 1)))) return true;
  }
  return false;
}

// Reads an XBEL document strictly enough to be sure of its element structure: tags that nest
// and close, quoted attributes, valid references, comments, processing instructions and CDATA.
// Anything else (a document type declaration, say, which GLib never writes) counts as not
// parsing, so that a file this reader is unsure of is left alone. Written for the one format
// because a general XML reader takes tens of milliseconds over a long list.
class XbelScanner {
 public:
  explicit XbelScanner(std::string_view text) : text_(text) {}

  // The bookmarks directly inside <xbel>; the reason when the document does not parse.
  std::optional<std::string> Scan(std::vector<Bookmark>& bookmarks) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    std::vector<std::string_view> open;
    bool rootSeen = false, rootClosed = false;
    std::optional<Bookmark> pending;
    while (at_ < text_.size()) {
      if (text_[at_] != '<') {
        const std::size_t next = std::min(text_.find('<', at_), text_.size());
        const std::string_view text = text_.substr(at_, next - at_);
        if (open.empty() && !std::all_of(text.begin(), text.end(), IsBlank))
          return Fail("text outside the root element");
        if (!ValidReferences(text)) return Fail("a malformed entity or character reference");
        at_ = next;
        continue;
      }
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("a comment that does not end");
        continue;
      }
      if (Starts("<![CDATA[")) {
        if (open.empty()) return Fail("character data outside the root element");
        if (!SkipPast("]]>")) return Fail("character data that does not end");
        continue;
      }
      if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail("a processing instruction that does not end");
        continue;
      }
      if (Starts("<!")) return Fail("a document type declaration, which XBEL lists do not use");
      if (Starts("</")) {
        at_ += 2;
        const std::string_view name = Name();
        SkipBlank();
        if (name.empty() || at_ >= text_.size() || text_[at_] != '>')
          return Fail("a malformed end tag");
        ++at_;
        if (open.empty() || open.back() != name)
          return Fail("</" + std::string(name) + "> closes no open element of that name");
        open.pop_back();
        if (open.size() == 1 && pending) {
          pending->end = at_;
          bookmarks.push_back(std::move(*pending));
          pending.reset();
        }
        if (open.empty()) rootClosed = true;
        continue;
      }
      // A start tag.
      const std::size_t start = at_++;
      const std::string_view name = Name();
      if (name.empty()) return Fail("a '<' that starts no tag");
      if (rootClosed) return Fail("content after the root element");
      if (open.empty() && name != "xbel")
        return Fail("the root element is <" + std::string(name) + ">, not <xbel>");
      rootSeen = true;
      const bool isBookmark = open.size() == 1 && name == "bookmark";
      std::string href;
      bool selfClosing = false;
      for (;;) {
        const bool blank = SkipBlank();
        if (at_ >= text_.size()) return Fail("a tag that does not end");
        if (text_[at_] == '>') {
          ++at_;
          break;
        }
        if (Starts("/>")) {
          at_ += 2;
          selfClosing = true;
          break;
        }
        const std::string_view attribute = Name();
        if (!blank || attribute.empty()) return Fail("a malformed attribute");
        SkipBlank();
        if (at_ >= text_.size() || text_[at_] != '=') return Fail("an attribute without a value");
        ++at_;
        SkipBlank();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
          return Fail("an attribute value without quotes");
        const std::size_t end = text_.find(text_[at_], at_ + 1);
        if (end == std::string_view::npos) return Fail("an attribute value that does not end");
        const std::string_view value = text_.substr(at_ + 1, end - at_ - 1);
        if (value.find('<') != std::string_view::npos || !ValidReferences(value))
          return Fail("a malformed attribute value");
        if (isBookmark && attribute == "href") href = XmlUnescape(value);
        at_ = end + 1;
      }
      if (selfClosing) {
        if (isBookmark) bookmarks.push_back({start, at_, std::move(href)});
        if (open.empty()) rootClosed = true;
      } else {
        open.push_back(name);
        if (isBookmark) pending = Bookmark{start, 0, std::move(href)};
      }
    }
    if (!rootSeen) return Fail("no root element");
    if (!open.empty()) return Fail("the file ends inside <" + std::string(open.back()) + ">");
    return std::nullopt;
  }

 private:
  static bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == ':' || u == '-' || u == '.' || u >= 0x80;
  }

  static bool ValidReferences(std::string_view text) {
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
         amp = text.find('&', amp + 1)) {
      const std::size_t semicolon = text.find(';', amp);
      if (semicolon == std::string_view::npos) return false;
      const std::string_view entity = text.substr(amp + 1, semicolon - amp - 1);
      if (entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" ||
          entity == "apos")
        continue;
      const bool hex = entity.starts_with("#x");
      const std::string_view digits =
          entity.substr(std::min<std::size_t>(entity.size(), hex ? 2 : 1));
      if (!entity.starts_with('#') || digits.empty()) return false;
      for (const char c : digits) {
        const auto u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u))) return false;
      }
    }
    return true;
  }

  bool Starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  bool SkipPast(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }

  bool SkipBlank() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    return at_ > start;
  }

  std::string_view Name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  std::string Fail(const std::string& what) const {
    const auto end = text_.begin() + static_cast<std::ptrdiff_t>(std::min(at_, text_.size()));
    return "line " + std::to_string(1 + std::count(text_.begin(), end, '\n')) + ": " + what;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::variant<XbelEdit, std::string> RemoveXbelBookmarks(
    std::string_view document, const std::function<bool(std::string_view href)>& remove) {
  std::vector<Bookmark> bookmarks;
  if (auto why = XbelScanner(document).Scan(bookmarks)) return std::move(*why);
  XbelEdit edit;
  std::size_t copied = 0;
  for (const Bookmark& bookmark : bookmarks) {
    if (!remove(bookmark.href)) continue;
    // The blank space before the element goes with it, so no empty line is left.
    std::size_t start = bookmark.start;
    while (start > copied && IsBlank(document[start - 1])) --start;
    edit.text.append(document.substr(copied, start - copied));
    copied = bookmark.end;
    ++edit.removed;
  }
  edit.text.append(document.substr(copied));
  return edit;
}

RecentListOutcome CleanXbelFile(const std::string& folder, const std::string& fileName,
                                const std::function<bool(std::string_view href)>& remove) {
  RecentListOutcome outcome;
  const std::string path = folder + "/" + fileName;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    if (errno != ENOENT) outcome.problem = path + ": " + ErrnoText(errno);
    return outcome;
  }
  // Another program may rewrite the list meanwhile: start again when it did.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd file(::openat(dir.get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
      if (errno == ELOOP)
        outcome.problem = path + ": a symbolic link, left alone";
      else if (errno != ENOENT)
        outcome.problem = path + ": " + ErrnoText(errno);
      return outcome;
    }
    struct stat before {};
    ::fstat(file.get(), &before);
    std::string why;
    const auto bytes = ReadAll(file.get(), kMaxListSize, why);
    if (!bytes) {
      outcome.problem = path + ": " + why + ", left alone";
      return outcome;
    }
    if (!AnyHrefMatches(*bytes, remove)) return outcome;
    auto result = RemoveXbelBookmarks(*bytes, remove);
    if (const auto* reason = std::get_if<std::string>(&result)) {
      outcome.problem = path + ": does not parse (" + *reason + "), left alone";
      return outcome;
    }
    const XbelEdit& edit = std::get<XbelEdit>(result);
    if (edit.removed == 0) return outcome;

    std::string temporary = path + ".XXXXXX";
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) {
      outcome.problem = path + ": cannot write a new copy: " + ErrnoText(errno);
      return outcome;
    }
    const std::string temporaryName = temporary.substr(folder.size() + 1);
    ::fchmod(out.get(), before.st_mode & 07777);
    if (::fchown(out.get(), before.st_uid, before.st_gid) != 0) {
      // Not the owner: the copy stays ours, which it already is.
    }
    if (!WriteAll(out.get(), edit.text) || ::fsync(out.get()) != 0) {
      outcome.problem = path + ": cannot write a new copy: " + ErrnoText(errno);
      ::unlinkat(dir.get(), temporaryName.c_str(), 0);
      return outcome;
    }
    out.Reset();
    struct stat now {};
    if (::fstatat(dir.get(), fileName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(before, now)) {
      ::unlinkat(dir.get(), temporaryName.c_str(), 0);
      continue;
    }
    if (::renameat(dir.get(), temporaryName.c_str(), dir.get(), fileName.c_str()) != 0) {
      outcome.problem = path + ": cannot replace it: " + ErrnoText(errno);
      ::unlinkat(dir.get(), temporaryName.c_str(), 0);
      return outcome;
    }
    // The rename itself is atomic: after a crash the list is the old one or the new one.
    outcome.removed = edit.removed;
    return outcome;
  }
  outcome.problem = path + ": kept changing while being cleaned, left alone";
  return outcome;
}

std::optional<std::string> RecentDocumentUrl(std::string_view desktopFile,
                                             const std::string& home) {
  bool inEntry = false;
  while (!desktopFile.empty()) {
    const std::size_t newline = desktopFile.find('\n');
    std::string_view line = desktopFile.substr(0, newline);
    desktopFile.remove_prefix(newline == std::string_view::npos ? desktopFile.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    if (key == "URL") return Unescape(value);
    if (key == "URL[$e]") return ExpandHome(Unescape(value), home);
  }
  return std::nullopt;
}

RecentListOutcome CleanRecentDocuments(const std::string& folder, const std::string& home,
                                       const std::function<bool(std::string_view url)>& remove) {
  RecentListOutcome outcome;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ELOOP || errno == ENOTDIR)
      outcome.problem = folder + ": not a folder, left alone";
    else if (errno != ENOENT)
      outcome.problem = folder + ": " + ErrnoText(errno);
    return outcome;
  }
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (!listing) {
    outcome.problem = folder + ": " + ErrnoText(errno);
    return outcome;
  }
  std::vector<std::string> doomed;
  int failures = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".desktop")) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    UniqueFd file(
        ::openat(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) continue;
    std::string why;
    const auto bytes = ReadAll(file.get(), 1 << 20, why);
    if (!bytes) continue;
    const auto url = RecentDocumentUrl(*bytes, home);
    if (url && remove(*url)) doomed.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : doomed) {
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0) {
      ++outcome.removed;
    } else if (errno != ENOENT) {
      ++failures;
      outcome.problem = folder + "/" + name + ": " + ErrnoText(errno);
    }
  }
  if (failures > 1) *outcome.problem += " (and " + std::to_string(failures - 1) + " more)";
  return outcome;
}

}  // namespace quillmere
