// This process's view of what is mounted where, from /proc/self/mountinfo.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct MountEntry {
  std::string device;      // "MAJOR:MINOR"
  std::string mountPoint;  // unescaped
  std::string type;        // "ext4", "tmpfs", "fuse.gocryptfs", ...
  std::string source;      // "/dev/sda2", a cipher folder, ...; unescaped
};

// mountinfo writes a space, a tab, a newline and a backslash in a field as \ooo.
std::string UnescapeMountField(std::string_view field);

// Every mount, in the table's order (a later line is mounted over an earlier one); empty when
// the table cannot be read.
std::vector<MountEntry> ReadMountTable();

// The mount on top at `path`, if any.
std::optional<MountEntry> MountAt(const std::string& path);

// The last mount of `device` (a later mount of the same device shows the same source).
std::optional<MountEntry> MountOfDevice(dev_t device);

}  // namespace quillmere
