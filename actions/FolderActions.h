// The one workflow behind every folder command (Add, Remove, Hide, UnHide, Hide All and UnHide
// All), whoever asks: the window, the command-line tool or the screen-lock watcher. A command
// takes the folders as the caller saw them (engine index and path) and gives one outcome per
// folder. Its steps run once each, in this order: the check that every index still names the
// path seen, one scan of /proc for all the folders, the names of their thumbnails gathered
// while they are still visible, the engine changes (one batch for several folders), and the
// removal of the desktop's traces afterwards, handed out as a value that any thread may run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BusyFolderScan.h"
#include "IHideMyFoldersAx.h"
#include "Outcome.h"
#include "TraceCleaner.h"
#include "XdgFolders.h"

namespace quillmere {

enum class FolderAction { Add, Remove, Hide, UnHide };

// A folder as the caller saw it on the list.
struct SeenFolder {
  std::int32_t index = -1;  // unused by Add
  WideString path;
  bool hidden = false;  // its state on the list when it was read
};

enum class FolderResult {
  Done,         // the folder now is as asked
  ListChanged,  // its index no longer names the folder seen there: nothing was done
  Refused,      // the engine said no (the reason says why, when it gave one)
  Busy,         // programs use it and the caller chose to leave it: nothing was done
  NotReached,   // stopped before it, or not yet run: nothing was done
};

struct FolderOutcome {
  SeenFolder folder;
  std::string path;  // the seen path as UTF-8 ("?" where it is not valid UTF-16)
  FolderResult outcome = FolderResult::NotReached;
  std::string reason;                 // Refused: the engine's words, possibly empty
  std::vector<BusyProcess> programs;  // the programs that use it, when any were found
  // An encrypted folder that hiding locked (locked), or hid while files in it were still open
  // (lockPending: they stay readable until closed; the lock ends later).
  bool locked = false;
  bool lockPending = false;
};

// What a command did, in a shape the window, the tool and the watcher each put in their own
// words: the folders it left against the caller's wish and how many ended each way.
struct FolderReport {
  // The folders refused by the engine, changed on the list, or busy and left out, in the order
  // seen. Folders a stop kept the command from are counted but not here: nobody refused them.
  std::vector<FolderOutcome> left;
  std::vector<std::string> done;  // the paths of the folders now as asked, in the order seen

  std::size_t Count(FolderResult result) const { return counts_[static_cast<std::size_t>(result)]; }
  void Note(const FolderOutcome& folder);

 private:
  std::size_t counts_[static_cast<std::size_t>(FolderResult::NotReached) + 1] = {};
};

// The engine's answer to one call (its failure code and its yes or no), with the engine's
// reason and whether the list changed when it is no.
Outcome EngineAnswer(const IHideMyFoldersAx& engine, HRESULT hr, VARIANT_BOOL success);

// The list as the engine holds it now, read without asking anyone about failed calls.
struct ListedFolders {
  std::vector<SeenFolder> folders;
  std::vector<std::string> problems;  // one per item or count that could not be read
};
ListedFolders ReadListedFolders(IHideMyFoldersAx& engine);

// The folders Hide All acts on: every one listed as visible, and every one listed as hidden
// that is found under its path on disk all the same (shown by other means); the engine checks
// that what it finds there is the listed folder.
std::vector<SeenFolder> FoldersToHide(const std::vector<SeenFolder>& listed);
// The folders UnHide All acts on: every one listed as hidden.
std::vector<SeenFolder> FoldersToShow(const std::vector<SeenFolder>& listed);

// Removes the desktop's traces of folders hidden by a command. A value: copy it to any thread.
class TraceClean {
 public:
  TraceClean() = default;
  TraceClean(XdgFolders xdg, std::vector<std::string> folders,
             std::shared_ptr<const ThumbnailNames> names)
      : xdg_(std::move(xdg)), folders_(std::move(folders)), names_(std::move(names)) {}

  bool Empty() const { return folders_.empty(); }
  const std::vector<std::string>& Folders() const { return folders_; }
  TraceCleanResult Run() const;

 private:
  XdgFolders xdg_;
  std::vector<std::string> folders_;  // their visible paths
  std::shared_ptr<const ThumbnailNames> names_;
};

// Where a running command is: folders answered so far of all it acts on.
using ActionProgress = std::function<void(std::size_t done, std::size_t total)>;

// One command over the folders the caller saw. Use it from one thread at a time, and let
// nothing else use the engine while a step runs.
class FolderCommandRun {
 public:
  FolderCommandRun(IHideMyFoldersAx& engine, FolderAction action, std::vector<SeenFolder> folders,
                   XdgFolders xdg = XdgFolders::FromEnvironment());

  // Each index must still name the path seen there; a folder whose index does not is left as
  // ListChanged. Add has no index to check.
  void CheckList();
  // Hide only: one /proc scan for every folder still to act on; gives how many are busy.
  std::size_t ScanBusy();
  // The folders the scan found in use, with their programs.
  std::vector<const FolderOutcome*> BusyFolders() const;
  // Leaves the busy folders as they are (Busy).
  void SkipBusy();
  // The engine changes for every folder still to act on, in the order seen. `stop` is looked
  // at between two folders: once set, the rest stay NotReached and untouched.
  void Apply(const ActionProgress& progress = {}, const std::atomic<bool>* stop = nullptr);

  // All the steps at once: Check, the scan (busy folders skipped when `skipBusy`), Apply.
  void RunAll(bool skipBusy, const ActionProgress& progress = {},
              const std::atomic<bool>* stop = nullptr);

  FolderAction Action() const { return action_; }
  const std::vector<FolderOutcome>& Outcomes() const { return outcomes_; }
  std::size_t CountOf(FolderResult outcome) const;
  // Where every folder ended, for the caller to put in words.
  FolderReport Report() const;
  // The traces of the folders this command hid (and that are gone from their paths: with
  // hiding switched off a folder stays where it is, and its traces are no secret).
  TraceClean Clean() const;

 private:
  void ApplyOne(FolderOutcome& folder);
  void ApplyStates(const std::vector<FolderOutcome*>& folders, const ActionProgress& progress,
                   const std::atomic<bool>* stop);
  void NoteHidden(const FolderOutcome& folder, const ThumbnailNames& names);

  IHideMyFoldersAx& engine_;
  FolderAction action_;
  XdgFolders xdg_;
  std::vector<FolderOutcome> outcomes_;
  std::vector<std::string> hidden_;
  std::shared_ptr<ThumbnailNames> names_ = std::make_shared<ThumbnailNames>();
};

}  // namespace quillmere
