#include "TreeCopy.h"

namespace quillmere {

namespace {
Failure NotYet() {
  return Failure{"copying folders is not built yet"};
}
}  // namespace

Result<TreeSize> MeasureTree(int, const std::string&) {
  return NotYet();
}
Outcome CopyTree(int, int, const std::string&, const CopyControl&) {
  return NotYet();
}
Outcome VerifyTree(int, int, const std::string&, const CopyControl&) {
  return NotYet();
}
Outcome RemoveTreeContents(int) {
  return NotYet();
}

}  // namespace quillmere
