#include "LinuxHidingEngine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "EngineStepHook.h"
#include "EngineStore.h"
#include "FolderOps.h"
#include "WideText.h"

namespace quillmere {

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kInvalidPointer = static_cast<HRESULT>(0x80004003u);

std::string ErrorText(int error) {
  return std::strerror(error);
}

bool IsValidApplicationId(const WideString& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char16_t c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

std::string ResolvedPath(const std::string& path, int& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    error = errno;
    return {};
  }
  std::string result = resolved;
  std::free(resolved);
  error = 0;
  return result;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// True when the folder identified by device and inode is start or one of start's ancestors.
bool IsAtOrAbove(const EntryInfo& folder, const std::string& start) {
  int error = 0;
  std::string current = ResolvedPath(start, error);
  if (error != 0) return false;
  for (;;) {
    const EntryInfo here = ProbePath(current);
    if (here.exists() && here.device == folder.device && here.inode == folder.inode) return true;
    if (current == "/") return false;
    std::string parent, name;
    SplitPath(current, parent, name);
    current = parent;
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// What repairing an item's unfinished step came to.
enum class Repair { Settled, Removed, Missing, Unclear };

}  // namespace

class LinuxHidingEngine::Impl {
 public:
  std::filesystem::path folder;
  std::string reason;
  std::unique_ptr<EngineStore> store;
  std::vector<StoredItem> items;
  bool hidingEnabled = true;
  bool cacheValid = false;

  // Runs one operation that needs a session, turning store failures into failed calls.
  template <class Operation>
  HRESULT Call(VARIANT_BOOL* pbSuccess, Operation&& operation) {
    if (!pbSuccess) return kInvalidPointer;
    *pbSuccess = VARIANT_FALSE;
    reason.clear();
    if (!store) {
      reason = "no engine session is open";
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
      return e.code();
    } catch (const std::bad_alloc&) {
      cacheValid = false;
      reason = "out of memory";
      return kOutOfMemory;
    }
  }

  // thorough: also ask SQLite (once per list refresh, at ItemCount, and before every change).
  void Refresh(bool thorough = true) {
    if (cacheValid && !store->ChangedElsewhere(thorough)) return;
    items = store->LoadItems();
    hidingEnabled = store->HidingEnabled();
    cacheValid = true;
  }

  StoredItem* ItemAt(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) {
      reason = "there is no item " + std::to_string(index) + " (the list has " +
               std::to_string(items.size()) + ")";
      return nullptr;
    }
    return &items[static_cast<std::size_t>(index)];
  }

  void Forget(const StoredItem& item) {
    const std::int64_t id = item.id;
    store->DeleteItem(id);
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->id == id) {
        items.erase(it);
        break;
      }
    }
  }

  // Opens the folder that holds the item, or says why not.
  FolderHandle OpenParent(const StoredItem& item, std::string& name) {
    std::string parent;
    SplitPath(item.realPath, parent, name);
    int error = 0;
    FolderHandle dir = OpenFolder(parent, error);
    if (!dir.valid()) reason = "cannot open " + parent + ": " + ErrorText(error);
    return dir;
  }

  bool IsOurFolder(const EntryInfo& entry, const StoredItem& item) {
    // Renames stay within one file system, so the inode alone identifies the folder.
    return entry.exists() && entry.isDirectory && !entry.isSymlink && entry.inode == item.inode;
  }

