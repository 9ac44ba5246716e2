// The main loop of quillmere-watch-lock: one watcher per user, hiding every listed
// folder whenever the session locks, until it is told to end (SIGTERM, SIGINT, SIGHUP), the
// session bus goes away, or its own program is removed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One pass over the list at a lock: hides what is visible and gives one line for each thing
// left visible (empty when everything is hidden). Passes are repeated while lines come back.
using HidePass = std::function<std::vector<std::string>()>;

struct WatchLockTiming {
  // A lock that leaves something visible (the list busy in another Quillmere program, say) is
  // tried again this often, for this long; then the last pass's lines are logged.
  int retryEveryMs = 250;
  int retryForMs = 60000;
  // How often the session bus and the watcher's own program are looked at between locks.
  int checkEveryMs = 5000;
};

// Creates the application object when there is none. Gives the exit status: 0 when it ended
// as asked, found another watcher running or found its program removed (saying so in one line
// on standard output), 1 when it could not watch at all (the reason on standard error).
int RunWatchLock(HidePass hideAll, WatchLockTiming timing = {});

// Why the program at `path` (this process's executable when it started) counts as removed:
// this process's executable was deleted (removed, or replaced by an update), or nothing is at
// `path` any more. Nothing when it is still there, or when `path` is empty (not known).
std::optional<std::string> OwnProgramRemoved(const std::string& path);

// True when this process's executable was deleted and a new program stands at `path` (an update
// renamed it over the old one).
bool OwnProgramReplaced(const std::string& path);

// This process's executable as the kernel names it; empty when it cannot be read.
std::string OwnProgramPath();

}  // namespace quillmere
