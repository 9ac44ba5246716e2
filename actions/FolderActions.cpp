#include "FolderActions.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "ListedItems.h"
#include "WideText.h"

namespace quillmere {

namespace {

// Whether something is under the path: a folder listed as hidden may have been shown by other
// means, and the list is not taken on trust.
bool SomethingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Stricter than the opposite of SomethingAt: only ENOENT counts as gone. When lstat fails for
// another reason, such as a parent folder that may not be searched, the answer is false.
bool GoneFrom(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string Utf8Path(const WideString& path) {
  return Utf16ToUtf8(path).value_or("?");
}

}  // namespace

Outcome EngineAnswer(const IHideMyFoldersAx& engine, HRESULT hr, VARIANT_BOOL success) {
  if (SUCCEEDED(hr) && success) return Outcome::Ok();
  std::string why = FailureReason(engine, hr);
  return engine.LastFailureWasListChange() ? Outcome::ListChanged(std::move(why))
                                           : Outcome::Failed(std::move(why));
}

ListedFolders ReadListedFolders(IHideMyFoldersAx& engine) {
  ListedFolders list;
  const auto refused = [&](HRESULT hr) {
    list.problems.push_back(ReasonOrRefused(EngineAnswer(engine, hr, VARIANT_FALSE).reason()));
  };
  const HRESULT hr = ReadListedItems(
      engine,
      [&](ListedItem& item) {
        list.folders.push_back({item.index, std::move(item.path), item.hidden});
      },
      [&](std::int32_t, HRESULT read) { refused(read); });
  if (FAILED(hr)) refused(hr);
  return list;
}

std::vector<SeenFolder> FoldersToHide(const std::vector<SeenFolder>& listed) {
  std::vector<SeenFolder> toHide;
  for (const SeenFolder& folder : listed) {
    if (folder.hidden) {
      const std::optional<std::string> path = Utf16ToUtf8(folder.path);
      // A path that does not convert to UTF-8 cannot be looked up on disk, so a folder listed as
      // hidden is then left out. One listed as visible is kept without this test.
      if (!path || !SomethingAt(*path)) continue;
    }
    toHide.push_back(folder);
  }
  return toHide;
}

std::vector<SeenFolder> FoldersToShow(const std::vector<SeenFolder>& listed) {
  std::vector<SeenFolder> toShow;
  for (const SeenFolder& folder : listed)
    if (folder.hidden) toShow.push_back(folder);
  return toShow;
}

TraceCleanResult TraceClean::Run() const {
  // A default-constructed value ends here, before its null names_ could reach the cleaner.
  if (folders_.empty()) return {};
  // Reading every thumbnail's recorded URI also finds thumbnails of files that left the
  // folder before it was hidden; the names catch thumbnails that record no URI.
  return TraceCleaner(xdg_).Clean(folders_, {names_.get(), /*readEveryThumbnail=*/true});
}

FolderCommandRun::FolderCommandRun(IHideMyFoldersAx& engine, FolderAction action,
                                   std::vector<SeenFolder> folders, XdgFolders xdg)
    : engine_(engine), action_(action), xdg_(std::move(xdg)) {
  outcomes_.reserve(folders.size());
  for (SeenFolder& folder : folders) {
    FolderOutcome outcome;
    // The conversion must come before the move below, which takes the path out of `folder`.
    outcome.path = Utf8Path(folder.path);
    outcome.folder = std::move(folder);
    outcomes_.push_back(std::move(outcome));
  }
}

void FolderCommandRun::CheckList() {
  if (action_ == FolderAction::Add) return;
  for (FolderOutcome& folder : outcomes_) {
    if (folder.outcome != FolderResult::NotReached) continue;
    // The index names the item that the caller's last read found there; act only while that
    // is still the folder seen. The engine checks the same again under its lock when it acts.
    WideString listed;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // A failed read counts as a changed list too: without a path to compare, the index cannot be
    // shown to name the folder seen.
    const HRESULT hr = engine_.GetItemFile(folder.folder.index, &listed, &ok);
    if (FAILED(hr) || !ok || listed != folder.folder.path)
      folder.outcome = FolderResult::ListChanged;
  }
}

std::size_t FolderCommandRun::ScanBusy() {
  if (action_ != FolderAction::Hide) return 0;
  // `scanned` and `paths` grow together, so users[i] further down belongs to scanned[i]. The
  // pointers stay valid because outcomes_ is not resized after construction.
  std::vector<FolderOutcome*> scanned;
  std::vector<std::string> paths;
  for (FolderOutcome& folder : outcomes_) {
    if (folder.outcome != FolderResult::NotReached || folder.path == "?") continue;
    // A folder that is hidden already is used by nobody through its path.
    if (folder.folder.hidden && !SomethingAt(folder.path)) continue;
    scanned.push_back(&folder);
    paths.push_back(folder.path);
  }
  if (paths.empty()) return 0;
  std::vector<std::vector<BusyProcess>> users = BusyFolderScan(paths).RunEach();
  std::size_t busy = 0;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    scanned[i]->programs = std::move(users[i]);
    if (!scanned[i]->programs.empty()) ++busy;
  }
  return busy;
}

// Ask before SkipBusy, which turns these entries into Busy and so empties this answer. The
// pointers lead into outcomes_ and must not outlive the run.
std::vector<const FolderOutcome*> FolderCommandRun::BusyFolders() const {
  std::vector<const FolderOutcome*> busy;
  for (const FolderOutcome& folder : outcomes_)
    if (folder.outcome == FolderResult::NotReached && !folder.programs.empty())
      busy.push_back(&folder);
  return busy;
}

// Only the outcome changes; the programs stay in the entry, so a caller can still name them.
void FolderCommandRun::SkipBusy() {
  for (FolderOutcome& folder : outcomes_)
    if (folder.outcome == FolderResult::NotReached && !folder.programs.empty())
      folder.outcome = FolderResult::Busy;
}

void FolderCommandRun::Apply(const ActionProgress& progress, const std::atomic<bool>* stop) {
  std::vector<FolderOutcome*> pending;
  for (FolderOutcome& folder : outcomes_)
    if (folder.outcome == FolderResult::NotReached) pending.push_back(&folder);
  const bool states = action_ == FolderAction::Hide || action_ == FolderAction::UnHide;
  // Several state changes go to the engine as one batch. A single folder, and every Add or Remove,
  // takes the loop below.
  if (states && pending.size() > 1) {
    ApplyStates(pending, progress, stop);
    return;
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (progress) progress(i, pending.size());
    // Read after the progress call, so a callback that sets `stop` spares the folder about to be
    // changed. A stopped run skips the closing report; a full run over three folders reports 0, 1,
    // 2 and then 3 of 3.
    if (stop != nullptr && stop->load()) return;
    ApplyOne(*pending[i]);
  }
  if (progress) progress(pending.size(), pending.size());
}

void FolderCommandRun::ApplyOne(FolderOutcome& folder) {
  // Thumbnails are named after the files' paths, which can only be read while visible.
  ThumbnailNames names;
  if (action_ == FolderAction::Hide && folder.path != "?")
    names = CollectThumbnailNames(folder.path);
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = S_OK;
  switch (action_) {
    case FolderAction::Add:
      hr = engine_.AddItem(folder.folder.path, VARIANT_FALSE, &ok);
      break;
    case FolderAction::Remove:
      hr = engine_.RemoveAt(folder.folder.index, &ok);
      break;
    case FolderAction::Hide:
      hr = engine_.SetItemState(folder.folder.index, 1, &ok);  // 1, not automation's -1
      break;
    case FolderAction::UnHide:
      hr = engine_.SetItemState(folder.folder.index, 0, &ok);
      break;
  }
  const Outcome answer = EngineAnswer(engine_, hr, ok);
  if (answer.ok()) {
    folder.outcome = FolderResult::Done;
    if (action_ == FolderAction::Hide) NoteHidden(folder, names);
    return;
  }
  folder.outcome = answer.listChanged() ? FolderResult::ListChanged : FolderResult::Refused;
  folder.reason = answer.reason();
}

void FolderCommandRun::ApplyStates(const std::vector<FolderOutcome*>& folders,
                                   const ActionProgress& progress, const std::atomic<bool>* stop) {
  const bool hide = action_ == FolderAction::Hide;
  std::vector<ThumbnailNames> names(hide ? folders.size() : 0);
  std::vector<std::int32_t> indexes;
  indexes.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    indexes.push_back(folders[i]->folder.index);
    if (hide && folders[i]->path != "?") names[i] = CollectThumbnailNames(folders[i]->path);
  }
  const std::size_t total = folders.size();
  const std::vector<ItemStateAnswer> answers =
      engine_.SetItemStates(indexes, hide ? 1 : 0, [&](std::size_t done) {
        if (progress) progress(done, total);
        return stop == nullptr || !stop->load();
      });
  std::size_t answered = 0;
  for (std::size_t i = 0; i < folders.size() && i < answers.size(); ++i) {
    const ItemStateAnswer& answer = answers[i];
    FolderOutcome& folder = *folders[i];
    if (!answer.reached) continue;
    ++answered;
    folder.locked = answer.locked;
    folder.lockPending = answer.lockPending;
    if (answer.done) {
      folder.outcome = FolderResult::Done;
      if (hide) NoteHidden(folder, names[i]);
      continue;
    }
    folder.outcome = answer.listChanged ? FolderResult::ListChanged : FolderResult::Refused;
    folder.reason = answer.reason;
  }
  if (progress && answered == total) progress(total, total);
}

