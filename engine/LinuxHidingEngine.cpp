#include "LinuxHidingEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "EngineStepHook.h"
#include "EngineStore.h"
#include "FolderOps.h"
#include "NewFolderChecks.h"
#include "ProtectedFolders.h"
#include "RenameHider.h"
#include "WideText.h"

namespace quillmere {

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80004003u);
constexpr const char* kListChanged = "the list of folders was changed by another program";
// Folders per batch: few enough that a crash or a stop leaves little to settle, and that their
// open handles (one each, and one per parent folder) stay well inside the usual limit of 1024.
constexpr std::size_t kBatchSize = 256;

bool IsValidApplicationId(const WideString& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char16_t c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The session behind the interface: which store is open, the list as last loaded, and which
// item each index names.
class LinuxHidingEngine::Impl {
 public:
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
  HRESULT Call(VARIANT_BOOL* pbSuccess, Operation&& operation) {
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

  // thorough: also ask SQLite (once per list refresh, at ItemCount, and before every change).
  void Refresh(bool thorough = true) {
    if (cacheValid && !store->ChangedElsewhere(thorough)) return;
    // After a change elsewhere only the rows that changed are read again.
    if (cacheValid) {
      store->ReloadItems(items);
    } else {
      items = store->LoadItems();
    }
    hidingEnabled = store->HidingEnabled();
    cacheValid = true;
  }

  void SeeList() {
    seen.resize(items.size());
    std::transform(items.begin(), items.end(), seen.begin(),
                   [](const StoredItem& item) { return item.id; });
    store->MarkListSeen();
  }

  StoredItem* Find(std::int64_t id) {
    const auto it =
        std::lower_bound(items.begin(), items.end(), id,
                         [](const StoredItem& item, std::int64_t v) { return item.id < v; });
    return it != items.end() && it->id == id ? &*it : nullptr;
  }

  // The item index names for this session, or nullptr with a reason.
  StoredItem* ItemAt(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= seen.size()) {
      reason = "there is no item " + std::to_string(index) + " (the list has " +
               std::to_string(seen.size()) + ")";
      return nullptr;
    }
    const std::int64_t id = seen[static_cast<std::size_t>(index)];
    if (static_cast<std::size_t>(index) < items.size() &&
        items[static_cast<std::size_t>(index)].id == id)
      return &items[static_cast<std::size_t>(index)];
    if (StoredItem* item = Find(id)) return item;
    reason = kListChanged;
    listChange = true;
    return nullptr;
  }

  // ItemAt for an index whose item id was taken when a call began (0: none), so that what an
  // index names stays fixed through the call.
  StoredItem* ItemNamed(std::int32_t index, std::int64_t id, std::size_t listed) {
    if (id == 0) {
      reason = "there is no item " + std::to_string(index) + " (the list has " +
               std::to_string(listed) + ")";
      return nullptr;
    }
    if (StoredItem* item = Find(id)) return item;
    reason = kListChanged;
    listChange = true;
    return nullptr;
  }

  // Takes a record that is gone from the store out of this session's list too.
  void Dropped(std::int64_t id) {
    if (StoredItem* item = Find(id)) items.erase(items.begin() + (item - items.data()));
    seen.erase(std::remove(seen.begin(), seen.end(), id), seen.end());
  }

  bool Answer(bool ok) {
    if (!ok) reason = hider->reason();
    return ok;
  }

  // A folder listed before it came to hold what Quillmere or the desktop needs stays visible;
  // it can still be shown and removed.
  static bool RefuseToHide(const ProtectedFolderSet& protectedNow, const StoredItem& item,
                           std::string& why) {
    const std::string protectedWhy = protectedNow.WhyProtected(item.self);
    if (protectedWhy.empty()) return false;
    why = "could not hide " + item.path + ": " + protectedWhy;
    return true;
  }

  // Brings every item in line with its state, repairing interrupted steps on the way.
  bool PlaceAll(bool unhideAll) {
    bool allDone = true;
    std::string firstReason;
    const ProtectedFolderSet protectedNow = checks->ProtectedNow();
    std::vector<std::int64_t> ids(items.size());
    std::transform(items.begin(), items.end(), ids.begin(),
                   [](const StoredItem& item) { return item.id; });
    for (const std::int64_t id : ids) {
      StoredItem* item = Find(id);
      if (!item) continue;
      const int target = unhideAll ? 0 : item->state;
      const bool hiding = target != 0 && hidingEnabled;
      const Repair outcome = hider->Settle(*item, hiding ? "hide" : "show");
      if (outcome == Repair::Removed) {
        Dropped(id);
        continue;
      }
      std::string refusal;
      if (hiding && RefuseToHide(protectedNow, *item, refusal)) {
        allDone = false;
        if (firstReason.empty()) firstReason = refusal;
      } else if (outcome == Repair::Unclear || !hider->Place(*item, target, hidingEnabled)) {
        allDone = false;
        if (firstReason.empty()) firstReason = hider->reason();
      }
    }
    reason = firstReason;
    return allDone;
  }

  bool AddItem(const WideString& widePath, VARIANT_BOOL initialState) {
    const auto converted = Utf16ToUtf8(widePath);
    if (!converted) {
      reason = "could not add a folder: its path is not valid text";
      return false;
    }
    EngineStore::Lock lock(*store);
    Refresh();
    NewFolder folder;
    if (!checks->Check(*converted, items, folder)) {
      reason = checks->reason();
      return false;
    }
    StoredItem item;
    item.path = *converted;
    item.widePath = widePath;
    item.realPath = folder.realPath;
    item.self = folder.self;
    item.parent = folder.parent;
    item.mode = folder.mode;
    item.id = store->InsertItem(item);
    items.push_back(item);
    seen.push_back(item.id);
    if (initialState == 0) return true;

    StoredItem& added = items.back();
    if (hider->Place(added, 1, hidingEnabled)) return true;
    reason = hider->reason();
    // A hide that stopped half-way keeps its record, so that the folder is never lost track of.
    if (added.pending != PendingStep::None) return false;
    store->DeleteItem(added.id);
    Dropped(added.id);
    return false;
  }

  bool SetItemState(std::int32_t index, VARIANT_BOOL newState) {
    EngineStore::Lock lock(*store);
    Refresh();
    StoredItem* item = ItemAt(index);
    return item && SetStateOf(item, newState, nullptr);
  }

  // SetItemState of a listed item, with the list's lock held and the list fresh; protectedNow:
  // the protected folders when already known.
  bool SetStateOf(StoredItem* item, VARIANT_BOOL newState, const ProtectedFolderSet* protectedNow) {
    const std::int64_t id = item->id;
    const Repair outcome = hider->Settle(*item, newState != 0 ? "hide" : "show");
    if (outcome == Repair::Removed) {
      Dropped(id);
      reason = kListChanged;
      listChange = true;
      return false;
    }
    if (outcome == Repair::Unclear) return Answer(false);
    if (newState != 0 &&
        RefuseToHide(protectedNow ? *protectedNow : checks->ProtectedNow(), *item, reason))
      return false;
    // Place does nothing when the folder already is where the state says, and otherwise
    // moves it there, even when the recorded state already is the one asked for.
    return Answer(hider->Place(*item, newState != 0 ? 1 : 0, hidingEnabled));
  }

  // One folder of a batch and what became of it.
  struct BatchEntry {
    std::size_t slot = 0;  // its place among the indexes and answers
    std::int64_t id = 0;   // 0: the index names no item
    bool batched = false;  // its journal entry is part of the batch's transaction
    bool refused = false;  // answered at the checks, with reason
    bool acted = false;    // its file-system steps were taken and await the flush
    bool listChanged = false;
    std::string reason;
    StoredItem before;  // as listed before the batch announced its step
    FolderStep step;
  };

  // Changes the items at indexes[begin..] in one batch of at most kBatchSize folders, with the
  // list's lock held throughout; end: the index after the last one it took, once the checks
  // are made. stopped: keepGoing said no. Answers go into answers[slot] once they are final.
  void RunBatch(const std::vector<std::int32_t>& indexes, const std::vector<std::int64_t>& named,
                std::size_t listed, std::size_t begin, VARIANT_BOOL newState,
                const std::function<bool(std::size_t)>& keepGoing,
                std::vector<ItemStateAnswer>& answers, std::size_t& batchEnd, bool& stopped) {
    EngineStore::Lock lock(*store);
    Refresh();
    const int target = newState != 0 ? 1 : 0;
    const bool hiding = target != 0 && hidingEnabled;
    std::optional<ProtectedFolderSet> protectedNow;
    if (target != 0) protectedNow.emplace(checks->ProtectedNow());

    // The checks of every folder first; nothing is changed yet.
    std::vector<BatchEntry> entries;
    std::vector<std::int64_t> ids;
    ParentFolders parents;
    std::size_t end = begin;
    for (; end < indexes.size() && entries.size() < kBatchSize; ++end) {
      BatchEntry entry;
      entry.slot = end;
      reason.clear();
      listChange = false;
      StoredItem* item = ItemNamed(indexes[end], named[end], listed);
      if (item) {
        // The same item twice goes to the next batch, after this one's steps are closed.
        if (std::find(ids.begin(), ids.end(), item->id) != ids.end()) break;
        entry.id = item->id;
        ids.push_back(entry.id);
        entry.before = *item;
        const bool simple =
            item->pending == PendingStep::None && item->parent.known() && item->placed != hiding;
        if (simple && hiding) {
          if (RefuseToHide(*protectedNow, *item, entry.reason)) {
            entry.refused = true;
          } else {
            entry.batched = hider->PrepareHide(*item, target, entry.step, &parents);
            entry.refused = !entry.batched;
            if (entry.refused) entry.reason = hider->reason();
          }
        } else if (simple) {
          // Any other case of showing (renamed back by hand, moved, gone) goes the single way.
          entry.batched = hider->PrepareShow(*item, target, entry.step, parents);
        }
      } else {
        entry.refused = true;
        entry.reason = reason;
        entry.listChanged = listChange;
      }
      entries.push_back(std::move(entry));
    }
    batchEnd = end;
    reason.clear();
    listChange = false;

    // One transaction announces every step. Showing is announced without waiting for the
    // disk, as a single show is: whatever part of it reaches the disk is found and settled.
    std::vector<StoredItem> journal;
    for (const BatchEntry& entry : entries)
      if (entry.batched) journal.push_back(entry.step.next);
    store->UpdateItems(journal, !hiding);
    for (BatchEntry& entry : entries)
      if (entry.batched) *Find(entry.id) = entry.step.next;
    if (!journal.empty()) EngineStepDone("batch:journaled");

    // The steps, folder by folder; a stop leaves the folders not reached untouched.
    std::vector<StoredItem> closing;
    for (BatchEntry& entry : entries) {
      if (!stopped && keepGoing && !keepGoing(entry.slot)) stopped = true;
      if (stopped) {
        if (entry.batched) {
          closing.push_back(entry.before);
          *Find(entry.id) = entry.before;
        }
        entry.batched = false;
        continue;
      }
      ItemStateAnswer& answer = answers[entry.slot];
      answer.reached = true;
      if (entry.batched) {
        StoredItem& item = *Find(entry.id);
        entry.acted = hiding ? hider->ActHide(item, entry.step, false)
                             : hider->ActShow(item, entry.step, false);
        if (!entry.acted) answer.reason = hider->reason();
      } else if (entry.refused) {
        answer.reason = entry.reason;
        answer.listChanged = entry.listChanged;
      } else {
        reason.clear();
        listChange = false;
        StoredItem* item = ItemNamed(indexes[entry.slot], entry.id, listed);
        answer.done = item && SetStateOf(item, newState, protectedNow ? &*protectedNow : nullptr);
        if (!answer.done) {
          answer.reason = reason;
          answer.listChanged = listChange;
        }
      }
    }

    std::vector<int> marked;
    for (const BatchEntry& entry : entries)
      if (entry.acted && entry.step.markLater.valid()) marked.push_back(entry.step.markLater.fd());
    if (!marked.empty()) {
      RenameHider::TakeOffMarks(marked);
      EngineStepDone("batch:unmarked");
    }

    // One flush per file system makes every rename and change of bits of the batch last.
    std::vector<std::pair<std::uint64_t, int>> flushed;  // device, its errno
    for (BatchEntry& entry : entries) {
      if (!entry.acted) continue;
      const std::uint64_t device = entry.before.parent.device;
      auto it = std::find_if(flushed.begin(), flushed.end(),
                             [&](const auto& done) { return done.first == device; });
      if (it == flushed.end()) {
        flushed.emplace_back(device, SyncFileSystem(entry.step.dir->fd()));
        it = flushed.end() - 1;
      }
      StoredItem& item = *Find(entry.id);
      if (hider->Flushed(item, entry.step, it->second)) {
        closing.push_back(entry.step.next);
      } else {
        // The step stays open: the next use of the item settles it from what is on disk.
        entry.acted = false;
        answers[entry.slot].reason = hider->reason();
      }
    }
    if (!flushed.empty()) EngineStepDone("batch:synced");

    // Closing entries need not wait for the disk: one lost leaves its step open, and the next
    // session settles it from what is on disk.
    store->UpdateItems(closing, true);
    for (const StoredItem& closed : closing) *Find(closed.id) = closed;
    for (BatchEntry& entry : entries) {
      if (!entry.acted) continue;
      ItemStateAnswer& answer = answers[entry.slot];
      answer.done = hider->ShownAsRecorded(*Find(entry.id), entry.step);
      if (!answer.done) answer.reason = hider->reason();
    }
    if (!closing.empty()) EngineStepDone("batch:done");
  }

  bool RemoveAt(std::int32_t index) {
    EngineStore::Lock lock(*store);
    Refresh();
    StoredItem* item = ItemAt(index);
    if (!item) return false;
    const std::int64_t id = item->id;
    if (hider->Settle(*item, "remove") == Repair::Removed || hider->Remove(*item)) {
      Dropped(id);
      return true;
    }
    return Answer(false);
  }

  bool ForgetAt(std::int32_t index, std::string* lastKnown) {
    EngineStore::Lock lock(*store);
    Refresh();
    StoredItem* item = ItemAt(index);
    if (!item) return false;
    if (lastKnown) *lastKnown = RenameHider::LastKnownLocation(*item);
    const std::int64_t id = item->id;
    store->DeleteItem(id);
    Dropped(id);
    return true;
  }

  std::vector<std::string> SettleShown() {
    EngineStore::Lock lock(*store);
    Refresh();
    std::vector<std::string> settled;
    for (StoredItem& item : items)
      if (hider->SettleIfShown(item)) settled.push_back(item.path);
    return settled;
  }

  bool SwitchHiding(bool enable) {
    EngineStore::Lock lock(*store);
    Refresh();
    // Switched on at every start of the program: write only when it changes.
    if (hidingEnabled != enable) {
      store->SetHidingEnabled(enable);
      hidingEnabled = enable;
    }
    return PlaceAll(false);
  }

  bool UnhideAll() {
    EngineStore::Lock lock(*store);
    Refresh();
    return PlaceAll(true);
  }

  bool Open(const WideString& applicationId) {
    if (!IsValidApplicationId(applicationId)) {
      reason = "the application identifier must be 1 to 64 letters, digits, '.', '_' or '-'";
      return false;
    }
    hider.reset();
    checks.reset();
    store.reset();
    items.clear();
    seen.clear();
    cacheValid = false;
    store =
        std::make_unique<EngineStore>(folder, Utf16ToUtf8(applicationId).value_or(std::string()));
    hider = std::make_unique<RenameHider>(*store, store->storeId());
    checks = std::make_unique<NewFolderChecks>(*store, folder);
    EngineStore::Lock lock(*store);
    Refresh();
    // Repair what an interrupted process left; items that stay unclear are reported when used.
    std::vector<std::int64_t> removed;
    for (StoredItem& item : items)
      if (hider->Settle(item, "repair") == Repair::Removed) removed.push_back(item.id);
    for (const std::int64_t id : removed) Dropped(id);
    SeeList();
    reason.clear();
    return true;
  }

  bool TrustCurrentProcess() {
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length < 0) {
      reason = "could not read the running program's path: " + SystemText(errno);
      return false;
    }
    // Hiding by rename keeps nobody out, so a trusted program is only recorded.
    store->AddTrustedApplication(std::string(target, static_cast<std::size_t>(length)));
    return true;
  }

  void Close() {
    hider.reset();
    checks.reset();
    store.reset();
  }
};

