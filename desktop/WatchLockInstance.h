// One screen-lock watcher per user. The watcher holds a lock on a file and writes its pid
// into it; the lock goes with the process, so a crashed watcher never blocks the next one.
// Others look at the lock without taking it, so looking never disturbs a watcher starting.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "Result.h"
#include "UniqueFd.h"
#include "XdgFolders.h"

namespace quillmere {

class WatchLockInstance {
 public:
  explicit WatchLockInstance(std::string lockFile) : lockFile_(std::move(lockFile)) {}

  // $XDG_RUNTIME_DIR/quillmere-watch-lock.pid, or quillmere/watch-lock.pid in the data folder
  // where there is no runtime folder.
  static std::string DefaultLockFile(const XdgFolders& folders);

  enum class Claim { Mine, Taken };
  // Makes this process the watcher while the object lives (Mine), or finds another watcher
  // running (Taken); fails when the lock file cannot be had.
  Result<Claim> TryClaim();

  // The pid of the running watcher, if any.
  std::optional<pid_t> RunningPid() const;

  // Asks the running watcher to end (SIGTERM) and waits for it; true when none runs anymore.
  // Signals the process through a pidfd taken while it provably held the lock, so a reused
  // pid is never hit.
  bool Stop(int timeoutMs) const;

  const std::string& LockFile() const { return lockFile_; }

 private:
  std::string lockFile_;
  UniqueFd held_;
};

}  // namespace quillmere
