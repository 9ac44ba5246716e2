#include "FolderCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "EngineStepHook.h"
#include "ErrnoText.h"
#include "WideText.h"

namespace quillmere::folder_commands {

namespace {

std::string HiddenNote(const StoredItem& item, const LockReport& report) {
  if (report.serverLost)
    return "the encryption daemon of " + item.path +
           " had stopped: what it had not written yet is lost; it is locked now";
  if (report.otherUsers)
    return "another user still holds the key of " + item.path + "; it stays readable to them";
  return {};
}

// Unlocked again: a lock that waited for files to close is over, and must not be finished
// later on the open folder.
void EndWaitingLock(EngineSession& session, StoredItem& item) {
  if (!item.lockPending) return;
  item.lockPending = false;
  session.store->UpdateItem(item, false, false);
}

// Hides an encrypted folder, locked first; shows one and unlocks it after (unlockVisible: also
// unlocks one that is visible already, as after a restart).
Outcome SetEncryptedState(EngineSession& session, StoredItem& item, int newState,
                          bool unlockVisible) {
  const bool visible = !item.placed && item.pending == PendingStep::None;
  if (newState != 0) {
    // Locked even while the hiding switch is off: the user asked for it to be closed.
    const bool pendingBefore = item.lockPending;
    LockReport report;
    if (visible) {
      Result<LockReport> locked = session.encryption->Lock(item);
      if (!locked) return Outcome::Failed("could not hide " + item.path + ": " + locked.reason());
      report = *locked;
      EngineStepDone("encrypted-hide:locked");
    } else {
      report.locked = !item.lockPending;
    }
    session.lastLock = {report.locked && !report.filesBusy, item.lockPending,
                        HiddenNote(item, report)};
    Outcome placed = session.hider->Place(item, 1, session.hidingEnabled);
    if (item.lockPending != pendingBefore) session.store->UpdateItem(item, false, false);
    if (!placed && visible && !session.master.empty() && !item.placed &&
        session.encryption->Unlock(item, session.master))  // not hidden: open as it was
      EndWaitingLock(session, item);
    return placed;
  }
  if (!visible || unlockVisible) {
    if (session.master.empty()) {
      if (visible) {
        std::unique_ptr<EncryptionBackend> backend = FolderEncryption::BackendNamed(item.backend);
        const Result<bool> locked =
            backend ? backend->IsLocked(item.RealPath()) : Result<bool>(true);
        if (locked && !*locked) return Outcome::Ok();  // open already
      }
      session.needsKey = true;
      return Outcome::Failed("the passphrase is needed to show " + item.path);
    }
  }
  if (Outcome shown = session.hider->Place(item, 0, session.hidingEnabled); !shown) return shown;
  if (visible && !unlockVisible) return Outcome::Ok();
  EngineStepDone("encrypted-show:shown");
  Outcome unlocked = session.encryption->Unlock(item, session.master);
  if (unlocked) {
    EndWaitingLock(session, item);
    EngineStepDone("encrypted-show:unlocked");
    return unlocked;
  }
  // Never left shown while locked (a gocryptfs folder would look empty): hidden again.
  const bool hiddenAgain = session.hider->Place(item, 1, session.hidingEnabled).ok() && item.placed;
  return Outcome::Failed("could not show " + item.path + ": " + unlocked.reason() +
                         (hiddenAgain ? "; it stays hidden" : ""));
}

// Brings every item in line with its state, repairing interrupted steps on the way. Fails with
// the first reason when any item could not be placed.
Outcome PlaceAll(EngineSession& session, bool unhideAll) {
  std::optional<Outcome> firstFailure;
  const auto failed = [&](Outcome outcome) {
    if (!firstFailure) firstFailure = std::move(outcome);
  };
  const ProtectedFolderSet protectedNow = session.checks->ProtectedNow();
  std::vector<std::int64_t> ids(session.items.size());
  std::transform(session.items.begin(), session.items.end(), ids.begin(),
                 [](const StoredItem& item) { return item.id; });
  for (const std::int64_t id : ids) {
    StoredItem* item = session.Find(id);
    if (!item) continue;
    const int target = unhideAll ? 0 : item->state;
    const bool hiding = target != 0 && session.hidingEnabled;
    if (item->encrypted() || item->crypt.step != CryptStep::None) {
      if (Outcome set = SetStateOf(session, item, target, &protectedNow, false); !set.ok())
        failed(std::move(set));
      continue;
    }
    Settlement settled = session.hider->Settle(*item, hiding ? "hide" : "show");
    if (settled.repair == Repair::Removed) {
      session.Dropped(id);
      continue;
    }
    if (hiding) {
      if (Outcome refused = RefuseToHide(protectedNow, *item); !refused.ok()) {
        failed(std::move(refused));
        continue;
      }
    }
    if (settled.repair == Repair::Unclear) {
      failed(std::move(settled.outcome));
    } else if (Outcome placed = session.hider->Place(*item, target, session.hidingEnabled);
               !placed.ok()) {
      failed(std::move(placed));
    }
  }
  return firstFailure ? std::move(*firstFailure) : Outcome::Ok();
}

}  // namespace

Outcome RefuseToHide(const ProtectedFolderSet& protectedNow, const StoredItem& item) {
  // The match is by device and inode, not by path. An empty reason means the folder is not
  // protected.
  const std::string protectedWhy = protectedNow.WhyProtected(item.self);
  if (protectedWhy.empty()) return Outcome::Ok();
  return Outcome::Failed("could not hide " + item.path + ": " + protectedWhy);
}

Outcome AddFolder(EngineSession& session, const WideString& widePath, VARIANT_BOOL initialState) {
  const auto converted = Utf16ToUtf8(widePath);
  if (!converted) return Outcome::Failed("could not add a folder: its path is not valid text");
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  NewFolder folder;
  if (Outcome checked = session.checks->Check(*converted, session.items, folder); !checked.ok())
    return checked;
  StoredItem item;
  item.path = *converted;
  if (folder.realPath != item.path) item.realPath = folder.realPath;
  item.self = folder.self;
  item.parent = folder.parent;
  item.mode = folder.mode;
  item.id = session.store->InsertItem(item);
  session.items.push_back(item);
  session.seen.push_back(item.id);
  if (initialState == 0) return Outcome::Ok();

  StoredItem& added = session.items.back();
  Outcome placed = session.hider->Place(added, 1, session.hidingEnabled);
  if (placed.ok()) return placed;
  // A hide that stopped half-way keeps its record, so that the folder is never lost track of.
  if (added.pending != PendingStep::None) return placed;
  session.store->DeleteItem(added.id);
  session.Dropped(added.id);
  return placed;
}

Outcome SetStateAt(EngineSession& session, std::int32_t index, VARIANT_BOOL newState) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  const ItemLookup found = session.ItemAt(index);
  if (!found.item) return found.outcome;
  return SetStateOf(session, found.item, newState, nullptr);
}

