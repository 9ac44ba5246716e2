#include "Forget.h"

#include "ApplicationId.h"
#include "EngineStore.h"
#include "FolderOps.h"
#include "WideText.h"

// TODO(lead): replace both bodies with the engine's own calls once they are on main,
// LinuxHidingEngine::ForgetAt(index) and its last-known-location query; nothing else in the
// tool or its tests needs to change. Until then the record is read and dropped through the
// store directly, under the store's lock, matched by the listed path of item `index`.

namespace quillmere {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string LastLocation(const StoredItem& item) {
  std::string parent, name;
  SplitPath(item.realPath, parent, name);
  const std::string hidden = item.hiddenName.empty() ? "" : JoinPath(parent, item.hiddenName);
  if (item.placed) return hidden;
  if (item.pending != PendingStep::None && !hidden.empty())
    return item.realPath + " or " + hidden + " (a step was interrupted)";
  return item.realPath;
}

// Runs `act` on the stored record of item `index`, under the store's lock.
template <class Act>
bool WithRecord(LinuxHidingEngine& engine, std::int32_t index, std::string& reason, Act act) {
  WideString wide;
  VARIANT_BOOL ok = 0;
  if (FAILED(engine.GetItemFile(index, &wide, &ok)) || !ok) {
    reason = engine.LastFailureReason();
    return false;
  }
  try {
    EngineStore store(LinuxHidingEngine::DefaultStoreFolder(),
                      Utf16ToUtf8(kQuillmereApplicationId).value_or(std::string()));
    EngineStore::Lock lock(store);
    for (const StoredItem& item : store.LoadItems()) {
      if (item.widePath != wide) continue;
      act(store, item);
      return true;
    }
    reason = "the list of folders was changed by another program";
  } catch (const StoreError& e) {
    reason = e.what();
  }
  return false;
}

}  // namespace

bool LastKnownLocationOf(LinuxHidingEngine& engine, std::int32_t index, std::string& location,
                         std::string& reason) {
  return WithRecord(engine, index, reason,
                    [&](EngineStore&, const StoredItem& item) { location = LastLocation(item); });
}

bool ForgetItem(LinuxHidingEngine& engine, std::int32_t index, std::string& reason) {
  return WithRecord(engine, index, reason,
                    [&](EngineStore& store, const StoredItem& item) { store.DeleteItem(item.id); });
}

}  // namespace quillmere
