#include "RecentFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DirStream.h"
#include "ErrnoText.h"
#include "FileIo.h"
#include "UniqueFd.h"

namespace quillmere {
namespace {

constexpr off_t kMaxListSize = 64 << 20;

// Reads a whole regular file of at most `limit` bytes.
Result<std::string> ReadRegularFile(int fd, off_t limit) {
  using Read = Result<std::string>;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Read::Failed(ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return Read::Failed("not a regular file");
  if (st.st_size > limit) return Read::Failed("too large");
  std::string bytes;
  if (const int error = ReadAll(fd, bytes, static_cast<std::size_t>(limit)))
    return Read::Failed(error == EFBIG ? "too large" : ErrnoText(error));
  return bytes;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The same file, unchanged: writers replace the list by renaming a new file over it (a new
// inode), and a writer that rewrites it in place changes its size or modification time, and
// its change time, which renaming the file changes too (`renamed`: compare without it).
bool SameFile(const struct stat& a, const struct stat& b, bool renamed = false) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         (renamed ||
          (a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec));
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

// The five named entities, decoded as GLib decodes them. Character references are not read
// here: a value that holds one is left to GLib.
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
    else
      out.append(text.substr(i, semicolon - i + 1));
    i = semicolon;
  }
  return out;
}

// Parsing a long list takes far longer than looking at its href values, and most hides
// concern none of them: only a list with a candidate is parsed. Every href in the text counts,
// those inside comments too, so no entry that GLib reads can be missed; GLib decides.
//
// Whatever GLib may read otherwise than the raw bytes say is left to it too. It cuts a name or a
// value at a NUL (so `href\0x="..."` is an href), reads a line feed, tab or carriage return in a
// value as a space, and reads the digits of a character reference with strtoul, which takes a
// sign and wraps around: a list with a NUL anywhere, or with a value that holds one of those
// characters or any character reference, counts as a candidate.
bool AnyHrefMatches(std::string_view text, const std::function<bool(std::string_view)>& remove) {
  if (text.find('\0') != std::string_view::npos) return true;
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
    const std::string_view value = text.substr(p + 1, end - p - 1);
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return c == '\t' || c == '\n' || c == '\r'; }) ||
        value.find("&#") != std::string_view::npos)
      return true;
    if (remove(XmlUnescape(value))) return true;
  }
  return false;
}

// The address as GLib reads it back once it has written the list: it writes a line feed, tab or
// carriage return as it is (also one that came from a character reference) and reads each as a
// space, a carriage return and line feed together as one.
std::string AsReadOnceSaved(std::string_view uri) {
  std::string out;
  out.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == '\r' && i + 1 < uri.size() && uri[i + 1] == '\n') ++i;
    out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

std::string MessageOf(const GError* error, const char* otherwise) {
  return error ? error->message : otherwise;
}

// How often a list that another program keeps rewriting is read again before it is left alone.
constexpr int kAttempts = 8;

enum class Swap { Done, Changed, Failed };

