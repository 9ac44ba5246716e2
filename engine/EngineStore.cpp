#include "EngineStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <thread>
#include <utility>

#include "AllocatedVfs.h"
#include "ErrnoText.h"
#include "FileIo.h"
#include "RefusalTexts.h"
#include "StoreSchema.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {
constexpr auto kLockPatience = std::chrono::seconds(2);

// The columns of a row as LoadItems and ReloadItems read them.
constexpr const char* kItemColumns =
    "id, path, real_path, dev, ino, state, placed, hidden_name, mode, pending, pending_state, "
    "parent_dev, parent_ino, version, backend, key_id, lock_pending, crypt_step, crypt_name, "
    "crypt_dev, crypt_ino, crypt_backend, crypt_key_id, crypt_cipher";

std::atomic_ref<std::uint64_t> Counter(std::uint64_t* counter) {
  return std::atomic_ref<std::uint64_t>(*counter);
}

// Marks are taken from one count for every store of the process, so that a mark of one store
// never names a moment of another.
std::uint64_t NextChangeMark() {
  static std::atomic<std::uint64_t> marks{0};
  return marks.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Beyond this many changed rows, reading the whole list again costs less than finding them.
constexpr std::size_t kChangedRowsKept = 1024;

// A full disk, or a full quota, refuses the call rather than failing it.
bool NoSpace(int error) {
  return error == ENOSPC || error == EDQUOT;
}

}  // namespace

EngineStore::EngineStore(const std::filesystem::path& folder, const std::string& id) {
  NoteRowsReplaced();
  // A failure on the way leaves the members made so far to give back what they hold.
  OpenAndLock(folder, id);
  Lock lock(*this);
  CreateIfMissing();
  OpenDatabase(false);
  UpgradeSchema(db_);
  storeId_ = ReadStoreId(db_);
  CheckWritable();
  // Every journal entry must be on disk before the step it announces is taken: each commit
  // waits for the log (its one fdatasync), unless written through Unflushed.
  db_.Run("PRAGMA synchronous=FULL");
  // A small page cache: the list is read once into memory, in one pass that a cache does not
  // speed up, and another program's write empties the cache anyway. 512 KiB still holds every
  // page a batch of state changes writes before it commits.
  db_.Run("PRAGMA cache_size=-512");
  dataVersion_ = db_.Prepare("PRAGMA data_version");
  listCounts_ = db_.Prepare(
      "SELECT key = 'list_rows', value FROM settings WHERE key IN ('list_version', 'list_rows')");
  update_ = db_.Prepare(
      "UPDATE items SET state=?1, placed=?2, hidden_name=?3, mode=?4, pending=?5, "
      "pending_state=?6, dev=?8, ino=?9, parent_dev=?10, parent_ino=?11, backend=?12, "
      "key_id=?13, lock_pending=?14, crypt_step=?15, crypt_name=?16, crypt_dev=?17, "
      "crypt_ino=?18, crypt_backend=?19, crypt_key_id=?20, crypt_cipher=?21 WHERE id=?7");
  updateState_ = db_.Prepare(
      "UPDATE items SET state=?1, placed=?2, hidden_name=?3, mode=?4, pending=?5, "
      "pending_state=?6, backend=?8, key_id=?9, lock_pending=?10, crypt_step=?11, "
      "crypt_name=?12, crypt_dev=?13, crypt_ino=?14, crypt_backend=?15, crypt_key_id=?16, "
      "crypt_cipher=?17 WHERE id=?7");
  // A row given a number of its own is not numbered again by the trigger on written rows.
  updateNumbered_ = db_.Prepare(
      "UPDATE items SET state=?1, placed=?2, hidden_name=?3, mode=?4, pending=?5, "
      "pending_state=?6, backend=?8, key_id=?9, lock_pending=?10, crypt_step=?11, "
      "crypt_name=?12, crypt_dev=?13, crypt_ino=?14, crypt_backend=?15, crypt_key_id=?16, "
      "crypt_cipher=?17, version=?18 WHERE id=?7");
  listVersion_ = db_.Prepare("SELECT value FROM settings WHERE key = 'list_version'");
  setListVersion_ = db_.Prepare("UPDATE settings SET value=?1 WHERE key = 'list_version'");
}
EngineStore::~EngineStore() = default;

