// A session's list after another process changed the store: only the rows written since are
// read again, rows added and removed elsewhere come and go, and a list of the version before
// row versions opens with every row kept.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"

namespace quillmere::test {
namespace {

constexpr const char* kStoreName = "quillmere-test.sqlite";

// Runs `change` on an engine session of its own in a child process; gives true when it did it.
bool InAnotherProcess(const fs::path& store, const std::function<bool(EngineCalls&)>& change) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ::_exit(calls.Open() && change(calls) ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs SQL on the store file directly, as no Quillmere program would.
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

std::int64_t SqlNumber(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::int64_t value = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

struct Listed {
  std::u16string path;
  int state;
  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& listed, std::ostream* out) {
  *out << std::string(listed.path.begin(), listed.path.end()) << " state " << listed.state;
}

std::vector<Listed> ListOf(EngineCalls& calls) {
  std::vector<Listed> list;
  for (int i = 0, count = calls.Count(); i < count; ++i)
    list.push_back({calls.Path(i), calls.State(i)});
  return list;
}

TEST(ListReloadTest, ChangesOfAnotherProcessAreReadWhateverTheirKind) {
  using Folders = std::vector<fs::path>;
  const auto listed = [](const fs::path& folder, int state) {
    return Listed{Wide(folder.string()), state};
  };
  const struct {
    const char* name;
    int folders;
    // Made by the other process; `added` is a folder that is not listed yet.
    std::function<bool(EngineCalls&, const fs::path& added)> change;
    std::function<std::vector<Listed>(const Folders&, const fs::path& added)> expected;
  } cases[] = {
      {"one row hidden", 3, [](EngineCalls& c, const fs::path&) { return c.SetState(1, 1); },
       [&](const Folders& f, const fs::path&) {
         return std::vector{listed(f[0], 0), listed(f[1], 1), listed(f[2], 0)};
       }},
      {"the first row removed and a folder added", 3,
       [](EngineCalls& c, const fs::path& added) { return c.Remove(0) && c.Add(added.string()); },
       [&](const Folders& f, const fs::path& added) {
         return std::vector{listed(f[1], 0), listed(f[2], 0), listed(added, 0)};
       }},
      {"every row of a long list hidden: read all at once", 24,
       [](EngineCalls& c, const fs::path&) {
         for (int i = 0; i < 24; ++i)
           if (!c.SetState(i, 1)) return false;
         return true;
       },
       [&](const Folders& f, const fs::path&) {
         std::vector<Listed> all;
         for (const fs::path& folder : f) all.push_back(listed(folder, 1));
         return all;
       }},
  };
  for (const auto& c : cases) {
    TempTree tree;
    const fs::path store = tree / "store";
    Folders folders;
    for (int i = 0; i < c.folders; ++i) folders.push_back(tree.MakeFolder("f" + std::to_string(i)));
    const fs::path added = tree.MakeFolder("added");
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << c.name;
    for (const fs::path& folder : folders) ASSERT_TRUE(calls.Add(folder.string())) << c.name;
    ASSERT_EQ(calls.Count(), c.folders) << c.name;

    ASSERT_TRUE(InAnotherProcess(store, [&](EngineCalls& other) { return c.change(other, added); }))
        << c.name;
    EXPECT_TRUE(engine.ListChangedElsewhere()) << c.name;
    EXPECT_EQ(ListOf(calls), c.expected(folders, added)) << c.name;
    EXPECT_FALSE(engine.ListChangedElsewhere()) << c.name << ": seen now";
    // The session acts on what it read: it shows the folders hidden elsewhere.
    ASSERT_TRUE(calls.UnhideAll()) << c.name << ": " << engine.LastFailureReason();
    for (const fs::path& folder : folders) {
      EXPECT_EQ(ReadFile(folder / "notes.txt"), "private notes\n") << c.name;
    }
  }
}

TEST(ListReloadTest, RowsThatWereNotWrittenAreNotReadAgain) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path a = tree.MakeFolder("a"), b = tree.MakeFolder("b");
  ASSERT_TRUE(InAnotherProcess(
      store, [&](EngineCalls& other) { return other.Add(a.string()) && other.Add(b.string()); }));
  // A session that has read the list; the rows this session writes itself it reads again.
  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 2);
  // A row changed behind every program's back, its version untouched: a session that reads only
  // what was written since keeps what it had for it.
  Sql(store / kStoreName,
      "UPDATE items SET path = path || '-unseen', version = version + 1 WHERE id = 1;"
      "UPDATE items SET version = version - 1 WHERE id = 1;");

  ASSERT_TRUE(InAnotherProcess(store, [](EngineCalls& other) { return other.SetState(1, 1); }));
  EXPECT_EQ(ListOf(calls), (std::vector<Listed>{{Wide(a.string()), 0}, {Wide(b.string()), 1}}));
}

// What a reader that keeps the list's rows relies on: every item that reads otherwise than at
// the mark is named, whoever changed it; when items came or went, the answer is that it cannot
// tell, never a wrong set of indexes.
TEST(ListReloadTest, ItemsChangedSinceAMarkAreAllThoseWrittenHereOrElsewhere) {
  using Change =
      std::function<bool(EngineCalls & here, const fs::path& store, const fs::path& added)>;
  const auto elsewhere = [](std::function<bool(EngineCalls&)> change) {
    return [change](EngineCalls&, const fs::path& store, const fs::path&) {
      return InAnotherProcess(store, change);
    };
  };
  const struct {
    const char* name;
    Change change;
    std::optional<std::vector<std::int32_t>> changed;  // none: cannot tell
  } cases[] = {
      {"nothing", [](EngineCalls&, const fs::path&, const fs::path&) { return true; },
       std::vector<std::int32_t>{}},
      {"hidden here",
       [](EngineCalls& here, const fs::path&, const fs::path&) { return here.SetState(2, 1); },
       std::vector<std::int32_t>{2}},
      {"hidden elsewhere",
       elsewhere([](EngineCalls& other) { return other.SetState(3, 1) && other.SetState(1, 1); }),
       std::vector<std::int32_t>{1, 3}},
      {"hidden and shown again here",
       [](EngineCalls& here, const fs::path&, const fs::path&) {
         return here.SetState(0, 1) && here.SetState(0, 0);
       },
       std::vector<std::int32_t>{0}},
      {"one here, one elsewhere",
       [](EngineCalls& here, const fs::path& store, const fs::path&) {
         return here.SetState(0, 1) &&
                InAnotherProcess(store, [](EngineCalls& other) { return other.SetState(3, 1); });
       },
       std::vector<std::int32_t>{0, 3}},
      {"added here",
       [](EngineCalls& here, const fs::path&, const fs::path& added) {
         return here.Add(added.string());
       },
       std::nullopt},
      {"added elsewhere",
       [](EngineCalls&, const fs::path& store, const fs::path& added) {
         return InAnotherProcess(store,
                                 [&](EngineCalls& other) { return other.Add(added.string()); });
       },
       std::nullopt},
      {"removed here",
       [](EngineCalls& here, const fs::path&, const fs::path&) { return here.Remove(1); },
       std::nullopt},
      {"removed elsewhere", elsewhere([](EngineCalls& other) { return other.Remove(0); }),
       std::nullopt},
  };
  for (const auto& c : cases) {
    TempTree tree;
    const fs::path store = tree / "store";
    const fs::path added = tree.MakeFolder("added");
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << c.name;
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(calls.Add(tree.MakeFolder("f" + std::to_string(i)).string()));
    ASSERT_EQ(calls.Count(), 4) << c.name;
    const std::vector<Listed> before = ListOf(calls);
    const std::uint64_t mark = engine.ListMark();
    ASSERT_NE(mark, 0u) << c.name;

    ASSERT_TRUE(c.change(calls, store, added)) << c.name << ": " << engine.LastFailureReason();
    const std::vector<Listed> after = ListOf(calls);  // reads the count, as a refresh does
    std::vector<std::int32_t> changed{99};
    const bool told = engine.ItemsChangedSince(mark, changed);
    ASSERT_EQ(told, c.changed.has_value()) << c.name;
    if (!told) {
      EXPECT_TRUE(changed.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(changed, *c.changed) << c.name;
    ASSERT_EQ(after.size(), before.size()) << c.name;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const bool named = std::count(changed.begin(), changed.end(), static_cast<std::int32_t>(i));
      if (!named) {
        EXPECT_EQ(after[i], before[i]) << c.name << ": item " << i << " unnamed";
      }
    }
    // The mark of now names nothing; marks of no store, and of another one, tell nothing.
    EXPECT_TRUE(engine.ItemsChangedSince(engine.ListMark(), changed)) << c.name;
    EXPECT_TRUE(changed.empty()) << c.name;
    EXPECT_FALSE(engine.ItemsChangedSince(0, changed)) << c.name;
  }
}

TEST(ListReloadTest, AMarkOfAnotherOpeningOfTheListTellsNothing) {
  TempTree tree;
  const fs::path store = tree / "store";
  const fs::path a = tree.MakeFolder("a"), b = tree.MakeFolder("b");
  // Another engine of this process on the same store, open before and after the mark.
  LinuxHidingEngine engine(store), second(store);
  EngineCalls calls{engine}, secondCalls{second};
  ASSERT_TRUE(calls.Open());
  ASSERT_TRUE(secondCalls.Open());
  ASSERT_TRUE(calls.Add(a.string()));
  ASSERT_TRUE(calls.Add(b.string()));
  ASSERT_EQ(calls.Count(), 2);
  ASSERT_EQ(secondCalls.Count(), 2);  // it has read the list before the mark
  ASSERT_TRUE(calls.SetState(0, 1));
  ASSERT_EQ(calls.Count(), 2);
  const std::uint64_t mark = engine.ListMark();
  ASSERT_TRUE(secondCalls.SetState(1, 1));
  ASSERT_EQ(secondCalls.Count(), 2);
  std::vector<std::int32_t> changed;
  EXPECT_FALSE(second.ItemsChangedSince(mark, changed)) << "a mark names a moment of one store";
  // The list opened again.
  ASSERT_TRUE(calls.Open());
  ASSERT_EQ(calls.Count(), 2);
  EXPECT_FALSE(engine.ItemsChangedSince(mark, changed));
  EXPECT_TRUE(changed.empty());
}

// Another process's Hide All and UnHide All on a few rows of a long list: the session reads just
// those rows again, so each must carry a number above every one the session had seen.
TEST(ListReloadTest, RowsWrittenByABatchElsewhereAreReadAgain) {
  constexpr int kFolders = 40;  // few rows of many are read one by one, not the whole list
  TempTree tree;
  const fs::path store = tree / "store";
  std::vector<fs::path> folders;
  for (int i = 0; i < kFolders; ++i) folders.push_back(tree.MakeFolder("f" + std::to_string(i)));
  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  for (const fs::path& folder : folders) ASSERT_TRUE(calls.Add(folder.string()));
  ASSERT_EQ(calls.Count(), kFolders);

  const struct {
    std::vector<std::int32_t> indexes;
    VARIANT_BOOL newState;
    std::vector<int> hiddenAfter;
  } steps[] = {{{3, 17}, 1, {3, 17}}, {{17}, 0, {3}}, {{5, 3, 30}, 1, {3, 5, 30}}};
  for (const auto& step : steps) {
    const std::string name = "after setting " + std::to_string(step.indexes.size()) + " rows to " +
                             std::to_string(step.newState);
    ASSERT_TRUE(InAnotherProcess(store, [&](EngineCalls& other) {
      other.Count();  // fixes the indexes, as every caller does first
      for (const auto& answer : other.engine.SetItemStates(step.indexes, step.newState, nullptr))
        if (!answer.done) return false;
      return true;
    })) << name;
    std::vector<Listed> expected;
    for (int i = 0; i < kFolders; ++i) {
      const bool hidden =
          std::find(step.hiddenAfter.begin(), step.hiddenAfter.end(), i) != step.hiddenAfter.end();
      expected.push_back({Wide(folders[static_cast<std::size_t>(i)].string()), hidden ? 1 : 0});
    }
    EXPECT_TRUE(engine.ListChangedElsewhere()) << name;
    EXPECT_EQ(ListOf(calls), expected) << name;
    const fs::path file = store / kStoreName;
    EXPECT_EQ(SqlNumber(file, "SELECT count(DISTINCT version) FROM items"), kFolders)
        << name << ": every write numbered apart";
    EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_version'"),
              SqlNumber(file, "SELECT max(version) FROM items"))
        << name << ": the count of writes is the last row's number";
  }
}

// The version 2 layout, as the former version wrote it, with two folders, one of them hidden.
void WriteVersion2Store(const fs::path& file, const fs::path& shown, const fs::path& hidden,
                        const std::string& extra = "") {
  struct stat one {
  }, two{}, parent{};
  ASSERT_EQ(::stat(shown.c_str(), &one), 0);
  ASSERT_EQ(::stat(hidden.c_str(), &two), 0);
  ASSERT_EQ(::stat(shown.parent_path().c_str(), &parent), 0);
  const auto row = [&](const fs::path& folder, const struct stat& st, int state) {
    return "INSERT INTO items(path, real_path, dev, ino, state, mode, parent_dev, parent_ino) "
           "VALUES('" +
           folder.string() + "', '" + folder.string() + "', " + std::to_string(st.st_dev) + ", " +
           std::to_string(st.st_ino) + ", " + std::to_string(state) + ", 488, " +
           std::to_string(parent.st_dev) + ", " + std::to_string(parent.st_ino) + ");";
  };
  fs::create_directories(file.parent_path());
  Sql(file,
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, real_path "
      "TEXT NOT NULL, dev INTEGER NOT NULL, ino INTEGER NOT NULL, state INTEGER NOT NULL DEFAULT "
      "0, placed INTEGER NOT NULL DEFAULT 0, hidden_name TEXT NOT NULL DEFAULT '', mode INTEGER "
      "NOT NULL DEFAULT 0, pending INTEGER NOT NULL DEFAULT 0, pending_state INTEGER NOT NULL "
      "DEFAULT 0, parent_dev INTEGER NOT NULL DEFAULT 0, parent_ino INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX items_by_inode ON items(dev, ino);"
      "CREATE INDEX items_by_location ON items(real_path);"
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
      "INSERT INTO settings VALUES('hiding_enabled', 1);"
      "INSERT INTO settings VALUES('store_id', 4660);"
      "CREATE TABLE trusted_applications(path TEXT PRIMARY KEY);"
      "INSERT INTO trusted_applications VALUES('/usr/bin/quillmere');"
      "PRAGMA application_id=1364022100; PRAGMA user_version=2;" +
          row(shown, one, 0) + row(hidden, two, 1) + extra);
  ::chmod(file.c_str(), 0600);
}

// A list of the current version made into one of the version before encryption came.
const std::string kWithoutEncryption =
    "ALTER TABLE items DROP COLUMN backend; ALTER TABLE items DROP COLUMN key_id;"
    "ALTER TABLE items DROP COLUMN lock_pending; ALTER TABLE items DROP COLUMN crypt_step;"
    "ALTER TABLE items DROP COLUMN crypt_name; ALTER TABLE items DROP COLUMN crypt_dev;"
    "ALTER TABLE items DROP COLUMN crypt_ino; ALTER TABLE items DROP COLUMN crypt_backend;"
    "ALTER TABLE items DROP COLUMN crypt_key_id; ALTER TABLE items DROP COLUMN crypt_cipher;";

TEST(StoreUpgradeTest, AListOfVersion2GetsRowVersionsAndLosesNothing) {
  TempTree tree;
  const fs::path shown = tree.MakeFolder("vault/shown"), hidden = tree.MakeFolder("vault/hidden");
  const fs::path file = tree / "store" / kStoreName;
  WriteVersion2Store(file, shown, hidden);

  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
    EXPECT_EQ(engine.StoreIdentity(), "0000000000001234") << "the list keeps its identity";
    // Hiding switched on, as the program does at start: the folder the list wants hidden is.
    ASSERT_TRUE(calls.Enable()) << engine.LastFailureReason();
    EXPECT_EQ(ListOf(calls),
              (std::vector<Listed>{{Wide(shown.string()), 0}, {Wide(hidden.string()), 1}}));
    EXPECT_FALSE(fs::exists(hidden));
  }
  EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 6);
  EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM lent_bits"), 0);
  EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM items"), 2);
  EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM trusted_applications WHERE path LIKE '/usr/%'"),
            1);
  EXPECT_EQ(SqlNumber(file, "SELECT version FROM items WHERE id = 1"), 0) << "never written";
  EXPECT_GE(SqlNumber(file, "SELECT version FROM items WHERE id = 2"), 1) << "written when hidden";

  // Every later write counts, also one made by a program that knows nothing of versions.
  Sql(file, "UPDATE items SET mode = 448 WHERE id = 1;");
  EXPECT_GT(SqlNumber(file, "SELECT version FROM items WHERE id = 1"),
            SqlNumber(file, "SELECT version FROM items WHERE id = 2"))
      << "the latest write has the highest number";

  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open());
  ASSERT_TRUE(calls.UnhideAll()) << engine.LastFailureReason();
  EXPECT_EQ(ReadFile(hidden / "notes.txt"), "private notes\n");
}

