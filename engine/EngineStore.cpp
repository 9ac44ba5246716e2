#include "EngineStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <type_traits>
#include <utility>

#include "DirStream.h"
#include "ErrnoText.h"
#include "FileIo.h"
#include "Hex.h"
#include "StoreResources.h"
#include "UniqueFd.h"
#include "WideText.h"

namespace quillmere {

namespace {
// "QMST" in the database header marks a Quillmere store; the schema version follows it.
constexpr int kApplicationId = 0x514D5354;
constexpr int kSchemaVersion = 4;
constexpr auto kLockPatience = std::chrono::seconds(2);

constexpr const char* kSchema = R"sql(
CREATE TABLE items(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL,
  real_path TEXT NOT NULL,
  dev INTEGER NOT NULL,
  ino INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  placed INTEGER NOT NULL DEFAULT 0,
  hidden_name TEXT NOT NULL DEFAULT '',
  mode INTEGER NOT NULL DEFAULT 0,
  pending INTEGER NOT NULL DEFAULT 0,
  pending_state INTEGER NOT NULL DEFAULT 0,
  parent_dev INTEGER NOT NULL DEFAULT 0,
  parent_ino INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX items_by_inode ON items(dev, ino);
CREATE INDEX items_by_location ON items(real_path);
CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT INTO settings VALUES('hiding_enabled', 1);
CREATE TABLE trusted_applications(path TEXT PRIMARY KEY);
)sql";

// A folder lent a permission bit for a moment outside a hide or unhide (to read or remove its
// mark): where it is, which object it is and the bits it had, written before the bit is lent
// and removed after it is given back, so that the next session gives back a bit that a process
// killed in between left behind.
constexpr const char* kLentBits = R"sql(
CREATE TABLE lent_bits(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent_path TEXT NOT NULL,
  parent_dev INTEGER NOT NULL,
  parent_ino INTEGER NOT NULL,
  name TEXT NOT NULL,
  dev INTEGER NOT NULL,
  ino INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  lent INTEGER NOT NULL
);
)sql";

// Version 1 lists knew no parent folder identities; they are learnt at the next use.
constexpr const char* kUpgradeFrom1 = R"sql(
ALTER TABLE items ADD COLUMN parent_dev INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN parent_ino INTEGER NOT NULL DEFAULT 0;
)sql";

// Every write of a row gives it the next number of a count that only grows (list_version), so
// that a session reads just the rows numbered above the count it saw at its last reading. The
// triggers count whatever program writes. Removals count too: they are found by the number of
// rows.
constexpr const char* kRowVersions = R"sql(
CREATE INDEX items_by_version ON items(version);
INSERT OR IGNORE INTO settings VALUES('list_version', 0);
CREATE TRIGGER items_written AFTER UPDATE ON items FOR EACH ROW WHEN NEW.version = OLD.version
BEGIN
  UPDATE settings SET value = value + 1 WHERE key = 'list_version';
  UPDATE items SET version = (SELECT value FROM settings WHERE key = 'list_version')
    WHERE id = NEW.id;
END;
CREATE TRIGGER items_added AFTER INSERT ON items FOR EACH ROW
BEGIN
  UPDATE settings SET value = value + 1 WHERE key = 'list_version';
  UPDATE items SET version = (SELECT value FROM settings WHERE key = 'list_version')
    WHERE id = NEW.id;
END;
CREATE TRIGGER items_removed AFTER DELETE ON items FOR EACH ROW
BEGIN
  UPDATE settings SET value = value + 1 WHERE key = 'list_version';
END;
)sql";

// Version 2 lists had no row versions: every row starts at 0, below every later write.
constexpr const char* kUpgradeFrom2 =
    "ALTER TABLE items ADD COLUMN version INTEGER NOT NULL DEFAULT 0;";

// The columns of a row as LoadItems and ReloadItems read them.
constexpr const char* kItemColumns =
    "id, path, real_path, dev, ino, state, placed, hidden_name, mode, pending, pending_state, "
    "parent_dev, parent_ino, version";

