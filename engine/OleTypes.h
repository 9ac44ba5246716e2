// Result and Boolean types of the hiding engine's automation interface.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

using HRESULT = std::int32_t;       // negative means the call failed
using VARIANT_BOOL = std::int16_t;  // -1 true, 0 false
using WideString = std::u16string;  // owned by whoever holds it

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}
inline constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
inline constexpr VARIANT_BOOL ToVariantBool(bool b) {
  return b ? VARIANT_TRUE : VARIANT_FALSE;
}

// A system error (errno) as a failure code, in the manner of HRESULT_FROM_WIN32.
inline constexpr std::uint32_t kFacilityErrno = 0x8007u;
// A SQLite result code as a failure code.
inline constexpr std::uint32_t kFacilitySqlite = 0x800Au;

inline constexpr HRESULT HResultFromErrno(int err) {
  return static_cast<HRESULT>((kFacilityErrno << 16) | (static_cast<std::uint32_t>(err) & 0xFFFFu));
}
inline constexpr HRESULT HResultFromSqlite(int rc) {
  return static_cast<HRESULT>((kFacilitySqlite << 16) | (static_cast<std::uint32_t>(rc) & 0xFFFFu));
}

// The system's text for a failure code: the system's own text for errno codes, SQLite's text for
// SQLite codes, a generic text otherwise. Always followed by the code in hexadecimal.
std::string HResultText(HRESULT hr);

}  // namespace quillmere
