// The SQLite store of one application identifier: the folder list with each item's journal of
// unfinished steps, the hiding switch and the trusted applications.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "OleTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// A store failure: the failure code for the call and a one-line reason.
class StoreError : public std::runtime_error {
 public:
  StoreError(HRESULT code, const std::string& reason) : std::runtime_error(reason), code_(code) {}
  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

// The step an item is in the middle of, recorded before the step is taken.
enum class PendingStep : int { None = 0, Hide = 1, Unhide = 2, Remove = 3 };

struct StoredItem {
  std::int64_t id = 0;
  std::string path;         // exactly as it was given
  std::u16string widePath;  // the same, as the interface hands it out
  std::string realPath;     // the folder's resolved location, where renames happen
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int state = 0;           // 1 when the user wants it hidden
  bool placed = false;     // true while the folder sits under hiddenName with no permissions
  std::string hiddenName;  // name inside the parent folder while hidden
  std::uint32_t mode = 0;  // permission bits to give back
  PendingStep pending = PendingStep::None;
  int pendingState = 0;  // the state the item gets when the pending step completes
};

class EngineStore {
 public:
  // Opens or creates <folder>/<id>.sqlite; throws StoreError.
  EngineStore(const std::filesystem::path& folder, const std::string& id);
  ~EngineStore();
  EngineStore(const EngineStore&) = delete;
  EngineStore& operator=(const EngineStore&) = delete;

  const std::filesystem::path& databasePath() const { return databasePath_; }

  // True when another process has changed the store since the last call to LoadItems. The
  // quick check reads a change counter that every writer bumps after committing, in memory
  // shared through the lock file; the thorough one also asks SQLite, which catches a writer
  // that died between its commit and the bump.
  bool ChangedElsewhere(bool thorough);
  std::vector<StoredItem> LoadItems();
  bool HidingEnabled();

  void SetHidingEnabled(bool enabled);
  std::int64_t InsertItem(const StoredItem& item);
  // Writes every changing column of the item (state, placement, journal, identity).
  void UpdateItem(const StoredItem& item);
  void DeleteItem(std::int64_t id);
  // The listed item that is this folder (same device and inode, or same resolved location).
  bool FindListed(std::uint64_t device, std::uint64_t inode, const std::string& realPath,
                  std::string& listedPath);
  // The listed item whose resolved location lies inside folder, if any.
  bool FindListedInside(const std::string& folder, std::string& listedPath);
  void AddTrustedApplication(const std::string& executable);

  // Holds the store's exclusive lock for file-system steps (flock on a file beside it).
  class Lock {
   public:
    explicit Lock(EngineStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_;
  };

 private:
  sqlite3_stmt* Prepare(const char* sql);
  void Run(const char* sql);
  [[noreturn]] void Fail(int rc, const std::string& what);
  // Steps a query whose first column is a path: true with the path of its first row.
  bool FirstPath(sqlite3_stmt* query, std::string& listedPath);
  void CreateSchema();
  std::int64_t DataVersion();
  void NoteWrite();
  void CloseLock();

  std::filesystem::path databasePath_;
  sqlite3* db_ = nullptr;
  int lockFd_ = -1;
  std::int64_t seenVersion_ = -1;
  std::uint64_t* changeCounter_ = nullptr;  // mapped from the lock file
  std::uint64_t seenCounter_ = 0;
  sqlite3_stmt* dataVersion_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
};

}  // namespace quillmere
