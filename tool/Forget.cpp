/*
 * Both functions pass on the engine's answer and, on failure, fetch its reason at once; an empty
 * location counts as failure, and success leaves `reason` untouched.
 */
#include "Forget.h"

namespace quillmere {

bool LastKnownLocationOf(LinuxHidingEngine& engine, std::int32_t index, std::string& location,
                         std::string& reason) {
  location = engine.LastKnownLocation(index);
  if (!location.empty()) return true;
  reason = engine.LastFailureReason();
  return false;
}

bool ForgetItem(LinuxHidingEngine& engine, std::int32_t index, std::string& reason) {
  if (engine.ForgetAt(index)) return true;
  reason = engine.LastFailureReason();
  return false;
}

}  // namespace quillmere
