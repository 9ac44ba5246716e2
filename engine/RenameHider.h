// Hides a listed folder by renaming it, within its parent folder, to a fresh dot name and taking
// away its permission bits, and brings it back. Every step is recorded in the store before it
// is taken, and every step acts only on the folder object the list records: a name that now
// leads elsewhere makes the step refuse, never act on whatever the name leads to.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineStore.h"
#include "FolderOps.h"
#include "HiddenMark.h"
#include "Outcome.h"
#include "WorkerPool.h"

namespace quillmere {

// What settling an item's unfinished step came to.
enum class Repair { Settled, Removed, Unclear };
// Unclear comes with why.
struct Settlement {
  Repair repair;
  Outcome outcome;
};

// A parent folder a batch has opened, and what it was found to be when opened.
struct ParentFolder {
  std::shared_ptr<FolderHandle> handle;
  Identity id;
};
// The parent folders a batch has opened, by path.
using ParentFolders = std::map<std::string, ParentFolder>;

// A hide or show between its checks and its closing journal entry: the handles it acts through
// and the entry that announces it, then the one that closes it.
struct FolderStep {
  PendingStep kind = PendingStep::Hide;  // Hide, Unhide or Remove
  std::shared_ptr<FolderHandle> dir;     // shared by the folders of a batch with the same parent
  FolderHandle self;
  bool bare = false;  // self is a bare (O_PATH) handle, through which nothing can be read
  std::string name;   // the folder's own name in dir
  Identity id;
  mode_t mode = 0;  // the bits it had when it was checked
  mode_t got = 0;   // show: the bits the system gave back
  // hide: its owner, not root, is lent read and write access for the mark
  bool lendsOwner = false;
  // show without flush: the handle to take the mark off through, once every folder of the
  // batch is shown (invalid when the mark went at once)
  FolderHandle markLater;
  StoredItem next;
  bool absent = false;  // hide: nothing was found under the folder's own name

  bool hiding() const { return kind == PendingStep::Hide; }
  // The verb its failures begin with: "could not hide ...".
  const char* verb() const;
};

class RenameHider {
 public:
  RenameHider(EngineStore& store, std::string storeId);

  // Finishes or rolls back the step an interrupted process left in item's journal. Removed:
  // the step was a removal and its record is gone.
  Settlement Settle(StoredItem& item, const char* verb);

  // Puts the item's folder where newState and the switch say, after looking at the disk.
  Outcome Place(StoredItem& item, int newState, bool hidingEnabled);

  // Brings the folder back and drops the record. Failed (record kept) unless the folder is back
  // or proven gone. Also for an item whose unfinished step could not be settled: its record
  // goes only when the folder is proven gone.
  Outcome Remove(StoredItem& item);

  // An item the list has as hidden whose folder is back under its own name with permission bits
  // (shown by other means) is recorded as Visible: true then.
  bool SettleIfShown(StoredItem& item);

  // Where the folder was last known to be: its hidden location while hidden, else its path.
  static std::string LastKnownLocation(const StoredItem& item);

  // A hide or show split for a batch, so that many folders share one journal transaction and
  // one flush per file system. Each still makes every check and step that Place makes.
  //
  // Checks a listed, visible folder for hiding and makes step.next, the entry that announces
  // the hide; writes nothing. parents: the parent folders opened for the
  // batch so far, used again for folders with the same parent.
  Outcome PrepareHide(StoredItem& item, int newState, FolderStep& step,
                      ParentFolders* parents = nullptr);
  // True when the hidden folder is under its hidden name and its own name is free, with
  // step.next made; otherwise (false) Place is the way to show it, with all its other cases.
  bool PrepareShow(StoredItem& item, int newState, FolderStep& step, ParentFolders& parents);
  // With step.next on record as item: the file-system steps. flush: each step waits for the
  // disk; otherwise the caller flushes the file system before closing. On failure the folder
  // is back as it was, or its step stays open for the repair.
  Outcome ActHide(StoredItem& item, FolderStep& step, bool flush);
  Outcome ActShow(StoredItem& item, FolderStep& step, bool flush);
  // Takes the marks off the shown folders behind these handles, several at a time: on some file
  // systems each removal waits for the disk on its own, and such waits overlap.
  static void TakeOffMarks(const std::vector<int>& folderFds, WorkerPool& workers);
  // After the flush (syncError: its errno, or 0): turns step.next into the closing entry. Fails
  // when the flush failed; the step then stays open.
  Outcome Flushed(const StoredItem& item, FolderStep& step, int syncError);
  // After the closing entry is on record: fails when the system gave back other permission bits
  // than recorded.
  Outcome ShownAsRecorded(const StoredItem& item, const FolderStep& step);

