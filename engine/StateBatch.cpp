#include "StateBatch.h"

#include <sys/resource.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "EngineStepHook.h"
#include "FolderCommands.h"
#include "FolderOps.h"

namespace quillmere {

std::size_t StateBatchSize() {
  rlimit open{};
  if (::getrlimit(RLIMIT_NOFILE, &open) != 0) return kStateBatchSize;
  if (open.rlim_cur == RLIM_INFINITY) return kLargestStateBatch;
  return std::clamp<std::size_t>(static_cast<std::size_t>(open.rlim_cur / 4), kStateBatchSize,
                                 kLargestStateBatch);
}

StateBatch::StateBatch(EngineSession& session, const StateRequest& request)
    : session_(session),
      request_(request),
      target_(request.newState != 0 ? 1 : 0),
      hiding_(false) {}

void StateBatch::Run(std::size_t begin, std::size_t& end, bool& stopped) {
  EngineStore::Lock lock(*session_.store);
  session_.Refresh();
  hiding_ = target_ != 0 && session_.hidingEnabled;
  if (target_ != 0) protectedNow_.emplace(session_.checks->ProtectedNow());
  end = CheckFolders(begin);
  AnnounceSteps();
  TakeSteps(stopped);
  TakeOffMarks();
  FlushSteps();
  CloseSteps();
}

std::size_t StateBatch::CheckFolders(std::size_t begin) {
  std::unordered_set<std::int64_t> ids;
  ids.reserve(std::min(request_.batchSize, request_.indexes.size() - begin));
  std::size_t end = begin;
  for (; end < request_.indexes.size() && entries_.size() < request_.batchSize; ++end) {
    Entry entry;
    entry.slot = end;
    ItemLookup found =
        session_.ItemNamed(request_.indexes[end], request_.named[end], request_.listed);
    if (StoredItem* item = found.item) {
      // The same item twice goes to the next batch, after this one's steps are closed.
      if (!ids.insert(item->id).second) break;
      entry.id = item->id;
      entry.before = *item;
      PrepareStep(*item, entry);
    } else {
      entry.refusal = std::move(found.outcome);
    }
    entries_.push_back(std::move(entry));
  }
  return end;
}

void StateBatch::PrepareStep(StoredItem& item, Entry& entry) {
  // Encrypted folders go one by one: each is locked or unlocked on its own.
  const bool simple = item.pending == PendingStep::None && item.parent.known() &&
                      item.placed != hiding_ && !item.encrypted() &&
                      item.crypt.step == CryptStep::None;
  if (!simple) return;  // any other case goes the single way when its turn comes
  if (hiding_) {
    entry.refusal = folder_commands::RefuseToHide(*protectedNow_, item);
    if (entry.refusal.ok()) {
      entry.refusal = session_.hider->PrepareHide(item, target_, entry.step, &parents_);
      entry.batched = entry.refusal.ok();
      // Not under its own name: the single way looks for it under a hidden one.
      if (entry.step.absent) entry.refusal = Outcome::Ok();
    }
  } else {
    // Any other case of showing (renamed back by hand, moved, gone) goes the single way.
    entry.batched = session_.hider->PrepareShow(item, target_, entry.step, parents_);
  }
}

void StateBatch::AnnounceSteps() {
  // One transaction announces every step, without waiting for the disk, as a single hide or show
  // is: whatever part of a step reaches the disk is found and settled when the folder is next
  // hidden or shown.
  std::vector<const StoredItem*> journal;
  journal.reserve(entries_.size());
  for (const Entry& entry : entries_)
    if (entry.batched) journal.push_back(&entry.step.next);
  // A batch never changes the identities on record: their index is left alone.
  session_.store->UpdateItems(journal, true, false);
  for (Entry& entry : entries_)
    if (entry.batched) *session_.Find(entry.id) = entry.step.next;
  if (!journal.empty()) EngineStepDone("batch:journaled");
}

void StateBatch::TakeSteps(bool& stopped) {
  // Folder by folder; a stop leaves the folders not reached untouched.
  for (Entry& entry : entries_) {
    if (!stopped && request_.keepGoing && !request_.keepGoing(entry.slot)) stopped = true;
    if (stopped) {
      if (entry.batched) {
        closing_.push_back(&entry.before);
        *session_.Find(entry.id) = entry.before;
      }
      entry.batched = false;
      continue;
    }
    TakeOneStep(entry);
  }
}

void StateBatch::TakeOneStep(Entry& entry) {
  ItemStateAnswer& answer = request_.answers[entry.slot];
  answer.reached = true;
  if (entry.batched) {
    StoredItem& item = *session_.Find(entry.id);
    const Outcome acted = hiding_ ? session_.hider->ActHide(item, entry.step, false)
                                  : session_.hider->ActShow(item, entry.step, false);
    entry.acted = acted.ok();
    if (!entry.acted) answer.reason = acted.reason();
  } else if (!entry.refusal.ok()) {
    answer.reason = entry.refusal.reason();
    answer.listChanged = entry.refusal.listChanged();
  } else {
    const ItemLookup found =
        session_.ItemNamed(request_.indexes[entry.slot], entry.id, request_.listed);
    const Outcome set = found.item
                            ? folder_commands::SetStateOf(session_, found.item, request_.newState,
                                                          protectedNow_ ? &*protectedNow_ : nullptr)
                            : found.outcome;
    answer.done = set.ok();
    answer.locked = session_.lastLock.locked;
    answer.lockPending = session_.lastLock.lockPending;
    if (answer.done && !session_.lastLock.note.empty()) answer.reason = session_.lastLock.note;
    session_.lastLock = {};
    if (!answer.done) {
      answer.reason = set.reason();
      answer.listChanged = set.listChanged();
    }
  }
}

void StateBatch::TakeOffMarks() {
  std::vector<int> marked;
  for (const Entry& entry : entries_)
    if (entry.acted && entry.step.markLater.valid()) marked.push_back(entry.step.markLater.fd());
  if (marked.empty()) return;
  RenameHider::TakeOffMarks(marked, request_.workers);
  EngineStepDone("batch:unmarked");
}

void StateBatch::FlushSteps() {
  // One flush per file system makes every rename and change of bits of the batch last.
  std::vector<std::pair<std::uint64_t, int>> flushed;  // device, its errno
  for (Entry& entry : entries_) {
    if (!entry.acted) continue;
    const std::uint64_t device = entry.before.parent.device;
    auto it = std::find_if(flushed.begin(), flushed.end(),
                           [&](const auto& done) { return done.first == device; });
    if (it == flushed.end()) {
      flushed.emplace_back(device, SyncFileSystem(entry.step.dir->fd()));
      it = flushed.end() - 1;
    }
    StoredItem& item = *session_.Find(entry.id);
    if (const Outcome flushed = session_.hider->Flushed(item, entry.step, it->second);
        flushed.ok()) {
      closing_.push_back(&entry.step.next);
    } else {
      // The step stays open: the next use of the item settles it from what is on disk.
      entry.acted = false;
      request_.answers[entry.slot].reason = flushed.reason();
    }
  }
  if (!flushed.empty()) EngineStepDone("batch:synced");
}

void StateBatch::CloseSteps() {
  // Closing entries need not wait for the disk: one lost leaves its step open, and the next
  // session settles it from what is on disk.
  session_.store->UpdateItems(closing_, true, false);
  for (const StoredItem* closed : closing_) *session_.Find(closed->id) = *closed;
  for (Entry& entry : entries_) {
    if (!entry.acted) continue;
    ItemStateAnswer& answer = request_.answers[entry.slot];
    const Outcome shown = session_.hider->ShownAsRecorded(*session_.Find(entry.id), entry.step);
    answer.done = shown.ok();
    if (!answer.done) answer.reason = shown.reason();
  }
  if (!closing_.empty()) EngineStepDone("batch:done");
}

}  // namespace quillmere
