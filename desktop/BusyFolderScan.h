// Finds the programs of the current user that still use a folder: the working folder of one of
// their threads, an open file or a mapped file lies inside it. Programs that forbid being
// inspected (not dumpable) show none of these and are not found. Asked before hiding, since a
// hidden folder stays usable by programs that already have it open.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillmere {

struct BusyProcess {
  pid_t pid = 0;
  std::string name;  // the short command name (comm)
  friend bool operator==(const BusyProcess&, const BusyProcess&) = default;
};

class BusyFolderScan {
 public:
  // `folder` is resolved to its real path, as the links under /proc name it.
  explicit BusyFolderScan(const std::string& folder);
  // Several folders, looked for in one pass over /proc.
  explicit BusyFolderScan(const std::vector<std::string>& folders);

  // The processes whose /proc entry belongs to `uid` (the caller's real user by default),
  // the caller itself excepted, ordered by pid, that use any of the folders. Processes that
  // end meanwhile or cannot be inspected are skipped.
  std::vector<BusyProcess> Run() const;
  std::vector<BusyProcess> Run(uid_t uid) const;

  // The same, one list per folder in the order given.
  std::vector<std::vector<BusyProcess>> RunEach() const;
  std::vector<std::vector<BusyProcess>> RunEach(uid_t uid) const;

  const std::string& folder() const { return folders_.front(); }

 private:
  std::vector<std::string> folders_;  // real paths
};

// "bash (1234), vim (5678)"
std::string BusyProcessList(const std::vector<BusyProcess>& processes);

// "These programs are using /home/ann/Private: bash (1234), vim (5678). Hide it anyway?"
std::string BusyFolderQuestion(const std::vector<BusyProcess>& processes,
                               const std::string& folder);

}  // namespace quillmere
