/*
 * Turns the result of a folder command into text for the terminal. Refusals and ItemPath return
 * raw text, and PrintLine writes what it is given, so a caller escapes paths first. CleanTraces
 * does its own escaping and printing.
 */
#include "CommandReport.h"

#include <cstdio>

#include "BusyFolderScan.h"
#include "Escape.h"
#include "TraceCleaner.h"
#include "WideText.h"

namespace quillmere {

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index) {
  WideString path;
  VARIANT_BOOL ok = 0;
  if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return {};
  // Text that cannot be converted becomes "?", which keeps it apart from the empty string of a
  // failed read.
  return Utf16ToUtf8(path).value_or("?");
}

std::vector<std::string> Refusals(const FolderCommandRun& run) {
  std::vector<std::string> reasons;
  for (const FolderOutcome& folder : run.Outcomes()) {
    switch (folder.outcome) {
      case FolderResult::Done:
      case FolderResult::NotReached:
        break;
      case FolderResult::Busy:
        reasons.push_back("these programs are using " + folder.path + ": " +
                          BusyProcessList(folder.programs) +
                          "; close them, or hide it with --force");
        break;
      case FolderResult::ListChanged:
      case FolderResult::Refused:
        reasons.push_back(folder.reason.empty() ? "the engine refused" : folder.reason);
        break;
    }
  }
  return reasons;
}

void CleanTraces(const FolderCommandRun& run) {
  const TraceClean clean = run.Clean();
  if (clean.Empty()) return;
  const TraceCleanResult result = clean.Run();
  const std::vector<std::string>& folders = clean.Folders();
  // One folder is named by its path; three become "3 folders".
  const std::string subject =
      folders.size() == 1 ? folders.front() : std::to_string(folders.size()) + " folders";
  PrintLine(EscapeForLine(TraceCleanStatusText(result, subject)));
  // Standard output may be buffered: flushed here, the summary comes before the problems on
  // standard error.
  std::fflush(stdout);
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "quillmere-engine: not cleaned: %s\n", EscapeForLine(problem).c_str());
}

}  // namespace quillmere
