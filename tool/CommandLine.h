// The command line of quillmere-engine: COMMAND [OPTIONS] [ARGUMENTS], options after the command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class Operand {
  None,     // takes no argument
  Item,     // one listed folder: an index as `list` shows it, or the folder's path
  Path,     // one folder path
  Folders,  // any number of folder paths
};

struct CommandInfo {
  std::string_view name;
  Operand operand;
  std::string_view option;  // the one option it takes besides --help, or empty
  std::string_view synopsis;
  std::string_view summary;  // one line for the overview
  std::string_view help;     // the text of `help COMMAND`, after the synopsis
  bool secret = false;       // may need a secret: takes --passphrase-fd N
};

struct Invocation {
  enum class Kind { Run, Help, Version, Bad };
  Kind kind = Kind::Bad;
  const CommandInfo* command = nullptr;  // Run; Help of one command (null: the whole help)
  bool option = false;                   // the command's option was given
  int passphraseFd = -1;                 // --passphrase-fd N; -1: ask on the terminal
  std::string argument;                  // Item and Path
  bool byIndex = false;                  // Item: the argument is an index
  std::int32_t index = 0;
  std::vector<std::string> folders;  // Folders
  std::string error;                 // Bad: one line naming what is wrong
};

Invocation ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();
std::string CommandHelpText(const CommandInfo& command);

}  // namespace quillmere
