// The session behind the hiding engine's interface: which store is open, the list as last
// loaded, and which item each index names.
#pragma once

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "FolderEncryption.h"
#include "NewFolderChecks.h"
#include "OleTypes.h"
#include "Outcome.h"
#include "RenameHider.h"
#include "SecretBytes.h"

namespace quillmere {

inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80004003u);

// The item an index names, or none and why.
struct ItemLookup {
  StoredItem* item;
  Outcome outcome;
};

class EngineSession {
 public:
  explicit EngineSession(std::filesystem::path storeFolder) : folder(std::move(storeFolder)) {}

  std::filesystem::path folder;
  // What the last call through Call came to, as the interface reports it afterwards.
  Outcome last = Outcome::Ok();
  std::unique_ptr<EngineStore> store;
  std::unique_ptr<RenameHider> hider;
  std::unique_ptr<NewFolderChecks> checks;
  std::unique_ptr<FolderEncryption> encryption;
  // The user's master key while held; wiped when forgotten and when the session goes.
  SecretBytes master;
  // The last call answered false only because it needed the master key.
  bool needsKey = false;
  // What hiding the last encrypted folder did to its lock.
  struct LockAnswer {
    bool locked = false;
    bool lockPending = false;
    std::string note;  // said even when the hide succeeded: a daemon that had died
  } lastLock;
  std::vector<StoredItem> items;  // in id order, as loaded
  // The item ids as this session last saw them (at the last count read, with its own changes
  // since): index i names seen[i], whatever other programs did meanwhile.
  std::vector<std::int64_t> seen;
  bool hidingEnabled = true;
  bool cacheValid = false;

  // Runs one operation (giving an Outcome) and answers as the interface does: the outcome in
  // *pbSuccess and in `last`, store failures as failed calls, store refusals (a full disk, a
  // list held too long by another program) as false answers. Every operation needs an open
  // list except the one that opens it (opening: true), whose failure leaves none open.
  template <class Operation>
  HRESULT Call(VARIANT_BOOL* pbSuccess, Operation&& operation, bool opening = false);

  // Opens the store of applicationId, repairing what an interrupted process left; fails for an
  // identifier that is not valid.
  Outcome Open(const WideString& applicationId);
  void Close();

  // thorough: also ask SQLite (once per list refresh, at ItemCount, and before every change).
  void Refresh(bool thorough = true);
  // Makes the list as loaded the one that indexes name.
  void SeeList();

  StoredItem* Find(std::int64_t id);
  // The item index names for this session, or none and why.
  ItemLookup ItemAt(std::int32_t index);
  // ItemAt for an index whose item id was taken when a call began (0: none), so that what an
  // index names stays fixed through the call.
  ItemLookup ItemNamed(std::int32_t index, std::int64_t id, std::size_t listed);
  // Takes a record that is gone from the store out of this session's list too.
  void Dropped(std::int64_t id);
  // The answer for an item the list no longer has, as another program changed it.
  static Outcome ListChanged();

 private:
  // After a store failure: nothing loaded is trusted, and a list being opened stays closed.
  void Lost(bool opening);
};

template <class Operation>
HRESULT EngineSession::Call(VARIANT_BOOL* pbSuccess, Operation&& operation, bool opening) {
  if (!pbSuccess) return kInvalidPointer;
  *pbSuccess = VARIANT_FALSE;
  last = Outcome::Ok();
  needsKey = false;
  lastLock = {};
  if (!opening && !store) {
    last = Outcome::Failed("no folder list is open");
    return E_UNEXPECTED;
  }
  try {
    last = operation();
    *pbSuccess = ToVariantBool(last.ok());
    return S_OK;
  } catch (const StoreError& e) {
    Lost(opening);
    last = Outcome::Failed(e.what());
    return e.Refusal() ? S_OK : e.Code();
  } catch (const std::bad_alloc&) {
    Lost(opening);
    last = Outcome::Failed("out of memory");
    return kOutOfMemory;
  }
}

}  // namespace quillmere
