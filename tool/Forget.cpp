#include "Forget.h"

namespace quillmere {

Result<std::string> LastKnownLocationOf(LinuxHidingEngine& engine, std::int32_t index) {
  std::string location = engine.LastKnownLocation(index);
  if (!location.empty()) return location;
  return Result<std::string>::Failed(engine.LastFailureReason());
}

Outcome ForgetItem(LinuxHidingEngine& engine, std::int32_t index) {
  if (engine.ForgetAt(index)) return Outcome::Ok();
  return Outcome::Failed(engine.LastFailureReason());
}

}  // namespace quillmere
