// Which listed folder a command-line ITEM names: an index as `list` shows it, or a path.
#pragma once

#include <cstdint>
#include <string>

#include "IHideMyFoldersAx.h"

namespace quillmere {

struct ItemChoice {
  bool found = false;
  std::int32_t index = 0;
  std::string reason;  // without found
};

// A path names the item listed with exactly that path; failing that, the item whose path,
// made absolute and tidied (".", "..", repeated and trailing slashes), is the same; failing
// that, the listed folder that exists and is the same folder (device and inode) as the one the
// path leads to.
ItemChoice FindItemByPath(IHideMyFoldersAx& engine, const std::string& path);

}  // namespace quillmere