std::int64_t RandomId() {
  std::uint64_t value = 0;
  while (value == 0) {
    if (::getrandom(&value, sizeof value, 0) != sizeof value && errno != EINTR)
      value =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return static_cast<std::int64_t>(value & 0x7FFFFFFFFFFFFFFFull);
}

std::atomic_ref<std::uint64_t> Counter(std::uint64_t* counter) {
  return std::atomic_ref<std::uint64_t>(*counter);
}

// SQLite's write-ahead log keeps its index in a "-shm" file mapped into memory. SQLite grows
// that file by writing one byte per page, which leaves the rest of each page unallocated where
// blocks are smaller than pages; a store on a full disk then dies by SIGBUS on the first write
// into such a page instead of failing a call. This layer over the system's file access has
// every page of a mapped region made writable (so allocated) before SQLite may touch it, and
// offers no memory mapping of the database file itself, so no store access can fault.
namespace allocated_vfs {

constexpr const char* kName = "quillmere-allocated";
sqlite3_vfs* systemVfs = nullptr;

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the system's file, stored right after this one
  const char* name;    // the database's path while open, for its -shm file; else null
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

int Close(sqlite3_file* file) {
  return Real(file)->pMethods->xClose(Real(file));
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int LockFile(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xLock(Real(file), level);
}
int UnlockFile(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* result) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), result);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) {
  return Real(file)->pMethods->xSectorSize(Real(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) {
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

// Whether the kernel can fault pages in for writing ahead of use (Linux 5.14 and later); asked
// once, of a private page, since a refused shared mapping gives the same EINVAL.
bool KernelPopulatesForWriting() {
  static const bool supported = [] {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool populated = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
    ::munmap(probe, page);
    return populated;
  }();
  return supported;
}

// Faults in every page of [begin, begin + size) for writing, which makes the file system
// allocate them; 0, or why not. A page the file system could not give shows as EFAULT, where
// touching it would have raised SIGBUS.
int PopulateForWriting(volatile void* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) & ~(page - 1);
  while (::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// For kernels that cannot populate ahead: allocates the file up to end through the descriptor
// SQLite itself holds on it, found among the process's descriptors by device and inode; where
// the process's descriptors cannot be listed, the region is refused (an I/O error) rather than
// handed out unallocated. A descriptor SQLite opened for reading only means a read-only
// mapping, which cannot fault on a hole.
int AllocateThroughSqlitesDescriptor(const std::string& shm, off_t end) {
  struct stat wanted {};
  if (::stat(shm.c_str(), &wanted) != 0) return errno;
  const UniqueFd folder(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirStream entries(folder.fd());
  if (!entries) return errno;
  while (const dirent* entry = entries.Next()) {
    char* rest = nullptr;
    const long fd = std::strtol(entry->d_name, &rest, 10);
    struct stat st {};
    if (*rest != '\0' || fd < 0 || fd == ::dirfd(entries.get()) || fd == folder.fd() ||
        ::fstat(static_cast<int>(fd), &st) != 0 || st.st_dev != wanted.st_dev ||
        st.st_ino != wanted.st_ino)
      continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) != O_RDWR) continue;
    return AllocateOnDisk(static_cast<int>(fd), end);
  }
  // Not open for writing anywhere in the process: the mapping is read-only.
  return 0;
}

// Maps as the system does, then makes every page of the region allocated before the region is
// handed out. A region SQLite maps read-only cannot fault on a hole.
//
// No descriptor of the -shm file (or of the database or its log) may be opened and closed
// here: POSIX record locks belong to the process and the file, so closing any descriptor of it
// drops every lock SQLite holds on it, its shared "in use" lock on the index included; the next
// process then takes itself for the only user and resets the index under this one's mapping.
int ShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** mapped) {
  const int rc = Real(file)->pMethods->xShmMap(Real(file), region, regionSize, extend, mapped);
  const char* name = reinterpret_cast<File*>(file)->name;
  if (rc != SQLITE_OK || *mapped == nullptr || name == nullptr) return rc;
  int error = 0;
  if (KernelPopulatesForWriting()) {
    error = PopulateForWriting(*mapped, static_cast<std::size_t>(regionSize));
    // With population known to work, EINVAL means a mapping not open for writing.
    if (error == EINVAL) error = 0;
  } else {
    // With pages larger than a region, the system maps whole pages, so several regions at once.
    const long perMap = std::max(1L, ::sysconf(_SC_PAGESIZE) / regionSize);
    const auto end = static_cast<off_t>((region + perMap) / perMap * perMap) * regionSize;
    error = AllocateThroughSqlitesDescriptor(std::string(name) + "-shm", end);
  }
  if (error == 0) return SQLITE_OK;
  *mapped = nullptr;
  // A page that could not be given is, on a sound disk, one with no space left for it.
  if (error == EFAULT) error = ENOSPC;
  errno = error;
  return error == ENOSPC || error == EDQUOT ? SQLITE_FULL
         : error == ENOMEM                  ? SQLITE_NOMEM
                                            : SQLITE_IOERR_SHMSIZE;
}

// Version 2: without xFetch, SQLite never maps the database file itself.
constexpr sqlite3_io_methods kMethods = {
    .iVersion = 2,
    .xClose = &Close,
    .xRead = &Read,
    .xWrite = &Write,
    .xTruncate = &Truncate,
    .xSync = &Sync,
    .xFileSize = &FileSize,
    .xLock = &LockFile,
    .xUnlock = &UnlockFile,
    .xCheckReservedLock = &CheckReservedLock,
    .xFileControl = &FileControl,
    .xSectorSize = &SectorSize,
    .xDeviceCharacteristics = &DeviceCharacteristics,
    .xShmMap = &ShmMap,
    .xShmLock = &ShmLock,
    .xShmBarrier = &ShmBarrier,
    .xShmUnmap = &ShmUnmap,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* own = reinterpret_cast<File*>(file);
  own->real = reinterpret_cast<sqlite3_file*>(own + 1);
  own->name = (flags & SQLITE_OPEN_MAIN_DB) ? name : nullptr;
  const int rc = systemVfs->xOpen(systemVfs, name, own->real, flags, outFlags);
  file->pMethods = own->real->pMethods ? &kMethods : nullptr;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  return systemVfs->xDelete(systemVfs, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return systemVfs->xAccess(systemVfs, name, flags, result);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return systemVfs->xFullPathname(systemVfs, name, size, out);
}
int Randomness(sqlite3_vfs*, int size, char* out) {
  return systemVfs->xRandomness(systemVfs, size, out);
}
int Sleep(sqlite3_vfs*, int microseconds) {
  return systemVfs->xSleep(systemVfs, microseconds);
}
int CurrentTime(sqlite3_vfs*, double* now) {
  return systemVfs->xCurrentTime(systemVfs, now);
}
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return systemVfs->xGetLastError(systemVfs, size, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return systemVfs->xCurrentTimeInt64(systemVfs, now);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
  return systemVfs->xDlOpen(systemVfs, name);
}
void DlError(sqlite3_vfs*, int size, char* out) {
  systemVfs->xDlError(systemVfs, size, out);
}
void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return systemVfs->xDlSym(systemVfs, library, symbol);
}
void DlClose(sqlite3_vfs*, void* library) {
  systemVfs->xDlClose(systemVfs, library);
}

// The layer's name for sqlite3_open_v2, registered on first use; null when SQLite has no
// system file access to build on.
const char* Registered() {
  static const char* const name = []() -> const char* {
    systemVfs = sqlite3_vfs_find(nullptr);
    if (systemVfs == nullptr || systemVfs->iVersion < 2 || systemVfs->xCurrentTimeInt64 == nullptr)
      return nullptr;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + systemVfs->szOsFile;
    vfs.mxPathname = systemVfs->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = &Open;
    vfs.xDelete = &Delete;
    vfs.xAccess = &Access;
    vfs.xFullPathname = &FullPathname;
    vfs.xDlOpen = &DlOpen;
    vfs.xDlError = &DlError;
    vfs.xDlSym = &DlSym;
    vfs.xDlClose = &DlClose;
    vfs.xRandomness = &Randomness;
    vfs.xSleep = &Sleep;
    vfs.xCurrentTime = &CurrentTime;
    vfs.xGetLastError = &GetLastError;
    vfs.xCurrentTimeInt64 = &CurrentTimeInt64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kName : nullptr;
  }();
  return name;
}

}  // namespace allocated_vfs
}  // namespace

