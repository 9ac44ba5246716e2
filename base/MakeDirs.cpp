/*
 * Creates each prefix of a path in turn, then checks what the whole path names.
 */
#include "MakeDirs.h"

#include <sys/stat.h>

#include <cerrno>

namespace quillmere {

int MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return ENOENT;
  // Starting at 1 skips the root slash: "/a/b" tries "/a", then "/a/b".
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    // A doubled or trailing slash names the same folder again.
    if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), mode) != 0 &&
        errno != EEXIST)
      return errno;
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST also comes from a plain file, so the type is checked here.
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace quillmere
