#include "EngineStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "WideText.h"

namespace quillmere {

namespace {
// "QMST" in the database header marks a Quillmere store; the schema version follows it.
constexpr int kApplicationId = 0x514D5354;
constexpr int kSchemaVersion = 1;
constexpr off_t kCounterMapSize = 4096;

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
  pending_state INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX items_by_inode ON items(dev, ino);
CREATE INDEX items_by_location ON items(real_path);
CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT INTO settings VALUES('hiding_enabled', 1);
CREATE TABLE trusted_applications(path TEXT PRIMARY KEY);
)sql";

HRESULT ErrnoFailure(int error) {
  return HResultFromErrno(error);
}

std::string Text(const unsigned char* text) {
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

// Finalises a statement at the end of a scope.
struct Statement {
  sqlite3_stmt* stmt;
  ~Statement() { sqlite3_finalize(stmt); }
};
}  // namespace

EngineStore::EngineStore(const std::filesystem::path& folder, const std::string& id) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    throw StoreError(ErrnoFailure(ec.value()),
                     "cannot create the store folder " + folder.string() + ": " + ec.message());
  if (::chmod(folder.c_str(), 0700) != 0) {
    const int error = errno;
    throw StoreError(ErrnoFailure(error), "cannot protect the store folder " + folder.string() +
                                              ": " + std::strerror(error));
  }

  const auto lockPath = folder / (id + ".lock");
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    const int error = errno;
    throw StoreError(ErrnoFailure(error),
                     "cannot open " + lockPath.string() + ": " + std::strerror(error));
  }

  struct stat lockInfo {};
  if (::fstat(lockFd_, &lockInfo) != 0 ||
      (lockInfo.st_size < kCounterMapSize && ::ftruncate(lockFd_, kCounterMapSize) != 0)) {
    const int error = errno;
    CloseLock();
    throw StoreError(ErrnoFailure(error),
                     "cannot prepare " + lockPath.string() + ": " + std::strerror(error));
  }
  void* mapped = ::mmap(nullptr, kCounterMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
  if (mapped == MAP_FAILED) {
    const int error = errno;
    CloseLock();
    throw StoreError(ErrnoFailure(error),
                     "cannot map " + lockPath.string() + ": " + std::strerror(error));
  }
  changeCounter_ = static_cast<std::uint64_t*>(mapped);

  databasePath_ = folder / (id + ".sqlite");
  // Created here rather than by SQLite so that the file is never readable by others.
  const int fd = ::open(databasePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    CloseLock();
    throw StoreError(ErrnoFailure(error),
                     "cannot open " + databasePath_.string() + ": " + std::strerror(error));
  }
  const int modeResult = ::fchmod(fd, 0600);
  const int modeError = errno;
  ::close(fd);
  if (modeResult != 0) {
    CloseLock();
    throw StoreError(ErrnoFailure(modeError),
                     "cannot protect " + databasePath_.string() + ": " + std::strerror(modeError));
  }

  const int rc =
      sqlite3_open_v2(databasePath_.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    CloseLock();
    throw StoreError(HResultFromSqlite(rc & 0xFF),
                     "cannot open " + databasePath_.string() + ": " + message);
  }
  try {
    sqlite3_busy_timeout(db_, 10000);
    Lock lock(*this);
    // Only reads until the format is known: a file that is not ours stays untouched.
    std::int64_t applicationId = 0, version = 0, objects = 0;
    {
      Statement s{Prepare("PRAGMA application_id")};
      if (sqlite3_step(s.stmt) != SQLITE_ROW) Fail(sqlite3_errcode(db_), "cannot read the store");
      applicationId = sqlite3_column_int64(s.stmt, 0);
    }
    {
      Statement s{Prepare("PRAGMA user_version")};
      if (sqlite3_step(s.stmt) != SQLITE_ROW) Fail(sqlite3_errcode(db_), "cannot read the store");
      version = sqlite3_column_int64(s.stmt, 0);
    }
    {
      Statement s{Prepare("SELECT count(*) FROM sqlite_master")};
      if (sqlite3_step(s.stmt) != SQLITE_ROW) Fail(sqlite3_errcode(db_), "cannot read the store");
      objects = sqlite3_column_int64(s.stmt, 0);
    }
    if (applicationId == 0 && version == 0 && objects == 0) {
      CreateSchema();
    } else if (applicationId != kApplicationId || version != kSchemaVersion) {
      throw StoreError(HResultFromSqlite(SQLITE_NOTADB),
                       databasePath_.string() + " is not a store this version can read " +
                           "(application id " + std::to_string(applicationId) + ", version " +
                           std::to_string(version) + "); it was left as it is");
    }
    // Every journal entry must be on disk before the step it announces is taken.
    Run("PRAGMA synchronous=FULL");
    dataVersion_ = Prepare("PRAGMA data_version");
    update_ = Prepare(
        "UPDATE items SET state=?1, placed=?2, hidden_name=?3, mode=?4, pending=?5, "
        "pending_state=?6, dev=?7, ino=?8 WHERE id=?9");
  } catch (...) {
    sqlite3_finalize(dataVersion_);
    sqlite3_finalize(update_);
    sqlite3_close(db_);
    CloseLock();
    throw;
  }
}

