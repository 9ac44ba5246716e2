// Stands in for quillmere-engine in the screen-lock tests: `watch-lock [retry-for-ms
// [check-every-ms]]` runs the real watch loop, and each pass of "hiding all" appends a line to
// the file named by $QUILLMERE_PROBE_MARKER: "busy" for the first $QUILLMERE_PROBE_BUSY_PASSES
// passes, which leave something visible as a busy list would, and "hidden" after them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RunWatchLock.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4 || std::strcmp(argv[1], "watch-lock") != 0) return 2;
  quillmere::WatchLockTiming timing;
  if (argc > 2) timing.retryForMs = std::atoi(argv[2]);
  if (argc > 3) timing.checkEveryMs = std::atoi(argv[3]);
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
