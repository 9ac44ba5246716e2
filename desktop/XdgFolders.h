// The user's XDG base folders that the desktop helpers work in. Callers pass them in, so that
// tests and tools can point the helpers at any tree.
#pragma once

#include <string>

namespace quillmere {

struct XdgFolders {
  std::string home;        // $HOME, else the account's home folder, else /
  std::string cacheHome;   // $XDG_CACHE_HOME, default ~/.cache
  std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
  std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
  std::string runtimeDir;  // $XDG_RUNTIME_DIR, empty when unset

  // Reads the environment (XdgBaseDirs); a variable that is unset, empty or not absolute takes
  // its default.
  static XdgFolders FromEnvironment();
};

}  // namespace quillmere
