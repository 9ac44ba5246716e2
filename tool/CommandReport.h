// What the tool prints about a folder command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FolderActions.h"
#include "LinuxHidingEngine.h"
#include "PrintedReport.h"
#include "Result.h"

namespace quillmere {

// The tool's exit statuses besides 0.
inline constexpr int kRefused = 1;
inline constexpr int kBadArguments = 2;

// Prints "quillmere-engine: why" on standard error, escaped to one line (a reason may quote a
// path, which may hold a newline); gives kRefused.
int Refuse(const std::string& why);

// The item at `index` as the list holds it now, or why it cannot be read.
Result<SeenFolder> SeenAt(LinuxHidingEngine& engine, std::int32_t index);

// The path of item `index` as the list holds it; empty when there is no such item.
std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index);

// One sentence for each folder a command left as it was.
std::vector<std::string> Refusals(const FolderReport& report);

}  // namespace quillmere