TEST(StoreUpgradeTest, AListOfVersion3GetsARecordOfLentBitsAndLosesNothing) {
  TempTree tree;
  const fs::path shown = tree.MakeFolder("vault/shown"), hidden = tree.MakeFolder("vault/hidden");
  const fs::path file = tree / "store" / kStoreName;
  std::string storeId;
  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    ASSERT_TRUE(calls.Add(shown.string(), 0) && calls.Add(hidden.string(), 1));
    storeId = engine.StoreIdentity();
  }
  // As the former version left it: the same tables without the record of lent bits.
  Sql(file, kWithoutEncryption + "DROP TABLE lent_bits; PRAGMA user_version=3;");
  const std::int64_t listVersion =
      SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_version'");

  {
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
    EXPECT_EQ(engine.StoreIdentity(), storeId);
    EXPECT_EQ(ListOf(calls),
              (std::vector<Listed>{{Wide(shown.string()), 0}, {Wide(hidden.string()), 1}}));
  }
  EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 6);
  EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM lent_bits"), 0);
  EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_version'"), listVersion)
      << "no row was written by the upgrade";

  // The upgraded list is used as before, and opened again without another upgrade.
  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  ASSERT_TRUE(calls.UnhideAll()) << engine.LastFailureReason();
  EXPECT_EQ(ReadFile(hidden / "notes.txt"), "private notes\n");
}

