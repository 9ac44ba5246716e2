#pragma once

#include <sys/types.h>

#include <string>

namespace quillmere {

// mkdir -p: makes every missing folder of the absolute path `path`, from the top down, each with
// `mode` (less the umask). Folders that exist are left as they are. 0 when `path` is a folder
// at the end, else the errno of the first step that failed.
int MakeDirs(const std::string& path, mode_t mode);

}  // namespace quillmere