LinuxHidingEngine::LinuxHidingEngine(std::filesystem::path storeFolder)
    : impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(storeFolder);
}

LinuxHidingEngine::~LinuxHidingEngine() = default;

std::filesystem::path LinuxHidingEngine::DefaultStoreFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    base = std::filesystem::path(home.empty() ? "/" : home) / ".local" / "share";
  }
  return base / "quillmere" / "engine";
}

std::string LinuxHidingEngine::StoreIdentity() const {
  return impl_->store ? impl_->store->storeId() : std::string();
}

bool LinuxHidingEngine::ForgetAt(std::int32_t lItemIndex, std::string* lastKnownLocation) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  impl_->Call(&ok, [&] { return impl_->ForgetAt(lItemIndex, lastKnownLocation); });
  return ok != VARIANT_FALSE;
}

std::string LinuxHidingEngine::LastKnownLocation(std::int32_t lItemIndex) {
  std::string location;
  VARIANT_BOOL ok = VARIANT_FALSE;
  impl_->Call(&ok, [&] {
    impl_->Refresh(false);
    const StoredItem* item = impl_->ItemAt(lItemIndex);
    if (!item) return false;
    location = RenameHider::LastKnownLocation(*item);
    return true;
  });
  return location;
}

std::shared_ptr<void> LinuxHidingEngine::HoldList() {
  std::shared_ptr<void> held;
  VARIANT_BOOL ok = VARIANT_FALSE;
  impl_->Call(&ok, [&] {
    held = std::make_shared<EngineStore::Lock>(*impl_->store);
    return true;
  });
  return held;
}