TEST(StoreUpgradeTest, AListOfVersion4GetsItsRowCountAndRemovalsElsewhereAreFoundByIt) {
  TempTree tree;
  const fs::path store = tree / "store", file = store / kStoreName;
  std::vector<fs::path> folders;
  for (const char* name : {"a", "b", "c"}) folders.push_back(tree.MakeFolder(name));
  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    for (const fs::path& folder : folders) ASSERT_TRUE(calls.Add(folder.string()));
  }
  // As the former version left it: no row count, and triggers that count only the writes.
  Sql(file,
      kWithoutEncryption +
          "DELETE FROM settings WHERE key = 'list_rows';"
          "DROP TRIGGER items_added; DROP TRIGGER items_removed;"
          "CREATE TRIGGER items_added AFTER INSERT ON items FOR EACH ROW BEGIN "
          "UPDATE settings SET value = value + 1 WHERE key = 'list_version'; "
          "UPDATE items SET version = (SELECT value FROM settings WHERE key = 'list_version') "
          "WHERE id = NEW.id; END;"
          "CREATE TRIGGER items_removed AFTER DELETE ON items FOR EACH ROW BEGIN "
          "UPDATE settings SET value = value + 1 WHERE key = 'list_version'; END;"
          "DELETE FROM items WHERE id = 2;"
          "PRAGMA user_version=4;");

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 6);
  EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_rows'"), 2);
  ASSERT_EQ(ListOf(calls),
            (std::vector<Listed>{{Wide(folders[0].string()), 0}, {Wide(folders[2].string()), 0}}));

  // Removed elsewhere, by a Quillmere session and by a program that knows nothing of counts.
  ASSERT_TRUE(InAnotherProcess(store, [](EngineCalls& other) { return other.Remove(0); }));
  EXPECT_EQ(ListOf(calls), (std::vector<Listed>{{Wide(folders[2].string()), 0}}));
  Sql(file, "DELETE FROM items;");
  EXPECT_EQ(calls.Count(), 0);
  EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_rows'"), 0);
  ASSERT_TRUE(calls.Add(folders[1].string())) << engine.LastFailureReason();
  EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_rows'"), 1);
}

