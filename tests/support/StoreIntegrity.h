// SQLite's own verdict on a store file, for tests that check nothing was corrupted.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace quillmere::test {

// What SQLite's own check says of a database file ("ok" when sound). Opened read-write, so
// that a write-ahead log left by a killed process is taken into account as the engine would.
inline std::string IntegrityOf(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    else
      result = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  } else {
    result = "cannot open: " + std::string(db ? sqlite3_errmsg(db) : "no memory");
  }
  sqlite3_close(db);
  return result;
}

}  // namespace quillmere::test