Outcome SetStateOf(EngineSession& session, StoredItem* item, VARIANT_BOOL newState,
                   const ProtectedFolderSet* protectedNow, bool unlockVisible) {
  const std::int64_t id = item->id;
  if (item->crypt.step != CryptStep::None) {
    Outcome settled =
        session.encryption->Settle(*item, session.master.empty() ? nullptr : &session.master);
    if (!settled.ok()) return settled;
  }
  Settlement settled = session.hider->Settle(*item, newState != 0 ? "hide" : "show");
  if (settled.repair == Repair::Removed) {
    session.Dropped(id);
    return EngineSession::ListChanged();
  }
  if (settled.repair == Repair::Unclear) return std::move(settled.outcome);
  if (newState != 0) {
    Outcome refused =
        RefuseToHide(protectedNow ? *protectedNow : session.checks->ProtectedNow(), *item);
    if (!refused.ok()) return refused;
  }
  // Listed as shown but hidden by a hide whose journal entry a power cut took: found first.
  if (newState == 0) session.hider->FindLostHide(*item);
  if (item->encrypted())
    return SetEncryptedState(session, *item, newState != 0 ? 1 : 0, unlockVisible);
  // Place does nothing when the folder already is where the state says, and otherwise moves it
  // there, even when the recorded state already is the one asked for.
  return session.hider->Place(*item, newState != 0 ? 1 : 0, session.hidingEnabled);
}

Outcome RemoveAt(EngineSession& session, std::int32_t index) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  const ItemLookup found = session.ItemAt(index);
  if (!found.item) return found.outcome;
  StoredItem& item = *found.item;
  const std::int64_t id = item.id;
  if (item.crypt.step != CryptStep::None) {
    Outcome settled =
        session.encryption->Settle(item, session.master.empty() ? nullptr : &session.master);
    if (!settled.ok()) return settled;
  }
  // Its row holds the only way to its key: without it the folder could never be read again.
  if (item.encrypted())
    return Outcome::Failed("could not remove " + item.path +
                           " from the list: it is encrypted; decrypt it first, or it could "
                           "never be read again");
  // An item whose unfinished step stays unclear is removed all the same once its folder is
  // back or proven gone.
  if (session.hider->Settle(item, "remove").repair == Repair::Removed) {
    session.Dropped(id);
    return Outcome::Ok();
  }
  Outcome removed = session.hider->Remove(item);
  if (removed.ok()) session.Dropped(id);
  return removed;
}

