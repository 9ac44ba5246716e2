// The SQLite store of one application identifier: the folder list with each item's journal of
// unfinished steps, the hiding switch, the trusted applications and the permission bits lent.
// The connection and its statements and transactions are SqliteDb's, the file access under it
// AllocatedVfs's, the tables and their upgrades StoreSchema's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FolderOps.h"
#include "ItemText.h"
#include "OleTypes.h"
#include "SqliteDb.h"
#include "StoreError.h"
#include "StoreResources.h"

namespace quillmere {

// The step an item is in the middle of, recorded before the step is taken.
enum class PendingStep : int { None = 0, Hide = 1, Unhide = 2, Remove = 3 };

// The step an encrypt or decrypt of an item is in the middle of, recorded before it is taken.
enum class CryptStep : int {
  None = 0,
  EncryptCopy = 1,       // an encrypted folder is being made beside it and filled
  EncryptExchange = 2,   // the complete copy is about to take the folder's place
  EncryptRemoveOld = 3,  // the copy is in place; the old plain folder beside it goes
  DecryptCopy = 4,       // a plain folder is being made beside it and filled
  DecryptExchange = 5,
  DecryptRemoveOld = 6,  // the plain copy is in place; the old encrypted folder goes
};

// An encrypt or decrypt under way: the folder beside the item (made new, or the old one once
// exchanged), and what the new folder is encrypted with.
struct CryptJournal {
  CryptStep step = CryptStep::None;
  ItemText name;  // the folder beside it, in the same parent
  Identity id;    // that folder; unknown until it is made
  ItemText backend;
  std::uint64_t keyId = 0;
  ItemText cipher;  // gocryptfs: the name of the cipher folder of the encrypted one

  bool operator==(const CryptJournal&) const = default;
};

struct StoredItem {
  std::int64_t id = 0;
  // Exactly as it was given; kept once, as UTF-8: the interface's UTF-16 text is made only
  // when asked for, so a long list costs one copy of each path.
  std::string path;
  // The folder's resolved location, where renames happen; empty when it is the path itself, as
  // it mostly is, so that a long list keeps that text once. Read it through RealPath().
  ItemText realPath;
  Identity self;             // the folder
  Identity parent;           // the folder that holds it; unknown in lists from older versions
  int state = 0;             // 1 when the user wants it hidden
  bool placed = false;       // true while the folder sits under hiddenName with no permissions
  bool lockPending = false;  // hidden while files in it were open: its lock is not finished
  ItemText hiddenName;       // name inside the parent folder while hidden
  std::uint32_t mode = 0;    // permission bits to give back
  PendingStep pending = PendingStep::None;
  int pendingState = 0;      // the state the item gets when the pending step completes
  std::int64_t version = 0;  // the list's count of writes at the row's last write
  // Encrypted folders: the backend ("kernel", "gocryptfs"; empty when plain) and the random id
  // the folder's key is derived under.
  ItemText backend;
  std::uint64_t keyId = 0;
  CryptJournal crypt;

  bool encrypted() const { return !backend.empty(); }

  const std::string& RealPath() const { return realPath.empty() ? path : realPath.str(); }
};

// A folder lent a permission bit for a moment outside a hide or unhide, as recorded before the
// bit is lent.
struct LentBits {
  std::int64_t id = 0;
  std::string parentPath;  // absolute: the folder it was in when the bit was lent
  Identity parent;
  std::string name;  // its name there then
  Identity self;
  std::uint32_t mode = 0;  // its own permission bits, to give back
  std::uint32_t lent = 0;  // the bit lent
};

class EngineStore {
 public:
  // Opens <folder>/<id>.sqlite for writing, creating it only when there is no such file; throws
  // StoreError, also when the file could be opened for reading only.
  EngineStore(const std::filesystem::path& folder, const std::string& id);
  ~EngineStore();
  EngineStore(const EngineStore&) = delete;
  EngineStore& operator=(const EngineStore&) = delete;

  const std::filesystem::path& databasePath() const { return databasePath_; }
  // A random identifier made with the store and kept in it: which list a hidden folder's mark
  // belongs to.
  const std::string& storeId() const { return storeId_; }

  // True when another process has changed the store since the last call to LoadItems or
  // ReloadItems. The
  // quick check reads a change counter that every writer bumps after committing, in memory
  // shared through the lock file; the thorough one also asks SQLite, which catches a writer
  // that died between its commit and the bump.
  bool ChangedElsewhere(bool thorough);
  // Remembers the list as loaded last as the one the caller has seen; ChangedSinceListSeen
  // then tells (cheaply) whether another process has written since.
  void MarkListSeen();
  bool ChangedSinceListSeen() const;