  // A folder listed as shown that is not under its own name may be one whose hide lost its
  // journal entry to a power cut: looked for under a hidden name before it is shown, so that
  // asking to show it brings it back. True if it was found hidden.
  bool FindLostHide(StoredItem& item);

 private:
  // How far a hide that has to be given up got.
  enum class HideReached {
    Marked,     // lent access and marked, still under its own name
    Renamed,    // under the hidden name; its bits could not be taken
    Exchanged,  // another program moved it off the hidden name
  };

  Outcome Hide(StoredItem& item, int newState);
  Outcome EnsureHidden(StoredItem& item);
  // A hide whose journal entry a power cut took while its rename lasted leaves the folder listed
  // as shown, under a hidden name, carrying our mark. Found in its parent by identity and mark,
  // it is listed hidden under that name again, with the bits its mark keeps; true if so.
  bool AdoptHiddenByMark(StoredItem& item, int dirFd);
  // Unhide or Remove; for a removal the record goes at the end.
  Outcome Show(StoredItem& item, int newState, PendingStep kind);
  // Show for a folder that is not under its hidden name (hiddenError: why it was not opened
  // there): one renamed back by hand gets its bits back; one proven gone is forgotten by a
  // removal.
  Outcome ShowNotHidden(StoredItem& item, int newState, FolderStep& step, int hiddenError);
  // Records the shown folder as visible, or drops the record of a removed one, and compares the
  // bits the system gave back with those recorded.
  Outcome CloseShow(StoredItem& item, const FolderStep& step);
  Settlement RepairItem(StoredItem& item, const char* verb);

  Outcome OpenParent(StoredItem& item, const char* verb, FolderHandle& dir, std::string& name);
  // OpenParent into step.dir; a parent already opened under the same path is used again once
  // it is found to be this item's recorded parent too.
  Outcome OpenStepParent(StoredItem& item, const char* verb, FolderStep& step,
                         ParentFolders* parents);
  // The folder under name in dir when it is the item's folder; an invalid handle when something
  // else is there; failed with the errno of the failed open or look. bare: as OpenEntryFolder.
  Result<FolderHandle> OpenOurs(const StoredItem& item, int dirFd, const std::string& name,
                                bool* bare = nullptr);
  // Gives the permission bits back through the handle and takes the mark off. Returns 0, or the
  // errno of the change of mode, flush or look at the folder that failed; a mark that cannot be
  // taken off is left and not reported, as it does no harm on a shown folder. `got` is the mode
  // the folder has afterwards, which a caller compares with `mode` to find a bit the kernel
  // would not give back. markLater: when the mark can be taken off without lending the owner
  // access, the handle to do so through is left there instead. readable: self is no bare
  // handle, so it serves for the mark and the flush itself (and is the one moved to markLater)
  // instead of a second handle.
  int Unlock(FolderHandle& self, mode_t mode, mode_t& got, bool flush = true,
             FolderHandle* markLater = nullptr, bool readable = false);
  // After another program exchanged the folder's hidden name with another entry of its parent:
  // exchanges them back, checked by identity, and renames the folder back to name. True when
  // both are back where they were.
  bool UndoExchange(int dirFd, const std::string& hiddenName, const std::string& name,
                    const FolderHandle& self, const Identity& id);
  // Lends a non-root owner read and write access where writing the mark needs it and marks the
  // folder through its handle, which becomes one for reading.
  Outcome MarkToHide(FolderStep& step);
  // Renames the folder to step.next's hidden name, a fresh one (on record first) while the name
  // is taken.
  CheckedRename RenameToHidden(StoredItem& item, FolderStep& step);
  // Takes back a hide that cannot finish, as far as it got: the recorded bits first, since a
  // change of mode may have taken effect, then the name. The open step is closed unless the
  // folder may still be under the hidden name, which the next use then settles from the disk.
  // True when the folder is back under its own name.
  bool RollBack(StoredItem& item, FolderStep& step, HideReached reached);
  // Takes the permission bits through the handle and flushes (flush: false, the caller does);
  // 0, or the errno of the step that failed.
  int Lock(const FolderHandle& self, bool flush = true);
  // The mark the item's folder carries while hidden.
  HiddenMark MarkFor(const StoredItem& item) const;
  // Records next as the item's state; closing: it only closes a step (see UpdateItem).
  void Journal(StoredItem& item, const StoredItem& next, bool closing = false);
  static Outcome Fail(const char* verb, const StoredItem& item, const std::string& why);
  // Why a hidden item cannot be reached, with the place it was last seen.
  std::string Seen(const StoredItem& item) const;

  EngineStore& store_;
  std::string storeId_;
};

}  // namespace quillmere
