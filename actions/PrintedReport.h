// What the command-line programs print about a folder command, the same from the tool and the
// lock watcher.
#pragma once

#include <string>

#include "FolderActions.h"

namespace quillmere {

// `text` and a newline on standard output.
void PrintLine(const std::string& text);

// Prints what trace removal did on one line, and each place it could not clean on standard
// error; neither changes the exit status, since the folders are hidden all the same.
void CleanTraces(const FolderCommandRun& run);

}  // namespace quillmere
