#include "ConfigLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "ErrnoText.h"
#include "MakeDirs.h"
#include "Paths.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

std::string ExecutableFolder(const std::string& exeLink) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(exeLink.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      throw LocationError("Quillmere cannot find the folder of its program file (" + exeLink +
                          ": " + ErrnoText(errno, ErrnoCase::AsSystem) + ")");
    }
    if (static_cast<std::size_t>(n) < buffer.size()) {
      const std::string target(buffer.data(), static_cast<std::size_t>(n));
      const std::size_t slash = target.rfind('/');
      if (target.empty() || target.front() != '/' || slash == std::string::npos) {
        throw LocationError("Quillmere cannot find the folder of its program file (" + exeLink +
                            " names no folder)");
      }
      return target.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);  // the target may have been cut: read it again
  }
}

ConfigLocation LocateConfig(const std::string& exeFolder, const char* xdgConfigHome,
                            const char* home) {
  const std::string folder = WithSlash(exeFolder);
  if (IsFolder(folder + "ini")) return {folder + "ini/config.ini", false};
  const XdgBaseDirs dirs = XdgBaseDirs::Resolve(
      [&](const std::string_view name) -> const char* {
        if (name == "XDG_CONFIG_HOME") return xdgConfigHome;
        if (name == "HOME") return home;
        return nullptr;
      },
      AccountHomeFolder);
  if (dirs.configHome.empty())
    throw LocationError("Quillmere cannot find your home folder, where it keeps its configuration");
  return {WithSlash(dirs.configHome) + "quillmere/config.ini", true};
}

ConfigLocation LocateConfig() {
  return LocateConfig(ExecutableFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string LocateHelp(const std::string& exeFolder, const std::string& installedHelp,
                       const std::string& helpFromBin) {
  const std::string beside = WithSlash(exeFolder) + "help/help.html";
  if (Exists(beside)) return beside;
  if (!helpFromBin.empty()) {
    const std::string relative = WithSlash(exeFolder) + helpFromBin;
    if (Exists(relative)) return relative;
  }
  return installedHelp;
}

std::string LocateHelp() {
  return LocateHelp(ExecutableFolder(), QUILLMERE_INSTALLED_HELP, QUILLMERE_HELP_FROM_BIN);
}

void PrepareConfigFolder(const ConfigLocation& location) {
  if (!location.createFolder) return;
  // A failure is left to the write, which reports it.
  static_cast<void>(MakeDirs(ParentOf(location.path), 0700));
}

}  // namespace quillmere
