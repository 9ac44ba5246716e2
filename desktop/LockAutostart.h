// The "Hide All When the Screen Locks" option on disk and in the session: an XDG autostart
// entry that runs `quillmere-watch-lock` at every login, and the watcher started or stopped at
// once.
#pragma once

#include <string>

#include "Outcome.h"
#include "XdgFolders.h"

namespace quillmere {

class LockAutostart {
 public:
  // `watcherPath`: the absolute path of quillmere-watch-lock.
  LockAutostart(XdgFolders folders, std::string watcherPath)
      : folders_(std::move(folders)), watcherPath_(std::move(watcherPath)) {}

  // $XDG_CONFIG_HOME/autostart/org.example.Quillmere-watch-lock.desktop
  std::string EntryPath() const;
  bool IsOn() const;  // the entry exists

  // Writes the entry (atomically, mode 0644) / removes it.
  Outcome WriteEntry() const;
  Outcome RemoveEntry() const;

  // Starts the watcher detached (it outlives the caller and is never its child to reap); a
  // second watcher ends by itself. False when the program cannot be run.
  bool StartWatcher() const;
  // Ends the running watcher, waiting up to `timeoutMs`; true when none runs.
  bool StopWatcher(int timeoutMs = 3000) const;

  // The option switched on: entry written and watcher started; off: entry removed and
  // watcher stopped.
  Outcome TurnOn() const;
  Outcome TurnOff() const;

  // The entry's text for a watcher at `watcherPath`.
  static std::string EntryText(const std::string& watcherPath);

 private:
  XdgFolders folders_;
  std::string watcherPath_;
};

}  // namespace quillmere
