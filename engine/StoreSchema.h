// The store's tables and their upgrades: a new list is made at the current version, and a list
// of an older version is brought up to it one version at a time, in one transaction.
#pragma once

#include <string>

namespace quillmere {

class SqliteDb;

// Makes the tables of a new list in an empty database, marks the file as a list of the current
// version and gives it a random identifier, all in one transaction.
void CreateSchema(SqliteDb& db);

// Reads the list's format; a file that is not a list this version can read is left untouched
// and refused (StoreError). A list of an older version is upgraded: a crash on the way leaves
// it as it was, to be upgraded next time.
void UpgradeSchema(SqliteDb& db);

// The identifier made with the list, as the hexadecimal text hidden folders' marks carry;
// throws when the list has none.
std::string ReadStoreId(SqliteDb& db);

}  // namespace quillmere