std::int32_t LinuxHidingEngine::FindListedFolder(const Identity& folder, bool& hidden) {
  std::int32_t index = -1;
  hidden = false;
  VARIANT_BOOL ok = VARIANT_FALSE;
  impl_->Call(&ok, [&] {
    impl_->Refresh();
    impl_->SeeList();
    for (std::size_t i = 0; i < impl_->items.size(); ++i) {
      const StoredItem& item = impl_->items[i];
      if (item.self != folder) continue;
      index = static_cast<std::int32_t>(i);
      hidden = item.state != 0 || item.placed || item.pending != PendingStep::None;
      break;
    }
    return true;
  });
  return index;
}

std::vector<std::string> LinuxHidingEngine::SettleShownFolders() {
  std::vector<std::string> settled;
  VARIANT_BOOL ok = VARIANT_FALSE;
  impl_->Call(&ok, [&] {
    settled = impl_->SettleShown();
    return true;
  });
  return settled;
}

std::string LinuxHidingEngine::LastFailureReason() const {
  return impl_->reason;
}

bool LinuxHidingEngine::LastFailureWasListChange() const {
  return impl_->listChange;
}

bool LinuxHidingEngine::ListChangedElsewhere() {
  return impl_->store && impl_->store->ChangedSinceListSeen();
}

