// quillmere-engine: the desktop program's folder list from the command line, for recovery and
// scripting where no desktop is at hand. It opens the same store as the program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ApplicationId.h"
#include "EngineFactory.h"
#include "WideText.h"

namespace {

using namespace quillmere;

// Goes to stdout when asked for and to stderr after bad arguments. The exit statuses it promises
// are the values that Usage, Report and main return, so they must change together.
constexpr const char* kUsage =
    "Usage: quillmere-engine COMMAND\n"
    "Keeps Quillmere's list of private folders.\n"
    "\n"
    "Commands:\n"
    "  list           one line per folder: index, Hidden or Visible, path\n"
    "  add PATH       add a folder to the list (visible)\n"
    "  hide INDEX     hide the folder at INDEX\n"
    "  unhide INDEX   show the folder at INDEX again\n"
    "  remove INDEX   take the folder at INDEX off the list (shown again first)\n"
    "  unhide-all     show every listed folder\n"
    "  disable        switch hiding off: every folder back in place, states kept\n"
    "  enable         switch hiding on again\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 bad arguments.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts digits only, because strtol alone would also take leading spaces, a sign or trailing
// text: "-1" and "3x" are refused, "007" gives 7. index is written only on success.
bool ParseIndex(const char* text, std::int32_t& index) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // strtol reports overflow through errno but never clears it, so an older error would otherwise
  // be mistaken for one. The second test refuses values that fit a long but not the index, such as
  // 2147483648 where long has 64 bits.
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  if (errno != 0 || value > INT32_MAX) return false;
  index = static_cast<std::int32_t>(value);
  return true;
}

// Prints why the engine said no and gives the exit status.
int Report(const LinuxHidingEngine& engine, HRESULT hr, VARIANT_BOOL ok) {
  if (SUCCEEDED(hr) && ok) return 0;
  std::string why = engine.LastFailureReason();
  if (why.empty()) why = FAILED(hr) ? HResultText(hr) : "the engine refused";
  std::fprintf(stderr, "quillmere-engine: %s\n", why.c_str());
  return 1;
}

// An item that cannot be read is reported on stderr and skipped; the rest are still printed, and
// the exit status stays 1 even if later items succeed.
int List(LinuxHidingEngine& engine) {
  std::int32_t count = 0;
  HRESULT hr = engine.get_ItemCount(&count);
  if (FAILED(hr)) return Report(engine, hr, VARIANT_FALSE);
  int status = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    WideString path;
    VARIANT_BOOL state = 0, ok = 0;
    hr = engine.GetItemFile(i, &path, &ok);
    // The state is asked for only once the path was read, so hr and ok describe the last call made
    // and one test covers both.
    if (SUCCEEDED(hr) && ok) hr = engine.GetItemState(i, &state, &ok);
    if (FAILED(hr) || !ok) {
      status = Report(engine, hr, ok);
      continue;
    }
    std::printf("%d\t%s\t%s\n", i, state ? "Hidden" : "Visible",
                Utf16ToUtf8(path).value_or("?").c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool takesPath = command == "add";
  const bool takesIndex = command == "hide" || command == "unhide" || command == "remove";
  const bool takesNothing =
      command == "list" || command == "unhide-all" || command == "disable" || command == "enable";
  if (!takesPath && !takesIndex && !takesNothing) return Usage();
  // The first test requires a third argument exactly when the command takes one: "hide" alone and
  // "list x" both fail. It would let "list x y" through, since neither side is true, so larger
  // counts are refused separately.
  if ((takesPath || takesIndex) != (argc == 3) || argc > 3) return Usage();
  std::int32_t index = 0;
  if (takesIndex && !ParseIndex(argv[2], index)) return Usage();
  WideString path;
  if (takesPath) {
    const auto converted = Utf8ToUtf16(argv[2]);
    if (!converted) {
      std::fprintf(stderr, "quillmere-engine: %s is not valid UTF-8 text\n", argv[2]);
      return 1;
    }
    path = *converted;
  }

  const auto enginePtr = MakeHidingEngine();
  LinuxHidingEngine& engine = *enginePtr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The application id is set before any command runs, and a failure here ends the program with
  // status 1.
  HRESULT hr = engine.SetCurrentHidingEngine(kQuillmereApplicationId, &ok);
  if (FAILED(hr) || !ok) return Report(engine, hr, ok);

  if (command == "list") return List(engine);
  // The command was matched against the known names above, so exactly one of these lines runs and
  // Report judges that call's hr and ok. The 0 adds the folder as visible.
  if (command == "add") hr = engine.AddItem(path, 0, &ok);
  if (command == "hide") hr = engine.SetItemState(index, 1, &ok);
  if (command == "unhide") hr = engine.SetItemState(index, 0, &ok);
  if (command == "remove") hr = engine.RemoveAt(index, &ok);
  if (command == "unhide-all") hr = engine.UnhideAllFiles(&ok);
  if (command == "disable") hr = engine.DisableHiding(&ok);
  if (command == "enable") hr = engine.EnableHiding(&ok);
  return Report(engine, hr, ok);
}