// One use of a prepared statement: binds its parameters in order, steps and reads columns, and
// at the end of the scope resets the statement and clears its bindings for the next use.
class EngineStore::Statement {
 public:
  Statement(EngineStore& store, sqlite3_stmt* stmt) : store_(store), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  template <class... Values>
  Statement& Bind(const Values&... values) {
    int index = 0;
    (BindOne(++index, values), ...);
    return *this;
  }

  // True while there is a row to read.
  bool Step(const char* what) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    store_.Fail(rc, what);
  }
  void Execute() {
    if (Step("could not write")) store_.Fail(SQLITE_MISUSE, "could not write");
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }

 private:
  template <class Value>
  void BindOne(int index, const Value& value) {
    if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
      const std::string_view text = value;
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      static_assert(std::is_integral_v<Value> || std::is_enum_v<Value>);
      sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
    }
  }

  EngineStore& store_;
  sqlite3_stmt* stmt_;
};

// A statement prepared for one use: owned (finalised last) and used.
class EngineStore::OneTimeStatement : private OwnedStatement, public Statement {
 public:
  OneTimeStatement(EngineStore& store, sqlite3_stmt* stmt)
      : OwnedStatement(stmt), Statement(store, stmt) {}
};

// A write transaction that rolls back unless committed.
class EngineStore::Transaction {
 public:
  explicit Transaction(EngineStore& store) : store_(store) { store_.Run("BEGIN IMMEDIATE"); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!committed_) sqlite3_exec(store_.db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    store_.Run("COMMIT");
    committed_ = true;
  }

