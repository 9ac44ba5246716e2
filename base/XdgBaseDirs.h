// The user's home folder and XDG base folders. Each variable counts only when it holds an
// absolute path: one that is unset, empty or relative is ignored, and the default taken.
#pragma once

#include <functional>
#include <string>

namespace quillmere {

struct XdgBaseDirs {
  std::string home;        // $HOME, else the account's home folder; empty when neither is known
  std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
  std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
  std::string cacheHome;   // $XDG_CACHE_HOME, default ~/.cache
  std::string stateHome;   // $XDG_STATE_HOME, default ~/.local/state
  std::string runtimeDir;  // $XDG_RUNTIME_DIR, empty when unset

  // From the process's environment and the password database.
  static XdgBaseDirs FromEnvironment();

  // From `variable` (null for an unset one), and `accountHome` for the password database's
  // answer. A default under an unknown home is empty.
  static XdgBaseDirs Resolve(const std::function<const char*(const char* name)>& variable,
                             const std::function<std::string()>& accountHome);
};

// The home folder alone, as XdgBaseDirs finds it.
std::string HomeFolder();

// This account's home folder in the password database, or empty.
std::string AccountHomeFolder();

}  // namespace quillmere
