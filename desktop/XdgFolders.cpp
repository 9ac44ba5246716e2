#include "XdgFolders.h"

#include <cstdlib>

#include "XdgBaseDirs.h"

namespace quillmere {
namespace {

const char* FromProcess(const char* name) {
  return std::getenv(name);
}

// Without any home folder the root stands in, so that every folder is a full path.
std::string AccountHomeOrRoot() {
  const std::string home = AccountHomeFolder();
  return home.empty() ? "/" : home;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment() {
  const XdgBaseDirs dirs = XdgBaseDirs::Resolve(FromProcess, AccountHomeOrRoot);
  XdgFolders folders;
  folders.home = dirs.home;
  folders.cacheHome = dirs.cacheHome;
  folders.dataHome = dirs.dataHome;
  folders.configHome = dirs.configHome;
  folders.runtimeDir = dirs.runtimeDir;
  return folders;
}

}  // namespace quillmere