EngineStore::~EngineStore() {
  sqlite3_finalize(dataVersion_);
  sqlite3_finalize(update_);
  sqlite3_close(db_);
  CloseLock();
}

void EngineStore::CloseLock() {
  if (changeCounter_) ::munmap(changeCounter_, kCounterMapSize);
  changeCounter_ = nullptr;
  ::close(lockFd_);
}

void EngineStore::NoteWrite() {
  const std::uint64_t before = __atomic_fetch_add(changeCounter_, 1, __ATOMIC_SEQ_CST);
  // Our own change needs no reload, unless someone else's came in between.
  if (before == seenCounter_) seenCounter_ = before + 1;
}

void EngineStore::CreateSchema() {
  Run("PRAGMA journal_mode=WAL");
  Run("BEGIN IMMEDIATE");
  try {
    Run(kSchema);
    Run(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    Run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    Run("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

sqlite3_stmt* EngineStore::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "cannot read the store");
  return stmt;
}

void EngineStore::Run(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "cannot write the store");
}

void EngineStore::Fail(int rc, const std::string& what) {
  throw StoreError(HResultFromSqlite(rc & 0xFF),
                   what + " " + databasePath_.string() + ": " + sqlite3_errmsg(db_));
}

std::int64_t EngineStore::DataVersion() {
  const int rc = sqlite3_step(dataVersion_);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(dataVersion_);
    Fail(rc, "cannot read the store");
  }
  const std::int64_t version = sqlite3_column_int64(dataVersion_, 0);
  sqlite3_reset(dataVersion_);
  return version;
}

bool EngineStore::ChangedElsewhere(bool thorough) {
  if (__atomic_load_n(changeCounter_, __ATOMIC_SEQ_CST) != seenCounter_) return true;
  return thorough && DataVersion() != seenVersion_;
}

std::vector<StoredItem> EngineStore::LoadItems() {
  // Taken before reading, so that a change committed meanwhile shows on the next check.
  seenCounter_ = __atomic_load_n(changeCounter_, __ATOMIC_SEQ_CST);
  seenVersion_ = DataVersion();
  Statement s{
      Prepare("SELECT id, path, real_path, dev, ino, state, placed, hidden_name, mode, pending, "
              "pending_state FROM items ORDER BY id")};
  std::vector<StoredItem> items;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    StoredItem item;
    item.id = sqlite3_column_int64(s.stmt, 0);
    item.path = Text(sqlite3_column_text(s.stmt, 1));
    item.widePath = Utf8ToUtf16(item.path).value_or(std::u16string());
    item.realPath = Text(sqlite3_column_text(s.stmt, 2));
    item.device = static_cast<std::uint64_t>(sqlite3_column_int64(s.stmt, 3));
    item.inode = static_cast<std::uint64_t>(sqlite3_column_int64(s.stmt, 4));
    item.state = sqlite3_column_int(s.stmt, 5) != 0 ? 1 : 0;
    item.placed = sqlite3_column_int(s.stmt, 6) != 0;
    item.hiddenName = Text(sqlite3_column_text(s.stmt, 7));
    item.mode = static_cast<std::uint32_t>(sqlite3_column_int64(s.stmt, 8)) & 07777;
    const int pending = sqlite3_column_int(s.stmt, 9);
    item.pending =
        pending >= 0 && pending <= 3 ? static_cast<PendingStep>(pending) : PendingStep::None;
    item.pendingState = sqlite3_column_int(s.stmt, 10) != 0 ? 1 : 0;
    items.push_back(std::move(item));
  }
  if (rc != SQLITE_DONE) Fail(rc, "cannot read the folder list from");
  return items;
}

bool EngineStore::HidingEnabled() {
  Statement s{Prepare("SELECT value FROM settings WHERE key='hiding_enabled'")};
  const int rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_ROW) return sqlite3_column_int(s.stmt, 0) != 0;
  if (rc == SQLITE_DONE) return true;
  Fail(rc, "cannot read the store");
}

