// Removes what the desktop keeps about the files of a folder that has just been hidden: the
// thumbnails of the freedesktop.org thumbnail cache and the GTK and KDE recent-file entries.
// Touches nothing else, never follows a symbolic link inside those places, and reports what
// it could not clean instead of throwing.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "XdgFolders.h"

namespace quillmere {

struct TraceCleanResult {
  int thumbnailsRemoved = 0;
  int recentEntriesRemoved = 0;
  std::vector<std::string> problems;  // one line each: what was not cleaned and why
};

// Thumbnail file names without ".png" (the MD5 of a file URI in lower-case hex).
using ThumbnailNames = std::unordered_set<std::string>;

// The names that thumbnails of the folder and everything under it would carry, for both ways
// of escaping the URI in use (GLib's and Qt's). Walks the folder without following symbolic
// links, so it must run while the folder is still visible.
ThumbnailNames CollectThumbnailNames(const std::string& folder);

class TraceCleaner {
 public:
  explicit TraceCleaner(XdgFolders folders) : folders_(std::move(folders)) {}

  // Cleans the traces of every file under each of `folders` (their visible paths). A
  // thumbnail is matched by the URI it records; with `names`, also by its name alone, which
  // covers thumbnails whose text chunk is missing and spares reading them.
  TraceCleanResult Clean(const std::vector<std::string>& folders,
                         const ThumbnailNames* names = nullptr) const;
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
