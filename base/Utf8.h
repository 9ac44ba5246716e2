// UTF-8 sequences one code point at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// Appends the UTF-8 sequence of `code`; nothing for a value above U+10FFFF.
void AppendUtf8(std::string& out, char32_t code);

// The well-formed UTF-8 sequence at the front of `text`: its length, with its code point in
// `code`; 0 when there is none (a stray byte, a cut or overlong sequence, a surrogate, a value
// above U+10FFFF, or empty text).
std::size_t DecodeUtf8(std::string_view text, char32_t& code);

// The length of the well-formed sequence at the front of `text`, or 0.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace quillmere
