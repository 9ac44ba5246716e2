#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "Escape.h"

namespace quillmere {

namespace {

constexpr CommandInfo kCommands[] = {
    {"list", Operand::None, "--long", "list [--long]",
     "one line per folder: index, Hidden or Visible, path",
     "Prints one line per listed folder: its index, Hidden or Visible, and its path, separated\n"
     "by tabs. Control characters in paths are escaped (see quillmere-engine --help).\n"
     "  --long   a column more, before the path: how the folder is encrypted (kernel or\n"
     "           gocryptfs), or - for a folder that is not encrypted\n"},
    {"add", Operand::Path, "", "add PATH", "add a folder to the list (visible)",
     "Adds the folder PATH (an absolute path) to the list, visible.\n"},
    {"hide", Operand::Item, "--force", "hide [--force] ITEM", "hide a listed folder",
     "Hides the listed folder ITEM: renames it to a hidden name in its own folder and takes\n"
     "away its permissions. When programs of yours still use the folder (their working\n"
     "folder, an open file or a mapped file lies inside it), it names them and hides\n"
     "nothing. Once hidden, the desktop's traces of the folder are removed (see TRACES in\n"
     "quillmere-engine --help) and one line says what was removed.\n"
     "  --force   hide even when programs are using the folder\n"},
    {"unhide", Operand::Item, "--recovery-key", "unhide [--recovery-key] [--passphrase-fd N] ITEM",
     "show a listed folder again",
     "Shows the listed folder ITEM again at its path, with its permissions. An encrypted\n"
     "folder is unlocked too: that asks for the passphrase (see SECRETS in\n"
     "quillmere-engine --help). A wrong one changes nothing.\n"
     "  --recovery-key      ask for the recovery key instead of the passphrase\n"
     "  --passphrase-fd N   read the secret from descriptor N, one line\n",
     true},
    {"remove", Operand::Item, "", "remove ITEM",
     "take a folder off the list (shown again first)",
     "Takes the folder ITEM off the list; a hidden folder is shown again first. An encrypted\n"
     "folder stays on the list: decrypt it first, as its key is found through the list alone.\n",
     false},
    {"forget", Operand::Item, "", "forget ITEM",
     "drop a folder's record, leaving the folder as it is",
     "Drops the record of ITEM without touching its folder, after printing where the folder\n"
     "was last known. A hidden folder stays hidden: find it again with recover.\n"},
    {"hide-all", Operand::None, "--force", "hide-all [--force]", "hide every listed visible folder",
     "Hides every listed visible folder, except those that programs are still using; each\n"
     "folder that is not hidden gets its own line. Then removes the desktop's traces of the\n"
     "folders hidden, and one line says what was removed.\n"
     "  --force   hide the folders that programs are using too\n"},
    {"unhide-all", Operand::None, "--recovery-key",
     "unhide-all [--recovery-key] [--passphrase-fd N]", "show every listed folder",
     "Shows every listed folder again. When one of them is encrypted, asks for the passphrase\n"
     "once, before anything is shown; a wrong one changes nothing.\n"
     "  --recovery-key      ask for the recovery key instead of the passphrase\n"
     "  --passphrase-fd N   read the secret from descriptor N, one line\n",
     true},
    {"encrypt", Operand::Item, "", "encrypt [--passphrase-fd N] ITEM",
     "encrypt a listed visible folder",
     "Encrypts the listed visible folder ITEM: with the kernel's encryption where its disk\n"
     "has it (ext4 or f2fs with the encrypt feature), else with gocryptfs. Its contents are\n"
     "copied into an encrypted folder beside it, checked, and put in its place; only then is\n"
     "the unencrypted folder deleted. Its data may stay readable on the disk all the same\n"
     "(on an SSD above all): a folder is best encrypted while it is still empty. It needs\n"
     "room on the disk for the copy. Asks for the passphrase; the first time, sets it\n"
     "(asked twice) and prints the recovery key on standard output, once: keep it somewhere\n"
     "else. From then on hide locks the folder and unhide unlocks it. Ctrl+C stops the\n"
     "copy and leaves the folder as it was.\n"
     "  --passphrase-fd N   read the passphrase from descriptor N, one line\n",
     true},
    {"decrypt", Operand::Item, "--recovery-key",
     "decrypt [--recovery-key] [--passphrase-fd N] ITEM",
     "copy an encrypted folder back out, unencrypted",
     "Copies the contents of the listed encrypted folder ITEM back out into an ordinary folder,\n"
     "checks them, and puts it in its place; only then is the encrypted one deleted. The\n"
     "folder stays listed. Asks for the passphrase. Ctrl+C stops the copy and leaves the\n"
     "folder as it was.\n"
     "  --recovery-key      ask for the recovery key instead of the passphrase\n"
     "  --passphrase-fd N   read the secret from descriptor N, one line\n",
     true},
    {"passphrase", Operand::None, "--recovery-key",
     "passphrase [--recovery-key] [--passphrase-fd N]",
     "set the passphrase of encrypted folders, or change it",
     "Sets the passphrase that unlocks encrypted folders, or changes it: asks for the current\n"
     "one, then the new one twice. From then on the new one opens every encrypted folder and\n"
     "the old one opens nothing. The first one set also makes the recovery key, printed on\n"
     "standard output once. A weak passphrase needs a second yes on a terminal, and is taken\n"
     "with a warning from a descriptor; one equal to the start-up password is refused.\n"
     "  --recovery-key      ask for the recovery key in place of the current passphrase\n"
     "                      (for a forgotten one)\n"
     "  --passphrase-fd N   read from descriptor N: the current secret on the first line and\n"
     "                      the new passphrase on the second (only the new one when none\n"
     "                      is set yet)\n",
     true},
    {"recovery-key", Operand::None, "", "recovery-key [--passphrase-fd N]",
     "print a new recovery key; the old one stops working",
     "Makes a new recovery key and prints it on standard output, once: keep it somewhere else.\n"
     "The old recovery key opens nothing from then on. Asks for the passphrase.\n"
     "  --passphrase-fd N   read the passphrase from descriptor N, one line\n",
     true},
    {"disable", Operand::None, "", "disable",
     "switch hiding off: every folder back in place, states kept",
     "Switches hiding off: every hidden folder is shown again, and each keeps its state in the\n"
     "list for enable.\n"},
    {"enable", Operand::None, "", "enable", "switch hiding on again",
     "Switches hiding on again: the folders listed as hidden are hidden.\n"},
    {"recover", Operand::Folders, "--restore", "recover [--restore] [FOLDER...]",
     "find hidden folders without the list; put them back",
     "Finds the folders Quillmere hid under each FOLDER (default: your home folder), also\n"
     "without the list, by the mark each hidden folder carries. It does not follow symbolic\n"
     "links or enter other mounted file systems. Prints one line per folder: its original\n"
     "path and where it is now, separated by a tab. A copy of a hidden folder (made with its\n"
     "attributes, as cp -a does) is named as a copy and never restored.\n"
     "  --restore   put each one back under its own name in the folder it sits in now, with\n"
     "              its permissions, and add it to the list as Visible; a folder whose name\n"
     "              is taken, or that the list has as hidden, stays hidden, and nothing is\n"
     "              changed for it. Folders the list has as hidden that are visible on disk\n"
     "              are listed as Visible.\n"
     "A folder that cannot be searched is reported on its own line (exit status 1).\n"
     "Only folders you own are found. A folder without the mark is never touched. On a file\n"
     "system that keeps no extended attributes, hidden folders carry no mark: there only the\n"
     "list knows where they are.\n"},
    {"watch-lock", Operand::None, "", "watch-lock",
     "hide every listed folder whenever the screen locks",
     "Becomes quillmere-watch-lock, the screen-lock watcher beside this program, in the same\n"
     "process. It runs until the session ends or it is told to stop (SIGTERM, SIGINT, SIGHUP).\n"
     "Whenever the screen locks, it hides every listed visible folder, also those that\n"
     "programs are using, and removes their traces. It hears the lockers of GNOME, KDE, MATE,\n"
     "Cinnamon and UKUI on the session bus, logind's Lock signal for this session on the\n"
     "system bus, and xscreensaver where it runs. While folders stay visible (the list busy in "
     "another\n"
     "Quillmere program), it tries again for up to a minute, then names them on standard\n"
     "error. When its own program has been removed, it hides nothing more and ends. Only\n"
     "one watcher runs per user: a second one says so and ends at once. It never asks for\n"
     "a password. The program's Options menu starts it, and at every login through the\n"
     "autostart entry $XDG_CONFIG_HOME/autostart/org.example.Quillmere-watch-lock.desktop.\n"},
    {"help", Operand::Path, "", "help [COMMAND]", "explain a command",
     "Explains one command, or all of them.\n"},
};

constexpr std::string_view kProgram = "quillmere-engine";

// The text comes from the user and ends up in Invocation::error, which has to stay one line, hence
// EscapeForLine. The quotes keep an empty argument visible, as ''.
std::string Quoted(std::string_view text) {
  return "'" + EscapeForLine(text) + "'";
}

// Builds a fresh Invocation, so nothing parsed before the mistake reaches the caller: option,
// argument and command are back at their defaults.
Invocation Bad(std::string what) {
  Invocation invocation;
  invocation.kind = Invocation::Kind::Bad;
  invocation.error = std::move(what) + " (see " + std::string(kProgram) + " --help)";
  return invocation;
}

// Matches the whole name, case included: neither "Hide" nor "hid" finds hide. The result is null
// for an unknown name, which both callers turn into a Bad invocation.
const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Decides whether an ITEM is an index or a path. A sign or a space makes it a path, so "12" is an
// index while "+12" and "./12" are paths.
bool IsDigits(std::string_view text) {
  // Without this, the loop below would accept an empty text as a number.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

constexpr std::string_view kPassphraseFd = "--passphrase-fd";
constexpr std::string_view kPassphraseFdIs = "--passphrase-fd=";

std::optional<int> DescriptorNumber(std::string_view text) {
  int fd = -1;
  if (!IsDigits(text)) return std::nullopt;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return fd;
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& arguments) {
  Invocation invocation;
  if (arguments.empty()) return Bad("no command given");
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h") {
    invocation.kind = Invocation::Kind::Help;
    if (arguments.size() > 1) return Bad("unexpected argument " + Quoted(arguments[1]));
    return invocation;
  }
  if (first == "--version") {
    invocation.kind = Invocation::Kind::Version;
    if (arguments.size() > 1) return Bad("unexpected argument " + Quoted(arguments[1]));
    return invocation;
  }
  if (!first.empty() && first[0] == '-') return Bad("unknown option " + Quoted(first));
  const CommandInfo* command = FindCommand(first);
  if (!command) return Bad("unknown command " + Quoted(first));

  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help" || argument == "-h") {
        invocation.kind = Invocation::Kind::Help;
        invocation.command = command;
        return invocation;
      } else if (!command->option.empty() && argument == command->option) {
        invocation.option = true;
      } else if (argument == kPassphraseFd || argument.starts_with(kPassphraseFdIs)) {
        const std::string name(command->name);
        if (!command->secret)
          return Bad(name + ": unknown option " + Quoted(argument) + " (" + name +
                     " needs no secret)");
        std::string value;
        if (argument == kPassphraseFd) {
          if (i + 1 == arguments.size())
            return Bad(name + ": " + std::string(kPassphraseFd) + " needs a descriptor number");
          value = arguments[++i];
        } else {
          value = argument.substr(kPassphraseFdIs.size());
        }
        const auto fd = DescriptorNumber(value);
        if (!fd)
          return Bad(name + ": " + std::string(kPassphraseFd) + " " + Quoted(value) +
                     " is not a descriptor number");
        invocation.passphraseFd = *fd;
      } else {
        return Bad(std::string(command->name) + ": unknown option " + Quoted(argument));
      }
      continue;
    }
    operands.push_back(argument);
  }

  if (command->name == "help" && operands.empty()) {
    invocation.kind = Invocation::Kind::Help;
    return invocation;
  }
  const std::string name(command->name);
  const auto expectOne = [&](std::string_view what) -> std::string {
    if (operands.empty()) return name + ": missing " + std::string(what);
    if (operands.size() > 1) return name + ": unexpected argument " + Quoted(operands[1]);
    if (operands[0].empty()) return name + ": empty " + std::string(what);
    return {};
  };
  switch (command->operand) {
    case Operand::None:
      if (!operands.empty()) return Bad(name + ": unexpected argument " + Quoted(operands[0]));
      break;
    case Operand::Path:
      if (std::string error = expectOne(command->name == "help" ? "COMMAND" : "PATH");
          !error.empty())
        return Bad(error);
      invocation.argument = operands[0];
      break;
    case Operand::Item:
      if (std::string error = expectOne("INDEX or PATH"); !error.empty()) return Bad(error);
      invocation.argument = operands[0];
      if (IsDigits(invocation.argument)) {
        const char* begin = invocation.argument.data();
        const char* end = begin + invocation.argument.size();
        const auto [stop, ec] = std::from_chars(begin, end, invocation.index);
        if (ec != std::errc() || stop != end)
          return Bad(name + ": index " + Quoted(invocation.argument) + " is too large");
        invocation.byIndex = true;
      }
      break;
    case Operand::Folders:
      for (const std::string& folder : operands) {
        if (folder.empty()) return Bad(name + ": empty FOLDER");
      }
      invocation.folders = operands;
      break;
  }

  if (command->name == "help") {
    const CommandInfo* about = FindCommand(invocation.argument);
    if (!about) return Bad("help: unknown command " + Quoted(invocation.argument));
    invocation.kind = Invocation::Kind::Help;
    invocation.command = about;
    return invocation;
  }
  invocation.kind = Invocation::Kind::Run;
  invocation.command = command;
  return invocation;
}

