// The checks a folder passes before it is listed: a real folder, not a mount point, not listed
// already, not inside or around a listed folder, not the home folder, and neither being nor
// holding a folder that Quillmere or the desktop needs.
// Identities (device and inode) decide, so that another spelling or a bind mount of a listed
// folder is known for what it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "FolderOps.h"
#include "Outcome.h"
#include "ProtectedFolders.h"

namespace quillmere {

// What is recorded of a folder that passed the checks.
struct NewFolder {
  std::string realPath;  // the resolved location, where renames happen
  Identity self;
  Identity parent;
  mode_t mode = 0;
};

class NewFolderChecks {
 public:
  NewFolderChecks(EngineStore& store, std::filesystem::path storeFolder);

  // Ok, with folder filled in, when path (absolute, as the user gave it) may be listed beside
  // `listed`.
  Outcome Check(const std::string& path, const std::vector<StoredItem>& listed, NewFolder& folder);

  // The folders that Quillmere and the desktop need as they are now: one that is or holds any
  // of them may be neither listed nor hidden.
  ProtectedFolderSet ProtectedNow() const;

 private:
  static Outcome Refuse(const std::string& path, const std::string& why);
  // The path of a listed folder that lies inside `folder`, if any.
  std::optional<std::string> ListedInside(const NewFolder& folder,
                                          const std::vector<StoredItem>& listed);

  EngineStore& store_;
  std::filesystem::path storeFolder_;
};

}  // namespace quillmere
