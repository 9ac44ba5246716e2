#include "LinuxHidingEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "EngineSession.h"
#include "FolderCommands.h"
#include "LentBits.h"
#include "NewFolderChecks.h"
#include "RenameHider.h"
#include "StateBatch.h"
#include "WideText.h"
#include "XdgBaseDirs.h"

namespace quillmere {

LinuxHidingEngine::LinuxHidingEngine(std::filesystem::path storeFolder)
    : session_(std::make_unique<EngineSession>(std::move(storeFolder))) {}

// Defined here because the header only declares EngineSession, and unique_ptr needs the whole type
// to delete it.
LinuxHidingEngine::~LinuxHidingEngine() = default;

std::filesystem::path LinuxHidingEngine::DefaultStoreFolder() {
  const std::string data = XdgBaseDirs::FromEnvironment().dataHome;
  // With no data home the result is still absolute, /.local/share/quillmere/engine, and does not
  // depend on the working directory.
  const std::filesystem::path base = data.empty() ? "/.local/share" : data;
  return base / "quillmere" / "engine";
}

std::string LinuxHidingEngine::StoreIdentity() const {
  return session_->store ? session_->store->storeId() : std::string();
}

bool LinuxHidingEngine::ForgetAt(std::int32_t lItemIndex, std::string* lastKnownLocation) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(
      &ok, [&] { return folder_commands::ForgetAt(*session_, lItemIndex, lastKnownLocation); });
  return ok != VARIANT_FALSE;
}

std::string LinuxHidingEngine::LastKnownLocation(std::int32_t lItemIndex) {
  std::string location;
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    session_->Refresh(false);
    const ItemLookup found = session_->ItemAt(lItemIndex);
    if (found.item) location = RenameHider::LastKnownLocation(*found.item);
    return found.outcome;
  });
  return location;
}

class ListHold::Lock {
 public:
  explicit Lock(EngineStore& store) : lock_(store) {}

 private:
  EngineStore::Lock lock_;
};

ListHold::ListHold() = default;
ListHold::ListHold(std::unique_ptr<Lock> lock) : lock_(std::move(lock)) {}
ListHold::ListHold(ListHold&&) noexcept = default;
ListHold& ListHold::operator=(ListHold&&) noexcept = default;
ListHold::~ListHold() = default;
void ListHold::Release() {
  lock_.reset();
}

ListHold LinuxHidingEngine::HoldList() {
  ListHold held;
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    held = ListHold(std::make_unique<ListHold::Lock>(*session_->store));
    return Outcome::Ok();
  });
  return held;
}

LendGuard LinuxHidingEngine::Lender(bool listHeld) {
  LendGuard guard;
  if (!listHeld) guard.hold = [this] { return HoldList(); };
  guard.record = [this](int folderFd, mode_t mode, mode_t bit, std::int64_t& id) {
    int error = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    session_->Call(&ok, [&] {
      LentBits lent;
      if ((error = DescribeLend(folderFd, mode, bit, lent)) != 0) return Outcome::Ok();
      id = session_->store->RecordLentBits(lent);
      return Outcome::Ok();
    });
    // A list that could not record it lends nothing.
    return error != 0 ? error : ok ? 0 : EIO;
  };
  guard.returned = [this](std::int64_t id) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    session_->Call(&ok, [&] {
      session_->store->DropLentBits(id);
      return Outcome::Ok();
    });
  };
  return guard;
}

std::int32_t LinuxHidingEngine::FindListedFolder(const Identity& folder, bool& hidden) {
  std::int32_t index = -1;
  hidden = false;
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    session_->Refresh();
    session_->SeeList();
    for (std::size_t i = 0; i < session_->items.size(); ++i) {
      const StoredItem& item = session_->items[i];
      if (item.self != folder) continue;
      index = static_cast<std::int32_t>(i);
      // More than the state counts as hidden: an item with state 0 whose folder is still placed,
      // or whose last step is still open, also answers true.
      hidden = item.state != 0 || item.placed || item.pending != PendingStep::None;
      break;
    }
    return Outcome::Ok();
  });
  return index;
}

std::vector<std::string> LinuxHidingEngine::SettleShownFolders() {
  std::vector<std::string> settled;
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    settled = folder_commands::SettleShown(*session_);
    return Outcome::Ok();
  });
  return settled;
}

std::string LinuxHidingEngine::LastFailureReason() const {
  return session_->last.reason();
}

bool LinuxHidingEngine::LastFailureWasListChange() const {
  return session_->last.listChanged();
}

