#include "EngineSession.h"

#include <algorithm>

#include "LentBits.h"
#include "RefusalTexts.h"
#include "WideText.h"

namespace quillmere {

namespace {

bool IsValidApplicationId(const WideString& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char16_t c : id) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

std::string NoSuchItem(std::int32_t index, std::size_t listed) {
  return "there is no item " + std::to_string(index) + " (the list has " + std::to_string(listed) +
         ")";
}

}  // namespace

Outcome EngineSession::Open(const WideString& applicationId) {
  if (!IsValidApplicationId(applicationId))
    return Outcome::Failed(
        "the application identifier must be 1 to 64 letters, digits, '.', '_' or '-'");
  Close();
  // Given back, not just emptied: the list read next would otherwise sit beside the old one.
  items = {};
  seen = {};
  cacheValid = false;
  store = std::make_unique<EngineStore>(folder, Utf16ToUtf8(applicationId).value_or(std::string()));
  hider = std::make_unique<RenameHider>(*store, store->storeId());
  checks = std::make_unique<NewFolderChecks>(*store, folder);
  encryption = std::make_unique<FolderEncryption>(*store);
  EngineStore::Lock lock(*store);
  // Repair what an interrupted process left: permission bits lent for a moment first, then
  // the items' steps; items that stay unclear are reported when used.
  ReturnLentBits(*store);
  Refresh();
  std::vector<std::int64_t> removed;
  for (StoredItem& item : items) {
    // An encrypt or decrypt left half-way: the old folder or the complete new one is put at
    // the path; one the disk leaves unclear is reported when used.
    (void)encryption->Settle(item, master.empty() ? nullptr : &master);
    if (hider->Settle(item, "repair").repair == Repair::Removed) removed.push_back(item.id);
  }
  for (const std::int64_t id : removed) Dropped(id);
  SeeList();
  return Outcome::Ok();
}

void EngineSession::Close() {
  // The helpers refer to the store: they go first.
  encryption.reset();
  hider.reset();
  checks.reset();
  store.reset();
}

void EngineSession::Refresh(bool thorough) {
  // Without thorough, only the shared change counter is compared; with it, SQLite's data version
  // is too.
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

void EngineSession::SeeList() {
  seen.resize(items.size());
  std::transform(items.begin(), items.end(), seen.begin(),
                 [](const StoredItem& item) { return item.id; });
  store->MarkListSeen();
}

StoredItem* EngineSession::Find(std::int64_t id) {
  const auto it =
      std::lower_bound(items.begin(), items.end(), id,
                       [](const StoredItem& item, std::int64_t v) { return item.id < v; });
  return it != items.end() && it->id == id ? &*it : nullptr;
}

ItemLookup EngineSession::ItemAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= seen.size())
    return {nullptr, Outcome::Failed(NoSuchItem(index, seen.size()))};
  const auto at = static_cast<std::size_t>(index);
  const std::int64_t id = seen[at];
  // Usually the positions still match. Otherwise, with seen {3, 5, 9} and items {5, 9}, index 1
  // finds id 5 at items[0], while index 0 reports a changed list.
  if (at < items.size() && items[at].id == id) return {&items[at], Outcome::Ok()};
  if (StoredItem* item = Find(id)) return {item, Outcome::Ok()};
  return {nullptr, ListChanged()};
}

ItemLookup EngineSession::ItemNamed(std::int32_t index, std::int64_t id, std::size_t listed) {
  if (id == 0) return {nullptr, Outcome::Failed(NoSuchItem(index, listed))};
  if (StoredItem* item = Find(id)) return {item, Outcome::Ok()};
  return {nullptr, ListChanged()};
}

void EngineSession::Dropped(std::int64_t id) {
  if (store) store->NoteRowsReplaced();
  if (StoredItem* item = Find(id)) items.erase(items.begin() + (item - items.data()));
  seen.erase(std::remove(seen.begin(), seen.end(), id), seen.end());
}

Outcome EngineSession::ListChanged() {
  return Outcome::ListChanged(refusal::kListChanged);
}

void EngineSession::Lost(bool opening) {
  // A store that stays open gets a full load at the next Refresh, not just the changed rows.
  cacheValid = false;
  if (opening) Close();
}

}  // namespace quillmere