 private:
  EngineStore& store_;
  bool committed_ = false;
};

EngineStore::EngineStore(const std::filesystem::path& folder, const std::string& id) {
  // A failure on the way leaves the members made so far to give back what they hold.
  OpenAndLock(folder, id);
  Lock lock(*this);
  CreateIfMissing();
  OpenDatabase(false);
  CheckSchema();
  CheckWritable();
  // Every journal entry must be on disk before the step it announces is taken.
  Run("PRAGMA synchronous=FULL");
  dataVersion_ = Prepare("PRAGMA data_version");
  update_ = Prepare(
      "UPDATE items SET state=?1, placed=?2, hidden_name=?3, mode=?4, pending=?5, "
      "pending_state=?6, dev=?7, ino=?8, parent_dev=?9, parent_ino=?10 WHERE id=?11");
}
EngineStore::~EngineStore() = default;

void EngineStore::OpenAndLock(const std::filesystem::path& folder, const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    throw StoreError(
        HResultFromErrno(ec.value()),
        "could not create the folder " + folder.string() + ": " + ErrnoText(ec.value()));
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int error = errno;
    throw StoreError(HResultFromErrno(error),
                     "could not protect the folder " + folder.string() + ": " + ErrnoText(error));
  }
  // The files are opened without following links; the folder itself may be reached through
  // one (a linked ~/.local/share is common), so name it by its real path.
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec)
    throw StoreError(HResultFromErrno(ec.value()),
                     "could not open the folder " + folder.string() + ": " + ErrnoText(ec.value()));
  databasePath_ = real / (id + ".sqlite");

  const auto lockPath = real / (id + ".lock");
  const char* step = "";
  if (const int error = lockFile_.Open(lockPath, step))
    throw StoreError(
        HResultFromErrno(error),
        std::string("could not ") + step + " " + lockPath.string() + ": " + ErrnoText(error),
        error == ENOSPC || error == EDQUOT);
}

