// quillmere-watch-lock: hides every listed folder, and so locks the encrypted ones, whenever the
// screen locks. A program of its own because it alone needs Qt's event loop and D-Bus; the
// autostart entry of the option "Hide All When the Screen Locks" runs it, and
// `quillmere-engine watch-lock` starts it too.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "EngineFactory.h"
#include "Escape.h"
#include "FolderActions.h"
#include "ListedItems.h"
#include "PrintedReport.h"
#include "RefusalTexts.h"
#include "RunWatchLock.h"
#include "Version.h"
#include "WideText.h"

namespace {

using namespace quillmere;

// The engine's words for a list that another Quillmere program holds tell that case apart.
LeftReason KindOf(const std::string& why, LeftReason otherwise) {
  return why.find(refusal::kListInUse) != std::string::npos ? LeftReason::ListBusy : otherwise;
}

// One pass at a lock. Nobody is at the screen to close programs, so busy folders are hidden
// too. The list is opened afresh: folders may have been added or shown since the last lock.
// Gives how many it hid and one line per reason and per folder left visible; the watcher tries
// again while any come back (the list may be busy in another Quillmere program for a while).
// `run` is the command that hid them, when the list could be read.
HideResult HideAll(IHideMyFoldersAx& engine, std::optional<FolderCommandRun>& run) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  if (FAILED(hr) || !ok) {
    const std::string why = FailureText(engine, hr);
    return {0,
            {"the folder list cannot be opened: " + EscapeForLine(why)},
            KindOf(why, LeftReason::ListUnreadable),
            {}};
  }
  const ListedFolders list = ReadListedFolders(engine);
  run.emplace(engine, FolderAction::Hide, FoldersToHide(list.folders));
  run->RunAll(/*skipBusy=*/false);
  const FolderReport report = run->Report();
  const int hidden = static_cast<int>(report.Count(FolderResult::Done));
  const std::vector<std::string>& hiddenPaths = report.done;
  std::vector<std::string> left;
  LeftReason first = LeftReason::Unknown;
  const auto note = [&](const std::string& why, LeftReason kind) {
    if (left.empty()) first = KindOf(why, kind);
    const std::string line = "not hidden: " + EscapeForLine(why);
    if (std::find(left.begin(), left.end(), line) == left.end()) left.push_back(line);
  };
  for (const std::string& why : list.problems) note(why, LeftReason::ListUnreadable);
  // Busy folders are hidden too at a lock: every folder left was refused or moved on the list.
  for (const FolderOutcome& folder : report.left)
    note(ReasonOrRefused(folder.reason), LeftReason::Refused);
  CleanTraces(*run);
  if (left.empty()) return {hidden, left, first, hiddenPaths};
  // What the disk shows, whatever the list says.
  ReadListedItems(
      engine,
      [&](ListedItem& item) {
        const std::string path = Utf16ToUtf8(item.path).value_or("?");
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) left.push_back("left visible: " + EscapeForLine(path));
      },
      {}, /*withState=*/false);
  return {hidden, left, first, hiddenPaths};
}

// Hiding an encrypted folder locks it too, with no secret. One hidden while programs had files
// open in it is locked later, once they close them; so is one that another Quillmere program
// hid that way and left (the tool ends at once): they all stay readable until then.
LockPassResult HideAndLockAllAtLock() {
  const std::shared_ptr<IHideMyFoldersAx> engine = MakeHidingEngine();
  LockPassResult pass;
  std::optional<FolderCommandRun> run;
  pass.hiding = HideAll(*engine, run);
  if (!run) return pass;
  // A folder hidden alone has no batch's answer to say it was locked: its backend says it is
  // encrypted, and the locks still waiting say which are not locked yet.
  std::vector<std::string> encrypted, pending;
  for (const FolderOutcome& folder : run->Outcomes()) {
    if (folder.outcome != FolderResult::Done) continue;
    if (folder.locked || folder.lockPending || !engine->EncryptionAt(folder.folder.index).empty())
      encrypted.push_back(folder.path);
    if (folder.lockPending) pending.push_back(folder.path);
  }
  try {
    pass.lockPending = engine->FinishPendingLocks();
  } catch (const std::exception&) {
    pass.lockPending = pending;  // asked again in a few seconds
  }
  for (const std::string& path : encrypted)
    if (std::find(pass.lockPending.begin(), pass.lockPending.end(), path) == pass.lockPending.end())
      pass.locked.push_back(path);
  if (!pass.lockPending.empty())
    pass.finishPendingLocks = [engine] { return engine->FinishPendingLocks(); };
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string option = argv[1];
    if (argc == 2 && (option == "--help" || option == "-h")) {
      std::fputs(
          "Usage: quillmere-watch-lock\n"
          "Hides every folder of Quillmere's list whenever the screen locks, and locks the\n"
          "encrypted ones, until the session ends or it is told to end. One runs per user;\n"
          "see quillmere-engine(1).\n",
          stdout);
      return 0;
    }
    if (argc == 2 && option == "--version") {
      std::printf("quillmere-watch-lock %s\n", QUILLMERE_VERSION);
      return 0;
    }
    std::fprintf(stderr, "quillmere-watch-lock: takes no arguments (try --help)\n");
    return 2;
  }
  return RunWatchLock(HideAndLockAllAtLock);
}
