/*
 * Works out the reply to an informational option but leaves the printing to the caller. An empty
 * result means that start-up should go on.
 */
#include "CommandLine.h"

#include "Version.h"

namespace quillmere {

std::optional<std::string> CommandLineReply(const std::vector<std::string>& arguments) {
  // Arguments are compared whole and in order: "x --version --help" gives the version, since the
  // unknown "x" is passed over and the loop returns at the first match, while "--help=1" matches
  // nothing.
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      return "Usage: quillmere [--help | --version]\n"
             "Keeps a list of your private folders and hides each of them, or shows it again.\n"
             "A password, asked for at every start, guards the list. Started again, it brings\n"
             "the window that is open to the front.\n"
             "\n"
             "Options:\n"
             "  --help     show this text and exit\n"
             "  --version  show the version and exit\n"
             "Any other argument is ignored.\n"
             "\n"
             "Without a desktop, quillmere-engine works on the same list (quillmere-engine "
             "--help).\n"
             "More in the manual page: man quillmere\n";
    }
    if (argument == "--version") return std::string("quillmere ") + QUILLMERE_VERSION + "\n";
  }
  return std::nullopt;
}

}  // namespace quillmere
