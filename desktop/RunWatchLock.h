// The main loop of `quillmere-engine watch-lock`: one watcher per user, calling `hideAll`
// whenever the session locks, until it is told to end (SIGTERM, SIGINT, SIGHUP) or the
// session bus goes away.
#pragma once

#include <functional>

namespace quillmere {

// Creates the application object when there is none. Gives the exit status: 0 when it ended
// as asked or found another watcher running (saying so in one line on standard output), 1 when
// it could not watch at all (the reason on standard error).
int RunWatchLock(std::function<void()> hideAll);

}  // namespace quillmere
