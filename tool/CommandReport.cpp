#include "CommandReport.h"

#include <cstdio>

#include "BusyFolderScan.h"
#include "Escape.h"
#include "WideText.h"

namespace quillmere {

int Refuse(const std::string& why) {
  std::fprintf(stderr, "quillmere-engine: %s\n", EscapeForLine(why).c_str());
  return kRefused;
}

Result<SeenFolder> SeenAt(LinuxHidingEngine& engine, std::int32_t index) {
  SeenFolder folder;
  VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
  HRESULT hr = engine.GetItemFile(index, &folder.path, &ok);
  if (SUCCEEDED(hr) && ok) hr = engine.GetItemState(index, &state, &ok);
  if (FAILED(hr) || !ok) return Result<SeenFolder>::Failed(FailureText(engine, hr));
  folder.index = index;
  folder.hidden = state != 0;
  return folder;
}

std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index) {
  WideString path;
  VARIANT_BOOL ok = 0;
  if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return {};
  // Text that cannot be converted becomes "?", which keeps it apart from the empty string of a
  // failed read.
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
