/*
 * Settles the home folder first, then takes each base folder from its variable or, failing that,
 * from a default under home where it has one.
 */
#include "XdgBaseDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quillmere {
namespace {

bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

const char* FromProcess(const char* name) {
  return std::getenv(name);
}

}  // namespace

std::string AccountHomeFolder() {
  // Holds the strings that `entry` points into, so it must live until pw_dir is copied into the
  // result. An entry too long for it makes the call fail, and the result is empty.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && IsAbsolute(found->pw_dir))
    return found->pw_dir;
  return {};
}

XdgBaseDirs XdgBaseDirs::Resolve(const std::function<const char*(const char* name)>& variable,
                                 const std::function<std::string()>& accountHome) {
  XdgBaseDirs dirs;
  const char* home = variable("HOME");
  // Set before `base` runs, since the defaults read it.
  dirs.home = IsAbsolute(home) ? std::string(home) : accountHome();
  const auto base = [&](const char* name, const char* underHome) -> std::string {
    const char* value = variable(name);
    if (IsAbsolute(value)) return value;
    // A null `underHome` marks a folder without a default, as for runtimeDir.
    if (dirs.home.empty() || underHome == nullptr) return {};
    // Home "/" gives "/.config", not "//.config".
    return dirs.home.back() == '/' ? dirs.home + underHome : dirs.home + "/" + underHome;
  };
  dirs.configHome = base("XDG_CONFIG_HOME", ".config");
  dirs.dataHome = base("XDG_DATA_HOME", ".local/share");
  dirs.cacheHome = base("XDG_CACHE_HOME", ".cache");
  dirs.stateHome = base("XDG_STATE_HOME", ".local/state");
  dirs.runtimeDir = base("XDG_RUNTIME_DIR", nullptr);
  return dirs;
}

XdgBaseDirs XdgBaseDirs::FromEnvironment() {
  return Resolve(FromProcess, AccountHomeFolder);
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return IsAbsolute(home) ? std::string(home) : AccountHomeFolder();
}

}  // namespace quillmere
