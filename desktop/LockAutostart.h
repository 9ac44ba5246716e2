// The "Hide All When the Screen Locks" option on disk and in the session: an XDG autostart
// entry that runs `quillmere-engine watch-lock` at every login, and the watcher started or
// stopped at once.
#pragma once

#include <string>

#include "XdgFolders.h"

namespace quillmere {

class LockAutostart {
 public:
  // `enginePath`: the absolute path of quillmere-engine.
  LockAutostart(XdgFolders folders, std::string enginePath)
      : folders_(std::move(folders)), enginePath_(std::move(enginePath)) {}

  // $XDG_CONFIG_HOME/autostart/org.example.Quillmere-watch-lock.desktop
  std::string EntryPath() const;
  bool IsOn() const;  // the entry exists

  // Writes the entry (atomically, mode 0644) / removes it. `why` says what failed.
  bool WriteEntry(std::string* why = nullptr) const;
  bool RemoveEntry(std::string* why = nullptr) const;

  // Starts `quillmere-engine watch-lock` detached; a second watcher ends by itself.
  bool StartWatcher() const;
  // Ends the running watcher, waiting up to `timeoutMs`; true when none runs.
  bool StopWatcher(int timeoutMs = 3000) const;

  // The option switched on: entry written and watcher started; off: entry removed and
  // watcher stopped.
  bool TurnOn(std::string* why = nullptr) const;
  bool TurnOff(std::string* why = nullptr) const;

  // The entry's text for an engine at `enginePath`.
  static std::string EntryText(const std::string& enginePath);

 private:
  XdgFolders folders_;
  std::string enginePath_;
};

}  // namespace quillmere