  // Finishes or rolls back the step an interrupted process left in item's journal.
  Repair RepairItem(StoredItem& item) {
    std::string name;
    FolderHandle dir = OpenParent(item, name);
    // A folder that cannot be looked at may still exist: never take that for its absence.
    if (!dir.valid()) return Repair::Unclear;
    EntryInfo atPathEntry = ProbeEntry(dir.fd(), name);
    EntryInfo atHiddenEntry;
    atHiddenEntry.error = ENOENT;
    if (!item.hiddenName.empty()) atHiddenEntry = ProbeEntry(dir.fd(), item.hiddenName);
    for (const EntryInfo* entry : {&atPathEntry, &atHiddenEntry}) {
      if (!entry->exists() && entry->error != ENOENT) {
        reason = "cannot look for " + item.path + ": " + ErrorText(entry->error);
        return Repair::Unclear;
      }
    }
    const bool atPath = IsOurFolder(atPathEntry, item);
    const bool atHidden = IsOurFolder(atHiddenEntry, item);
    if (atPath == atHidden) {
      reason = item.path + " was left mid-change and is found " +
               (atPath ? "under both its names" : "under neither its own nor its hidden name") +
               "; it is left as it is";
      return atPath ? Repair::Unclear : Repair::Missing;
    }
    StoredItem next = item;
    next.pending = PendingStep::None;
    if (item.pending == PendingStep::Hide) {
      if (atHidden) {
        // Renamed already: complete the hide. The permission bits were recorded first.
        if (const int error = SetModeDurably(dir.fd(), item.hiddenName, 0)) {
          reason = "cannot complete hiding " + item.path + ": " + ErrorText(error);
          return Repair::Unclear;
        }
        next.placed = true;
        next.state = item.pendingState;
      }
      // Not renamed yet: nothing on disk changed, so the step is simply dropped.
    } else if (atPath) {
      // Renamed back already: give back the permissions and complete the unhide or removal.
      if (const int error = SetModeDurably(dir.fd(), name, item.mode)) {
        reason = "cannot complete showing " + item.path + ": " + ErrorText(error);
        return Repair::Unclear;
      }
      SyncFolder(dir.fd());
      if (item.pending == PendingStep::Remove) {
        Forget(item);
        return Repair::Removed;
      }
      next.placed = false;
      next.hiddenName.clear();
      next.state = item.pendingState;
    } else {
      // Still under the hidden name: stay hidden, whatever was given back already is taken
      // away again.
      if (const int error = SetModeDurably(dir.fd(), item.hiddenName, 0)) {
        reason = "cannot restore hiding of " + item.path + ": " + ErrorText(error);
        return Repair::Unclear;
      }
    }
    store->UpdateItem(next);
    item = next;
    return Repair::Settled;
  }

  // Repairs the item if a step of it was interrupted. False (with a reason) when the item
  // cannot be used; removed tells whether the repair completed a removal.
  bool Settle(StoredItem& item, Repair& outcome) {
    outcome = Repair::Settled;
    if (item.pending == PendingStep::None) return true;
    outcome = RepairItem(item);
    return outcome == Repair::Settled;
  }

