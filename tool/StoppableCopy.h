// Encrypt and Decrypt copy a whole folder, which may take minutes: the tool shows where the
// copy is on a terminal, and Ctrl+C, SIGTERM or SIGHUP (the terminal gone) ask the engine to
// stop and leave the folder as it was. A second one ends the tool at once; the engine's journal
// puts the folder right at the next start.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "EncryptionTypes.h"

namespace quillmere {

class StoppableCopy {
 public:
  // `doing` names the work in the progress line ("encrypting").
  explicit StoppableCopy(std::string doing);
  ~StoppableCopy();
  StoppableCopy(const StoppableCopy&) = delete;
  StoppableCopy& operator=(const StoppableCopy&) = delete;

  // Draws "encrypting: 45% (12.3 MiB of 27.0 MiB)" on standard error when it is a terminal.
  CopyProgress Progress();
  const std::atomic<bool>* StopFlag() const;
  bool Stopped() const;
  // Ends the progress line; the signals act as before again.
  void End();

 private:
  std::string doing_;
  bool drawing_ = false;
  bool ended_ = false;
  std::atomic<int> lastShown_{-1};  // the copy may report from several threads
  std::atomic<bool> drawn_{false};
  struct sigaction beforeInterrupt_ {};
  struct sigaction beforeTerminate_ {};
  struct sigaction beforeHangUp_ {};
};

// "27.0 MiB", "512 KiB", "12 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace quillmere
