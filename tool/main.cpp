// quillmere-engine: the desktop program's folder list from the command line, for recovery and
// scripting where no desktop is at hand. It opens the same store as the program.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "EngineFactory.h"
#include "Escape.h"
#include "FolderActions.h"
#include "Forget.h"
#include "ItemLookup.h"
#include "Recovery.h"
#include "RunWatchLock.h"
#include "Version.h"
#include "WideText.h"

namespace {

using namespace quillmere;

constexpr int kRefused = 1;
constexpr int kBadArguments = 2;

// A reason may quote a path, which may hold a newline: escaped, it stays one line.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "quillmere-engine: %s\n", EscapeForLine(why).c_str());
  return kRefused;
}

// Prints why the engine said no and gives the exit status.
int Report(const LinuxHidingEngine& engine, HRESULT hr, VARIANT_BOOL ok) {
  if (SUCCEEDED(hr) && ok) return 0;
  std::string why = engine.LastFailureReason();
  if (why.empty()) why = FAILED(hr) ? HResultText(hr) : "the engine refused";
  return Refuse(why);
}

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

std::string ItemPath(LinuxHidingEngine& engine, std::int32_t index) {
  WideString path;
  VARIANT_BOOL ok = 0;
  if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return {};
  return Utf16ToUtf8(path).value_or("?");
}

int List(LinuxHidingEngine& engine) {
  std::int32_t count = 0;
  HRESULT hr = engine.get_ItemCount(&count);
  if (FAILED(hr)) return Report(engine, hr, VARIANT_FALSE);
  int status = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    WideString path;
    VARIANT_BOOL state = 0, ok = 0;
    hr = engine.GetItemFile(i, &path, &ok);
    if (SUCCEEDED(hr) && ok) hr = engine.GetItemState(i, &state, &ok);
    if (FAILED(hr) || !ok) {
      status = Report(engine, hr, ok);
      continue;
    }
    PrintLine(std::to_string(i) + "\t" + (state ? "Hidden" : "Visible") + "\t" +
              EscapeForLine(Utf16ToUtf8(path).value_or("?")));
  }
  return status;
}

// The item at `index` as the list holds it now. False with `why` when it cannot be read.
bool SeenAt(LinuxHidingEngine& engine, std::int32_t index, SeenFolder& folder, std::string& why) {
  VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
  HRESULT hr = engine.GetItemFile(index, &folder.path, &ok);
  if (SUCCEEDED(hr) && ok) hr = engine.GetItemState(index, &state, &ok);
  if (FAILED(hr) || !ok) {
    why = engine.LastFailureReason();
    if (why.empty()) why = FAILED(hr) ? HResultText(hr) : "the engine refused";
    return false;
  }
  folder.index = index;
  folder.hidden = state != 0;
  return true;
}

// One sentence for each folder a command left as it was.
std::vector<std::string> Refusals(const FolderCommandRun& run) {
  std::vector<std::string> reasons;
  for (const FolderOutcome& folder : run.Outcomes()) {
    switch (folder.outcome) {
      case FolderResult::Done:
      case FolderResult::NotReached:
        break;
      case FolderResult::Busy:
        reasons.push_back("these programs are using " + folder.path + ": " +
                          BusyProcessList(folder.programs) +
                          "; close them, or hide it with --force");
        break;
      case FolderResult::ListChanged:
      case FolderResult::Refused:
        reasons.push_back(folder.reason.empty() ? "the engine refused" : folder.reason);
        break;
    }
  }
  return reasons;
}

// Prints what trace removal did on one line, and each place it could not clean on standard
// error; neither changes the exit status, since the folders are hidden all the same.
void CleanTraces(const FolderCommandRun& run) {
  const TraceClean clean = run.Clean();
  if (clean.Empty()) return;
  const TraceCleanResult result = clean.Run();
  const std::vector<std::string>& folders = clean.Folders();
  const std::string subject =
      folders.size() == 1 ? folders.front() : std::to_string(folders.size()) + " folders";
  PrintLine(EscapeForLine(TraceCleanStatusText(result, subject)));
  std::fflush(stdout);
  for (const std::string& problem : result.problems)
    std::fprintf(stderr, "quillmere-engine: not cleaned: %s\n", EscapeForLine(problem).c_str());
}

