#include "ProtectedFolders.h"

#include <cstdlib>

#include "ConfigLocation.h"
#include "NewFolderChecks.h"

namespace quillmere {

namespace {

std::string Up(const std::string& path) {
  std::string parent, name;
  SplitPath(path, parent, name);
  return parent;
}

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
    path = Up(path);
  }
}

std::string Joined(const std::string& folder, const char* name) {
  return folder.empty() ? std::string() : folder + "/" + name;
}

}  // namespace

std::string XdgBaseFolder(const char* variable, const std::string& underHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  if (underHome.empty()) return {};
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/" + underHome;
}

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

  const std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  for (const std::string& place :
       {Joined(configHome, "autostart"), configHome, XdgBaseFolder("XDG_DATA_HOME", ".local/share"),
        XdgBaseFolder("XDG_CACHE_HOME", ".cache"), XdgBaseFolder("XDG_STATE_HOME", ".local/state"),
        XdgBaseFolder("XDG_RUNTIME_DIR", ""), Joined(HomeFolder(), ".local")}) {
    if (!place.empty()) folders.push_back({place, kDesktopNeedsIt});
  }
  return folders;
}

ProtectedFolderSet::ProtectedFolderSet(const std::vector<ProtectedFolder>& folders)
    : folders_(folders) {
  for (std::size_t place = 0; place < folders_.size(); ++place) {
    const std::string real = NearestRealPath(folders_[place].path);
    if (real.empty()) continue;
    for (std::string above = real;; above = Up(above)) {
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