// Puts the new list (`temporaryName`, the file `ours`) in place of `fileName` if that is still
// the file that was read (`before`). Exchanging the two names is atomic and keeps the file it
// displaces, so a list that a writer renamed into place since the last check is seen and put
// straight back.
Swap ReplaceList(int dirFd, const std::string& temporaryName, const std::string& fileName,
                 const struct stat& before, const struct stat& ours, int& error) {
  const char* temporary = temporaryName.c_str();
  if (::renameat2(dirFd, temporary, dirFd, fileName.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat displaced {};
    if (::fstatat(dirFd, temporary, &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(before, displaced, /*renamed=*/true)) {
      ::unlinkat(dirFd, temporary, 0);
      return Swap::Done;
    }
    // Only our own copy is ever deleted; whatever else comes back is a writer's newer list.
    struct stat back {};
    if (::renameat2(dirFd, temporary, dirFd, fileName.c_str(), RENAME_EXCHANGE) == 0 &&
        ::fstatat(dirFd, temporary, &back, AT_SYMLINK_NOFOLLOW) == 0 &&
        back.st_dev == ours.st_dev && back.st_ino == ours.st_ino)
      ::unlinkat(dirFd, temporary, 0);
    else
      ::renameat(dirFd, temporary, dirFd, fileName.c_str());
    return Swap::Changed;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    error = errno;
    return Swap::Failed;
  }
  // A file system without the exchange: the check just made is all there is.
  if (::renameat(dirFd, temporary, dirFd, fileName.c_str()) == 0) return Swap::Done;
  error = errno;
  return Swap::Failed;
}

}  // namespace

Result<XbelEdit> RemoveXbelBookmarks(std::string_view document,
                                     const std::function<bool(std::string_view href)>& remove) {
  using Edit = Result<XbelEdit>;
  if (document.empty()) return Edit::Failed("does not parse: the file is empty");
  g_autoptr(GBookmarkFile) list = g_bookmark_file_new();
  g_autoptr(GError) error = nullptr;
  if (!g_bookmark_file_load_from_data(list, document.data(), document.size(), &error))
    return Edit::Failed("does not parse: " + MessageOf(error, "not a bookmark file"));
  XbelEdit edit;
  int unwritable = 0;
  gsize count = 0;
  g_auto(GStrv) uris = g_bookmark_file_get_uris(list, &count);
  for (gsize i = 0; i < count; ++i) {
    // An entry that the next save of the list (GTK's or ours) turns into one in the folder too.
    if (remove(uris[i]) || remove(AsReadOnceSaved(uris[i]))) {
      if (g_bookmark_file_remove_item(list, uris[i], nullptr)) ++edit.removed;
      continue;
    }
    gsize applications = 0;
    g_auto(GStrv) programs =
        g_bookmark_file_get_applications(list, uris[i], &applications, nullptr);
    if (applications == 0) ++unwritable;
  }
  if (edit.removed == 0) {
    edit.text = document;
    return edit;
  }
  // GLib drops an entry that names no program when it writes the list; so would GTK on its
  // next save, but such an entry is not for this cleaner to lose.
  if (unwritable > 0)
    return Edit::Failed("holds " + std::to_string(unwritable) +
                        (unwritable == 1 ? " entry" : " entries") +
                        " without a program, which GLib cannot write back");
  gsize length = 0;
  g_autofree gchar* data = g_bookmark_file_to_data(list, &length, &error);
  if (!data) return Edit::Failed("cannot be written back: " + MessageOf(error, "GLib refused"));
  edit.text.assign(data, length);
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
  // Other programs add entries while we clean, without any lock: when the list changed
  // before ours takes its place, it is read again and the same entries removed from it.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    UniqueFd file(::openat(dir.fd(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
      if (errno == ELOOP)
        outcome.problem = path + ": a symbolic link, left alone";
      else if (errno != ENOENT)
        outcome.problem = path + ": " + ErrnoText(errno);
      return outcome;
    }
    struct stat before {};
    if (::fstat(file.fd(), &before) != 0) {
      outcome.problem = path + ": " + ErrnoText(errno) + ", left alone";
      return outcome;
    }
    const Result<std::string> bytes = ReadRegularFile(file.fd(), kMaxListSize);
    if (!bytes.ok()) {
      outcome.problem = path + ": " + bytes.reason() + ", left alone";
      return outcome;
    }
    if (!AnyHrefMatches(*bytes, remove)) return outcome;
    const Result<XbelEdit> result = RemoveXbelBookmarks(*bytes, remove);
    if (!result.ok()) {
      outcome.problem = path + ": " + result.reason() + ", left alone";
      return outcome;
    }
    const XbelEdit& edit = result.value();
    if (edit.removed == 0) return outcome;

    std::string temporary = path + ".XXXXXX";
    UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) {
      outcome.problem = path + ": cannot write a new copy: " + ErrnoText(errno);
      return outcome;
    }
    const std::string temporaryName = temporary.substr(folder.size() + 1);
    ::fchmod(out.fd(), before.st_mode & 07777);
    if (::fchown(out.fd(), before.st_uid, before.st_gid) != 0) {
      // Not the owner: the copy stays ours, which it already is.
    }
    struct stat ours {};
    if (WriteAll(out.fd(), edit.text) != 0 || ::fsync(out.fd()) != 0 ||
        ::fstat(out.fd(), &ours) != 0) {
      outcome.problem = path + ": cannot write a new copy: " + ErrnoText(errno);
      ::unlinkat(dir.fd(), temporaryName.c_str(), 0);
      return outcome;
    }
    out.reset();
    struct stat now {};
    if (::fstatat(dir.fd(), fileName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(before, now)) {
      ::unlinkat(dir.fd(), temporaryName.c_str(), 0);
      continue;
    }
    int error = 0;
    switch (ReplaceList(dir.fd(), temporaryName, fileName, before, ours, error)) {
      case Swap::Changed:
        continue;
      case Swap::Failed:
        outcome.problem = path + ": cannot replace it: " + ErrnoText(error);
        ::unlinkat(dir.fd(), temporaryName.c_str(), 0);
        return outcome;
      case Swap::Done:
        // The exchange itself is atomic: after a crash the list is the old one or the new one.
        outcome.removed = edit.removed;
        return outcome;
    }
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
  DirStream listing(dir.fd());
  if (!listing) {
    outcome.problem = folder + ": " + ErrnoText(errno);
    return outcome;
  }
  std::vector<std::string> doomed;
  int failures = 0;
  while (const dirent* entry = listing.Next()) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".desktop")) continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    UniqueFd file(
        ::openat(dir.fd(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) continue;
    const Result<std::string> bytes = ReadRegularFile(file.fd(), 1 << 20);
    if (!bytes.ok()) continue;
    const auto url = RecentDocumentUrl(*bytes, home);
    if (url && remove(*url)) doomed.emplace_back(name);
  }
  for (const std::string& name : doomed) {
    if (::unlinkat(dir.fd(), name.c_str(), 0) == 0) {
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
