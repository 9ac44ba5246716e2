#include "ProtectedFolders.h"

#include <cstdlib>

#include "ConfigLocation.h"
#include "NewFolderChecks.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

// The real path of `path`, or of its nearest ancestor that can be resolved: a place that is
// not made yet (or that this user cannot look into) is held by that ancestor.
std::string NearestRealPath(std::string path) {
  for (;;) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string result = resolved;
      std::free(resolved);
      return result;
    }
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
  for (std::size_t place = 0; place < folders_.size(); ++place) {
    const std::string real = NearestRealPath(folders_[place].path);
    if (real.empty()) continue;
    for (std::string above = real;; above = ParentOf(above)) {
      const EntryInfo entry = ProbePath(above);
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
