/*
 * Joins and splits path text without touching the disk, and reaches open objects through their
 * /proc links.
 */
#include "Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace quillmere {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

void SplitPath(const std::string& path, std::string& parent, std::string& name) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) {
    parent.assign(1, '.');
    name.assign(trimmed);
    return;
  }
  // The last slash is the root's own, which the substr below would lose. For "/" itself the name
  // comes out empty.
  if (slash == 0) {
    parent.assign(1, '/');
  } else {
    parent.assign(trimmed.substr(0, slash));
  }
  name.assign(trimmed.substr(slash + 1));
}

std::string ParentOf(const std::string& path) {
  std::string parent, name;
  SplitPath(path, parent, name);
  return parent;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int ChangeMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return 0;
  // Only EBADF leads on to the /proc link; other errors, such as EPERM, are final.
  if (errno != EBADF) return errno;
  // A bare handle cannot be changed directly; its /proc link leads to the same object.
  return ::chmod(ProcPath(fd).c_str(), mode) == 0 ? 0 : errno;
}

}  // namespace quillmere
