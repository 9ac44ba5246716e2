// Hiding from the command line: a folder that programs still use is refused unless forced,
// and once the folders are hidden, the desktop's traces of them (thumbnails, recent-file
// entries) are removed in one pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LinuxHidingEngine.h"
#include "TraceCleaner.h"
#include "XdgFolders.h"

namespace quillmere {

class HideAndClean {
 public:
  // `refuseBusy`: a folder that programs of this user use stays visible.
  HideAndClean(LinuxHidingEngine& engine, bool refuseBusy, XdgFolders folders)
      : engine_(engine), refuseBusy_(refuseBusy), folders_(std::move(folders)) {}

  // Hides item `index`. False with `why` (one sentence) when it stays as it was.
  bool Hide(std::int32_t index, std::string& why);

  // Hides every listed visible folder; gives one reason for each folder left visible, and
  // one when the list cannot be read.
  std::vector<std::string> HideEveryVisible();

  // Removes the traces of every folder hidden so far, in one pass over each place.
  bool HidAny() const { return !hidden_.empty(); }
  TraceCleanResult CleanTraces() const;
  // The folder's path when one was hidden, "3 folders" otherwise.
  std::string Subject() const;

 private:
  std::string FailureReason(HRESULT hr) const;

  LinuxHidingEngine& engine_;
  bool refuseBusy_;
  XdgFolders folders_;
  std::vector<std::string> hidden_;  // their visible paths
  ThumbnailNames names_;             // collected while they were still visible
};

}  // namespace quillmere
