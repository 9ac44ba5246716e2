// Reads one text entry of a PNG file (tEXt, zTXt or iTXt chunk) without decoding the image.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The text stored under `keyword` in the PNG open on `fd`; nullopt when the file is not a PNG,
// carries no such entry, or is cut short. Reads only the chunk headers and the text chunks.
std::optional<std::string> ReadPngText(int fd, std::string_view keyword);

}  // namespace quillmere