bool LinuxHidingEngine::ListChangedElsewhere() {
  return session_->store && session_->store->ChangedSinceListSeen();
}

std::uint64_t LinuxHidingEngine::ListMark() {
  return session_->store && session_->cacheValid ? session_->store->ChangeMark() : 0;
}

bool LinuxHidingEngine::ItemsChangedSince(std::uint64_t mark, std::vector<std::int32_t>& indexes) {
  indexes.clear();
  EngineSession& session = *session_;
  std::vector<std::int64_t> ids;
  if (mark == 0 || !session.store || !session.cacheValid ||
      !session.store->RowsChangedSince(mark, ids))
    return false;
  // The indexes name the items as the count last read them: their ids in ascending order.
  for (const std::int64_t id : ids) {
    const auto at = std::lower_bound(session.seen.begin(), session.seen.end(), id);
    if (at == session.seen.end() || *at != id) return false;
    indexes.push_back(static_cast<std::int32_t>(at - session.seen.begin()));
  }
  return true;
}

HRESULT LinuxHidingEngine::EnableHiding(VARIANT_BOOL* pbSuccess) {
  return session_->Call(pbSuccess, [&] { return folder_commands::SwitchHiding(*session_, true); });
}

HRESULT LinuxHidingEngine::DisableHiding(VARIANT_BOOL* pbSuccess) {
  return session_->Call(pbSuccess, [&] { return folder_commands::SwitchHiding(*session_, false); });
}

HRESULT LinuxHidingEngine::UnhideAllFiles(VARIANT_BOOL* pbSuccess) {
  return session_->Call(pbSuccess, [&] { return folder_commands::UnhideAll(*session_); });
}

HRESULT LinuxHidingEngine::AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                                   VARIANT_BOOL* pbSuccess) {
  return session_->Call(
      pbSuccess, [&] { return folder_commands::AddFolder(*session_, strFileName, bInitialState); });
}

HRESULT LinuxHidingEngine::RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) {
  return session_->Call(pbSuccess,
                        [&] { return folder_commands::RemoveAt(*session_, lItemIndex); });
}

// The reader runs inside the Call, while the found item is still at hand, and not at all when the
// index names nothing; the caller's out-value then keeps what it held.
template <class Read>
HRESULT LinuxHidingEngine::ReadItem(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess, Read read) {
  return session_->Call(pbSuccess, [&] {
    session_->Refresh(false);
    const ItemLookup found = session_->ItemAt(lItemIndex);
    if (found.item) read(*found.item);
    return found.outcome;
  });
}

HRESULT LinuxHidingEngine::GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                                       VARIANT_BOOL* pbSuccess) {
  if (!pstrFileName) return kInvalidPointer;
  return ReadItem(lItemIndex, pbSuccess, [&](const StoredItem& item) {
    // A path that is not valid UTF-8 has no UTF-16 form: handed out empty.
    *pstrFileName = Utf8ToUtf16(item.path).value_or(WideString());
  });
}

HRESULT LinuxHidingEngine::GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                                        VARIANT_BOOL* pbSuccess) {
  if (!pbState) return kInvalidPointer;
  // The stored number is passed on unchanged, so test it against zero; a comparison with the usual
  // VARIANT_TRUE of -1 would miss a hidden item stored as 1.
  return ReadItem(lItemIndex, pbSuccess, [&](const StoredItem& item) {
    *pbState = static_cast<VARIANT_BOOL>(item.state);  // as it was set: 1 or 0
  });
}

HRESULT LinuxHidingEngine::SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                                        VARIANT_BOOL* pbSuccess) {
  return session_->Call(
      pbSuccess, [&] { return folder_commands::SetStateAt(*session_, lItemIndex, bNewState); });
}

