// Work that would hold up the window runs on a worker thread while the window keeps taking its
// events; the cursor says meanwhile whether the program is working or waits for the user.
#pragma once

#include <functional>

namespace quillmere {

// Runs `work` on a worker thread and takes the calling thread's events until it ends; an
// exception that leaves `work` leaves this call. A terminate request ends the loop early, but
// the call still returns only once the work has ended, as the work may use the caller's data.
void RunBeside(const std::function<void()>& work);

// RunBeside for one owner that must know whether its work is under way: what the work was
// given is the work's until it ends, so the owner's other handlers leave it alone meanwhile.
class BesideWork {
 public:
  void Run(const std::function<void()>& work);
  bool Running() const { return running_ > 0; }

 private:
  int running_ = 0;
};

// The busy cursor, for as long as a command works.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The normal cursor while a question waits for the user inside a command.
class NormalCursor {
 public:
  NormalCursor();
  ~NormalCursor();
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;
};

}  // namespace quillmere
