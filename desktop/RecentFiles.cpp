#include "RecentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QXmlStreamReader>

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

// Byte offsets of the given UTF-16 offsets (ascending) in UTF-8 text.
std::vector<std::size_t> ByteOffsets(std::string_view text, const std::vector<qint64>& units) {
  std::vector<std::size_t> bytes;
  bytes.reserve(units.size());
  std::size_t byte = 0;
  qint64 unit = 0;
  for (const qint64 wanted : units) {
    while (unit < wanted && byte < text.size()) {
      const auto lead = static_cast<unsigned char>(text[byte]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      byte += length;
      unit += length == 4 ? 2 : 1;
    }
    bytes.push_back(unit == wanted ? byte : std::string::npos);
  }
  return bytes;
}

struct Bookmark {
  qint64 startTagEnd = 0, end = 0;  // UTF-16 offsets as the reader counts them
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
      if (code > 0 && code < 0x80)
        out.push_back(static_cast<char>(code));
      else
        out.append(text.substr(i, semicolon - i + 1));  // not needed to decide a match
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

}  // namespace

std::variant<XbelEdit, std::string> RemoveXbelBookmarks(
    std::string_view document, const std::function<bool(std::string_view href)>& remove) {
  // The reader skips a byte-order mark without counting it.
  std::size_t bom = document.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view body = document.substr(bom);
  QXmlStreamReader reader(
      QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
  reader.setNamespaceProcessing(false);
  std::vector<Bookmark> bookmarks;
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        ++depth;
        if (depth == 1 && reader.name() != QLatin1String("xbel"))
          return "the root element is <" + reader.name().toString().toStdString() + ">, not <xbel>";
        if (depth == 2 && reader.name() == QLatin1String("bookmark")) {
          bookmarks.push_back(
              {reader.characterOffset(), 0,
               reader.attributes().value(QLatin1String("href")).toString().toStdString()});
        }
        break;
      case QXmlStreamReader::EndElement:
        if (depth == 2 && reader.name() == QLatin1String("bookmark"))
          bookmarks.back().end = reader.characterOffset();
        --depth;
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) {
    return "line " + std::to_string(reader.lineNumber()) + ", column " +
           std::to_string(reader.columnNumber()) + ": " + reader.errorString().toStdString();
  }

  XbelEdit edit;
  std::vector<qint64> units;
  std::vector<const Bookmark*> removed;
  for (const Bookmark& bookmark : bookmarks) {
    if (!remove(bookmark.href)) continue;
    units.push_back(bookmark.startTagEnd);
    units.push_back(bookmark.end);
    removed.push_back(&bookmark);
  }
  if (removed.empty()) {
    edit.text = document;
    return edit;
  }
  const std::vector<std::size_t> offsets = ByteOffsets(body, units);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    const std::size_t tagEnd = offsets[2 * i], end = offsets[2 * i + 1];
    // Where the reader's count and the bytes disagree (an encoding other than UTF-8), stop.
    if (tagEnd == std::string::npos || end == std::string::npos || tagEnd == 0 ||
        body[tagEnd - 1] != '>' || end < tagEnd)
      return std::string("the entries could not be located in the file's bytes");
    std::size_t start = body.rfind('<', tagEnd - 1);
    if (start == std::string::npos || body.compare(start, 9, "<bookmark") != 0 ||
        !(body.substr(0, end).ends_with("</bookmark>") || end == tagEnd))
      return std::string("the entries could not be located in the file's bytes");
    while (start > copied && IsBlank(body[start - 1])) --start;
    edit.text.append(body.substr(copied, start - copied));
    copied = end;
  }
  edit.text.append(body.substr(copied));
  edit.text.insert(0, document.substr(0, bom));
  edit.removed = static_cast<int>(removed.size());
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
    ::fsync(dir.get());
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
