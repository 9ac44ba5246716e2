// Removes what the desktop keeps about the files of a folder that has just been hidden: the
// thumbnails of the freedesktop.org thumbnail cache and the GTK and KDE recent-file entries.
// Touches nothing else, never follows a symbolic link inside those places, and reports what
// it could not clean instead of throwing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "XdgFolders.h"

namespace quillmere {

struct TraceCleanResult {
  int thumbnailsRemoved = 0;
  int recentEntriesRemoved = 0;
  std::vector<std::string> problems;  // one line each: what was not cleaned and why
};

// The names of thumbnails (the MD5 digest of a file URI, in hex, then ".png"), kept as sorted
// digests: the cache may hold tens of thousands of thumbnails to look up.
class ThumbnailNames {
 public:
  void AddUri(std::string_view uri);
  void Seal();                                             // sorts; call once after the last AddUri
  void Merge(const ThumbnailNames& other);                 // adds other's names, sealed again
  bool ContainsFileName(std::string_view fileName) const;  // "<32 hex digits>.png"
  std::size_t size() const { return digests_.size(); }

 private:
  std::vector<std::array<std::uint8_t, 16>> digests_;
};

// The names that thumbnails of the folder and everything under it would carry, for both ways
// of escaping the URI in use (GLib's and Qt's), under the folder's listed path and under its
// real path. Walks the folder without following symbolic links, so it must run while the
// folder is still visible.
ThumbnailNames CollectThumbnailNames(const std::string& folder);

struct TraceCleanOptions {
  // Names collected before the folders were hidden: a thumbnail so named is removed without
  // being read, which also covers thumbnails that lack their text chunk.
  const ThumbnailNames* names = nullptr;
  // Also read the URI recorded in every other thumbnail. Finds thumbnails of files that have
  // left the folder since and URIs escaped in other ways, at the price of opening every
  // thumbnail in the cache. Without names this is the only way to match.
  bool readEveryThumbnail = true;
};

class TraceCleaner {
 public:
  explicit TraceCleaner(XdgFolders folders) : folders_(std::move(folders)) {}

  // Cleans the traces of every file under each of `folders` (their visible paths), recorded
  // under the listed path or under the real one (through a parent's symbolic link).
  TraceCleanResult Clean(const std::vector<std::string>& folders,
                         const TraceCleanOptions& options = {}) const;
  TraceCleanResult Clean(const std::string& folder) const {
    return Clean(std::vector<std::string>{folder});
  }

 private:
  XdgFolders folders_;
};

// "Removed 12 thumbnails and 3 recent-file entries of /home/ann/Private", and what could not
// be cleaned after it. `subject` is the folder's path or words such as "3 folders".
std::string TraceCleanStatusText(const TraceCleanResult& result, const std::string& subject);

}  // namespace quillmere
