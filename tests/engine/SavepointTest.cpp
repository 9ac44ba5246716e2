// The store's savepoint over a real SQLite file: what is written under it stays only when it is
// released, whether it begins a transaction of its own or nests in one, and a failure thrown
// under it leaves no transaction open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SqliteDb.h"
#include "StoreError.h"
#include "TestFiles.h"

namespace quillmere::test {
namespace {

class SavepointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Open(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_.Run("CREATE TABLE t(v INTEGER)");
  }

  void Insert(std::int64_t value) { db_.Query("INSERT INTO t VALUES(?1)").Bind(value).Execute(); }

  // The rows on disk, as another connection reads them.
  std::vector<std::int64_t> RowsOnDisk() const {
    SqliteDb other;
    other.Open(file_, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::int64_t> rows;
    OneTimeStatement s = other.Query("SELECT v FROM t ORDER BY v");
    while (s.Step("could not read")) rows.push_back(s.Int(0));
    return rows;
  }

  bool InTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  TempTree tree_;
  const fs::path file_ = tree_ / "savepoint.sqlite";
  SqliteDb db_;
};

struct SavepointCase {
  const char* name;
  bool nested;     // taken inside a transaction, between writes of its own (1 and 3)
  bool released;   // the savepoint's write (2) kept
  bool committed;  // the transaction's end, when nested
  std::vector<std::int64_t> onDisk;
};

TEST_F(SavepointTest, KeepsItsWritesOnlyWhenReleased) {
  const SavepointCase cases[] = {
      {"alone, released: commits", false, true, false, {2}},
      {"alone, not released: rolls back", false, false, false, {}},
      {"nested, released", true, true, true, {1, 2, 3}},
      {"nested, not released: only its own write goes", true, false, true, {1, 3}},
      {"nested, released, transaction rolled back", true, true, false, {}},
  };
  for (const SavepointCase& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Run("DELETE FROM t");
    if (c.nested) {
      Transaction transaction(db_);
      Insert(1);
      {
        Savepoint savepoint(db_, "step");
        Insert(2);
        if (c.released) savepoint.Release();
      }
      EXPECT_TRUE(InTransaction()) << "the savepoint ended the transaction it nests in";
      Insert(3);
      if (c.committed) transaction.Commit();
    } else {
      Savepoint savepoint(db_, "step");
      EXPECT_TRUE(InTransaction());
      Insert(2);
      if (c.released) savepoint.Release();
    }
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(RowsOnDisk(), c.onDisk);
  }
}

TEST_F(SavepointTest, AFailureUnderItUndoesItsWritesAndLeavesNoTransactionOpen) {
  EXPECT_THROW(
      {
        Savepoint savepoint(db_, "reload");
        Insert(1);
        db_.Run("INSERT INTO missing VALUES(1)");
        savepoint.Release();
      },
      StoreError);
  EXPECT_FALSE(InTransaction());
  EXPECT_EQ(RowsOnDisk(), std::vector<std::int64_t>{});

  // Nothing is left behind: a write transaction begins and commits at once.
  Transaction transaction(db_);
  Insert(4);
  transaction.Commit();
  EXPECT_EQ(RowsOnDisk(), std::vector<std::int64_t>{4});
}

}  // namespace
}  // namespace quillmere::test
