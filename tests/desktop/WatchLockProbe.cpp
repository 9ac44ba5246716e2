// Stands in for quillmere-engine in the screen-lock tests: `watch-lock` runs the real watch
// loop, and "hiding all" appends a line to the file named by $QUILLMERE_PROBE_MARKER.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RunWatchLock.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "watch-lock") != 0) return 2;
  return quillmere::RunWatchLock([] {
    if (FILE* marker = std::fopen(std::getenv("QUILLMERE_PROBE_MARKER"), "a")) {
      std::fputs("hidden\n", marker);
      std::fclose(marker);
    }
  });
}
