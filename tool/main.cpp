// quillmere-engine: the desktop program's folder list from the command line, for recovery and
// scripting where no desktop is at hand. It opens the same store as the program.
#include <sys/prctl.h>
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
#include "EncryptionCommands.h"
#include "EngineFactory.h"
#include "ErrnoText.h"
#include "Escape.h"
#include "FolderActions.h"
#include "FolderCommands.h"
#include "Forget.h"
#include "ItemLookup.h"
#include "ListCommand.h"
#include "ListedItems.h"
#include "Recovery.h"
#include "SecretInput.h"
#include "Version.h"
#include "WideText.h"

namespace {

using namespace quillmere;

// Prints why the engine said no and gives the exit status.
int Report(const LinuxHidingEngine& engine, HRESULT hr, VARIANT_BOOL ok) {
  if (SUCCEEDED(hr) && ok) return 0;
  return Refuse(FailureText(engine, hr));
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
  if (command == "recovery-key") return RecoveryKeyCommand(SecretInput(invocation.passphraseFd));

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

  const SecretInput input(invocation.passphraseFd);
  const KeySource key{input, invocation.option && invocation.command->option == "--recovery-key"};
  if (command == "list") return ListCommand(engine, invocation.option);
  if (command == "hide") return OnItem(engine, FolderAction::Hide, index, invocation.option, key);
  if (command == "unhide") return OnItem(engine, FolderAction::UnHide, index, false, key);
  if (command == "remove") return OnItem(engine, FolderAction::Remove, index, false, key);
  if (command == "hide-all") return OnAll(engine, FolderAction::Hide, invocation.option, key);
  if (command == "unhide-all") return OnAll(engine, FolderAction::UnHide, false, key);
  if (command == "encrypt") return EncryptCommand(engine, index, input);
  if (command == "decrypt") return DecryptCommand(engine, index, input, invocation.option);
  if (command == "passphrase") return PassphraseCommand(engine, input, invocation.option);
  if (command == "forget") return Forget(engine, index);
  if (command == "add") {
    const auto path = Utf8ToUtf16(invocation.argument);
    if (!path) return Refuse(invocation.argument + " is not valid UTF-8 text");
    SeenFolder folder;
    folder.path = *path;
    FolderCommandRun run(engine, FolderAction::Add, {std::move(folder)});
    run.RunAll(false);
    int status = 0;
    for (const std::string& why : Refusals(run.Report())) status = Refuse(why);
    return status;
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
  // A command that may hold a secret makes no core dump, and other programs of the user may not
  // read its memory (ptrace): the secret's locked memory is kept from both.
  if (invocation.command->secret) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A descriptor that cannot be read is a mistake in the command line: said before anything
  // is opened.
  if (invocation.passphraseFd >= 0) {
    if (const Outcome readable = TakeSecretDescriptor(invocation.passphraseFd); !readable) {
      std::fprintf(stderr, "quillmere-engine: %s: %s (see quillmere-engine --help)\n",
                   std::string(invocation.command->name).c_str(), readable.reason().c_str());
      return kBadArguments;
    }
  }
  // A home folder that cannot be found, say: one line of reason, as for every refusal.
  try {
    return Run(invocation);
  } catch (const std::exception& error) {
    return Refuse(error.what());
  }
}