  // Which rows changed, as this store has seen them: every row it wrote, and the rows read
  // again after another process's writes whose path, state or backend differ from the list's.
  // ChangeMark names the moment; RowsChangedSince gives the ids
  // of the rows changed after a mark, false when it cannot tell: rows came or went since (or
  // the whole list was read again), the mark is too old, or it is another store's.
  std::uint64_t ChangeMark() const { return changeMark_; }
  bool RowsChangedSince(std::uint64_t mark, std::vector<std::int64_t>& ids);
  // Rows came or went without this store knowing which (the caller dropped one): no mark
  // before now tells what changed.
  void NoteRowsReplaced();

  std::vector<StoredItem> LoadItems();
  // Brings a list that LoadItems (or this) gave up to date, reading only the rows that were
  // added or written since; the rows that went are taken out (found by the number of rows).
  void ReloadItems(std::vector<StoredItem>& items);
  bool HidingEnabled();

  void SetHidingEnabled(bool enabled);
  std::int64_t InsertItem(const StoredItem& item);
  // Writes every changing column of the item (state, placement, journal, identities). A write
  // that announces a step is on disk before the call returns. One that only closes a step
  // (closing: true) may reach the disk with the next write: lost in a crash, it leaves the step
  // open, and the next session settles it from what is on disk. identities: false when the
  // item's folder and parent identities are those on record already, which are then left out.
  void UpdateItem(const StoredItem& item, bool closing = false, bool identities = true);
  // The same for several items in one transaction: all of them or none reach the list.
  void UpdateItems(const std::vector<const StoredItem*>& items, bool closing = false,
                   bool identities = true);
  void DeleteItem(std::int64_t id, bool closing = false);
  // The listed item that is this folder (same device and inode, or same resolved location).
  bool FindListed(const Identity& folder, const std::string& realPath, std::string& listedPath);
  // The listed item whose resolved location lies inside folder, if any.
  bool FindListedInside(const std::string& folder, std::string& listedPath);
  void AddTrustedApplication(const std::string& executable);

  // Under the Lock, before the bit is lent: records it, on disk before the call returns; gives
  // the record's id.
  std::int64_t RecordLentBits(const LentBits& lent);
  // Once the bits are given back. Not waited for: a record that a crash brings back is found
  // with the folder's own bits, and dropped then.
  void DropLentBits(std::int64_t id);
  std::vector<LentBits> LentBitsOnRecord();

  // Holds the store's exclusive lock for file-system steps (flock on a file beside it). Waits
  // about two seconds at most for another process, then throws a refusal.
  class Lock {
   public:
    explicit Lock(EngineStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_;
  };

 private:
  void OpenAndLock(const std::filesystem::path& folder, const std::string& id);
  void CreateIfMissing();
  // fresh: the file was just made empty by CreateIfMissing.
  void OpenDatabase(bool fresh);
  // The read-only failure: why, and what the user can do about it.
  StoreError ReadOnly(const std::string& why, bool readOnlyDisk) const;
  void GiveCompanionsOwnMode();
  void CheckWritable();

  std::int64_t DataVersion();
  void NoteListRead();
  static StoredItem ReadItem(const Statement& s);
  // The rows written, added and removed since the list was last read, brought into items.
  void ReadChangesInto(std::vector<StoredItem>& items);
  // Runs write with commits that do not wait for the disk.
  template <class Write>
  void Unflushed(Write&& write);
  void NoteWrite();
  void NoteRowChanged(std::int64_t id);

  std::filesystem::path databasePath_;
  std::string storeId_;
  // Declared in the order of opening: destroyed in reverse, the statements before the
  // connection they belong to, the lock file last.
  StoreLockFile lockFile_;
  SqliteDb db_;
  std::int64_t seenVersion_ = -1;
  std::int64_t listVersionSeen_ = -1;  // the count of row writes at the last reading of the list
  std::int64_t listRowsSeen_ = 0;      // the number of rows then
  std::uint64_t seenCounter_ = 0;
  std::uint64_t listSeenCounter_ = 0;
  std::uint64_t changeMark_ = 0;
  std::uint64_t replacedAt_ = 0;  // the mark when rows last came or went
  bool writeUnnamed_ = false;     // a write was noted without the rows it changed
  // The rows changed since then, with the mark each change got, oldest first.
  std::vector<std::pair<std::uint64_t, std::int64_t>> changedRows_;
  OwnedStatement dataVersion_;
  OwnedStatement listCounts_;
  OwnedStatement update_;
  OwnedStatement updateState_;
  // updateState_ that also numbers the row, for writes of many rows at once.
  OwnedStatement updateNumbered_;
  OwnedStatement listVersion_, setListVersion_;
};

}  // namespace quillmere