void EngineStore::SetHidingEnabled(bool enabled) {
  Run(enabled ? "INSERT OR REPLACE INTO settings VALUES('hiding_enabled', 1)"
              : "INSERT OR REPLACE INTO settings VALUES('hiding_enabled', 0)");
  NoteWrite();
}

std::int64_t EngineStore::InsertItem(const StoredItem& item) {
  Statement s{
      Prepare("INSERT INTO items(path, real_path, dev, ino, state, placed, hidden_name, mode) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")};
  sqlite3_bind_text(s.stmt, 1, item.path.data(), static_cast<int>(item.path.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_text(s.stmt, 2, item.realPath.data(), static_cast<int>(item.realPath.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.stmt, 3, static_cast<sqlite3_int64>(item.device));
  sqlite3_bind_int64(s.stmt, 4, static_cast<sqlite3_int64>(item.inode));
  sqlite3_bind_int(s.stmt, 5, item.state);
  sqlite3_bind_int(s.stmt, 6, item.placed ? 1 : 0);
  sqlite3_bind_text(s.stmt, 7, item.hiddenName.data(), static_cast<int>(item.hiddenName.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.stmt, 8, item.mode);
  const int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE) Fail(rc, "cannot write the store");
  NoteWrite();
  return sqlite3_last_insert_rowid(db_);
}

void EngineStore::UpdateItem(const StoredItem& item) {
  sqlite3_stmt* s = update_;
  sqlite3_bind_int(s, 1, item.state);
  sqlite3_bind_int(s, 2, item.placed ? 1 : 0);
  sqlite3_bind_text(s, 3, item.hiddenName.data(), static_cast<int>(item.hiddenName.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(s, 4, item.mode);
  sqlite3_bind_int(s, 5, static_cast<int>(item.pending));
  sqlite3_bind_int(s, 6, item.pendingState);
  sqlite3_bind_int64(s, 7, static_cast<sqlite3_int64>(item.device));
  sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(item.inode));
  sqlite3_bind_int64(s, 9, item.id);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) Fail(rc, "cannot write the store");
  NoteWrite();
}

void EngineStore::DeleteItem(std::int64_t id) {
  Statement s{Prepare("DELETE FROM items WHERE id=?1")};
  sqlite3_bind_int64(s.stmt, 1, id);
  const int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE) Fail(rc, "cannot write the store");
  NoteWrite();
}

bool EngineStore::FindListed(std::uint64_t device, std::uint64_t inode, const std::string& realPath,
                             std::string& listedPath) {
  Statement s{
      Prepare("SELECT path FROM items WHERE dev=?1 AND ino=?2 "
              "UNION ALL SELECT path FROM items WHERE real_path=?3 LIMIT 1")};
  sqlite3_bind_int64(s.stmt, 1, static_cast<sqlite3_int64>(device));
  sqlite3_bind_int64(s.stmt, 2, static_cast<sqlite3_int64>(inode));
  sqlite3_bind_text(s.stmt, 3, realPath.data(), static_cast<int>(realPath.size()),
                    SQLITE_TRANSIENT);
  return FirstPath(s.stmt, listedPath);
}

bool EngineStore::FirstPath(sqlite3_stmt* query, std::string& listedPath) {
  const int rc = sqlite3_step(query);
  if (rc == SQLITE_ROW) {
    listedPath = Text(sqlite3_column_text(query, 0));
    return true;
  }
  if (rc != SQLITE_DONE) Fail(rc, "cannot read the store");
  return false;
}

bool EngineStore::FindListedInside(const std::string& folder, std::string& listedPath) {
  // Every location under folder sorts between "folder/" and "folder0" ('0' follows '/').
  const std::string low = folder == "/" ? "/" : folder + "/";
  const std::string high = folder == "/" ? "0" : folder + "0";
  Statement s{Prepare("SELECT path FROM items WHERE real_path >= ?1 AND real_path < ?2 LIMIT 1")};
  sqlite3_bind_text(s.stmt, 1, low.data(), static_cast<int>(low.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.stmt, 2, high.data(), static_cast<int>(high.size()), SQLITE_TRANSIENT);
  return FirstPath(s.stmt, listedPath);
}

void EngineStore::AddTrustedApplication(const std::string& executable) {
  Statement s{Prepare("INSERT OR IGNORE INTO trusted_applications VALUES(?1)")};
  sqlite3_bind_text(s.stmt, 1, executable.data(), static_cast<int>(executable.size()),
                    SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE) Fail(rc, "cannot write the store");
}

EngineStore::Lock::Lock(EngineStore& store) : fd_(store.lockFd_) {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      throw StoreError(HResultFromErrno(error),
                       std::string("cannot lock the store: ") + std::strerror(error));
    }
  }
}

EngineStore::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
}

}  // namespace quillmere
