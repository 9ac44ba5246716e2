// What a step came to: done, or failed with the words that say why. A failure may also say that
// the list of folders changed under the caller, so that an index no longer names what it named.
#pragma once

#include <string>
#include <utility>

namespace quillmere {

class [[nodiscard]] Outcome {
 public:
  static Outcome Ok() { return Outcome(true, {}, false); }
  static Outcome Failed(std::string reason) { return Outcome(false, std::move(reason), false); }
  static Outcome ListChanged(std::string reason) { return Outcome(false, std::move(reason), true); }

  bool ok() const { return ok_; }
  // Empty when ok; a failure may come without words when nobody gave any.
  const std::string& reason() const { return reason_; }
  bool listChanged() const { return listChanged_; }

 private:
  Outcome(bool ok, std::string reason, bool listChanged)
      : ok_(ok), reason_(std::move(reason)), listChanged_(listChanged) {}

  bool ok_;
  std::string reason_;
  bool listChanged_;
};

}  // namespace quillmere
