#include "HideAndClean.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "BusyFolderScan.h"
#include "WideText.h"

namespace quillmere {

namespace {

// Whether something is under the listed path: a folder listed as hidden may have been shown by
// other means, and the list is not taken on trust.
bool VisibleOnDisk(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool HideAndClean::Hide(std::int32_t index, std::string& why) {
  WideString widePath;
  VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
  HRESULT hr = engine_.GetItemFile(index, &widePath, &ok);
  if (SUCCEEDED(hr) && ok) hr = engine_.GetItemState(index, &state, &ok);
  if (FAILED(hr) || !ok) {
    why = FailureReason(hr);
    return false;
  }
  const std::optional<std::string> path = Utf16ToUtf8(widePath);
  if (path && (!state || VisibleOnDisk(*path)) && refuseBusy_) {
    const std::vector<BusyProcess> busy = BusyFolderScan(*path).Run();
    if (!busy.empty()) {
      why = "these programs are using " + *path + ": " + BusyProcessList(busy) +
            "; close them, or hide it with --force";
      return false;
    }
  }
  // Thumbnails are named after the files' paths, which can only be read while visible.
  const ThumbnailNames names = path ? CollectThumbnailNames(*path) : ThumbnailNames();

  hr = engine_.SetItemState(index, VARIANT_TRUE, &ok);
  if (FAILED(hr) || !ok) {
    why = FailureReason(hr);
    return false;
  }
  // With hiding switched off the folder stays where it is, and its traces are no secret.
  struct stat st {};
  if (path && ::lstat(path->c_str(), &st) != 0 && errno == ENOENT) {
    hidden_.push_back(*path);
    names_.Merge(names);
  }
  return true;
}

std::vector<std::string> HideAndClean::HideEveryVisible() {
  std::int32_t count = 0;
  const HRESULT hr = engine_.get_ItemCount(&count);
  if (FAILED(hr)) return {FailureReason(hr)};
  std::vector<std::string> reasons;
  for (std::int32_t i = 0; i < count; ++i) {
    VARIANT_BOOL state = VARIANT_FALSE, ok = VARIANT_FALSE;
    WideString widePath;
    HRESULT read = engine_.GetItemState(i, &state, &ok);
    if (SUCCEEDED(read) && ok) read = engine_.GetItemFile(i, &widePath, &ok);
    std::string why;
    if (FAILED(read) || !ok) {
      reasons.push_back(FailureReason(read));
      continue;
    }
    // Skipped only when the disk agrees: a folder listed hidden but found under its path is
    // hidden again (the engine checks that it is the listed folder).
    const std::optional<std::string> path = Utf16ToUtf8(widePath);
    if (state && !(path && VisibleOnDisk(*path))) continue;
    if (!Hide(i, why)) reasons.push_back(why);
  }
  return reasons;
}

TraceCleanResult HideAndClean::CleanTraces() const {
  // Reading every thumbnail's recorded URI also finds thumbnails of files that left the
  // folder before it was hidden; the names catch thumbnails that record no URI.
  return TraceCleaner(folders_).Clean(hidden_, {&names_, /*readEveryThumbnail=*/true});
}

std::string HideAndClean::Subject() const {
  if (hidden_.size() == 1) return hidden_.front();
  return std::to_string(hidden_.size()) + " folders";
}

std::string HideAndClean::FailureReason(HRESULT hr) const {
  std::string why = engine_.LastFailureReason();
  if (why.empty()) why = FAILED(hr) ? HResultText(hr) : "the engine refused";
  return why;
}

}  // namespace quillmere
