#include "NewFolderChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "ErrnoText.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

Result<std::string> ResolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Result<std::string>::FromErrno(errno);
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// True when the folder is start or one of start's ancestors.
bool IsAtOrAbove(const Identity& folder, const std::string& start) {
  Result<std::string> resolved = ResolvedPath(start);
  if (!resolved.ok()) return false;
  std::string current = std::move(resolved).value();
  for (;;) {
    const EntryInfo here = ProbePath(current);
    if (here.exists() && here.identity() == folder) return true;
    if (current == "/") return false;
    current = ParentOf(current);
  }
}

}  // namespace

NewFolderChecks::NewFolderChecks(EngineStore& store, std::filesystem::path storeFolder)
    : store_(store), storeFolder_(std::move(storeFolder)) {}

// The words are made to follow "Quillmere ", as in "could not add /data/x: it is not a folder".
Outcome NewFolderChecks::Refuse(const std::string& path, const std::string& why) {
  return Outcome::Failed("could not add " + path + ": " + why);
}

std::optional<std::string> NewFolderChecks::ListedInside(const NewFolder& folder,
                                                         const std::vector<StoredItem>& listed) {
  if (std::string which; store_.FindListedInside(folder.realPath, which)) return which;
  // Through a bind mount a listed folder lies inside under another path: compare identities
  // of its ancestors, each looked at once.
  std::set<std::string> seen;
  for (const StoredItem& item : listed) {
    for (std::string above = ParentOf(item.RealPath()); seen.insert(above).second;
         above = ParentOf(above)) {
      const EntryInfo entry = ProbePath(above);
      if (entry.exists() && entry.identity() == folder.self) return item.path;
      if (above == "/") break;
    }
  }
  return std::nullopt;
}

Outcome NewFolderChecks::Check(const std::string& path, const std::vector<StoredItem>& listed,
                               NewFolder& folder) {
  if (path.empty()) return Refuse("a folder", "no path was given");
  if (path.find('\0') != std::string::npos)
    return Refuse("a folder", "its path holds a NUL character");
  if (path[0] != '/') return Refuse(path, "it is not an absolute path");
  std::string parent, name;
  SplitPath(path, parent, name);
  if (name.empty()) return Refuse(path, "/ cannot be hidden");
  if (name == "." || name == "..") return Refuse(path, "it does not end in the folder's own name");

  const EntryInfo entry = ProbePath(JoinPath(parent, name));
  if (!entry.exists())
    return Refuse(path, entry.error == ENOENT ? "it does not exist" : ErrnoText(entry.error));
  if (entry.isSymlink) return Refuse(path, "it is a symbolic link, not a folder");
  if (!entry.isDirectory) return Refuse(path, "it is not a folder");
  Result<std::string> resolved = ResolvedPath(parent);
  if (!resolved.ok())
    return Refuse(path, "could not resolve " + parent + ": " + ErrnoText(resolved.error()));
  const std::string realParent = std::move(resolved).value();
  folder.realPath = JoinPath(realParent, name);

  // Recorded as reached without symbolic links, the way every later step reaches it.
  Result<FolderHandle> opened = OpenFolderNoSymlinks(realParent);
  if (!opened.ok())
    return Refuse(path, "could not open " + realParent + ": " + ErrnoText(opened.error()));
  FolderHandle dir = std::move(opened).value();
  struct stat parentStat {};
  if (const int error = StatHandle(dir.fd(), parentStat)) return Refuse(path, ErrnoText(error));
  const EntryInfo self = ProbeEntry(dir.fd(), name);
  if (!self.exists() || !self.isDirectory || self.isSymlink || self.identity() != entry.identity())
    return Refuse(path, "it changed while it was being added");
  folder.self = self.identity();
  folder.parent = IdentityOf(parentStat);
  folder.mode = self.mode;

  if (self.isMountRoot || folder.parent.device != folder.self.device)
    return Refuse(path, "it is a mount point, which cannot be renamed");
  std::string listedPath;
  if (store_.FindListed(folder.self, folder.realPath, listedPath))
    return Refuse(path, listedPath == path ? "it is already listed"
                                           : "it is already listed as " + listedPath);
  for (std::string above = realParent;; above = ParentOf(above)) {
    const EntryInfo ancestor = ProbePath(above);
    if (ancestor.exists() && store_.FindListed(ancestor.identity(), above, listedPath))
      return Refuse(path, "it is inside " + listedPath + ", which is already listed");
    if (above == "/") break;
  }
  if (const auto inside = ListedInside(folder, listed))
    return Refuse(path, "it holds " + *inside + ", which is already listed");
  const std::string home = HomeFolder();
  if (!home.empty() && IsAtOrAbove(folder.self, home))
    return Refuse(path, "it is your home folder or holds it");
  if (const std::string why = ProtectedNow().WhyProtected(folder.self); !why.empty())
    return Refuse(path, why);
  return Outcome::Ok();
}

ProtectedFolderSet NewFolderChecks::ProtectedNow() const {
  // Read afresh each time: a protected place may have been made, moved or renamed meanwhile.
  return ProtectedFolderSet(ProtectedFoldersNow(storeFolder_));
}

}  // namespace quillmere
