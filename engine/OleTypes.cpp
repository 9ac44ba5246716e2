#include "OleTypes.h"
#include "ErrnoText.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace quillmere {

std::string HResultText(HRESULT hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  const std::uint32_t facility = code >> 16;
  const int detail = static_cast<int>(code & 0xFFFFu);
  std::string text;
  if (facility == kFacilityErrno) {
    text = ErrnoText(detail, ErrnoCase::AsSystem);
  } else if (facility == kFacilitySqlite) {
    text = sqlite3_errstr(detail);
  } else if (hr == E_UNEXPECTED) {
    text = "Catastrophic failure";
  } else {
    text = "Unspecified error";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return text + " (" + hex + ")";
}

}  // namespace quillmere
