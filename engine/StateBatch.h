// One batch of a change of state of many listed folders: one journal transaction and one flush
// per file system for up to StateBatchSize() folders, with the list's lock held throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineSession.h"
#include "IHideMyFoldersAx.h"
#include "Outcome.h"
#include "ProtectedFolders.h"
#include "RenameHider.h"
#include "WorkerPool.h"

namespace quillmere {

// Folders per batch: few enough that a crash or a stop leaves little to settle and that the
// list's lock is not held long, and that their open handles (one each, and one per parent
// folder) stay well inside the limit of open descriptors. The usual limit of 1024 allows the
// smallest size; a higher one allows larger batches, each flush then serving more folders.
inline constexpr std::size_t kStateBatchSize = 256;
inline constexpr std::size_t kLargestStateBatch = 1024;

// The size for the process's limit of open descriptors now: a quarter of it, within the two.
std::size_t StateBatchSize();

// What a run of batches is asked to do: the indexes, the item ids they named when the call
// began (0: none), how many items the list had then, and where the answers go.
struct StateRequest {
  const std::vector<std::int32_t>& indexes;
  const std::vector<std::int64_t>& named;
  std::size_t listed;
  VARIANT_BOOL newState;
  const std::function<bool(std::size_t)>& keepGoing;
  std::vector<ItemStateAnswer>& answers;
  // The threads that take the marks off, kept for every batch of the request.
  WorkerPool& workers;
  // Folders per batch, at most.
  std::size_t batchSize = kStateBatchSize;
};

class StateBatch {
 public:
  StateBatch(EngineSession& session, const StateRequest& request);

  // Changes the items at indexes[begin..], at most request.batchSize of them; end: the index
  // after the last one taken, once the checks are made. stopped: keepGoing said no. Answers go
  // into answers[slot] once they are final.
  void Run(std::size_t begin, std::size_t& end, bool& stopped);

 private:
  // One folder of the batch and what became of it.
  struct Entry {
    std::size_t slot = 0;  // its place among the indexes and answers
    std::int64_t id = 0;   // 0: the index names no item
    bool batched = false;  // its journal entry is part of the batch's transaction
    bool acted = false;    // its file-system steps were taken and await the flush
    // Failed: answered at the checks, with why.
    Outcome refusal = Outcome::Ok();
    StoredItem before;  // as listed before the batch announced its step
    FolderStep step;
  };

  // The checks of every folder; nothing is changed yet. Gives the index after the last taken.
  std::size_t CheckFolders(std::size_t begin);
  void PrepareStep(StoredItem& item, Entry& entry);
  void AnnounceSteps();
  void TakeSteps(bool& stopped);
  void TakeOneStep(Entry& entry);
  void TakeOffMarks();
  void FlushSteps();
  void CloseSteps();

  EngineSession& session_;
  const StateRequest& request_;
  int target_;
  bool hiding_;
  std::optional<ProtectedFolderSet> protectedNow_;
  std::vector<Entry> entries_;
  ParentFolders parents_;
  // Journal entries that close steps, written last; each held by its entry.
  std::vector<const StoredItem*> closing_;
};

}  // namespace quillmere
