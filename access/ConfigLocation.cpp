#include "ConfigLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillmere {

namespace {

bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string WithSlash(std::string folder) {
  // An empty folder becomes "/", the root, not the current folder.
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string HomeFolder(const char* home) {
  if (IsAbsolute(home)) return home;
  // No usable $HOME: the account's own home folder.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && IsAbsolute(found->pw_dir)) {
    return found->pw_dir;
  }
  throw LocationError("Quillmere cannot find your home folder, where it keeps its configuration");
}

}  // namespace

std::string ExecutableFolder(const std::string& exeLink) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink(exeLink.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      throw LocationError("Quillmere cannot find the folder of its program file (" + exeLink +
                          ": " + std::strerror(errno) + ")");
    }
    // readlink cuts a long target silently, so only a result shorter than the buffer is surely
    // whole: 255 bytes are accepted, 256 fill the first buffer and lead to a second read with 512.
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
  const std::string base = IsAbsolute(xdgConfigHome) ? WithSlash(xdgConfigHome)
                                                     : WithSlash(HomeFolder(home)) + ".config/";
  return {base + "quillmere/config.ini", true};
}

ConfigLocation LocateConfig() {
  return LocateConfig(ExecutableFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string LocateHelp(const std::string& exeFolder, const std::string& installedHelp,
                       const std::string& helpFromBin) {
  const std::string beside = WithSlash(exeFolder) + "help/help.html";
  if (Exists(beside)) return beside;
  if (!helpFromBin.empty()) {
    // With "/opt/q/bin/" and "../share/help.html" this probes "/opt/q/bin/../share/help.html"; the
    // ".." stays in the returned path.
    const std::string relative = WithSlash(exeFolder) + helpFromBin;
    if (Exists(relative)) return relative;
  }
  // Returned without a check, so the caller may get a path where no file stands.
  return installedHelp;
}

std::string LocateHelp() {
  return LocateHelp(ExecutableFolder(), QUILLMERE_INSTALLED_HELP, QUILLMERE_HELP_FROM_BIN);
}

void PrepareConfigFolder(const ConfigLocation& location) {
  if (!location.createFolder) return;
  const std::string& path = location.path;
  // Every folder on the way, from the top down; those that exist are left as they are.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

}  // namespace quillmere
