#include "SqliteDb.h"

#include <sqlite3.h>

#include <cerrno>

#include "ErrnoText.h"
#include "StoreError.h"

namespace quillmere {

void SqliteDb::CloseConnection::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

void SqliteDb::Open(const std::filesystem::path& path, int flags, const char* vfs) {
  db_.reset();
  path_ = path;
  sqlite3* opened = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &opened, flags, vfs);
  db_.reset(opened);
  if (rc != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    db_.reset();
    throw StoreError(HResultFromSqlite(rc & 0xFF),
                     "could not open the folder list " + path.string() + ": " + message);
  }
}

void SqliteDb::Close() {
  db_.reset();
}

void SqliteDb::Run(const char* sql) {
  const int rc = TryRun(sql);
  if (rc != SQLITE_OK) Fail(rc, "could not write");
}

int SqliteDb::TryRun(const char* sql) noexcept {
  return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
}

sqlite3_stmt* SqliteDb::PrepareRaw(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "could not read");
  return stmt;
}

OwnedStatement SqliteDb::Prepare(const char* sql) {
  return OwnedStatement(PrepareRaw(sql));
}

OneTimeStatement SqliteDb::Query(const char* sql) {
  return OneTimeStatement(*this, PrepareRaw(sql));
}

std::int64_t SqliteDb::LastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_.get());
}

void SqliteDb::Fail(int rc, const std::string& what) const {
  const int primary = rc & 0xFF;
  const int systemError = db_ ? sqlite3_system_errno(db_.get()) : 0;
  const bool noSpace = primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT;
  const std::string why = systemError == EDQUOT ? ErrnoText(systemError)
                          : noSpace             ? "no space left on the disk that holds it"
                          : db_                 ? sqlite3_errmsg(db_.get())
                                                : sqlite3_errstr(rc);
  throw StoreError(HResultFromSqlite(primary),
                   what + " the folder list " + path_.string() + ": " + why,
                   noSpace || primary == SQLITE_BUSY);
}

void OwnedStatement::Finalize::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::Step(const char* what) {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail(rc, what);
}

void Statement::Execute() {
  if (Step("could not write")) db_.Fail(SQLITE_MISUSE, "could not write");
}

std::int64_t Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

void Statement::BindText(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindInt(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
}

Transaction::Transaction(SqliteDb& db) : db_(db) {
  db_.Run("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!committed_) db_.TryRun("ROLLBACK");
}

void Transaction::Commit() {
  db_.Run("COMMIT");
  committed_ = true;
}

Savepoint::Savepoint(SqliteDb& db, const char* name) : db_(db), name_(name) {
  db_.Run(("SAVEPOINT " + name_).c_str());
}

Savepoint::~Savepoint() {
  if (released_) return;
  // ROLLBACK TO keeps the savepoint open; RELEASE then ends it, and the transaction it began.
  db_.TryRun(("ROLLBACK TO " + name_).c_str());
  db_.TryRun(("RELEASE " + name_).c_str());
}

void Savepoint::Release() {
  db_.Run(("RELEASE " + name_).c_str());
  released_ = true;
}

}  // namespace quillmere
