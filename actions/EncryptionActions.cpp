#include "EncryptionActions.h"

#include "RefusalTexts.h"

namespace quillmere {

namespace {
// The index names the item the caller's last read found there; act only while that is still
// the folder seen. The engine checks again under its lock when it acts.
bool StillListed(IHideMyFoldersAx& engine, const SeenFolder& folder) {
  WideString listed;
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = engine.GetItemFile(folder.index, &listed, &ok);
  return SUCCEEDED(hr) && ok && listed == folder.path;
}

Failure Changed() {
  return Failure{refusal::kListChanged, true};
}
}  // namespace

Result<EncryptionPlan> PlanFolderEncryption(IHideMyFoldersAx& engine, const SeenFolder& folder) {
  if (!StillListed(engine, folder)) return Changed();
  return engine.PlanEncryption(folder.index);
}

Outcome EncryptSeenFolder(IHideMyFoldersAx& engine, const SeenFolder& folder,
                          const CopyProgress& progress, const std::atomic<bool>* stop) {
  if (!StillListed(engine, folder)) return Changed();
  return engine.EncryptAt(folder.index, progress, stop);
}

Outcome DecryptSeenFolder(IHideMyFoldersAx& engine, const SeenFolder& folder,
                          const CopyProgress& progress, const std::atomic<bool>* stop) {
  if (!StillListed(engine, folder)) return Changed();
  return engine.DecryptAt(folder.index, progress, stop);
}

}  // namespace quillmere
