// The main loop of quillmere-watch-lock: one watcher per user, hiding every listed folder
// (and so locking the encrypted ones, which needs no secret) whenever the session locks, until it
// is told to end (SIGTERM, SIGINT, SIGHUP), the session bus goes away, or its own program is
// removed.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UniqueFd.h"

namespace quillmere {

// Why a pass left folders visible, in words that name none of them: the notification is shown
// on screens anyone may see, the folders are named only in the log and the window.
enum class LeftReason {
  Unknown,         // something else, or not said
  ListBusy,        // another Quillmere program holds the list
  ListUnreadable,  // the list could not be opened or read
  Refused,         // the system refused a change to the folder
};

// What one pass over the list at a lock did: how many folders it hid, and one line for each
// reason ("not hidden: ...") and each folder ("left visible: ...") left visible (empty when
// everything is hidden), with the first reason in general words. Passes are repeated while
// lines come back.
struct HideResult {
  int hidden = 0;
  std::vector<std::string> left;
  LeftReason why = LeftReason::Unknown;
  // The folders hidden, when named (one per folder counted in `hidden`): a folder hidden by two
  // passes of one lock is counted once.
  std::vector<std::string> hiddenPaths;
};
using HidePass = std::function<HideResult()>;

// A pass that also tells which of the folders it hid were encrypted and locked (their keys
// removed), and which hidden encrypted folders are still readable because programs had files
// open in them when they were hidden (by this pass or earlier), until those are closed. Paths
// are named as in hiding.hiddenPaths.
struct LockPassResult {
  HideResult hiding;
  std::vector<std::string> locked;
  std::vector<std::string> lockPending;
  // Tries again to lock the folders of lockPending and gives those still waiting for their
  // files to close; set whenever lockPending is not empty. Needs no secret.
  std::function<std::vector<std::string>()> finishPendingLocks;
};
using LockPass = std::function<LockPassResult()>;

struct WatchLockTiming {
  // A lock that leaves something visible (the list busy in another Quillmere program, say) is
  // tried again this often, for this long; then the last pass's lines are logged.
  int retryEveryMs = 250;
  int retryForMs = 60000;
  // How often the session bus and the watcher's own program are looked at between locks.
  int checkEveryMs = 5000;
  // How often the locks of encrypted folders hidden with files open are tried again.
  int finishLocksEveryMs = 3000;
};

// What a lock's passes did, all counted together (a folder hidden by two passes counts once).
struct LockCount {
  int hidden = 0;
  int locked = 0;       // encrypted folders among the hidden ones whose keys were removed
  int lockPending = 0;  // encrypted folders hidden with files open, readable until closed
};

// The desktop notification's text once a lock's passes are settled: `hidden` folders hidden by
// them all, `last` the last pass. Names no folder. Empty when nothing needed hiding (no
// notification).
std::string LockNotificationText(int hidden, const HideResult& last);
// The same, saying too how many encrypted folders were locked and how many stay readable for
// now.
std::string LockNotificationText(const LockCount& count, const HideResult& last);

// `text` as the body markup of desktop notifications reads it back unchanged.
std::string EscapedForNotificationMarkup(const std::string& text);

// Creates the application object when there is none. Gives the exit status: 0 when it ended
// as asked, found another watcher running or found its program removed (saying so in one line
// on standard output), 1 when it could not watch at all (the reason on standard error).
int RunWatchLock(LockPass pass, WatchLockTiming timing = {});
// For passes that hide no encrypted folder.
int RunWatchLock(HidePass hideAll, WatchLockTiming timing = {});

// The program file at `path`, opened to be run in this process's place, when it can be trusted
// to be this user's: a regular file owned by root or this user (effective uid) that no one else
// may write, in a folder no other user may write (or a sticky one owned by root or this user).
// The descriptor is what was checked: run it, not the path, so nothing can be swapped between.
struct ProgramToRun {
  UniqueFd fd;          // valid only when trusted
  std::string refused;  // why not, when not
};
ProgramToRun OpenProgramToRun(const std::string& path);

// The file this process runs, told apart from whatever stands at its path later by device and
// inode (a name that ends in " (deleted)" is a name like any other).
class OwnProgram {
 public:
  // Reads this process's executable; call it first, before an update may replace it.
  static OwnProgram OfThisProcess();
  OwnProgram(std::string path, dev_t device, ino_t inode)
      : path_(std::move(path)), device_(device), inode_(inode) {}

  const std::string& path() const { return path_; }

  enum class Change { None, Removed, MovedOrRemoved, Replaced };
  // What stands at path() now; for Replaced, `found` gets the new file's status.
  Change Look(struct stat* found = nullptr) const;

 private:
  std::string path_;  // empty when not known: nothing is looked at
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace quillmere