std::vector<ItemStateAnswer> LinuxHidingEngine::SetItemStates(
    const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
    const std::function<bool(std::size_t done)>& keepGoing) {
  std::vector<ItemStateAnswer> answers(indexes.size());
  // What each index names is taken once: a record dropped on the way shifts no later index.
  const std::vector<std::int64_t>& seen = session_->seen;
  std::vector<std::int64_t> named(indexes.size(), 0);
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (indexes[i] >= 0 && static_cast<std::size_t>(indexes[i]) < seen.size())
      named[i] = seen[static_cast<std::size_t>(indexes[i])];
  WorkerPool workers;
  const StateRequest request{indexes,   named,   seen.size(), newState,
                             keepGoing, answers, workers,     StateBatchSize()};
  std::size_t next = 0;
  bool stopped = false;
  while (next < indexes.size() && !stopped) {
    std::size_t end = next;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = session_->Call(&ok, [&] {
      StateBatch(*session_, request).Run(next, end, stopped);
      return Outcome::Ok();
    });
    if (!ok) {
      // Failed before its checks were made: the batch would have taken this many.
      if (end == next) end = std::min(indexes.size(), next + request.batchSize);
      // The store failed the batch: every folder it had taken and not yet answered gets the
      // reason. Those whose steps were taken stay listed with the step open, and the next use
      // or session settles them from what is on disk.
      std::string why = session_->last.reason();
      if (why.empty()) why = HResultText(hr);
      for (std::size_t i = next; i < end; ++i) {
        ItemStateAnswer& answer = answers[i];
        if (answer.done || !answer.reason.empty() || answer.listChanged) continue;
        if (!stopped || answer.reached) {
          answer.reached = true;
          answer.reason = why;
        }
      }
    }
    next = end;
  }
  return answers;
}

// The one operation here that passes the opening flag, as its step is the one that opens the
// session.
HRESULT LinuxHidingEngine::SetCurrentHidingEngine(const WideString& strApplicationId,
                                                  VARIANT_BOOL* pbSuccess) {
  return session_->Call(
      pbSuccess, [&] { return session_->Open(strApplicationId); }, /*opening=*/true);
}

HRESULT LinuxHidingEngine::AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) {
  return session_->Call(pbSuccess, [&] { return folder_commands::TrustCurrentProcess(*session_); });
}

bool LinuxHidingEngine::ReadList(
    const std::function<void(const std::string& path, bool hidden)>& each) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    session_->Refresh();
    session_->SeeList();
    // Tells the state alone, unlike FindListedFolder: an item with state 0 and a step still open
    // is given here as not hidden.
    for (const StoredItem& item : session_->items) each(item.path, item.state != 0);
    return Outcome::Ok();
  });
  return ok != VARIANT_FALSE;
}

// The count is zeroed before the Call, so a failed read leaves 0 and not an old number. There is
// no success out-value here, so the HRESULT alone tells a failure from an empty list.
HRESULT LinuxHidingEngine::get_ItemCount(std::int32_t* plCount) {
  if (!plCount) return kInvalidPointer;
  *plCount = 0;
  VARIANT_BOOL ignored;
  return session_->Call(&ignored, [&] {
    session_->Refresh();
    session_->SeeList();
    *plCount = static_cast<std::int32_t>(session_->seen.size());
    return Outcome::Ok();
  });
}

std::string LinuxHidingEngine::EncryptionAt(std::int32_t index) {
  std::string backend;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ReadItem(index, &ok, [&](const StoredItem& item) { backend = item.backend; });
  return backend;
}

Result<EncryptionPlan> LinuxHidingEngine::PlanEncryption(std::int32_t index) {
  Result<EncryptionPlan> plan = Failure{};
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    plan = folder_commands::PlanEncryptionAt(*session_, index);
    return plan ? Outcome::Ok() : Outcome(plan.failure());
  });
  if (!ok) return session_->last.failure();
  return plan;
}

Outcome LinuxHidingEngine::EncryptAt(std::int32_t index, const CopyProgress& progress,
                                     const std::atomic<bool>* stop) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    return folder_commands::EncryptAt(*session_, index, true, CopyControl{progress, stop});
  });
  return session_->last;
}

Outcome LinuxHidingEngine::DecryptAt(std::int32_t index, const CopyProgress& progress,
                                     const std::atomic<bool>* stop) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    return folder_commands::EncryptAt(*session_, index, false, CopyControl{progress, stop});
  });
  return session_->last;
}

void LinuxHidingEngine::UseMasterKey(SecretBytes master) {
  session_->master = std::move(master);
}

void LinuxHidingEngine::ForgetMasterKey() {
  session_->master.Wipe();
}

bool LinuxHidingEngine::HoldsMasterKey() const {
  return !session_->master.empty();
}

bool LinuxHidingEngine::LastFailureNeedsKey() const {
  return session_->needsKey;
}

std::vector<std::string> LinuxHidingEngine::FinishPendingLocks() {
  std::vector<std::string> waiting;
  VARIANT_BOOL ok = VARIANT_FALSE;
  session_->Call(&ok, [&] {
    waiting = folder_commands::FinishPendingLocks(*session_);
    return Outcome::Ok();
  });
  return waiting;
}

}  // namespace quillmere