void EngineStore::CreateIfMissing() {
  struct stat st {};
  if (::lstat(databasePath_.c_str(), &st) == 0) return;
  if (errno != ENOENT) {
    const int error = errno;
    throw StoreError(HResultFromErrno(error), "could not open the folder list " +
                                                  databasePath_.string() + ": " + ErrnoText(error));
  }
  // Made complete under a temporary name and then put in place, so that a crash never leaves
  // an empty file where the list belongs.
  const std::string fresh = databasePath_.string() + ".new";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((fresh + suffix).c_str());
  // Created here rather than by SQLite so that the file is never readable by others.
  UniqueFd fd(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::fchmod(fd.fd(), 0600) != 0) {
    const int error = errno;
    fd.reset();
    throw StoreError(HResultFromErrno(error),
                     "could not create the folder list " + fresh + ": " + ErrnoText(error),
                     error == ENOSPC || error == EDQUOT);
  }
  fd.reset();

  const std::filesystem::path finalPath = databasePath_;
  databasePath_ = fresh;
  try {
    OpenDatabase(true);
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=FULL");
    Transaction transaction(*this);
    Run(kSchema);
    Run(kRowVersions);
    Run(kLentBits);
    Run(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    Run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    Query("INSERT INTO settings VALUES('store_id', ?1)").Bind(RandomId()).Execute();
    transaction.Commit();
  } catch (...) {
    db_.reset();
    ::unlink(fresh.c_str());
    databasePath_ = finalPath;
    throw;
  }
  db_.reset();
  databasePath_ = finalPath;
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, databasePath_.c_str(), RENAME_NOREPLACE) !=
      0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    throw StoreError(HResultFromErrno(error), "could not create the folder list " +
                                                  databasePath_.string() + ": " + ErrnoText(error));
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
  if (error != 0)
    throw StoreError(HResultFromErrno(error), "could not open the folder list " +
                                                  databasePath_.string() + ": " + ErrnoText(error));
  if (st.st_size == 0 && !fresh)
    throw StoreError(HResultFromSqlite(SQLITE_NOTADB),
                     "could not open the folder list " + databasePath_.string() +
                         ": the file is empty (not a database); it was left as it is");

  const char* vfs = allocated_vfs::Registered();
  if (vfs == nullptr)
    throw StoreError(HResultFromSqlite(SQLITE_ERROR),
                     "could not open the folder list " + databasePath_.string() +
                         ": SQLite offers no file access to build on");
  sqlite3* opened = nullptr;
  const int rc =
      sqlite3_open_v2(databasePath_.c_str(), &opened,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, vfs);
  db_.reset(opened);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    db_.reset();
    throw StoreError(HResultFromSqlite(rc & 0xFF),
                     "could not open the folder list " + databasePath_.string() + ": " + message);
  }
  // SQLite quietly opens a file it may not write read-only, and then fails every write.
  if (sqlite3_db_readonly(db_.get(), "main") != 0) {
    const int error =
        ::faccessat(AT_FDCWD, databasePath_.c_str(), W_OK, AT_EACCESS) == 0 ? EACCES : errno;
    db_.reset();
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
  const int rc = sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    Run("ROLLBACK");
    return;
  }
  if ((rc & 0xFF) == SQLITE_READONLY || (rc & 0xFF) == SQLITE_CANTOPEN ||
      (rc & 0xFF) == SQLITE_PERM)
    throw ReadOnly(sqlite3_errmsg(db_.get()), false);
  Fail(rc, "could not write");
}

void EngineStore::CheckSchema() {
  // Only reads until the format is known: a file that is not ours stays untouched.
  const std::int64_t applicationId = [&] {
    OneTimeStatement s = Query("PRAGMA application_id");
    s.Step("could not read");
    return s.Int(0);
  }();
  const std::int64_t version = [&] {
    OneTimeStatement s = Query("PRAGMA user_version");
    s.Step("could not read");
    return s.Int(0);
  }();
  if (applicationId != kApplicationId || version < 1 || version > kSchemaVersion) {
    throw StoreError(HResultFromSqlite(SQLITE_NOTADB),
                     "could not open the folder list " + databasePath_.string() +
                         ": it is not a list this version can read (application id " +
                         std::to_string(applicationId) + ", version " + std::to_string(version) +
                         "); it was left as it is");
  }
  if (version < kSchemaVersion) {
    // One transaction: a crash leaves the list as it was before, to be upgraded next time.
    Transaction transaction(*this);
    if (version < 2) {
      Run(kUpgradeFrom1);
      Query("INSERT OR IGNORE INTO settings VALUES('store_id', ?1)").Bind(RandomId()).Execute();
    }
    if (version < 3) {
      Run(kUpgradeFrom2);
      Run(kRowVersions);
    }
    Run(kLentBits);
    Run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    transaction.Commit();
  }
  OneTimeStatement s = Query("SELECT value FROM settings WHERE key='store_id'");
  if (!s.Step("could not read"))
    throw StoreError(
        HResultFromSqlite(SQLITE_CORRUPT),
        "could not open the folder list " + databasePath_.string() + ": it has no identifier");
  storeId_ = HexNumber(static_cast<std::uint64_t>(s.Int(0)), 16);
}

sqlite3_stmt* EngineStore::PrepareRaw(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "could not read");
  return stmt;
}