void EngineStore::OpenAndLock(const std::filesystem::path& folder, const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw StoreError::FromErrno("create the folder", folder, ec.value());
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int error = errno;
    throw StoreError::FromErrno("protect the folder", folder, error);
  }
  // The files are opened without following links; the folder itself may be reached through
  // one (a linked ~/.local/share is common), so name it by its real path.
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) throw StoreError::FromErrno("open the folder", folder, ec.value());
  databasePath_ = real / (id + ".sqlite");

  const auto lockPath = real / (id + ".lock");
  const char* step = "";
  if (const int error = lockFile_.Open(lockPath, step))
    throw StoreError::FromErrno(step, lockPath, error, NoSpace(error));
}

void EngineStore::CreateIfMissing() {
  struct stat st {};
  if (::lstat(databasePath_.c_str(), &st) == 0) return;
  if (const int error = errno; error != ENOENT)
    throw StoreError::FromErrno("open the folder list", databasePath_, error);
  // Made complete under a temporary name and then put in place, so that a crash never leaves
  // an empty file where the list belongs.
  const std::string fresh = databasePath_.string() + ".new";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((fresh + suffix).c_str());
  // Created here rather than by SQLite so that the file is never readable by others.
  UniqueFd fd(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::fchmod(fd.fd(), 0600) != 0) {
    const int error = errno;
    fd.reset();
    throw StoreError::FromErrno("create the folder list", fresh, error, NoSpace(error));
  }
  fd.reset();

  const std::filesystem::path finalPath = databasePath_;
  databasePath_ = fresh;
  try {
    OpenDatabase(true);
    CreateSchema(db_);
  } catch (...) {
    db_.Close();
    ::unlink(fresh.c_str());
    databasePath_ = finalPath;
    throw;
  }
  db_.Close();
  databasePath_ = finalPath;
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, databasePath_.c_str(), RENAME_NOREPLACE) !=
      0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    throw StoreError::FromErrno("create the folder list", databasePath_, error);
  }
  SyncFolderAt(databasePath_.parent_path());
}

void EngineStore::OpenDatabase(bool fresh) {
  // Looked at first, so that what is wrong with the file is said in plain words; by name,
  // never opened: another store of this process may have the file open already, and closing
  // any descriptor of it would drop the locks SQLite holds on it.
  struct stat st {};
  int error = ::lstat(databasePath_.c_str(), &st) == 0 ? 0 : errno;
  if (error == 0 && S_ISLNK(st.st_mode)) error = ELOOP;
  if (error == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  if (error == 0 && ::faccessat(AT_FDCWD, databasePath_.c_str(), R_OK, AT_EACCESS) != 0)
    error = errno;
  if (error != 0) throw StoreError::FromErrno("open the folder list", databasePath_, error);
  if (st.st_size == 0 && !fresh)
    throw StoreError(HResultFromSqlite(SQLITE_NOTADB),
                     "could not open the folder list " + databasePath_.string() +
                         ": the file is empty (not a database); it was left as it is");

  const char* vfs = AllocatedVfsName();
  if (vfs == nullptr)
    throw StoreError(HResultFromSqlite(SQLITE_ERROR),
                     "could not open the folder list " + databasePath_.string() +
                         ": SQLite offers no file access to build on");
  db_.Open(databasePath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, vfs);
  // SQLite quietly opens a file it may not write read-only, and then fails every write.
  if (sqlite3_db_readonly(db_.get(), "main") != 0) {
    const int error =
        ::faccessat(AT_FDCWD, databasePath_.c_str(), W_OK, AT_EACCESS) == 0 ? EACCES : errno;
    db_.Close();
    throw ReadOnly(ErrnoText(error), error == EROFS);
  }
  // The store's own lock bounds the waiting; SQLite's wait covers readers only.
  sqlite3_busy_timeout(db_.get(), 2000);
  GiveCompanionsOwnMode();
}

StoreError EngineStore::ReadOnly(const std::string& why, bool readOnlyDisk) const {
  const std::string& path = databasePath_.string();
  struct stat st {};
  std::string remedy = "make it writable for its owner (chmod 600 " + path + ")";
  if (readOnlyDisk)
    remedy = "mount its disk for writing";
  else if (::stat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid())
    remedy = "it belongs to another user (" + std::to_string(st.st_uid) +
             "): give it back to yours (chown " + std::to_string(::geteuid()) + " " + path + ")";
  return StoreError(HResultFromSqlite(SQLITE_READONLY),
                    "could not open the folder list " + path + " for writing: " + why +
                        "; it was left as it is: " + remedy + " and try again");
}

void EngineStore::GiveCompanionsOwnMode() {
  // SQLite makes its log and index files with the list's mode of the moment; one made while
  // the list was read-only would keep every later opening from writing.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string path = databasePath_.string() + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0600)
      continue;
    if (::chmod(path.c_str(), 0600) != 0) {
      const int error = errno;
      throw StoreError(HResultFromErrno(error),
                       "could not give " + path + " the folder list's own mode (0600): " +
                           ErrnoText(error) + "; its owner can (chmod 600 " + path + ")");
    }
  }
}

