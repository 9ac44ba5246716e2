// `list`: one line per listed folder.
#pragma once

#include "LinuxHidingEngine.h"

namespace quillmere {

// "INDEX\tHidden|Visible\tPATH"; with `withBackend`, "INDEX\tSTATE\tBACKEND\tPATH", BACKEND
// being how the folder is encrypted ("kernel", "gocryptfs") or "-". Gives the exit status.
int ListCommand(LinuxHidingEngine& engine, bool withBackend);

}  // namespace quillmere