TEST(StoreUpgradeTest, AListOfVersion5GetsPlainFoldersAndKeepsItsHiddenOnes) {
  TempTree tree;
  const fs::path shown = tree.MakeFolder("vault/shown"), hidden = tree.MakeFolder("vault/hidden");
  const fs::path store = tree / "store", file = store / kStoreName;
  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open());
    ASSERT_TRUE(calls.Add(shown.string(), 0) && calls.Add(hidden.string(), 1));
  }
  Sql(file, kWithoutEncryption + "PRAGMA user_version=5;");
  const std::int64_t listVersion =
      SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_version'");

  {
    LinuxHidingEngine engine(store);
    EngineCalls calls{engine};
    ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
    EXPECT_EQ(ListOf(calls),
              (std::vector<Listed>{{Wide(shown.string()), 0}, {Wide(hidden.string()), 1}}));
    EXPECT_EQ(engine.EncryptionAt(0), "") << "every folder of an older list is plain";
    EXPECT_EQ(engine.EncryptionAt(1), "");
    EXPECT_FALSE(fs::exists(hidden));
  }
  EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 6);
  EXPECT_EQ(SqlNumber(file, "SELECT value FROM settings WHERE key = 'list_version'"), listVersion)
      << "no row was written by the upgrade";
  EXPECT_EQ(SqlNumber(file,
                      "SELECT count(*) FROM items WHERE backend = '' AND key_id = 0 AND "
                      "lock_pending = 0 AND crypt_step = 0"),
            2);

  LinuxHidingEngine engine(store);
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  ASSERT_TRUE(calls.UnhideAll()) << engine.LastFailureReason();
  EXPECT_EQ(ReadFile(hidden / "notes.txt"), "private notes\n");
}

