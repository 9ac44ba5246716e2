// What the tool prints about a folder command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FolderActions.h"
#include "LinuxHidingEngine.h"
#include "PrintedReport.h"

namespace quillmere {

// The path of item `index` as the list holds it; empty when there is no such item.
std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index);

// One sentence for each folder a command left as it was.
std::vector<std::string> Refusals(const FolderReport& report);

}  // namespace quillmere
