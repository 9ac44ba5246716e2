// Stands in for quillmere-watch-lock in the screen-lock tests: `[retry-for-ms [check-every-ms]]`
// runs the real watch loop, and each pass of "hiding all" appends a line to
// the file named by $QUILLMERE_PROBE_MARKER: "busy" for the first $QUILLMERE_PROBE_BUSY_PASSES
// passes, which leave something visible as a busy list would, and "hidden" after them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunWatchLock.h"

int main(int argc, char** argv) {
  if (argc > 3) return 2;
  quillmere::WatchLockTiming timing;
  if (argc > 1) timing.retryForMs = std::atoi(argv[1]);
  if (argc > 2) timing.checkEveryMs = std::atoi(argv[2]);
  const char* busy = std::getenv("QUILLMERE_PROBE_BUSY_PASSES");
  int busyPasses = busy ? std::atoi(busy) : 0;
  return quillmere::RunWatchLock(
      [&]() -> std::vector<std::string> {
        const bool refused = busyPasses > 0;
        if (refused) --busyPasses;
        if (FILE* marker = std::fopen(std::getenv("QUILLMERE_PROBE_MARKER"), "a")) {
          std::fputs(refused ? "busy\n" : "hidden\n", marker);
          std::fclose(marker);
        }
        if (refused) return {"not hidden: the list is busy", "left visible: /tmp/private"};
        return {};
      },
      timing);
}
