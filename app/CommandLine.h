// The two questions the program answers on its command line, before any window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The text to print for the arguments (without the program name): the help for --help, the
// version for --version, whichever comes first. Nothing for any other arguments: the program
// ignores them and starts as usual.
std::optional<std::string> CommandLineReply(const std::vector<std::string>& arguments);

}  // namespace quillmere
