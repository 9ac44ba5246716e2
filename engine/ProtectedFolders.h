// The folders that Quillmere and the desktop cannot do without. A folder that is one of them or
// holds one is never listed nor hidden: hidden, the program could not start, or the tool that
// shows folders again would be hidden with them, or the session would lose its settings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "FolderOps.h"

namespace quillmere {

inline constexpr const char* kHoldsQuillmere = "it holds Quillmere itself";
inline constexpr const char* kDesktopNeedsIt = "your desktop needs it";

struct ProtectedFolder {
  std::string path;  // absolute; need not exist yet
  std::string why;   // reads after "could not add /x: "
};

// What the running program must keep, first the places of Quillmere itself (its program's
// folder, its configuration file, `storeFolder`), then those of the desktop (the autostart
// folder and the XDG base folders). Places that cannot be located are left out.
std::vector<ProtectedFolder> ProtectedFoldersNow(const std::filesystem::path& storeFolder);

// Answers, by identity, whether a folder is or holds one of the protected places: their real
// paths are resolved once and every folder from each of them up to / is noted. A place that
// does not exist yet counts from its nearest existing ancestor, which would hold it.
class ProtectedFolderSet {
 public:
  explicit ProtectedFolderSet(const std::vector<ProtectedFolder>& folders);

  // Why `folder` may not be listed or hidden; empty when it neither is nor holds a protected
  // place. The first place in the list that it is or holds gives the reason.
  std::string WhyProtected(const Identity& folder) const;

 private:
  struct Above {
    Identity folder;
    std::size_t place;  // index into folders_
  };
  std::vector<ProtectedFolder> folders_;
  std::vector<Above> above_;
};

}  // namespace quillmere