  bool Hide(StoredItem& item, int newState) {
    std::string name;
    FolderHandle dir = OpenParent(item, name);
    if (!dir.valid()) return false;
    const EntryInfo entry = ProbeEntry(dir.fd(), name);
    if (!entry.exists()) {
      reason = "cannot hide " + item.path + ": " + ErrorText(entry.error);
      return false;
    }
    if (entry.isSymlink || !entry.isDirectory) {
      reason = "cannot hide " + item.path + ": it is no longer a folder";
      return false;
    }
    // Opened before it loses its permissions, so that the change can be flushed afterwards.
    FolderHandle self(
        ::openat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    StoredItem next = item;
    next.mode = entry.mode;
    next.device = entry.device;
    next.inode = entry.inode;
    next.pending = PendingStep::Hide;
    next.pendingState = newState;
    int error = EEXIST;
    for (int attempt = 0; attempt < 5 && error == EEXIST; ++attempt) {
      next.hiddenName = MakeHiddenName();
      store->UpdateItem(next);
      item = next;
      EngineStepDone("hide:journaled");
      error = RenameNoReplace(dir.fd(), name, next.hiddenName);
    }
    if (error != 0) {
      next.pending = PendingStep::None;
      store->UpdateItem(next);
      item = next;
      reason = "cannot hide " + item.path + ": " + ErrorText(error);
      return false;
    }
    EngineStepDone("hide:renamed");
    if (const int syncError = SyncFolder(dir.fd())) {
      // The rename may not last: keep the step open, so that the next use of the item settles
      // it from what is really on disk.
      reason = "cannot hide " + item.path + ": " + ErrorText(syncError);
      return false;
    }
    EngineStepDone("hide:synced");

    if (self.valid()) {
      error = (::fchmod(self.fd(), 0) == 0 && ::fsync(self.fd()) == 0) ? 0 : errno;
    } else {
      error = SetModeDurably(dir.fd(), next.hiddenName, 0);
    }
    if (error != 0) {
      // Not ours to lock (another owner), or the change could not be made durable: put it back
      // as it was, permission bits first, since a change of mode may have taken effect.
      const std::string why = ErrorText(error);
      SetModeDurably(dir.fd(), next.hiddenName, entry.mode);
      if (RenameNoReplace(dir.fd(), next.hiddenName, name) == 0) {
        SyncFolder(dir.fd());
        next.pending = PendingStep::None;
        store->UpdateItem(next);
        item = next;
      }
      reason = "cannot take the permissions of " + item.path + ": " + why;
      return false;
    }
    EngineStepDone("hide:locked");

    next.pending = PendingStep::None;
    next.placed = true;
    next.state = newState;
    store->UpdateItem(next);
    item = next;
    EngineStepDone("hide:done");
    return true;
  }

  // Brings a hidden item's folder back to its path. For a removal the record goes at the end,
  // and also when the hidden folder no longer exists anywhere.
  bool Unhide(StoredItem& item, int newState, PendingStep kind) {
    const bool removing = kind == PendingStep::Remove;
    const char* journaled = removing ? "remove:journaled" : "unhide:journaled";
    const char* unlocked = removing ? "remove:unlocked" : "unhide:unlocked";
    const char* renamed = removing ? "remove:renamed" : "unhide:renamed";
    const char* synced = removing ? "remove:synced" : "unhide:synced";
    const char* done = removing ? "remove:done" : "unhide:done";

    std::string name;
    FolderHandle dir = OpenParent(item, name);
    if (!dir.valid()) return false;
    StoredItem next = item;
    const EntryInfo hidden = ProbeEntry(dir.fd(), item.hiddenName);
    if (!IsOurFolder(hidden, item)) {
      if (IsOurFolder(ProbeEntry(dir.fd(), name), item)) {
        // Someone renamed it back by hand; only the permissions are missing.
        if (const int error = SetModeDurably(dir.fd(), name, item.mode)) {
          reason = "cannot give back the permissions of " + item.path + ": " + ErrorText(error);
          return false;
        }
      } else if (hidden.error == ENOENT) {
        reason = "the hidden folder of " + item.path + " no longer exists";
        if (!removing) return false;
        Forget(item);
        return true;
      } else {
        reason = "cannot show " + item.path + ": its hidden name holds something else";
        return false;
      }
    } else {
      if (ProbeEntry(dir.fd(), name).error != ENOENT) {
        reason = "cannot show " + item.path + ": that path is taken; the folder stays hidden";
        return false;
      }
      next.pending = kind;
      next.pendingState = newState;
      store->UpdateItem(next);
      item = next;
      EngineStepDone(journaled);

      int error = SetModeDurably(dir.fd(), item.hiddenName, item.mode);
      if (error == 0) {
        EngineStepDone(unlocked);
        error = RenameNoReplace(dir.fd(), item.hiddenName, name);
      }
      if (error != 0) {
        SetModeDurably(dir.fd(), item.hiddenName, 0);
        next.pending = PendingStep::None;
        store->UpdateItem(next);
        item = next;
        reason = error == EEXIST
                     ? "cannot show " + item.path + ": that path is taken; the folder stays hidden"
                     : "cannot show " + item.path + ": " + ErrorText(error);
        return false;
      }
      EngineStepDone(renamed);
      if (const int syncError = SyncFolder(dir.fd())) {
        // As for hiding: the step stays open until it is settled from what is on disk.
        reason = "cannot show " + item.path + ": " + ErrorText(syncError);
        return false;
      }
      EngineStepDone(synced);
    }

    if (removing) {
      Forget(item);
    } else {
      next.pending = PendingStep::None;
      next.placed = false;
      next.hiddenName.clear();
      next.state = newState;
      store->UpdateItem(next);
      item = next;
    }
    EngineStepDone(done);
    return true;
  }

  // Puts the item's folder where its state and the switch say, keeping the state newState.
  bool Place(StoredItem& item, int newState) {
    const bool wantHidden = newState != 0 && hidingEnabled;
    if (wantHidden && !item.placed) return Hide(item, newState);
    if (!wantHidden && item.placed) return Unhide(item, newState, PendingStep::Unhide);
    if (item.state != newState) {
      StoredItem next = item;
      next.state = newState;
      store->UpdateItem(next);
      item = next;
    }
    return true;
  }

  // Brings every item in line with its state, repairing interrupted steps on the way.
  bool PlaceAll(bool unhideAll) {
    bool allDone = true;
    std::string firstReason;
    for (std::size_t i = 0; i < items.size();) {
      StoredItem& item = items[i];
      Repair outcome;
      if (!Settle(item, outcome)) {
        if (outcome == Repair::Removed) continue;
        allDone = false;
        if (firstReason.empty()) firstReason = reason;
        ++i;
        continue;
      }
      if (!Place(item, unhideAll ? 0 : item.state)) {
        allDone = false;
        if (firstReason.empty()) firstReason = reason;
      }
      ++i;
    }
    reason = firstReason;
    return allDone;
  }

  bool AddItem(const WideString& widePath, VARIANT_BOOL initialState) {
    const auto converted = Utf16ToUtf8(widePath);
    if (!converted) {
      reason = "the folder path is not valid text";
      return false;
    }
    const std::string& path = *converted;
    if (path.empty()) {
      reason = "no folder was given";
      return false;
    }
    if (path.find('\0') != std::string::npos) {
      reason = "the folder path holds a NUL character";
      return false;
    }
    if (path[0] != '/') {
      reason = path + " is not an absolute path";
      return false;
    }
    std::string parent, name;
    SplitPath(path, parent, name);
    if (name.empty()) {
      reason = "/ cannot be hidden";
      return false;
    }
    if (name == "." || name == "..") {
      reason = path + " does not end in the folder's own name";
      return false;
    }

    EngineStore::Lock lock(*store);
    Refresh();
    const EntryInfo entry = ProbePath(JoinPath(parent, name));
    if (!entry.exists()) {
      reason = entry.error == ENOENT ? path + " does not exist"
                                     : "cannot look at " + path + ": " + ErrorText(entry.error);
      return false;
    }
    if (entry.isSymlink) {
      reason = path + " is a symbolic link, not a folder";
      return false;
    }
    if (!entry.isDirectory) {
      reason = path + " is not a folder";
      return false;
    }
    int error = 0;
    const std::string realParent = ResolvedPath(parent, error);
    if (error != 0) {
      reason = "cannot resolve " + parent + ": " + ErrorText(error);
      return false;
    }
    const std::string realPath = JoinPath(realParent, name);
    const EntryInfo parentEntry = ProbePath(realParent);
    if (entry.isMountRoot || !parentEntry.exists() || parentEntry.device != entry.device) {
      reason = path + " is a mount point, which cannot be renamed";
      return false;
    }
    std::string listed;
    if (store->FindListed(entry.device, entry.inode, realPath, listed)) {
      reason = path + " is already listed as " + listed;
      return false;
    }
    for (std::string above = realParent;;) {
      const EntryInfo ancestor = ProbePath(above);
      if (ancestor.exists() && store->FindListed(ancestor.device, ancestor.inode, above, listed)) {
        reason = path + " is inside " + listed + ", which is already listed";
        return false;
      }
      if (above == "/") break;
      std::string up, ignored;
      SplitPath(above, up, ignored);
      above = up;
    }
    if (store->FindListedInside(realPath, listed)) {
      reason = path + " contains " + listed + ", which is already listed";
      return false;
    }
    const std::string home = HomeFolder();
    if (!home.empty() && IsAtOrAbove(entry, home)) {
      reason = path + " is the home folder or holds it";
      return false;
    }
    if (IsAtOrAbove(entry, folder.string())) {
      reason = path + " holds the engine's own store";
      return false;
    }

    StoredItem item;
    item.path = path;
    item.widePath = widePath;
    item.realPath = realPath;
    item.device = entry.device;
    item.inode = entry.inode;
    item.mode = entry.mode;
    item.id = store->InsertItem(item);
    items.push_back(item);
    if (initialState == 0) return true;

    StoredItem& added = items.back();
    if (Place(added, 1)) return true;
    // A hide that stopped half-way keeps its record, so that the folder is never lost track of.
    if (added.pending != PendingStep::None) return false;
    const std::string why = reason;
    Forget(added);
    reason = why;
    return false;
  }

  bool SetItemState(std::int32_t index, VARIANT_BOOL newState) {
    EngineStore::Lock lock(*store);
    Refresh();
    StoredItem* item = ItemAt(index);
    if (!item) return false;
    Repair outcome;
    if (!Settle(*item, outcome)) {
      if (outcome == Repair::Removed) reason = "the item was removed meanwhile";
      return false;
    }
    // Place does nothing when the folder already is where the state says, and otherwise
    // moves it there, even when the recorded state already is the one asked for.
    return Place(*item, newState != 0 ? 1 : 0);
  }

  bool RemoveAt(std::int32_t index) {
    EngineStore::Lock lock(*store);
    Refresh();
    StoredItem* item = ItemAt(index);
    if (!item) return false;
    Repair outcome;
    if (!Settle(*item, outcome)) {
      if (outcome == Repair::Removed) return true;
      if (outcome == Repair::Missing) {
        // Found under neither name: there is no folder left to bring back.
        Forget(*item);
        return true;
      }
      return false;
    }
    if (!item->placed) {
      Forget(*item);
      return true;
    }
    return Unhide(*item, 0, PendingStep::Remove);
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
    store.reset();
    items.clear();
    cacheValid = false;
    auto opened =
        std::make_unique<EngineStore>(folder, Utf16ToUtf8(applicationId).value_or(std::string()));
    store = std::move(opened);
    EngineStore::Lock lock(*store);
    Refresh();
    // Repair what an interrupted process left; items that stay unclear are reported when used.
    for (std::size_t i = 0; i < items.size();) {
      Repair outcome;
      Settle(items[i], outcome);
      if (outcome != Repair::Removed) ++i;
    }
    reason.clear();
    return true;
  }

  bool TrustCurrentProcess() {
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length < 0) {
      reason = "cannot read the running program's path: " + ErrorText(errno);
      return false;
    }
    // Hiding by rename keeps nobody out, so a trusted program is only recorded.
    store->AddTrustedApplication(std::string(target, static_cast<std::size_t>(length)));
    return true;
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

std::string LinuxHidingEngine::LastFailureReason() const {
  return impl_->reason;
}

bool LinuxHidingEngine::LastFailureWasListChange() const {
  return false;
}

bool LinuxHidingEngine::ListChangedElsewhere() {
  return false;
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

HRESULT LinuxHidingEngine::SetCurrentHidingEngine(const WideString& strApplicationId,
                                                  VARIANT_BOOL* pbSuccess) {
  if (!pbSuccess) return kInvalidPointer;
  *pbSuccess = VARIANT_FALSE;
  impl_->reason.clear();
  try {
    *pbSuccess = ToVariantBool(impl_->Open(strApplicationId));
    return S_OK;
  } catch (const StoreError& e) {
    impl_->store.reset();
    impl_->reason = e.what();
    return e.code();
  } catch (const std::bad_alloc&) {
    impl_->store.reset();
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
    *plCount = static_cast<std::int32_t>(impl_->items.size());
    return true;
  });
}

}  // namespace quillmere
