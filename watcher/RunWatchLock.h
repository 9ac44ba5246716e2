// The main loop of quillmere-watch-lock: one watcher per user, hiding every listed
// folder whenever the session locks, until it is told to end (SIGTERM, SIGINT, SIGHUP), the
// session bus goes away, or its own program is removed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// What one pass over the list at a lock did: how many folders it hid, and one line for each
// reason ("not hidden: ...") and each folder ("left visible: ...") left visible (empty when
// everything is hidden). Passes are repeated while lines come back.
struct HideResult {
  int hidden = 0;
  std::vector<std::string> left;
};
using HidePass = std::function<HideResult()>;

struct WatchLockTiming {
  // A lock that leaves something visible (the list busy in another Quillmere program, say) is
  // tried again this often, for this long; then the last pass's lines are logged.
  int retryEveryMs = 250;
  int retryForMs = 60000;
  // How often the session bus and the watcher's own program are looked at between locks.
  int checkEveryMs = 5000;
};

// The desktop notification's text once a lock's passes are settled: `hidden` folders hidden by
// them all, `left` the last pass's lines. Empty when nothing needed hiding (no notification).
std::string LockNotificationText(int hidden, const std::vector<std::string>& left);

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
