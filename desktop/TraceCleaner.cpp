#include "TraceCleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "DirStream.h"
#include "ErrnoText.h"
#include "FileUri.h"
#include "Hex.h"
#include "Md5.h"
#include "PngText.h"
#include "RecentFiles.h"
#include "UniqueFd.h"

namespace quillmere {
namespace {

constexpr const char* kThumbnailSizes[] = {"normal", "large", "x-large", "xx-large"};
// O_NOFOLLOW guards only the last path component, so folders below the cache are opened one level
// at a time, each relative to its parent's descriptor.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Calls `visit` with the name of each entry of an open folder that may be of `type`
// (DT_REG or DT_DIR), checking kinds the file system does not report without following links.
template <class Visit>
bool ForEachEntry(int dirFd, unsigned char type, Visit&& visit) {
  DirStream listing(dirFd);
  if (!listing) return false;
  while (const dirent* entry = listing.Next()) {
    const char* name = entry->d_name;
    // Without this, the DT_DIR pass over the fail folder would visit . and .. as if they held
    // thumbnails.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    unsigned char kind = entry->d_type;
    if (kind == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (kind == type) visit(name);
  }
  return true;
}

// The listed path of a folder and, when its parent is reached through a symbolic link, the real
// path too: programs record either.
std::vector<std::string> FolderSpellings(const std::string& folder) {
  // If /data links to /mnt/disk, the folder /data/photos also yields /mnt/disk/photos. The listed
  // spelling stays first, as CollectThumbnailNames opens the folder through it.
  std::vector<std::string> spellings{WithoutTrailingSlash(folder)};
  if (auto real = PathThroughRealParent(folder); real && *real != spellings.front())
    spellings.push_back(std::move(*real));
  return spellings;
}

class ThumbnailSweep {
 public:
  ThumbnailSweep(const std::vector<FolderMatcher>& matchers, const TraceCleanOptions& options,
                 TraceCleanResult& result)
      : matchers_(matchers), options_(options), result_(result) {}

  void Folder(int dirFd, const std::string& path) {
    int failures = 0, lastError = 0;
    const bool listed = ForEachEntry(dirFd, DT_REG, [&](const char* name) {
      const std::string_view view = name;
      if (!view.ends_with(".png")) return;
      if (!Matches(dirFd, view)) return;
      if (::unlinkat(dirFd, name, 0) == 0) {
        ++result_.thumbnailsRemoved;
      } else if (errno != ENOENT) {
        ++failures;
        lastError = errno;
      }
    });
    if (!listed) {
      result_.problems.push_back(path + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
    } else if (failures > 0) {
      result_.problems.push_back("could not remove " + std::to_string(failures) +
                                 (failures == 1 ? " thumbnail in " : " thumbnails in ") + path +
                                 ": " + ErrnoText(lastError, ErrnoCase::AsSystem));
    }
  }

 private:
  bool Matches(int dirFd, std::string_view name) {
    // The name test opens no file, so it comes first. When names are given and readEveryThumbnail
    // is off, it decides alone; without names, the PNG is read whatever that option says.
    if (options_.names && options_.names->ContainsFileName(name)) return true;
    if (!options_.readEveryThumbnail && options_.names) return false;
    // name.data() works as a C string because the view spans a whole directory entry name.
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the listing.
    UniqueFd file(::openat(dirFd, name.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return false;
    const auto uri = ReadPngText(file.fd(), "Thumb::URI");
    if (!uri) return false;
    for (const FolderMatcher& matcher : matchers_) {
      if (matcher.MatchesUri(*uri)) return true;
    }
    return false;
  }

  const std::vector<FolderMatcher>& matchers_;
  const TraceCleanOptions& options_;
  TraceCleanResult& result_;
};

void CleanThumbnails(const std::string& cacheHome, const std::vector<FolderMatcher>& matchers,
                     const TraceCleanOptions& options, TraceCleanResult& result) {
  const std::string root = cacheHome + "/thumbnails";
  UniqueFd cache(::open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  UniqueFd thumbnails(cache ? ::openat(cache.fd(), "thumbnails", kDirFlags) : -1);
  if (!thumbnails) {
    if (errno != ENOENT)
      result.problems.push_back(root + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
    return;
  }
  ThumbnailSweep sweep(matchers, options, result);
  auto sweepFolder = [&](int parentFd, const std::string& name, const std::string& path) {
    UniqueFd folder(::openat(parentFd, name.c_str(), kDirFlags));
    if (folder)
      sweep.Folder(folder.fd(), path);
    else if (errno == ELOOP || errno == ENOTDIR)
      result.problems.push_back(path + ": not a folder (a symbolic link is not followed)");
    else if (errno != ENOENT)
      result.problems.push_back(path + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
  };
  for (const char* size : kThumbnailSizes) sweepFolder(thumbnails.fd(), size, root + "/" + size);

  UniqueFd fail(::openat(thumbnails.fd(), "fail", kDirFlags));
  if (!fail) {
    if (errno != ENOENT)
      result.problems.push_back(root + "/fail: " + ErrnoText(errno, ErrnoCase::AsSystem));
    return;
  }
  ForEachEntry(fail.fd(), DT_DIR,
               [&](const char* name) { sweepFolder(fail.fd(), name, root + "/fail/" + name); });
}

}  // namespace

// Digests are appended unsorted; Seal has to run before ContainsFileName or Merge.
void ThumbnailNames::AddUri(std::string_view uri) {
  digests_.push_back(Md5Digest(uri.data(), uri.size(), 1));
}

void ThumbnailNames::Seal() {
  std::sort(digests_.begin(), digests_.end());
  digests_.erase(std::unique(digests_.begin(), digests_.end()), digests_.end());
}

void ThumbnailNames::Merge(const ThumbnailNames& other) {
  // Both are sorted already: merging keeps a command over many folders linear in their names.
  const auto middle = static_cast<std::ptrdiff_t>(digests_.size());
  // middle is an index because this insert may reallocate and invalidate iterators. Sorted {1, 3}
  // and {2, 3} become {1, 3, 2, 3}, then {1, 2, 3, 3}, and finally {1, 2, 3}.
  digests_.insert(digests_.end(), other.digests_.begin(), other.digests_.end());
  std::inplace_merge(digests_.begin(), digests_.begin() + middle, digests_.end());
  digests_.erase(std::unique(digests_.begin(), digests_.end()), digests_.end());
}

bool ThumbnailNames::ContainsFileName(std::string_view fileName) const {
  // 32 hex digits and the 4 characters of .png make 36; the digits stand for the 16 bytes of a
  // digest.
  if (fileName.size() != 36 || !fileName.ends_with(".png")) return false;
  const std::optional<std::string> bytes = HexDecode(fileName.substr(0, 32));
  if (!bytes) return false;
  std::array<std::uint8_t, 16> digest{};
  std::memcpy(digest.data(), bytes->data(), digest.size());
  return std::binary_search(digests_.begin(), digests_.end(), digest);
}

ThumbnailNames CollectThumbnailNames(const std::string& folder) {
  ThumbnailNames names;
  const std::vector<std::string> spellings = FolderSpellings(folder);
  std::string relative;  // "" for the folder itself, else "/name/..."
  auto add = [&] {
    for (const std::string& prefix : spellings) {
      // Joining the root with /etc would give //etc, so there the relative part stands alone.
      const std::string filePath =
          prefix == "/" && !relative.empty() ? relative : prefix + relative;
      names.AddUri(FileUriOfPath(filePath));
      // A thumbnail's name hashes the exact URI text, so a path with brackets, which the two
      // escapings may spell differently, gets a digest for each form.
      if (filePath.find_first_of("[]") != std::string::npos)
        names.AddUri(FileUriOfPath(filePath, UriEscaping::Qt));
    }
  };
  add();
  std::function<void(int)> walk = [&](int dirFd) {
    DirStream listing(dirFd);
    if (!listing) return;
    while (const dirent* entry = listing.Next()) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      // relative is one buffer shared by the whole recursion: /a grows to /a/b.png for a child and
      // is cut back to this length before the next entry.
      const std::size_t length = relative.size();
      relative.push_back('/');
      relative.append(name);
      add();
      unsigned char kind = entry->d_type;
      if (kind == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
          kind = DT_DIR;
      }
      // A symbolic link is added under its own name but not entered, so link loops cannot trap the
      // walk.
      if (kind == DT_DIR) {
        UniqueFd child(::openat(dirFd, name, kDirFlags));
        if (child) walk(child.fd());
      }
      relative.resize(length);
    }
  };
  UniqueFd top(::open(spellings.front().c_str(), kDirFlags));
  if (top) walk(top.fd());
  names.Seal();
  return names;
}

TraceCleanResult TraceCleaner::Clean(const std::vector<std::string>& folders,
                                     const TraceCleanOptions& options) const {
  TraceCleanResult result;
  // With no folders there are no matchers and no URI matches, yet options.names can still remove
  // thumbnails.
  std::vector<FolderMatcher> matchers;
  for (const std::string& folder : folders) {
    for (std::string& spelling : FolderSpellings(folder))
      matchers.emplace_back(std::move(spelling));
  }
  auto matchesUri = [&](std::string_view uri) {
    for (const FolderMatcher& matcher : matchers) {
      if (matcher.MatchesUri(uri)) return true;
    }
    return false;
  };
  // KDE entries may hold plain paths as well as URIs; a leading slash tells them apart.
  auto matchesUriOrPath = [&](std::string_view value) {
    for (const FolderMatcher& matcher : matchers) {
      if (value.starts_with('/') ? matcher.MatchesPath(value) : matcher.MatchesUri(value))
        return true;
    }
    return false;
  };

  CleanThumbnails(folders_.cacheHome, matchers, options, result);

  const RecentListOutcome gtk = CleanXbelFile(folders_.dataHome, "recently-used.xbel", matchesUri);
  result.recentEntriesRemoved += gtk.removed;
  if (gtk.problem) result.problems.push_back(*gtk.problem);

  const RecentListOutcome kde =
      CleanRecentDocuments(folders_.dataHome + "/RecentDocuments", folders_.home, matchesUriOrPath);
  result.recentEntriesRemoved += kde.removed;
  if (kde.problem) result.problems.push_back(*kde.problem);
  return result;
}

std::string TraceCleanStatusText(const TraceCleanResult& result, const std::string& subject) {
  const int thumbnails = result.thumbnailsRemoved, entries = result.recentEntriesRemoved;
  std::string text =
      "Removed " + std::to_string(thumbnails) + (thumbnails == 1 ? " thumbnail" : " thumbnails") +
      " and " + std::to_string(entries) +
      (entries == 1 ? " recent-file entry" : " recent-file entries") + " of " + subject;
  // Only the first problem is quoted: with three, the text ends in (and 2 more).
  if (!result.problems.empty()) {
    text += "; not cleaned: " + result.problems.front();
    if (result.problems.size() > 1)
      text += " (and " + std::to_string(result.problems.size() - 1) + " more)";
  }
  return text;
}

}  // namespace quillmere
