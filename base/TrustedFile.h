// Reading a file that no other user could have written or put in place, for files whose bytes
// decide what the program shows or does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillmere {

// The bytes of the regular file at the absolute `path`, when the file and every folder on the
// way from / down to it belong to root or to this user (the effective uid) and no one else may
// write them. A folder others may write is allowed on the way only when it is sticky: others
// can then neither remove nor rename what belongs to us in it. Links in the folder part are
// resolved first and the real folders checked; the file itself must not be a link. The checks
// are made on the descriptor the bytes are read from. Nothing when the file is missing, not
// trusted or longer than `limit` bytes; then `refusal`, when given, says why in plain words
// (empty for a missing file).
std::optional<std::string> ReadTrustedFile(const std::string& path, std::size_t limit,
                                           std::string* refusal = nullptr);

}  // namespace quillmere
