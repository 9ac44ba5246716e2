// Owners of the store's resources: each gives back what it holds when it goes, so that a store
// that fails half-way through opening, or closes, leaves nothing open behind it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "UniqueFd.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// An open SQLite connection; closed on destruction. Every statement prepared on it must be
// finalised first, or SQLite keeps the connection open.
class DatabaseHandle {
 public:
  DatabaseHandle() = default;
  explicit DatabaseHandle(sqlite3* db) : db_(db) {}

  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }
  void reset(sqlite3* db = nullptr) { db_.reset(db); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Close> db_;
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

// The lock file beside the store: its descriptor, which the store's exclusive lock is taken
// on, and the change counter mapped from its first page. Unmapped and closed on destruction.
class StoreLockFile {
 public:
  StoreLockFile() = default;
  ~StoreLockFile();
  StoreLockFile(const StoreLockFile&) = delete;
  StoreLockFile& operator=(const StoreLockFile&) = delete;

  // Opens (creating it, mode 0600) and maps the file; 0, or the error with the step that
  // failed ("open", "prepare" or "map") in failedStep.
  int Open(const std::filesystem::path& path, const char*& failedStep);

  int fd() const { return fd_.fd(); }
  std::uint64_t* changeCounter() const { return counter_; }

 private:
  UniqueFd fd_;
  std::uint64_t* counter_ = nullptr;
};

// Gives the first `end` bytes of a file to be mapped real blocks, so that a write through the
// mapping never needs a block that a full disk no longer has; gives the error.
int AllocateOnDisk(int fd, off_t end);

}  // namespace quillmere