void FolderCommandRun::NoteHidden(const FolderOutcome& folder, const ThumbnailNames& names) {
  // With hiding switched off the folder stays where it is, and its traces are no secret.
  if (folder.path == "?" || !GoneFrom(folder.path)) return;
  // The path and its thumbnail names are recorded together, as Clean passes both on.
  hidden_.push_back(folder.path);
  names_->Merge(names);
}

void FolderCommandRun::RunAll(bool skipBusy, const ActionProgress& progress,
                              const std::atomic<bool>* stop) {
  // The list check comes first so that folders it rules out are not scanned. Without `skipBusy` no
  // scan takes place and the `programs` lists stay as they were.
  CheckList();
  if (skipBusy && ScanBusy() > 0) SkipBusy();
  Apply(progress, stop);
}

std::size_t FolderCommandRun::CountOf(FolderResult outcome) const {
  std::size_t count = 0;
  for (const FolderOutcome& folder : outcomes_)
    if (folder.outcome == outcome) ++count;
  return count;
}

void FolderReport::Note(const FolderOutcome& folder) {
  ++counts_[static_cast<std::size_t>(folder.outcome)];
  switch (folder.outcome) {
    case FolderResult::Done:
      done.push_back(folder.path);
      break;
    case FolderResult::ListChanged:
    case FolderResult::Refused:
    case FolderResult::Busy:
      left.push_back(folder);
      break;
    case FolderResult::NotReached:
      break;
  }
}

FolderReport FolderCommandRun::Report() const {
  FolderReport report;
  for (const FolderOutcome& folder : outcomes_) report.Note(folder);
  return report;
}

TraceClean FolderCommandRun::Clean() const {
  // The folder list is copied but the names are shared with this run, so call it once Apply has
  // finished.
  return TraceClean(xdg_, hidden_, names_);
}

}  // namespace quillmere
