// Stands in for quillmere-watch-lock in the screen-lock tests: `[retry-for-ms [check-every-ms]]`
// runs the real watch loop, and each pass of "hiding all" appends a line to
// the file named by $QUILLMERE_PROBE_MARKER: "busy" for the first $QUILLMERE_PROBE_BUSY_PASSES
// passes, which leave something visible as a busy list would, and "hidden" after them.
// A pass after the busy ones hides the folders of $QUILLMERE_PROBE_FOLDERS (':' between them)
// by renaming each to its dot name beside it; one already gone counts as hidden before, and one
// that cannot be renamed is reported left visible with the reason.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RunWatchLock.h"

namespace {

quillmere::HideResult HideFolders() {
  quillmere::HideResult result;
  const char* list = std::getenv("QUILLMERE_PROBE_FOLDERS");
  std::string folders = list ? list : "";
  for (std::size_t start = 0; start < folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path folder = folders.substr(start, end - start);
    start = end + 1;
    if (!std::filesystem::exists(folder)) continue;
    const std::filesystem::path hidden = folder.parent_path() / ("." + folder.filename().string());
    if (std::rename(folder.c_str(), hidden.c_str()) == 0) {
      ++result.hidden;
      result.hiddenPaths.push_back(folder.string());
      continue;
    }
    result.left.push_back("not hidden: " + folder.string() + ": " + std::strerror(errno));
    result.left.push_back("left visible: " + folder.string());
    result.why = quillmere::LeftReason::Refused;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) return 2;
  quillmere::WatchLockTiming timing;
  if (argc > 1) timing.retryForMs = std::atoi(argv[1]);
  if (argc > 2) timing.checkEveryMs = std::atoi(argv[2]);
  const char* busy = std::getenv("QUILLMERE_PROBE_BUSY_PASSES");
  int busyPasses = busy ? std::atoi(busy) : 0;
  return quillmere::RunWatchLock(
      [&]() -> quillmere::HideResult {
        const bool refused = busyPasses > 0;
        if (refused) --busyPasses;
        if (FILE* marker = std::fopen(std::getenv("QUILLMERE_PROBE_MARKER"), "a")) {
          std::fputs(refused ? "busy\n" : "hidden\n", marker);
          std::fclose(marker);
        }
        if (refused)
          return {0,
                  {"not hidden: the list is busy", "left visible: /tmp/private"},
                  quillmere::LeftReason::ListBusy,
                  {}};
        return HideFolders();
      },
      timing);
}
