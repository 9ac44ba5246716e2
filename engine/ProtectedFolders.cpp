#include "ProtectedFolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "ConfigLocation.h"
#include "NewFolderChecks.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

// True when every component of the absolute path is a plain name: no empty, "." or ".."
// component and no trailing slash, so that a parent's real path plus the last name is the
// path with its parent resolved.
bool IsPlainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name(path.data() + start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

// realpath(3) for the places of one set, sharing the folders they have in common: the places
// lie mostly under the same few folders, and realpath looks at every component of each path
// again. The same look is taken here (readlink of each component, a link resolved in full by
// realpath itself), each folder once per set, so the answers are realpath's.
class RealPaths {
 public:
  // The real path, or empty with errno when it cannot be resolved.
  std::string Of(const std::string& path) {
    if (path == "/") return path;
    if (const auto known = known_.find(path); known != known_.end()) {
      errno = known->second.error;
      return known->second.real;
    }
    Resolved resolved = Resolve(path);
    const auto& stored = known_.emplace(path, std::move(resolved)).first->second;
    errno = stored.error;
    return stored.real;
  }

 private:
  struct Resolved {
    std::string real;
    int error = 0;
  };

  Resolved Resolve(const std::string& path) {
    if (!IsPlainAbsolute(path)) return Full(path);
    std::string parent, name;
    SplitPath(path, parent, name);
    const std::string realParent = Of(parent);
    if (realParent.empty()) return {{}, errno};
    const std::string candidate = JoinPath(realParent, name);
    char target[1];
    if (::readlink(candidate.c_str(), target, sizeof target) >= 0) return Full(candidate);
    if (errno == EINVAL) return {candidate, 0};  // there, and no link
    return {{}, errno};
  }

  static Resolved Full(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {{}, errno};
    std::string result = resolved;
    std::free(resolved);
    return {std::move(result), 0};
  }

  std::unordered_map<std::string, Resolved> known_;
};

// The real path of `path`, or of its nearest ancestor that can be resolved: a place that is
// not made yet (or that this user cannot look into) is held by that ancestor.
std::string NearestRealPath(RealPaths& realPaths, std::string path) {
  for (;;) {
    if (std::string resolved = realPaths.Of(path); !resolved.empty()) return resolved;
    if (path.empty() || path == "/") return {};
    path = ParentOf(path);
  }
}

std::string Joined(const std::string& folder, const char* name) {
  return folder.empty() ? std::string() : folder + "/" + name;
}

}  // namespace

std::vector<ProtectedFolder> ProtectedFoldersNow(const std::filesystem::path& storeFolder) {
  const std::string quillmere = kHoldsQuillmere;
  std::vector<ProtectedFolder> folders;
  try {
    const std::string programFolder = ExecutableFolder();
    folders.push_back({programFolder, quillmere + " (the program)"});
    const ConfigLocation config =
        LocateConfig(programFolder, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    folders.push_back({config.path, quillmere + " (its configuration)"});
  } catch (const LocationError&) {
    // Not located, so nothing there to keep: the configuration cannot be read either.
  }
  folders.push_back({storeFolder.string(), quillmere + " (its folder list)"});

  const XdgBaseDirs xdg = XdgBaseDirs::FromEnvironment();
  for (const std::string& place :
       {Joined(xdg.configHome, "autostart"), xdg.configHome, xdg.dataHome, xdg.cacheHome,
        xdg.stateHome, xdg.runtimeDir, Joined(xdg.home, ".local")}) {
    if (!place.empty()) folders.push_back({place, kDesktopNeedsIt});
  }
  return folders;
}

ProtectedFolderSet::ProtectedFolderSet(const std::vector<ProtectedFolder>& folders)
    : folders_(folders) {
  // Both looked at once per folder: the places share most of their ancestors.
  RealPaths realPaths;
  std::unordered_map<std::string, EntryInfo> probed;
  for (std::size_t place = 0; place < folders_.size(); ++place) {
    const std::string real = NearestRealPath(realPaths, folders_[place].path);
    if (real.empty()) continue;
    for (std::string above = real;; above = ParentOf(above)) {
      auto found = probed.find(above);
      if (found == probed.end()) found = probed.emplace(above, ProbePath(above)).first;
      const EntryInfo& entry = found->second;
      if (entry.exists()) above_.push_back({entry.identity(), place});
      if (above == "/") break;
    }
  }
}

std::string ProtectedFolderSet::WhyProtected(const Identity& folder) const {
  for (const Above& above : above_) {
    if (above.folder == folder) return folders_[above.place].why;
  }
  return {};
}

}  // namespace quillmere
