// `forget`: dropping the record of a listed folder on purpose, without touching the folder.
#pragma once

#include <cstdint>
#include <string>

#include "LinuxHidingEngine.h"

namespace quillmere {

// Where the folder of item `index` (as the session last read the list) was last known to be:
// its hidden location while hidden. False with reason when there is no such item.
bool LastKnownLocationOf(LinuxHidingEngine& engine, std::int32_t index, std::string& location,
                         std::string& reason);

// Drops the record of item `index`; its folder is not touched.
bool ForgetItem(LinuxHidingEngine& engine, std::int32_t index, std::string& reason);

}  // namespace quillmere
