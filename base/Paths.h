// Path text and the calls that reach an object through its descriptor. Paths are byte strings,
// exactly as the system gives them.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillmere {

// `name` inside `folder`, without doubling the slash of "/".
std::string JoinPath(const std::string& folder, const std::string& name);

// The parent folder part and the last name of a path ("/a/b" -> "/a", "b"; "/a" -> "/", "a";
// "b" -> ".", "b"). Trailing slashes are ignored.
void SplitPath(const std::string& path, std::string& parent, std::string& name);

// The parent folder part of SplitPath; "/" for "/".
std::string ParentOf(const std::string& path);

// The /proc link of one of this process's descriptors: a path to the object itself, for calls
// that refuse a bare (O_PATH) descriptor.
std::string ProcPath(int fd);

// Sets the permission bits of the object behind a descriptor, also a bare one (through its
// /proc link), so that the change lands on that object whatever its name is now. errno or 0.
int ChangeMode(int fd, mode_t mode);

}  // namespace quillmere
