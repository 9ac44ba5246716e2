#include "StoreSchema.h"

#include <sqlite3.h>
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>

#include "Hex.h"
#include "SqliteDb.h"
#include "StoreError.h"

namespace quillmere {

namespace {
// "QMST" in the database header marks a Quillmere store; the schema version follows it.
constexpr int kApplicationId = 0x514D5354;
constexpr int kSchemaVersion = 6;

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

// The number of rows (list_rows), kept by the triggers that count the writes, so that a session
// finds removals without counting the table: after another program's write SQLite drops its
// cache, and counting would read every page again.
constexpr const char* kRowCount = R"sql(
INSERT OR REPLACE INTO settings VALUES('list_rows', (SELECT count(*) FROM items));
DROP TRIGGER items_added;
DROP TRIGGER items_removed;
CREATE TRIGGER items_added AFTER INSERT ON items FOR EACH ROW
BEGIN
  UPDATE settings SET value = value + 1 WHERE key IN ('list_version', 'list_rows');
  UPDATE items SET version = (SELECT value FROM settings WHERE key = 'list_version')
    WHERE id = NEW.id;
END;
CREATE TRIGGER items_removed AFTER DELETE ON items FOR EACH ROW
BEGIN
  UPDATE settings SET value = value + 1 WHERE key = 'list_version';
  UPDATE settings SET value = value - 1 WHERE key = 'list_rows';
END;
)sql";

// Encrypted folders: the backend that serves the folder ('' when it is plain), the random id its
// key is derived under, whether a lock waits for files to close, and the journal of an encrypt
// or decrypt under way (its step, the folder made beside it and that folder's identity, and the
// backend, key id and gocryptfs cipher folder it is being made with). The key id is random
// rather than the row id, which SQLite may give again to a later row.
constexpr const char* kEncryption = R"sql(
ALTER TABLE items ADD COLUMN backend TEXT NOT NULL DEFAULT '';
ALTER TABLE items ADD COLUMN key_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN lock_pending INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN crypt_step INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN crypt_name TEXT NOT NULL DEFAULT '';
ALTER TABLE items ADD COLUMN crypt_dev INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN crypt_ino INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN crypt_backend TEXT NOT NULL DEFAULT '';
ALTER TABLE items ADD COLUMN crypt_key_id INTEGER NOT NULL DEFAULT 0;
ALTER TABLE items ADD COLUMN crypt_cipher TEXT NOT NULL DEFAULT '';
)sql";

// Version 2 lists had no row versions: every row starts at 0, below every later write.
constexpr const char* kUpgradeFrom2 =
    "ALTER TABLE items ADD COLUMN version INTEGER NOT NULL DEFAULT 0;";

std::int64_t RandomId() {
  std::uint64_t value = 0;
  while (value == 0) {
    if (::getrandom(&value, sizeof value, 0) != sizeof value && errno != EINTR)
      value =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return static_cast<std::int64_t>(value & 0x7FFFFFFFFFFFFFFFull);
}

void AddStoreId(SqliteDb& db, const char* insert) {
  db.Query(insert).Bind(RandomId()).Execute();
}

void SetVersion(SqliteDb& db, int version) {
  db.Run(("PRAGMA user_version=" + std::to_string(version)).c_str());
}

std::int64_t ReadNumber(SqliteDb& db, const char* sql) {
  OneTimeStatement s = db.Query(sql);
  s.Step("could not read");
  return s.Int(0);
}

// One step from each version to the next.
void UpgradeFrom1To2(SqliteDb& db) {
  db.Run(kUpgradeFrom1);
  AddStoreId(db, "INSERT OR IGNORE INTO settings VALUES('store_id', ?1)");
}

void UpgradeFrom2To3(SqliteDb& db) {
  db.Run(kUpgradeFrom2);
  db.Run(kRowVersions);
}

void UpgradeFrom3To4(SqliteDb& db) {
  db.Run(kLentBits);
}

void UpgradeFrom4To5(SqliteDb& db) {
  db.Run(kRowCount);
}

void UpgradeFrom5To6(SqliteDb& db) {
  db.Run(kEncryption);
}

// Indexed by the version a step starts from, less one.
constexpr void (*kUpgrades[])(SqliteDb&) = {&UpgradeFrom1To2, &UpgradeFrom2To3, &UpgradeFrom3To4,
                                            &UpgradeFrom4To5, &UpgradeFrom5To6};
static_assert(std::size(kUpgrades) == kSchemaVersion - 1, "one upgrade for every version step");

}  // namespace

void CreateSchema(SqliteDb& db) {
  db.Run("PRAGMA journal_mode=WAL");
  db.Run("PRAGMA synchronous=FULL");
  Transaction transaction(db);
  db.Run(kSchema);
  db.Run(kRowVersions);
  db.Run(kRowCount);
  db.Run(kLentBits);
  db.Run(kEncryption);
  db.Run(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
  SetVersion(db, kSchemaVersion);
  AddStoreId(db, "INSERT INTO settings VALUES('store_id', ?1)");
  transaction.Commit();
}

void UpgradeSchema(SqliteDb& db) {
  // Only reads until the format is known: a file that is not ours stays untouched.
  const std::int64_t applicationId = ReadNumber(db, "PRAGMA application_id");
  const std::int64_t version = ReadNumber(db, "PRAGMA user_version");
  if (applicationId != kApplicationId || version < 1 || version > kSchemaVersion) {
    throw StoreError(HResultFromSqlite(SQLITE_NOTADB),
                     "could not open the folder list " + db.path().string() +
                         ": it is not a list this version can read (application id " +
                         std::to_string(applicationId) + ", version " + std::to_string(version) +
                         "); it was left as it is");
  }
  if (version == kSchemaVersion) return;
  Transaction transaction(db);
  for (auto from = version; from < kSchemaVersion; ++from) kUpgrades[from - 1](db);
  SetVersion(db, kSchemaVersion);
  transaction.Commit();
}

std::string ReadStoreId(SqliteDb& db) {
  OneTimeStatement s = db.Query("SELECT value FROM settings WHERE key='store_id'");
  if (!s.Step("could not read"))
    throw StoreError(
        HResultFromSqlite(SQLITE_CORRUPT),
        "could not open the folder list " + db.path().string() + ": it has no identifier");
  return HexNumber(static_cast<std::uint64_t>(s.Int(0)), 16);
}

}  // namespace quillmere