Outcome ForgetAt(EngineSession& session, std::int32_t index, std::string* lastKnown) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  const ItemLookup found = session.ItemAt(index);
  if (!found.item) return found.outcome;
  // Read before the row is deleted. Neither Settle nor Remove runs here, so the folder itself
  // stays as it is.
  if (lastKnown) *lastKnown = RenameHider::LastKnownLocation(*found.item);
  const std::int64_t id = found.item->id;
  session.store->DeleteItem(id);
  session.Dropped(id);
  return Outcome::Ok();
}

std::vector<std::string> SettleShown(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  std::vector<std::string> settled;
  for (StoredItem& item : session.items)
    if (session.hider->SettleIfShown(item)) settled.push_back(item.path);
  return settled;
}

Outcome SwitchHiding(EngineSession& session, bool enable) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  // Switched on at every start of the program: write only when it changes.
  if (session.hidingEnabled != enable) {
    // Stored before any folder moves: if the write throws, the session keeps the old value.
    // PlaceAll below runs even when the switch is unchanged, which also repairs interrupted steps.
    session.store->SetHidingEnabled(enable);
    session.hidingEnabled = enable;
  }
  return PlaceAll(session, false);
}

Outcome UnhideAll(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  // Every target becomes 0 while the hiding switch keeps its value.
  return PlaceAll(session, true);
}

Outcome TrustCurrentProcess(EngineSession& session) {
  char target[PATH_MAX];
  // readlink adds no closing zero, so the string below is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0)
    return Outcome::Failed("could not read the running program's path: " + ErrnoText(errno));
  // Hiding by rename keeps nobody out, so a trusted program is only recorded.
  session.store->AddTrustedApplication(std::string(target, static_cast<std::size_t>(length)));
  return Outcome::Ok();
}

Result<EncryptionPlan> PlanEncryptionAt(EngineSession& session, std::int32_t index) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  const ItemLookup found = session.ItemAt(index);
  if (!found.item) return found.outcome.failure();
  // What an earlier encrypt left (a copy that could not go yet) is taken away first, as the
  // encrypt itself does.
  if (found.item->crypt.step != CryptStep::None) {
    if (Outcome settled = session.encryption->Settle(
            *found.item, session.master.empty() ? nullptr : &session.master);
        !settled.ok())
      return settled.failure();
  }
  return session.encryption->Plan(*found.item);
}

Outcome EncryptAt(EngineSession& session, std::int32_t index, bool encrypting,
                  const CopyControl& control) {
  std::optional<EngineStore::Lock> lock;
  lock.emplace(*session.store);
  session.Refresh();
  const ItemLookup found = session.ItemAt(index);
  if (!found.item) return found.outcome;
  StoredItem& item = *found.item;
  if (session.master.empty()) {
    session.needsKey = true;
    return Outcome::Failed(std::string("the passphrase is needed to ") +
                           (encrypting ? "encrypt " : "decrypt ") + item.path);
  }
  if (item.crypt.step != CryptStep::None) {
    if (Outcome settled = session.encryption->Settle(item, &session.master); !settled.ok())
      return settled;
  }
  // The copy may take minutes: meanwhile other programs may change the other folders. This
  // one they leave alone (its journal says an encrypt is under way, and its process lives).
  ListLockControl list;
  list.release = [&] { lock.reset(); };
  list.retake = [&] {
    for (int attempt = 0; attempt < 30; ++attempt) {
      try {
        lock.emplace(*session.store);
        return true;
      } catch (const StoreError& e) {
        if (!e.Refusal()) throw;
      }
    }
    return false;
  };
  return encrypting ? session.encryption->Encrypt(item, session.master, control, list)
                    : session.encryption->Decrypt(item, session.master, control, list);
}

std::vector<std::string> FinishPendingLocks(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  std::vector<std::string> waiting;
  for (StoredItem& item : session.items)
    if (item.lockPending && !session.encryption->FinishLock(item)) waiting.push_back(item.path);
  return waiting;
}

}  // namespace quillmere::folder_commands
