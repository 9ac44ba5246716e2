#include <sys/prctl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "StartUp.h"

int main(int argc, char** argv) {
  // Answered before anything else, so that they work without a display.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto reply = quillmere::CommandLineReply(arguments)) {
    const bool written = std::fputs(reply->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  // The window may hold a passphrase or the master key, and typed text passes through Qt's own
  // buffers, which cannot be wiped: no core dump of it, and no other program of the user reads
  // its memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return quillmere::RunQuillmere();
}
