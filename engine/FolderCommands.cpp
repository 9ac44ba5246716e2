#include "FolderCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "ErrnoText.h"
#include "WideText.h"

namespace quillmere::folder_commands {

namespace {

// Brings every item in line with its state, repairing interrupted steps on the way.
bool PlaceAll(EngineSession& session, bool unhideAll) {
  bool allDone = true;
  std::string firstReason;
  const ProtectedFolderSet protectedNow = session.checks->ProtectedNow();
  std::vector<std::int64_t> ids(session.items.size());
  std::transform(session.items.begin(), session.items.end(), ids.begin(),
                 [](const StoredItem& item) { return item.id; });
  for (const std::int64_t id : ids) {
    StoredItem* item = session.Find(id);
    if (!item) continue;
    const int target = unhideAll ? 0 : item->state;
    const bool hiding = target != 0 && session.hidingEnabled;
    const Repair outcome = session.hider->Settle(*item, hiding ? "hide" : "show");
    if (outcome == Repair::Removed) {
      session.Dropped(id);
      continue;
    }
    std::string refusal;
    if (hiding && RefuseToHide(protectedNow, *item, refusal)) {
      allDone = false;
      if (firstReason.empty()) firstReason = refusal;
    } else if (outcome == Repair::Unclear ||
               !session.hider->Place(*item, target, session.hidingEnabled)) {
      allDone = false;
      if (firstReason.empty()) firstReason = session.hider->reason();
    }
  }
  session.reason = firstReason;
  return allDone;
}

}  // namespace

bool RefuseToHide(const ProtectedFolderSet& protectedNow, const StoredItem& item,
                  std::string& why) {
  const std::string protectedWhy = protectedNow.WhyProtected(item.self);
  if (protectedWhy.empty()) return false;
  why = "could not hide " + item.path + ": " + protectedWhy;
  return true;
}

bool AddFolder(EngineSession& session, const WideString& widePath, VARIANT_BOOL initialState) {
  const auto converted = Utf16ToUtf8(widePath);
  if (!converted) {
    session.reason = "could not add a folder: its path is not valid text";
    return false;
  }
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  NewFolder folder;
  if (!session.checks->Check(*converted, session.items, folder)) {
    session.reason = session.checks->reason();
    return false;
  }
  StoredItem item;
  item.path = *converted;
  item.widePath = widePath;
  item.realPath = folder.realPath;
  item.self = folder.self;
  item.parent = folder.parent;
  item.mode = folder.mode;
  item.id = session.store->InsertItem(item);
  session.items.push_back(item);
  session.seen.push_back(item.id);
  if (initialState == 0) return true;

  StoredItem& added = session.items.back();
  if (session.hider->Place(added, 1, session.hidingEnabled)) return true;
  session.reason = session.hider->reason();
  // A hide that stopped half-way keeps its record, so that the folder is never lost track of.
  if (added.pending != PendingStep::None) return false;
  session.store->DeleteItem(added.id);
  session.Dropped(added.id);
  return false;
}

bool SetStateAt(EngineSession& session, std::int32_t index, VARIANT_BOOL newState) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  StoredItem* item = session.ItemAt(index);
  return item && SetStateOf(session, item, newState, nullptr);
}

bool SetStateOf(EngineSession& session, StoredItem* item, VARIANT_BOOL newState,
                const ProtectedFolderSet* protectedNow) {
  const std::int64_t id = item->id;
  const Repair outcome = session.hider->Settle(*item, newState != 0 ? "hide" : "show");
  if (outcome == Repair::Removed) {
    session.Dropped(id);
    return session.ListChanged();
  }
  if (outcome == Repair::Unclear) return session.Answer(false);
  if (newState != 0 && RefuseToHide(protectedNow ? *protectedNow : session.checks->ProtectedNow(),
                                    *item, session.reason))
    return false;
  // Place does nothing when the folder already is where the state says, and otherwise moves it
  // there, even when the recorded state already is the one asked for.
  return session.Answer(session.hider->Place(*item, newState != 0 ? 1 : 0, session.hidingEnabled));
}

bool RemoveAt(EngineSession& session, std::int32_t index) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  StoredItem* item = session.ItemAt(index);
  if (!item) return false;
  const std::int64_t id = item->id;
  if (session.hider->Settle(*item, "remove") == Repair::Removed || session.hider->Remove(*item)) {
    session.Dropped(id);
    return true;
  }
  return session.Answer(false);
}

bool ForgetAt(EngineSession& session, std::int32_t index, std::string* lastKnown) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  StoredItem* item = session.ItemAt(index);
  if (!item) return false;
  if (lastKnown) *lastKnown = RenameHider::LastKnownLocation(*item);
  const std::int64_t id = item->id;
  session.store->DeleteItem(id);
  session.Dropped(id);
  return true;
}

std::vector<std::string> SettleShown(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  std::vector<std::string> settled;
  for (StoredItem& item : session.items)
    if (session.hider->SettleIfShown(item)) settled.push_back(item.path);
  return settled;
}

bool SwitchHiding(EngineSession& session, bool enable) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  // Switched on at every start of the program: write only when it changes.
  if (session.hidingEnabled != enable) {
    session.store->SetHidingEnabled(enable);
    session.hidingEnabled = enable;
  }
  return PlaceAll(session, false);
}

bool UnhideAll(EngineSession& session) {
  EngineStore::Lock lock(*session.store);
  session.Refresh();
  return PlaceAll(session, true);
}

bool TrustCurrentProcess(EngineSession& session) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (length < 0) {
    session.reason = "could not read the running program's path: " + ErrnoText(errno);
    return false;
  }
  // Hiding by rename keeps nobody out, so a trusted program is only recorded.
  session.store->AddTrustedApplication(std::string(target, static_cast<std::size_t>(length)));
  return true;
}

}  // namespace quillmere::folder_commands