OwnedStatement EngineStore::Prepare(const char* sql) {
  return OwnedStatement(PrepareRaw(sql));
}

EngineStore::OneTimeStatement EngineStore::Query(const char* sql) {
  return OneTimeStatement(*this, PrepareRaw(sql));
}

void EngineStore::Run(const char* sql) {
  const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "could not write");
}

void EngineStore::Fail(int rc, const std::string& what) {
  const int primary = rc & 0xFF;
  const int systemError = db_ ? sqlite3_system_errno(db_.get()) : 0;
  const bool noSpace = primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT;
  const std::string why = systemError == EDQUOT ? ErrnoText(systemError)
                          : noSpace             ? "no space left on the disk that holds it"
                          : db_                 ? sqlite3_errmsg(db_.get())
                                                : sqlite3_errstr(rc);
  throw StoreError(HResultFromSqlite(primary),
                   what + " the folder list " + databasePath_.string() + ": " + why,
                   noSpace || primary == SQLITE_BUSY);
}

std::int64_t EngineStore::DataVersion() {
  Statement s(*this, dataVersion_.get());
  if (!s.Step("could not read")) Fail(SQLITE_MISUSE, "could not read");
  return s.Int(0);
}

void EngineStore::NoteWrite() {
  const std::uint64_t before = Counter(lockFile_.changeCounter()).fetch_add(1);
  // Our own change needs no reload, unless someone else's came in between.
  if (before == seenCounter_) seenCounter_ = before + 1;
  if (before == listSeenCounter_) listSeenCounter_ = before + 1;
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
  item.widePath = Utf8ToUtf16(item.path).value_or(std::u16string());
  item.realPath = s.Text(2);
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
  return item;
}

std::int64_t EngineStore::ListVersion() {
  OneTimeStatement s = Query("SELECT value FROM settings WHERE key='list_version'");
  return s.Step("could not read") ? s.Int(0) : 0;
}

void EngineStore::NoteListRead() {
  // Taken before reading, so that a change committed meanwhile shows on the next check: the
  // rows read are never older than the count noted.
  seenCounter_ = Counter(lockFile_.changeCounter()).load();
  seenVersion_ = DataVersion();
  listVersionSeen_ = ListVersion();
}

std::vector<StoredItem> EngineStore::LoadItems() {
  NoteListRead();
  OneTimeStatement s =
      Query((std::string("SELECT ") + kItemColumns + " FROM items ORDER BY id").c_str());
  std::vector<StoredItem> items;
  // Sized once: growing a list of 10,000 items step by step costs more than reading them.
  {
    OneTimeStatement count = Query("SELECT count(*) FROM items");
    if (count.Step("could not read")) items.reserve(static_cast<std::size_t>(count.Int(0)));
  }
  while (s.Step("could not read")) items.push_back(ReadItem(s));
  return items;
}

