#include "FolderCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "ErrnoText.h"
#include "WideText.h"

namespace quillmere::folder_commands {

namespace {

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
                   const ProtectedFolderSet* protectedNow) {
  const std::int64_t id = item->id;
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
    session.store->SetHidingEnabled(enable);
    session.hidingEnabled = enable;
  }
  return PlaceAll(session, false);
}

Outcome UnhideAll(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  return PlaceAll(session, true);
}

Outcome TrustCurrentProcess(EngineSession& session) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0)
    return Outcome::Failed("could not read the running program's path: " + ErrnoText(errno));
  // Hiding by rename keeps nobody out, so a trusted program is only recorded.
  session.store->AddTrustedApplication(std::string(target, static_cast<std::size_t>(length)));
  return Outcome::Ok();
}

}  // namespace quillmere::folder_commands