TEST(StoreUpgradeTest, AnUpgradeThatFailsLeavesTheListAsItWas) {
  TempTree tree;
  const fs::path shown = tree.MakeFolder("vault/shown"), hidden = tree.MakeFolder("vault/hidden");
  const fs::path file = tree / "store" / kStoreName;
  // An object already holding a name the upgrade needs stops it half-way.
  WriteVersion2Store(file, shown, hidden, "CREATE TABLE items_by_version(x);");

  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  EXPECT_FALSE(calls.Open());
  EXPECT_NE(engine.LastFailureReason().find("items_by_version"), std::string::npos)
      << engine.LastFailureReason();
  EXPECT_EQ(SqlNumber(file, "PRAGMA user_version"), 2);
  EXPECT_EQ(
      SqlNumber(file, "SELECT count(*) FROM pragma_table_info('items') WHERE name = 'version'"), 0)
      << "the column added first went with the rest";
  EXPECT_EQ(SqlNumber(file, "SELECT count(*) FROM items"), 2);
  EXPECT_TRUE(fs::exists(hidden)) << "nothing was done to the folders";

  // Once the name is free the same list opens.
  Sql(file, "DROP TABLE items_by_version;");
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  EXPECT_EQ(calls.Count(), 2);
  ASSERT_TRUE(calls.UnhideAll());
  EXPECT_EQ(ReadFile(hidden / "notes.txt"), "private notes\n");
}

}  // namespace
}  // namespace quillmere::test