void EngineStore::CheckWritable() {
  // Takes the write lock and gives it back, writing nothing: a log that cannot be written shows
  // here rather than half-way through a command.
  const int rc = db_.TryRun("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) {
    db_.Run("ROLLBACK");
    return;
  }
  if ((rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN ||
      (rc & 0xFF) == SQLITE_PERM)
    throw ReadOnly(sqlite3_errmsg(db_.get()), false);
  db_.Fail(rc, "could not write");
}

std::int64_t EngineStore::DataVersion() {
  Statement s(db_, dataVersion_.get());
  if (!s.Step("could not read")) db_.Fail(SQLITE_MISUSE, "could not read");
  return s.Int(0);
}

void EngineStore::NoteWrite() {
  // Until the caller names the row it wrote, no mark tells what changed.
  writeUnnamed_ = true;
  const std::uint64_t before = Counter(lockFile_.changeCounter()).fetch_add(1);
  // Our own change needs no reload, unless someone else's came in between.
  if (before == seenCounter_) seenCounter_ = before + 1;
  if (before == listSeenCounter_) listSeenCounter_ = before + 1;
}

void EngineStore::NoteRowsReplaced() {
  writeUnnamed_ = false;
  changeMark_ = NextChangeMark();
  replacedAt_ = changeMark_;
  changedRows_.clear();
}

void EngineStore::NoteRowChanged(std::int64_t id) {
  writeUnnamed_ = false;
  if (changedRows_.size() >= kChangedRowsKept) {
    NoteRowsReplaced();
    return;
  }
  changeMark_ = NextChangeMark();
  changedRows_.emplace_back(changeMark_, id);
}

bool EngineStore::RowsChangedSince(std::uint64_t mark, std::vector<std::int64_t>& ids) {
  ids.clear();
  // A write that named no row may have changed any.
  if (writeUnnamed_) NoteRowsReplaced();
  if (mark < replacedAt_ || mark > changeMark_) return false;
  const auto after =
      std::upper_bound(changedRows_.begin(), changedRows_.end(), mark,
                       [](std::uint64_t m, const std::pair<std::uint64_t, std::int64_t>& row) {
                         return m < row.first;
                       });
  // Only a mark this store gave names one of its moments.
  if (mark != replacedAt_ && (after == changedRows_.begin() || std::prev(after)->first != mark))
    return false;
  for (auto row = after; row != changedRows_.end(); ++row) ids.push_back(row->second);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return true;
}

bool EngineStore::ChangedElsewhere(bool thorough) {
  if (Counter(lockFile_.changeCounter()).load() != seenCounter_) return true;
  return thorough && DataVersion() != seenVersion_;
}

void EngineStore::MarkListSeen() {
  listSeenCounter_ = seenCounter_;
}

bool EngineStore::ChangedSinceListSeen() const {
  return Counter(lockFile_.changeCounter()).load() != listSeenCounter_;
}

StoredItem EngineStore::ReadItem(const Statement& s) {
  StoredItem item;
  item.id = s.Int(0);
  item.path = s.Text(1);
  if (std::string real = s.Text(2); real != item.path) item.realPath = std::move(real);
  item.self = {static_cast<std::uint64_t>(s.Int(3)), static_cast<std::uint64_t>(s.Int(4))};
  item.state = s.Int(5) != 0 ? 1 : 0;
  item.placed = s.Int(6) != 0;
  item.hiddenName = s.Text(7);
  item.mode = static_cast<std::uint32_t>(s.Int(8)) & 07777;
  const auto pending = s.Int(9);
  item.pending =
      pending >= 0 && pending <= 3 ? static_cast<PendingStep>(pending) : PendingStep::None;
  item.pendingState = s.Int(10) != 0 ? 1 : 0;
  item.parent = {static_cast<std::uint64_t>(s.Int(11)), static_cast<std::uint64_t>(s.Int(12))};
  item.version = s.Int(13);
  item.backend = s.Text(14);
  item.keyId = static_cast<std::uint64_t>(s.Int(15));
  item.lockPending = s.Int(16) != 0;
  const auto step = s.Int(17);
  item.crypt.step = step >= 0 && step <= 6 ? static_cast<CryptStep>(step) : CryptStep::None;
  item.crypt.name = s.Text(18);
  item.crypt.id = {static_cast<std::uint64_t>(s.Int(19)), static_cast<std::uint64_t>(s.Int(20))};
  item.crypt.backend = s.Text(21);
  item.crypt.keyId = static_cast<std::uint64_t>(s.Int(22));
  item.crypt.cipher = s.Text(23);
  return item;
}

void EngineStore::NoteListRead() {
  // Taken before reading, so that a change committed meanwhile shows on the next check: the
  // rows read are never older than the count noted.
  seenCounter_ = Counter(lockFile_.changeCounter()).load();
  seenVersion_ = DataVersion();
  Statement s(db_, listCounts_.get());
  listVersionSeen_ = 0;
  listRowsSeen_ = 0;
  while (s.Step("could not read")) {
    if (s.Int(0) != 0)
      listRowsSeen_ = s.Int(1);
    else
      listVersionSeen_ = s.Int(1);
  }
}

std::vector<StoredItem> EngineStore::LoadItems() {
  NoteListRead();
  NoteRowsReplaced();
  std::vector<StoredItem> items;
  // Sized once: growing a list of 10,000 items step by step costs more than reading them.
  items.reserve(static_cast<std::size_t>(std::max<std::int64_t>(listRowsSeen_, 0)));
  {
    OneTimeStatement s =
        db_.Query((std::string("SELECT ") + kItemColumns + " FROM items ORDER BY id").c_str());
    while (s.Step("could not read")) items.push_back(ReadItem(s));
  }
  // The pages just read are of no more use (the list is in memory now): given back, so that
  // what the caller builds from the list reuses them rather than adding to them.
  db_.TryRun("PRAGMA shrink_memory");
  return items;
}

void EngineStore::ReloadItems(std::vector<StoredItem>& items) {
  // One snapshot for everything read here; a savepoint also nests in a transaction that may be
  // open.
  Savepoint snapshot(db_, "reload");
  ReadChangesInto(items);
  snapshot.Release();
}

void EngineStore::ReadChangesInto(std::vector<StoredItem>& items) {
  const std::int64_t since = listVersionSeen_;
  NoteListRead();
  if (listVersionSeen_ == since) return;  // no row was written, added or removed

  const auto listedAt = [&items](std::int64_t id) {
    return std::lower_bound(items.begin(), items.end(), id,
                            [](const StoredItem& item, std::int64_t v) { return item.id < v; });
  };
  // Only the rows written or added since are read, through the index of versions: named, since
  // without it SQLite walks the whole table in id order rather than sort the few rows found.
  std::vector<StoredItem> written;
  std::size_t added = 0;
  {
    OneTimeStatement s = db_.Query((std::string("SELECT ") + kItemColumns +
                                    " FROM items INDEXED BY items_by_version WHERE version > ?1 "
                                    "ORDER BY id")
                                       .c_str());
    s.Bind(since);
    while (s.Step("could not read")) {
      written.push_back(ReadItem(s));
      const auto at = listedAt(written.back().id);
      if (at == items.end() || at->id != written.back().id) ++added;
      // Many rows one by one cost more than all of them at once.
      if (written.size() > items.size() / 8 + 16) {
        items = LoadItems();
        return;
      }
    }
  }
  // Kept by the triggers: counting the table would read all of it.
  const std::int64_t count = listRowsSeen_;
  // Rows removed since: the count falls short of the rows kept and added.
  std::vector<std::int64_t> ids;
  if (static_cast<std::size_t>(count) != items.size() + added) {
    OneTimeStatement s = db_.Query("SELECT id FROM items ORDER BY id");
    while (s.Step("could not read")) ids.push_back(s.Int(0));
  }

  // Nothing fails from here on but memory: the list is changed only now.
  if (added > 0 || !ids.empty() || count == 0) {
    NoteRowsReplaced();
  } else {
    // Rows this store wrote itself since it last read the list come back too, as they were.
    for (const StoredItem& row : written) {
      const auto at = listedAt(row.id);
      if (at->path != row.path || at->state != row.state || at->backend != row.backend)
        NoteRowChanged(row.id);
    }
  }
  if (!ids.empty() || count == 0) {
    std::erase_if(items, [&ids](const StoredItem& item) {
      return !std::binary_search(ids.begin(), ids.end(), item.id);
    });
  }
  for (StoredItem& row : written) {
    const auto at = listedAt(row.id);
    if (at != items.end() && at->id == row.id) {
      *at = std::move(row);
    } else {
      items.insert(at, std::move(row));  // a new row: its id is above every listed one
    }
  }
}

bool EngineStore::HidingEnabled() {
  OneTimeStatement s = db_.Query("SELECT value FROM settings WHERE key='hiding_enabled'");
  return s.Step("could not read") ? s.Int(0) != 0 : true;
}

void EngineStore::SetHidingEnabled(bool enabled) {
  db_.Query("INSERT OR REPLACE INTO settings VALUES('hiding_enabled', ?1)")
      .Bind(enabled ? 1 : 0)
      .Execute();
  NoteWrite();
  writeUnnamed_ = false;  // no row was written
}

std::int64_t EngineStore::InsertItem(const StoredItem& item) {
  db_.Query(
         "INSERT INTO items(path, real_path, dev, ino, state, placed, hidden_name, mode, "
         "parent_dev, parent_ino) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .Bind(item.path, item.RealPath(), item.self.device, item.self.inode, item.state,
            item.placed ? 1 : 0, item.hiddenName, item.mode, item.parent.device, item.parent.inode)
      .Execute();
  NoteWrite();
  NoteRowsReplaced();
  return db_.LastInsertRowId();
}

template <class Write>
void EngineStore::Unflushed(Write&& write) {
  // In WAL mode a commit under synchronous=NORMAL is appended but not flushed; the next
  // flushed commit carries it to disk, in order. SQLite sets the level while it compiles the
  // pragma, not when the statement runs, so each switch is compiled afresh.
  db_.Run("PRAGMA synchronous=NORMAL");
  try {
    write();
  } catch (...) {
    db_.TryRun("PRAGMA synchronous=FULL");
    throw;
  }
  db_.Run("PRAGMA synchronous=FULL");
}

void EngineStore::UpdateItem(const StoredItem& item, bool closing, bool identities) {
  auto write = [&] {
    if (identities) {
      Statement(db_, update_.get())
          .Bind(item.state, item.placed ? 1 : 0, item.hiddenName, item.mode, item.pending,
                item.pendingState, item.id, item.self.device, item.self.inode, item.parent.device,
                item.parent.inode, item.backend, static_cast<std::int64_t>(item.keyId),
                item.lockPending ? 1 : 0, static_cast<int>(item.crypt.step), item.crypt.name,
                item.crypt.id.device, item.crypt.id.inode, item.crypt.backend,
                static_cast<std::int64_t>(item.crypt.keyId), item.crypt.cipher)
          .Execute();
    } else {
      // Leaving the identities out spares the write the page of their index.
      Statement(db_, updateState_.get())
          .Bind(item.state, item.placed ? 1 : 0, item.hiddenName, item.mode, item.pending,
                item.pendingState, item.id, item.backend, static_cast<std::int64_t>(item.keyId),
                item.lockPending ? 1 : 0, static_cast<int>(item.crypt.step), item.crypt.name,
                item.crypt.id.device, item.crypt.id.inode, item.crypt.backend,
                static_cast<std::int64_t>(item.crypt.keyId), item.crypt.cipher)
          .Execute();
    }
  };
  if (closing)
    Unflushed(write);
  else
    write();
  NoteWrite();
  NoteRowChanged(item.id);
}

void EngineStore::UpdateItems(const std::vector<const StoredItem*>& items, bool closing,
                              bool identities) {
  if (items.empty()) return;
  auto write = [&] {
    Transaction transaction(db_);
    if (identities) {
      for (const StoredItem* item : items) UpdateItem(*item);
    } else {
      // The rows are numbered as the trigger on written rows numbers them, each the next number
      // of the count of writes, and the count is written once rather than once for each row.
      std::int64_t version = 0;
      {
        Statement s(db_, listVersion_.get());
        if (!s.Step("could not read")) db_.Fail(SQLITE_CORRUPT, "could not read");
        version = s.Int(0);
      }
      for (const StoredItem* written : items) {
        const StoredItem& item = *written;
        Statement(db_, updateNumbered_.get())
            .Bind(item.state, item.placed ? 1 : 0, item.hiddenName, item.mode, item.pending,
                  item.pendingState, item.id, item.backend, static_cast<std::int64_t>(item.keyId),
                  item.lockPending ? 1 : 0, static_cast<int>(item.crypt.step), item.crypt.name,
                  item.crypt.id.device, item.crypt.id.inode, item.crypt.backend,
                  static_cast<std::int64_t>(item.crypt.keyId), item.crypt.cipher, ++version)
            .Execute();
        NoteWrite();
        NoteRowChanged(item.id);
      }
      Statement(db_, setListVersion_.get()).Bind(version).Execute();
    }
    transaction.Commit();
  };
  if (closing)
    Unflushed(write);
  else
    write();
}

void EngineStore::DeleteItem(std::int64_t id, bool closing) {
  auto write = [&] { db_.Query("DELETE FROM items WHERE id=?1").Bind(id).Execute(); };
  if (closing)
    Unflushed(write);
  else
    write();
  NoteWrite();
  NoteRowsReplaced();
}

bool EngineStore::FindListed(const Identity& folder, const std::string& realPath,
                             std::string& listedPath) {
  OneTimeStatement s = db_.Query(
      "SELECT path FROM items WHERE dev=?1 AND ino=?2 "
      "UNION ALL SELECT path FROM items WHERE real_path=?3 LIMIT 1");
  if (!s.Bind(folder.device, folder.inode, realPath).Step("could not read")) return false;
  listedPath = s.Text(0);
  return true;
}

bool EngineStore::FindListedInside(const std::string& folder, std::string& listedPath) {
  // Every location under folder sorts between "folder/" and "folder0" ('0' follows '/').
  const std::string low = folder == "/" ? "/" : folder + "/";
  const std::string high = folder == "/" ? "0" : folder + "0";
  OneTimeStatement s =
      db_.Query("SELECT path FROM items WHERE real_path >= ?1 AND real_path < ?2 LIMIT 1");
  if (!s.Bind(low, high).Step("could not read")) return false;
  listedPath = s.Text(0);
  return true;
}

void EngineStore::AddTrustedApplication(const std::string& executable) {
  db_.Query("INSERT OR IGNORE INTO trusted_applications VALUES(?1)").Bind(executable).Execute();
}

std::int64_t EngineStore::RecordLentBits(const LentBits& lent) {
  db_.Query(
         "INSERT INTO lent_bits(parent_path, parent_dev, parent_ino, name, dev, ino, mode, lent) "
         "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .Bind(lent.parentPath, lent.parent.device, lent.parent.inode, lent.name, lent.self.device,
            lent.self.inode, lent.mode & 07777, lent.lent & 07777)
      .Execute();
  return db_.LastInsertRowId();
}

void EngineStore::DropLentBits(std::int64_t id) {
  Unflushed([&] { db_.Query("DELETE FROM lent_bits WHERE id=?1").Bind(id).Execute(); });
}

std::vector<LentBits> EngineStore::LentBitsOnRecord() {
  OneTimeStatement s = db_.Query(
      "SELECT id, parent_path, parent_dev, parent_ino, name, dev, ino, mode, lent FROM lent_bits "
      "ORDER BY id");
  std::vector<LentBits> records;
  while (s.Step("could not read")) {
    LentBits& lent = records.emplace_back();
    lent.id = s.Int(0);
    lent.parentPath = s.Text(1);
    lent.parent = {static_cast<std::uint64_t>(s.Int(2)), static_cast<std::uint64_t>(s.Int(3))};
    lent.name = s.Text(4);
    lent.self = {static_cast<std::uint64_t>(s.Int(5)), static_cast<std::uint64_t>(s.Int(6))};
    lent.mode = static_cast<std::uint32_t>(s.Int(7)) & 07777;
    lent.lent = static_cast<std::uint32_t>(s.Int(8)) & 07777;
  }
  return records;
}

EngineStore::Lock::Lock(EngineStore& store) : fd_(store.lockFile_.fd()) {
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK)
      throw StoreError::FromErrno("lock the folder list", store.databasePath_, error);
    if (std::chrono::steady_clock::now() >= deadline)
      throw StoreError(HResultFromErrno(error), refusal::kListInUse, true);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

EngineStore::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
}

}  // namespace quillmere