std::string HelpText() {
  std::string text =
      "Usage: quillmere-engine COMMAND [OPTIONS] [ARGUMENTS]\n"
      "Keeps Quillmere's list of private folders, the same list the desktop program shows.\n"
      "\n"
      "Commands:\n";
  for (const CommandInfo& command : kCommands) {
    // Every command that takes a secret takes --passphrase-fd: said once below, not on each line.
    std::string line = "  " + std::string(command.synopsis);
    if (const auto at = line.find(" [--passphrase-fd N]"); at != std::string::npos)
      line.erase(at, std::string_view(" [--passphrase-fd N]").size());
    line.resize(std::max<std::size_t>(line.size() + 1, 36), ' ');
    text += line + std::string(command.summary) + "\n";
  }
  text +=
      "Run quillmere-engine help COMMAND for what each does.\n"
      "\n"
      "ITEM is a folder's index as list shows it, or the folder's path (a listed path, or any\n"
      "path that leads to the same folder). Write a path made only of digits as ./NAME.\n"
      "\n"
      "Options:\n"
      "  -h, --help   show this text; after a command, that command's help\n"
      "  --version    show the version\n"
      "  --           what follows is an argument, not an option\n"
      "\n"
      "Secrets: encrypt, decrypt, unhide, unhide-all, remove, passphrase and recovery-key ask\n"
      "for the passphrase (or, with --recovery-key, the recovery key) when they need it: on\n"
      "the terminal, without showing what is typed, or with --passphrase-fd N from the open\n"
      "descriptor N (a pipe, say), one secret a line of at most 1024 bytes, the newline not\n"
      "included. A secret is never taken from the command line or the environment. hide,\n"
      "hide-all and watch-lock need none: locking an encrypted folder takes no passphrase.\n"
      "The passphrase unlocks the key of every encrypted folder; without it and without the\n"
      "recovery key nobody can read them. Keep a copy of the key file\n"
      "$XDG_DATA_HOME/quillmere/keys.qmk (and keys.qmk.backup beside it) with the recovery\n"
      "key; $XDG_CONFIG_HOME/quillmere/recovery.qmk lets the recovery key alone open them.\n"
      "\n"
      "Output: one folder per line. In the paths printed, a backslash is written \\\\, a\n"
      "newline \\n, a tab \\t; every other control character, the line and paragraph\n"
      "separators (U+2028, U+2029), the bidirectional controls (U+061C, U+200E, U+200F,\n"
      "U+202A to U+202E, U+2066 to U+2069) and every byte that is not UTF-8 text are written\n"
      "byte by byte as \\xHH (two hexadecimal digits), so a folder name can never start a\n"
      "line or pass for another.\n"
      "\n"
      "Traces: after hiding, the desktop's records of the folder and everything in it are\n"
      "removed: thumbnails in $XDG_CACHE_HOME/thumbnails/ (normal, large, x-large, xx-large\n"
      "and fail/), entries of GTK's $XDG_DATA_HOME/recently-used.xbel and KDE's\n"
      "$XDG_DATA_HOME/RecentDocuments/. Nothing else: shell histories, search indexes,\n"
      "backups and programs' own lists of recent files keep what they hold. What could not\n"
      "be cleaned is named on standard error; the folder is hidden all the same.\n"
      "\n"
      "Recovery: every hidden folder carries a mark (an extended attribute), so recover finds\n"
      "it and puts it back even when the list is lost or damaged. On a file system that keeps\n"
      "no extended attributes, hiding works but recovery needs the list.\n"
      "\n"
      "Files: the list is kept in $XDG_DATA_HOME/quillmere/engine/\n"
      "(by default ~/.local/share/quillmere/engine/); the running watch-lock in\n"
      "$XDG_RUNTIME_DIR/quillmere-watch-lock.pid.\n"
      "\n"
      "Exit status: 0 done; 1 refused or failed, with one line on standard error for each\n"
      "reason (a folder in use is refused; a wrong passphrase changes nothing; a copy stopped\n"
      "with Ctrl+C leaves the folder as it was); 2 a bad command line, with one line naming\n"
      "what is wrong.\n";
  return text;
}

// Takes an entry by reference and so has no answer for a null command; a caller holding a Help
// invocation without a command needs HelpText instead.
std::string CommandHelpText(const CommandInfo& command) {
  return "Usage: quillmere-engine " + std::string(command.synopsis) + "\n" +
         std::string(command.help);
}

}  // namespace quillmere
