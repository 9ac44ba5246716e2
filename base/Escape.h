// Paths printed one per line: a folder name may hold any byte but NUL and '/', so every byte
// that could end or disguise a line is written as an escape.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// "\\" for a backslash, "\n" and "\t" for a newline and a tab, "\xHH" (two lower-case hex
// digits) for each byte of every other control character (below 0x20, 0x7F, and U+0080 to
// U+009F), of the line and paragraph separators (U+2028, U+2029) and of the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), and for every byte
// that is not part of well-formed UTF-8. Everything else is copied as it is.
std::string EscapeForLine(std::string_view text);
// The same, appended to out.
void AppendEscapedForLine(std::string& out, std::string_view text);

}  // namespace quillmere
