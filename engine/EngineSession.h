// The session behind the hiding engine's interface: which store is open, the list as last
// loaded, and which item each index names.
#pragma once

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "NewFolderChecks.h"
#include "OleTypes.h"
#include "RenameHider.h"

namespace quillmere {

inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80004003u);

class EngineSession {
 public:
  explicit EngineSession(std::filesystem::path storeFolder) : folder(std::move(storeFolder)) {}

  std::filesystem::path folder;
  std::string reason;
  bool listChange = false;
  std::unique_ptr<EngineStore> store;
  std::unique_ptr<RenameHider> hider;
  std::unique_ptr<NewFolderChecks> checks;
  std::vector<StoredItem> items;  // in id order, as loaded
  // The item ids as this session last saw them (at the last count read, with its own changes
  // since): index i names seen[i], whatever other programs did meanwhile.
  std::vector<std::int64_t> seen;
  bool hidingEnabled = true;
  bool cacheValid = false;

  // Runs one operation that needs a session, turning store failures into failed calls and
  // store refusals (a full disk, a list held too long by another program) into false answers.
  template <class Operation>
  HRESULT Call(VARIANT_BOOL* pbSuccess, Operation&& operation);

  // Opens the store of applicationId, repairing what an interrupted process left; false with a
  // reason for an identifier that is not valid.
  bool Open(const WideString& applicationId);
  void Close();

  // thorough: also ask SQLite (once per list refresh, at ItemCount, and before every change).
  void Refresh(bool thorough = true);
  // Makes the list as loaded the one that indexes name.
  void SeeList();

  StoredItem* Find(std::int64_t id);
  // The item index names for this session, or nullptr with a reason.
  StoredItem* ItemAt(std::int32_t index);
  // ItemAt for an index whose item id was taken when a call began (0: none), so that what an
  // index names stays fixed through the call.
  StoredItem* ItemNamed(std::int32_t index, std::int64_t id, std::size_t listed);
  // Takes a record that is gone from the store out of this session's list too.
  void Dropped(std::int64_t id);
  // ok, taking the hider's reason when it is false.
  bool Answer(bool ok);
  // Answers false for an item the list no longer has, as another program changed it.
  bool ListChanged();
};

template <class Operation>
HRESULT EngineSession::Call(VARIANT_BOOL* pbSuccess, Operation&& operation) {
  if (!pbSuccess) return kInvalidPointer;
  *pbSuccess = VARIANT_FALSE;
  reason.clear();
  listChange = false;
  if (!store) {
    reason = "no folder list is open";
    return E_UNEXPECTED;
  }
  try {
    const bool ok = operation();
    *pbSuccess = ToVariantBool(ok);
    if (ok) reason.clear();
    return S_OK;
  } catch (const StoreError& e) {
    cacheValid = false;
    reason = e.what();
    return e.refusal() ? S_OK : e.code();
  } catch (const std::bad_alloc&) {
    cacheValid = false;
    reason = "out of memory";
    return kOutOfMemory;
  }
}

}  // namespace quillmere
