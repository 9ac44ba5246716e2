// Conversions between the interface's UTF-16 text and the UTF-8 names the file system keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// Empty when the text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Empty when the bytes are not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace quillmere
