// The main window's lock: whether the user is in, how often the window locked, and the steps of
// a lock (the window emptied, the boxes over it closed, the password asked again) and of letting
// the user in. The window says through Steps what the steps do to its own parts.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillmere {

class WindowLock : public QObject {
 public:
  struct Steps {
    // A lock needs a password to ask for: without one, Lock does nothing.
    std::function<bool()> passwordIsSet;
    // Work of the window still under way, which must end before the password is asked again.
    std::function<bool()> working;
    // After a lock: no command on, nothing of the list and no folder's name left on show.
    std::function<void()> emptyWindow;
    // Once the user is in: the commands on and the list filled.
    std::function<void()> fillWindow;
  };

  explicit WindowLock(Steps steps);

  // From the password gate letting the user in until the window locks.
  bool Unlocked() const { return unlocked_; }
  // Goes up at every lock. A command records it when it starts; after any box it shows, a
  // changed count means the window locked meanwhile and the command must not go on.
  std::uint64_t Count() const { return locks_; }
  bool LockedSince(std::uint64_t count) const { return !unlocked_ || locks_ != count; }

  // Lets the user in and fills the window.
  void Unlock();
  // Locks when the user is in and a password is set: empties the window, closes the boxes over
  // it and asks for the password again from the event loop, once the window's work has ended.
  // The right password lets the user in again; anything else ends the program.
  void Lock();

  // A stop that the next lock sets, for work that must not go on for whoever comes next;
  // nullptr for none.
  void StopOnLock(std::shared_ptr<std::atomic<bool>> stop) { stopOnLock_ = std::move(stop); }

 private:
  void AskPasswordAgain();
  // Hides the modal boxes and dialogs that are open over the window, as cancelled.
  static void CloseOpenBoxes();

  Steps steps_;
  bool unlocked_ = false;
  bool askingAgain_ = false;
  std::uint64_t locks_ = 0;
  std::shared_ptr<std::atomic<bool>> stopOnLock_;
};

}  // namespace quillmere
