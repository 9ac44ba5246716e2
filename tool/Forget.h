// `forget`: dropping the record of a listed folder on purpose, without touching the folder.
#pragma once

#include <cstdint>
#include <string>

#include "LinuxHidingEngine.h"
#include "Result.h"

namespace quillmere {

// Where the folder of item `index` (as the session last read the list) was last known to be:
// its hidden location while hidden. Failed with the reason when there is no such item.
Result<std::string> LastKnownLocationOf(LinuxHidingEngine& engine, std::int32_t index);

// Drops the record of item `index`; its folder is not touched.
Outcome ForgetItem(LinuxHidingEngine& engine, std::int32_t index);

}  // namespace quillmere