HRESULT LinuxHidingEngine::EnableHiding(VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->SwitchHiding(true); });
}

HRESULT LinuxHidingEngine::DisableHiding(VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->SwitchHiding(false); });
}

HRESULT LinuxHidingEngine::UnhideAllFiles(VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->UnhideAll(); });
}

HRESULT LinuxHidingEngine::AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                                   VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->AddItem(strFileName, bInitialState); });
}

HRESULT LinuxHidingEngine::RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->RemoveAt(lItemIndex); });
}

template <class Read>
HRESULT LinuxHidingEngine::ReadItem(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess, Read read) {
  return impl_->Call(pbSuccess, [&] {
    impl_->Refresh(false);
    const StoredItem* item = impl_->ItemAt(lItemIndex);
    if (!item) return false;
    read(*item);
    return true;
  });
}

HRESULT LinuxHidingEngine::GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                                       VARIANT_BOOL* pbSuccess) {
  if (!pstrFileName) return kInvalidPointer;
  return ReadItem(lItemIndex, pbSuccess,
                  [&](const StoredItem& item) { *pstrFileName = item.widePath; });
}

HRESULT LinuxHidingEngine::GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                                        VARIANT_BOOL* pbSuccess) {
  if (!pbState) return kInvalidPointer;
  return ReadItem(lItemIndex, pbSuccess, [&](const StoredItem& item) {
    *pbState = static_cast<VARIANT_BOOL>(item.state);  // as it was set: 1 or 0
  });
}

