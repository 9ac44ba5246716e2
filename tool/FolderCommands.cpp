#include "FolderCommands.h"

#include <string>
#include <utility>
#include <vector>

#include "BusyFolderScan.h"
#include "CommandReport.h"
#include "EncryptionCommands.h"
#include "PrintedReport.h"

namespace quillmere {

namespace {

// Remove is not one: the engine refuses to drop an encrypted folder, whose row holds the only
// way to its key, so no passphrase is asked for it.
bool Shows(FolderAction action) {
  return action == FolderAction::UnHide;
}

// An encrypted folder hidden while programs held files open in it: hidden, but those files stay
// readable until closed.
void NoteLockPending(const std::string& path, const std::vector<BusyProcess>& programs) {
  std::string note = path + " is hidden, but the files in it that programs hold open";
  if (!programs.empty()) note += " (" + BusyProcessList(programs) + ")";
  note += " stay readable until they are closed";
  Refuse(note);
}

// After a hide, every lock still waiting is tried once more (files may have been closed since)
// and each one that stays waiting is named, with the programs the hide found using it.
void FinishLocks(IHideMyFoldersAx& engine, const FolderCommandRun& run) {
  for (const std::string& path : engine.FinishPendingLocks()) {
    std::vector<BusyProcess> programs;
    for (const FolderOutcome& folder : run.Outcomes())
      if (folder.path == path) programs = folder.programs;
    NoteLockPending(path, programs);
  }
}

int Finish(IHideMyFoldersAx& engine, const FolderCommandRun& run, int status) {
  for (const std::string& why : Refusals(run.Report())) status = Refuse(why);
  if (run.Action() == FolderAction::Hide) FinishLocks(engine, run);
  CleanTraces(run);
  return status;
}

// Asked before anything changes, so that a wrong passphrase leaves every folder as it was.
Outcome KeyUpFront(LinuxHidingEngine& engine, FolderAction action,
                   const std::vector<SeenFolder>& folders, const KeySource& key) {
  if (!Shows(action) || !ShowingNeedsKey(engine, folders)) return Outcome::Ok();
  return GiveMasterKey(engine, key.input, key.recoveryKey);
}

}  // namespace

int OnItem(LinuxHidingEngine& engine, FolderAction action, std::int32_t index, bool force,
           const KeySource& key) {
  const Result<SeenFolder> folder = SeenAt(engine, index);
  if (!folder) return Refuse(folder.reason());
  if (const Outcome given = KeyUpFront(engine, action, {*folder}, key); !given)
    return Refuse(given.reason());
  FolderCommandRun run(engine, action, {*folder});
  run.RunAll(!force);
  // The engine may learn only when it gets there that the folder needs the key.
  if (Shows(action) && !engine.HoldsMasterKey() && run.CountOf(FolderResult::Refused) == 1 &&
      engine.LastFailureNeedsKey()) {
    if (const Outcome given = GiveMasterKey(engine, key.input, key.recoveryKey); !given)
      return Refuse(given.reason());
    FolderCommandRun again(engine, action, {*folder});
    again.RunAll(!force);
    return Finish(engine, again, 0);
  }
  return Finish(engine, run, 0);
}

int OnAll(LinuxHidingEngine& engine, FolderAction action, bool force, const KeySource& key) {
  const ListedFolders list = ReadListedFolders(engine);
  int status = 0;
  for (const std::string& why : list.problems) status = Refuse(why);
  std::vector<SeenFolder> folders =
      action == FolderAction::Hide ? FoldersToHide(list.folders) : FoldersToShow(list.folders);
  if (const Outcome given = KeyUpFront(engine, action, folders, key); !given)
    return Refuse(given.reason());
  FolderCommandRun run(engine, action, std::move(folders));
  run.RunAll(!force);
  return Finish(engine, run, status);
}

}  // namespace quillmere
