// The processes in /proc, one by one: each one's pid and, when asked, its open files (with the
// flags they were opened with), its current folder and its command line. The kernel shows the
// files and folders only of processes this user may look into; what it refuses, or what a
// process that ends meanwhile no longer has, comes back empty.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// One descriptor a process holds open, as /proc/PID/fd names it.
class OpenFile {
 public:
  OpenFile(int processDir, std::string fdName, std::string target)
      : processDir_(processDir), fdName_(std::move(fdName)), target_(std::move(target)) {}

  // What the descriptor points at: a path for a file or folder, else "pipe:[...]",
  // "socket:[...]"...
  const std::string& target() const { return target_; }
  // The flags it was opened with (O_ACCMODE, O_APPEND, ...), from /proc/PID/fdinfo; none when the
  // descriptor is closed or the process gone by now.
  std::optional<unsigned long> Flags() const;

 private:
  int processDir_;
  std::string fdName_;
  std::string target_;
};

// One process, while the walk is on it.
class ProcessEntry {
 public:
  ProcessEntry(pid_t pid, int dir) : pid_(pid), dir_(dir) {}

  pid_t pid() const { return pid_; }
  // The folder it works in; empty when refused or gone.
  std::string CurrentFolder() const;
  // Its arguments, the program first; empty for a kernel thread, or when refused or gone.
  std::vector<std::string> CommandLine() const;
  // Calls `visit` with each descriptor it holds open, until `visit` gives false; none when
  // refused or gone.
  void ForEachOpenFile(const std::function<bool(const OpenFile&)>& visit) const;

 private:
  pid_t pid_;
  int dir_;  // its /proc/PID, held open for the visit so that names inside stay its own
};

// Calls `visit` with each process in /proc's order, until `visit` gives false. Processes that end
// before they can be opened are passed over. False when /proc cannot be read.
bool ForEachProcess(const std::function<bool(const ProcessEntry&)>& visit);

}  // namespace quillmere