HRESULT LinuxHidingEngine::SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                                        VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->SetItemState(lItemIndex, bNewState); });
}

std::vector<ItemStateAnswer> LinuxHidingEngine::SetItemStates(
    const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
    const std::function<bool(std::size_t done)>& keepGoing) {
  std::vector<ItemStateAnswer> answers(indexes.size());
  // What each index names is taken once: a record dropped on the way shifts no later index.
  const std::vector<std::int64_t>& seen = impl_->seen;
  std::vector<std::int64_t> named(indexes.size(), 0);
  for (std::size_t i = 0; i < indexes.size(); ++i)
    if (indexes[i] >= 0 && static_cast<std::size_t>(indexes[i]) < seen.size())
      named[i] = seen[static_cast<std::size_t>(indexes[i])];
  const std::size_t listed = seen.size();
  std::size_t next = 0;
  bool stopped = false;
  while (next < indexes.size() && !stopped) {
    std::size_t end = next;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = impl_->Call(&ok, [&] {
      impl_->RunBatch(indexes, named, listed, next, newState, keepGoing, answers, end, stopped);
      return true;
    });
    if (!ok) {
      // Failed before its checks were made: the batch would have taken this many.
      if (end == next) end = std::min(indexes.size(), next + kBatchSize);
      // The store failed the batch: every folder it had taken and not yet answered gets the
      // reason. Those whose steps were taken stay listed with the step open, and the next use
      // or session settles them from what is on disk.
      std::string why = impl_->reason;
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

HRESULT LinuxHidingEngine::SetCurrentHidingEngine(const WideString& strApplicationId,
                                                  VARIANT_BOOL* pbSuccess) {
  if (!pbSuccess) return kInvalidPointer;
  *pbSuccess = VARIANT_FALSE;
  impl_->reason.clear();
  impl_->listChange = false;
  try {
    *pbSuccess = ToVariantBool(impl_->Open(strApplicationId));
    return S_OK;
  } catch (const StoreError& e) {
    impl_->Close();
    impl_->reason = e.what();
    return e.refusal() ? S_OK : e.code();
  } catch (const std::bad_alloc&) {
    impl_->Close();
    impl_->reason = "out of memory";
    return kOutOfMemory;
  }
}

HRESULT LinuxHidingEngine::AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) {
  return impl_->Call(pbSuccess, [&] { return impl_->TrustCurrentProcess(); });
}

HRESULT LinuxHidingEngine::get_ItemCount(std::int32_t* plCount) {
  if (!plCount) return kInvalidPointer;
  *plCount = 0;
  VARIANT_BOOL ignored;
  return impl_->Call(&ignored, [&] {
    impl_->Refresh();
    impl_->SeeList();
    *plCount = static_cast<std::int32_t>(impl_->seen.size());
    return true;
  });
}

}  // namespace quillmere
