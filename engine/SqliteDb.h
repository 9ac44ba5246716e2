// The store's SQLite connection and the owners over it, each giving back what it holds when it
// goes: a connection closed, a statement reset or finalised, a transaction rolled back unless
// committed, a savepoint rolled back unless released. Failures throw StoreError, whose throw is
// what rolls a transaction back; messages name the database as the folder list, the one
// database Quillmere keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

class OwnedStatement;
class OneTimeStatement;

// An open SQLite connection, closed on destruction. Every statement prepared on it must be
// finalised first, or SQLite keeps the connection open.
class SqliteDb {
 public:
  SqliteDb() = default;

  // Opens the database at path with SQLite's open flags through the named file access layer
  // (null: the system's); throws StoreError when SQLite cannot.
  void Open(const std::filesystem::path& path, int flags, const char* vfs);
  void Close();

  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }
  // The file last opened; named in the messages of failures.
  const std::filesystem::path& path() const { return path_; }

  // Runs sql (statements separated by semicolons); throws ("could not write").
  void Run(const char* sql);
  // The same, throwing nothing: SQLite's result code. For giving back in destructors and
  // after a failure, and for callers that tell SQLite's failures apart themselves.
  int TryRun(const char* sql) noexcept;
  // A statement kept for many uses; throws ("could not read") when sql does not compile.
  OwnedStatement Prepare(const char* sql);
  // A statement for one use.
  OneTimeStatement Query(const char* sql);
  std::int64_t LastInsertRowId() const;

  // Throws the failure of a call that gave rc: "<what> the folder list <path>: <why>". A full
  // disk, or another program keeping the database busy, is a refusal.
  [[noreturn]] void Fail(int rc, const std::string& what) const;

 private:
  sqlite3_stmt* PrepareRaw(const char* sql);

  struct CloseConnection {
    void operator()(sqlite3* db) const;
  };
  std::filesystem::path path_;
  std::unique_ptr<sqlite3, CloseConnection> db_;
};

// A prepared statement; finalised on destruction.
class OwnedStatement {
 public:
  OwnedStatement() = default;
  explicit OwnedStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// One use of a prepared statement: binds its parameters in order, steps and reads columns, and
// at the end of the scope resets the statement and clears its bindings for the next use.
class Statement {
 public:
  Statement(const SqliteDb& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  template <class... Values>
  Statement& Bind(const Values&... values) {
    int index = 0;
    (BindOne(++index, values), ...);
    return *this;
  }

  // True while there is a row to read; throws ("<what> the folder list ...") on a failure.
  bool Step(const char* what);
  // Runs a statement that gives no rows; throws ("could not write").
  void Execute();

  std::int64_t Int(int column) const;
  std::string Text(int column) const;

 private:
  template <class Value>
  void BindOne(int index, const Value& value) {
    if constexpr (std::is_convertible_v<const Value&, std::string_view>) {
      BindText(index, value);
    } else if constexpr (std::is_convertible_v<const Value&, const std::string&>) {
      BindText(index, static_cast<const std::string&>(value));  // a text that reads as one
    } else {
      static_assert(std::is_integral_v<Value> || std::is_enum_v<Value>);
      BindInt(index, static_cast<std::int64_t>(value));
    }
  }
  void BindText(int index, std::string_view text);
  void BindInt(int index, std::int64_t value);

  const SqliteDb& db_;
  sqlite3_stmt* stmt_;
};

// A statement prepared for one use: owned (finalised last) and used.
class OneTimeStatement : private OwnedStatement, public Statement {
 public:
  OneTimeStatement(const SqliteDb& db, sqlite3_stmt* stmt)
      : OwnedStatement(stmt), Statement(db, stmt) {}
};

// A write transaction, taken at once (BEGIN IMMEDIATE); rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(SqliteDb& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void Commit();

 private:
  SqliteDb& db_;
  bool committed_ = false;
};

// A savepoint: nests in a transaction that is open, or begins one of its own. At the end of
// its scope what was done since it was taken is rolled back, unless it was released; released
// outside any transaction, it commits.
class Savepoint {
 public:
  // name: an SQL name, written into the statements as it is.
  Savepoint(SqliteDb& db, const char* name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  void Release();

 private:
  SqliteDb& db_;
  std::string name_;
  bool released_ = false;
};

}  // namespace quillmere
