#include "PrintedReport.h"

#include <cstdio>
#include <vector>

#include "Escape.h"
#include "TraceCleaner.h"

namespace quillmere {

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

void CleanTraces(const FolderCommandRun& run) {
  const TraceClean clean = run.Clean();
  if (clean.Empty()) return;
  const TraceCleanResult result = clean.Run();
  const std::vector<std::string>& folders = clean.Folders();
  const std::string subject =
      folders.size() == 1 ? folders.front() : std::to_string(folders.size()) + " folders";
  PrintLine(EscapeForLine(TraceCleanStatusText(result, subject)));
  std::fflush(stdout);
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "quillmere-engine: not cleaned: %s\n", EscapeForLine(problem).c_str());
}

}  // namespace quillmere
