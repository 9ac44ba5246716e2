// quillmere-engine: the desktop program's folder list from the command line, for recovery and
// scripting where no desktop is at hand. It opens the same store as the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "CommandLine.h"
#include "CommandReport.h"
#include "ConfigLocation.h"
#include "EngineFactory.h"
#include "ErrnoText.h"
#include "Escape.h"
#include "FolderActions.h"
#include "Forget.h"
#include "ItemLookup.h"
#include "ListedItems.h"
#include "Recovery.h"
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
  return Refuse(FailureText(engine, hr));
}

// The paths go out as the list stores them, bytes and all, with no round trip through the
// interface's UTF-16 text: a long list prints as fast as SQLite reads it.
int List(LinuxHidingEngine& engine) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  std::size_t index = 0;
  std::string line;
  const bool read = engine.ReadList([&](const std::string& path, bool hidden) {
    line = std::to_string(index++);
    line += hidden ? "\tHidden\t" : "\tVisible\t";
    AppendEscapedForLine(line, path);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  });
  return read ? 0 : Report(engine, S_OK, VARIANT_FALSE);
}

// The item at `index` as the list holds it now. False with `why` when it cannot be read.
bool SeenAt(LinuxHidingEngine& engine, std::int32_t index, SeenFolder& folder, std::string& why) {
  VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
  HRESULT hr = engine.GetItemFile(index, &folder.path, &ok);
  if (SUCCEEDED(hr) && ok) hr = engine.GetItemState(index, &state, &ok);
  if (FAILED(hr) || !ok) {
    why = FailureText(engine, hr);
    return false;
  }
  folder.index = index;
  folder.hidden = state != 0;
  return true;
}

// Runs a command over folders and reports each one left as it was; gives the exit status.
int RunCommand(FolderCommandRun& run, bool refuseBusy, int status = 0) {
  run.RunAll(refuseBusy);
  for (const std::string& why : Refusals(run.Report())) status = Refuse(why);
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

// The watcher is a program of its own, so that the tool's other commands never load Qt. Autostart
// entries written by older versions start it through this command.
int WatchLock() {
  std::string watcher;
  try {
    watcher = ExecutableFolder() + "quillmere-watch-lock";
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
  char* const argv[] = {watcher.data(), nullptr};
  std::fflush(stdout);
  ::execv(argv[0], argv);
  return Refuse("cannot start " + watcher + ": " + ErrnoText(errno, ErrnoCase::AsSystem));
}

int Forget(LinuxHidingEngine& engine, std::int32_t index) {
  const std::string path = ItemPath(engine, index);
  const Result<std::string> location = LastKnownLocationOf(engine, index);
  if (!location.ok()) return Refuse(location.reason());
  PrintLine("forgetting " + EscapeForLine(path) + ", last known at " +
            EscapeForLine(location.value()));
  std::fflush(stdout);
  const Outcome forgotten = ForgetItem(engine, index);
  return forgotten.ok() ? 0 : Refuse(forgotten.reason());
}

int Recover(const Invocation& invocation) {
  std::vector<std::string> folders = invocation.folders;
  if (folders.empty()) folders.push_back(DefaultRecoveryFolder());
  // Searching and restoring work without a usable list too; the folders are then only not
  // listed. With one, a folder is lent a permission bit only under the list's lock, and only
  // once the list has a record of it that the next session gives the bit back by.
  const auto engine = MakeHidingEngine();
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = engine->SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  const bool listUsable = SUCCEEDED(hr) && ok;
  const std::string listProblem = listUsable ? "" : engine->LastFailureReason();
  LendGuard guard;
  if (listUsable) guard = engine->Lender();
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
