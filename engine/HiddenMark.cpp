#include "HiddenMark.h"

#include <cerrno>

namespace quillmere {

// Placeholder until the mark is written for real.
int WriteHiddenMark(int, const HiddenMark&) {
  return 0;
}

int ReadHiddenMark(int, HiddenMark&) {
  return ENODATA;
}

int RemoveHiddenMark(int) {
  return 0;
}

}  // namespace quillmere
