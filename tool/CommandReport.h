// What the tool and the lock watcher print about a folder command: the same sentences from both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FolderActions.h"
#include "LinuxHidingEngine.h"

namespace quillmere {

// `text` and a newline on standard output.
void PrintLine(const std::string& text);

// The path of item `index` as the list holds it; empty when there is no such item.
std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index);

// One sentence for each folder a command left as it was.
std::vector<std::string> Refusals(const FolderCommandRun& run);

// Prints what trace removal did on one line, and each place it could not clean on standard
// error; neither changes the exit status, since the folders are hidden all the same.
void CleanTraces(const FolderCommandRun& run);

}  // namespace quillmere
