#include "XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillmere {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// XDG base folders must be absolute: a relative one is ignored.
std::string AbsoluteOr(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return fallback;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment() {
  XdgFolders folders;
  folders.home = HomeFolder();
  folders.cacheHome = AbsoluteOr("XDG_CACHE_HOME", folders.home + "/.cache");
  folders.dataHome = AbsoluteOr("XDG_DATA_HOME", folders.home + "/.local/share");
  folders.configHome = AbsoluteOr("XDG_CONFIG_HOME", folders.home + "/.config");
  folders.runtimeDir = AbsoluteOr("XDG_RUNTIME_DIR", "");
  return folders;
}

}  // namespace quillmere
