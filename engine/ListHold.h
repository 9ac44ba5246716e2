// The list's lock, held for a step outside the engine that changes a folder's permission bits.
#pragma once

#include <memory>

namespace quillmere {

// Holds the lock from LinuxHidingEngine::HoldList until it goes; empty when the lock could not
// be had. Not to be held across a call of the engine.
class ListHold {
 public:
  class Lock;  // the store's lock; only the engine makes one

  ListHold();
  explicit ListHold(std::unique_ptr<Lock> lock);
  ListHold(ListHold&&) noexcept;
  ListHold& operator=(ListHold&&) noexcept;
  ~ListHold();

  explicit operator bool() const { return lock_ != nullptr; }
  // Gives the lock back now rather than when this goes.
  void Release();

 private:
  std::unique_ptr<Lock> lock_;
};

}  // namespace quillmere