// Runs a command over folders and reports each one left as it was; gives the exit status.
int RunCommand(FolderCommandRun& run, bool refuseBusy, int status = 0) {
  run.RunAll(refuseBusy);
  for (const std::string& why : Refusals(run)) status = Refuse(why);
  CleanTraces(run);
  return status;
}

int OnItem(LinuxHidingEngine& engine, FolderAction action, std::int32_t index, bool force) {
  SeenFolder folder;
  std::string why;
  if (!SeenAt(engine, index, folder, why)) return Refuse(why);
  FolderCommandRun run(engine, action, {std::move(folder)});
  return RunCommand(run, !force);
}

int OnAll(LinuxHidingEngine& engine, bool hide, bool force) {
  const ListedFolders list = ReadListedFolders(engine);
  int status = 0;
  for (const std::string& why : list.problems) status = Refuse(why);
  FolderCommandRun run(engine, hide ? FolderAction::Hide : FolderAction::UnHide,
                       hide ? FoldersToHide(list.folders) : FoldersToShow(list.folders));
  return RunCommand(run, !force, status);
}

// One pass at a lock. Nobody is at the screen to close programs, so busy folders are hidden
// too. The list is opened afresh: folders may have been added or shown since the last lock.
// Gives one line per reason and per folder left visible; the watcher tries again while any
// come back (the list may be busy in another Quillmere program for a while).
std::vector<std::string> HideAllAtLock() {
  const auto engine = MakeHidingEngine();
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = engine->SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  if (FAILED(hr) || !ok) {
    std::string why = engine->LastFailureReason();
    if (why.empty()) why = FAILED(hr) ? HResultText(hr) : "the engine refused";
    return {"the folder list cannot be opened: " + EscapeForLine(why)};
  }
  const ListedFolders list = ReadListedFolders(*engine);
  FolderCommandRun run(*engine, FolderAction::Hide, FoldersToHide(list.folders));
  run.RunAll(/*skipBusy=*/false);
  std::vector<std::string> left;
  std::vector<std::string> reasons = list.problems;
  for (const std::string& why : Refusals(run)) reasons.push_back(why);
  for (const std::string& why : reasons) {
    const std::string line = "not hidden: " + EscapeForLine(why);
    if (std::find(left.begin(), left.end(), line) == left.end()) left.push_back(line);
  }
  CleanTraces(run);
  if (left.empty()) return left;
  std::int32_t count = 0;
  if (FAILED(engine->get_ItemCount(&count))) return left;
  // What the disk shows, whatever the list says.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string path = ItemPath(*engine, i);
    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0)
      left.push_back("left visible: " + EscapeForLine(path));
  }
  return left;
}

int WatchLock() {
  return RunWatchLock(HideAllAtLock);
}

int Forget(LinuxHidingEngine& engine, std::int32_t index) {
  std::string location, reason;
  const std::string path = ItemPath(engine, index);
  if (!LastKnownLocationOf(engine, index, location, reason)) return Refuse(reason);
  PrintLine("forgetting " + EscapeForLine(path) + ", last known at " + EscapeForLine(location));
  std::fflush(stdout);
  return ForgetItem(engine, index, reason) ? 0 : Refuse(reason);
}