void EngineStore::ReloadItems(std::vector<StoredItem>& items) {
  // One snapshot for everything read here; a savepoint also nests in a transaction that may be
  // open.
  Run("SAVEPOINT reload");
  struct Release {
    EngineStore& store;
    ~Release() { sqlite3_exec(store.db_.get(), "RELEASE reload", nullptr, nullptr, nullptr); }
  } release{*this};
  const std::int64_t since = listVersionSeen_;
  NoteListRead();
  if (listVersionSeen_ == since) return;  // no row was written, added or removed

  const auto listedAt = [&items](std::int64_t id) {
    return std::lower_bound(items.begin(), items.end(), id,
                            [](const StoredItem& item, std::int64_t v) { return item.id < v; });
  };
  // Only the rows written or added since are read, through the index of versions.
  std::vector<StoredItem> written;
  std::size_t added = 0;
  {
    OneTimeStatement s =
        Query((std::string("SELECT ") + kItemColumns + " FROM items WHERE version > ?1 ORDER BY id")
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
  std::int64_t count = 0;
  {
    OneTimeStatement s = Query("SELECT count(*) FROM items");
    if (s.Step("could not read")) count = s.Int(0);
  }
  // Rows removed since: the count falls short of the rows kept and added.
  std::vector<std::int64_t> ids;
  if (static_cast<std::size_t>(count) != items.size() + added) {
    OneTimeStatement s = Query("SELECT id FROM items ORDER BY id");
    while (s.Step("could not read")) ids.push_back(s.Int(0));
  }

  // Nothing fails from here on but memory: the list is changed only now.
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
  OneTimeStatement s = Query("SELECT value FROM settings WHERE key='hiding_enabled'");
  return s.Step("could not read") ? s.Int(0) != 0 : true;
}

void EngineStore::SetHidingEnabled(bool enabled) {
  Query("INSERT OR REPLACE INTO settings VALUES('hiding_enabled', ?1)")
      .Bind(enabled ? 1 : 0)
      .Execute();
  NoteWrite();
}

std::int64_t EngineStore::InsertItem(const StoredItem& item) {
  Query(
      "INSERT INTO items(path, real_path, dev, ino, state, placed, hidden_name, mode, parent_dev, "
      "parent_ino) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .Bind(item.path, item.realPath, item.self.device, item.self.inode, item.state,
            item.placed ? 1 : 0, item.hiddenName, item.mode, item.parent.device, item.parent.inode)
      .Execute();
  NoteWrite();
  return sqlite3_last_insert_rowid(db_.get());
}

template <class Write>
void EngineStore::Unflushed(Write&& write) {
  // In WAL mode a commit under synchronous=NORMAL is appended but not flushed; the next
  // flushed commit carries it to disk, in order.
  Run("PRAGMA synchronous=NORMAL");
  try {
    write();
  } catch (...) {
    sqlite3_exec(db_.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    throw;
  }
  Run("PRAGMA synchronous=FULL");
}

void EngineStore::UpdateItem(const StoredItem& item, bool closing) {
  auto write = [&] {
    Statement(*this, update_.get())
        .Bind(item.state, item.placed ? 1 : 0, item.hiddenName, item.mode, item.pending,
              item.pendingState, item.self.device, item.self.inode, item.parent.device,
              item.parent.inode, item.id)
        .Execute();
  };
  if (closing)
    Unflushed(write);
  else
    write();
  NoteWrite();
}

void EngineStore::UpdateItems(const std::vector<StoredItem>& items, bool closing) {
  if (items.empty()) return;
  auto write = [&] {
    Transaction transaction(*this);
    for (const StoredItem& item : items) UpdateItem(item);
    transaction.Commit();
  };
  if (closing)
    Unflushed(write);
  else
    write();
}

void EngineStore::DeleteItem(std::int64_t id, bool closing) {
  auto write = [&] { Query("DELETE FROM items WHERE id=?1").Bind(id).Execute(); };
  if (closing)
    Unflushed(write);
  else
    write();
  NoteWrite();
}

bool EngineStore::FindListed(const Identity& folder, const std::string& realPath,
                             std::string& listedPath) {
  OneTimeStatement s = Query(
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
      Query("SELECT path FROM items WHERE real_path >= ?1 AND real_path < ?2 LIMIT 1");
  if (!s.Bind(low, high).Step("could not read")) return false;
  listedPath = s.Text(0);
  return true;
}

void EngineStore::AddTrustedApplication(const std::string& executable) {
  Query("INSERT OR IGNORE INTO trusted_applications VALUES(?1)").Bind(executable).Execute();
}

std::int64_t EngineStore::RecordLentBits(const LentBits& lent) {
  Query(
      "INSERT INTO lent_bits(parent_path, parent_dev, parent_ino, name, dev, ino, mode, lent) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .Bind(lent.parentPath, lent.parent.device, lent.parent.inode, lent.name, lent.self.device,
            lent.self.inode, lent.mode & 07777, lent.lent & 07777)
      .Execute();
  return sqlite3_last_insert_rowid(db_.get());
}

void EngineStore::DropLentBits(std::int64_t id) {
  Unflushed([&] { Query("DELETE FROM lent_bits WHERE id=?1").Bind(id).Execute(); });
}

std::vector<LentBits> EngineStore::LentBitsOnRecord() {
  OneTimeStatement s = Query(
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
      throw StoreError(HResultFromErrno(error), "could not lock the folder list " +
                                                    store.databasePath_.string() + ": " +
                                                    ErrnoText(error));
    if (std::chrono::steady_clock::now() >= deadline)
      throw StoreError(HResultFromErrno(error),
                       "the folder list is in use by another Quillmere program", true);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

EngineStore::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
}

}  // namespace quillmere
