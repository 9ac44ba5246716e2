#include "CommandReport.h"

#include "BusyFolderScan.h"
#include "WideText.h"

namespace quillmere {

std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index) {
  WideString path;
  VARIANT_BOOL ok = 0;
  if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return {};
  return Utf16ToUtf8(path).value_or("?");
}

std::vector<std::string> Refusals(const FolderReport& report) {
  std::vector<std::string> reasons;
  for (const FolderOutcome& folder : report.left) {
    if (folder.outcome == FolderResult::Busy) {
      reasons.push_back("these programs are using " + folder.path + ": " +
                        BusyProcessList(folder.programs) + "; close them, or hide it with --force");
    } else {
      reasons.push_back(ReasonOrRefused(folder.reason));
    }
  }
  return reasons;
}

}  // namespace quillmere