int Recover(const Invocation& invocation) {
  std::vector<std::string> folders = invocation.folders;
  if (folders.empty()) folders.push_back(DefaultRecoveryFolder());
  // Searching and restoring work without a usable list too; the folders are then only not
  // listed. With one, a folder is lent a permission bit only under the list's lock.
  const auto engine = MakeHidingEngine();
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = engine->SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  const bool listUsable = SUCCEEDED(hr) && ok;
  const std::string listProblem = listUsable ? "" : engine->LastFailureReason();
  LendGuard guard;
  if (listUsable) guard = [&engine] { return engine->HoldList(); };
  const RecoveryScan scan = FindHiddenFolders(folders, guard);
  int status = 0;
  for (const std::string& problem : scan.problems) status = Refuse(problem);
  if (!invocation.option) {
    for (const FoundFolder& folder : scan.found) {
      if (folder.copy)
        status = Refuse(folder.hiddenPath + " is a copy of " + OriginOf(folder) + ", not restored");
      else
        PrintLine(EscapeForLine(OriginOf(folder)) + "\t" + EscapeForLine(folder.hiddenPath));
    }
    return status;
  }

  for (const FoundFolder& folder : scan.found) {
    const RestoreOutcome outcome = RestoreHiddenFolder(folder, listUsable ? engine.get() : nullptr);
    if (!outcome.restore.ok()) {
      status = Refuse(outcome.restore.reason());
      continue;
    }
    PrintLine("restored " + EscapeForLine(folder.restorePath) +
              (outcome.alreadyListed ? " (already listed)" : ""));
    std::string note = outcome.note;
    if (!listUsable) note = "not added to the list: " + listProblem;
    if (!note.empty()) status = Refuse(folder.restorePath + ": " + note);
  }
  // Folders the list has as hidden but that are visible on disk (shown by other means): the
  // list says so too, so that hiding them again does not skip them.
  if (listUsable)
    for (const std::string& path : engine->SettleShownFolders())
      PrintLine("listed as visible " + EscapeForLine(path) + " (it was shown already)");
  return status;
}

int Run(const Invocation& invocation) {
  const std::string command(invocation.command->name);
  if (command == "recover") return Recover(invocation);
  if (command == "watch-lock") return WatchLock();

  const auto enginePtr = MakeHidingEngine();
  LinuxHidingEngine& engine = *enginePtr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  if (FAILED(hr) || !ok) return Report(engine, hr, ok);

  std::int32_t index = invocation.index;
  if (invocation.command->operand == Operand::Item && !invocation.byIndex) {
    const ItemChoice choice = FindItemByPath(engine, invocation.argument);
    if (!choice.found) return Refuse(choice.reason);
    index = choice.index;
  }

  if (command == "list") return List(engine);
  if (command == "hide") return OnItem(engine, FolderAction::Hide, index, invocation.option);
  if (command == "unhide") return OnItem(engine, FolderAction::UnHide, index, false);
  if (command == "remove") return OnItem(engine, FolderAction::Remove, index, false);
  if (command == "hide-all") return OnAll(engine, /*hide=*/true, invocation.option);
  if (command == "unhide-all") return OnAll(engine, /*hide=*/false, false);
  if (command == "forget") return Forget(engine, index);
  if (command == "add") {
    const auto path = Utf8ToUtf16(invocation.argument);
    if (!path) return Refuse(invocation.argument + " is not valid UTF-8 text");
    SeenFolder folder;
    folder.path = *path;
    FolderCommandRun run(engine, FolderAction::Add, {std::move(folder)});
    return RunCommand(run, false);
  }
  if (command == "disable") hr = engine.DisableHiding(&ok);
  if (command == "enable") hr = engine.EnableHiding(&ok);
  return Report(engine, hr, ok);
}

}  // namespace

int main(int argc, char** argv) {
  const Invocation invocation = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (invocation.kind) {
    case Invocation::Kind::Bad:
      std::fprintf(stderr, "quillmere-engine: %s\n", invocation.error.c_str());
      return kBadArguments;
    case Invocation::Kind::Help:
      std::fputs((invocation.command ? CommandHelpText(*invocation.command) : HelpText()).c_str(),
                 stdout);
      return 0;
    case Invocation::Kind::Version:
      std::printf("quillmere-engine %s\n", QUILLMERE_VERSION);
      return 0;
    case Invocation::Kind::Run:
      break;
  }
  return Run(invocation);
}
