// The table of folder commands that the actions layer, the window and quillmere-engine are
// each run through: the same folders before, the same outcome for each, the same end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FolderActions.h"

namespace quillmere::test {

// What a folder should be after a command: on the list and on disk.
enum class After {
  Visible,   // listed visible, in place
  Hidden,    // listed hidden, gone from its path
  Unlisted,  // off the list, in place
  Missing,   // listed visible, not on disk (it was gone before the command)
  Taken,     // listed hidden, and another folder stands at its path
};

struct Case {
  const char* name{};
  FolderAction action{};
  std::vector<std::string> listed{};        // on the list before, in this order
  std::vector<std::string> hiddenBefore{};  // of those, hidden before the command
  std::vector<std::string> acted{};         // the folders the command is given, as seen
  std::map<std::string, FolderResult> outcomes{};
  std::map<std::string, After> after{};  // every folder of `listed` and `acted`
  std::string busy{};                    // a program works inside this one
  bool skipBusy = false;                 // the busy folder is left alone when found
  std::string goneBefore{};              // removed from disk before the command
  std::string takenBefore{};             // a new folder made at this hidden folder's path
  std::string removedElsewhere{};        // another process takes it off the list midway
  std::string holdsConfig{};             // listed, then made the home of the configuration
  int stopAt = -1;                       // the stop comes once this many folders are answered
  std::string shownByHand{};  // a hidden one put back by other means, still listed hidden
  bool all = false;  // given every folder Hide All (UnHide All) would pick, rather than `acted`
};

inline std::vector<Case> FolderActionCases() {
  using enum FolderResult;
  return {
      {.name = "hide one",
       .action = FolderAction::Hide,
       .listed = {"a", "b"},
       .acted = {"a"},
       .outcomes = {{"a", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Visible}}},
      {.name = "hide all of several",
       .action = FolderAction::Hide,
       .listed = {"a", "b", "c"},
       .hiddenBefore = {"b"},
       .acted = {"a", "c"},
       .outcomes = {{"a", Done}, {"c", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Hidden}, {"c", After::Hidden}},
       .all = true},
      {.name = "one busy, left alone",
       .action = FolderAction::Hide,
       .listed = {"a", "b", "c"},
       .acted = {"a", "b", "c"},
       .outcomes = {{"a", Done}, {"b", Busy}, {"c", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Visible}, {"c", After::Hidden}},
       .busy = "b",
       .skipBusy = true},
      {.name = "one busy, hidden all the same",
       .action = FolderAction::Hide,
       .listed = {"a", "b"},
       .acted = {"a", "b"},
       .outcomes = {{"a", Done}, {"b", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Hidden}},
       .busy = "b"},
      {.name = "one refused",
       .action = FolderAction::Hide,
       .listed = {"a", "b", "c"},
       .acted = {"a", "b", "c"},
       .outcomes = {{"a", Done}, {"b", Refused}, {"c", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Missing}, {"c", After::Hidden}},
       .goneBefore = "b"},
      {.name = "hide one that came to hold the configuration: refused",
       .action = FolderAction::Hide,
       .listed = {"a", "b"},
       .acted = {"b"},
       .outcomes = {{"b", Refused}},
       .after = {{"a", After::Visible}, {"b", After::Visible}},
       .holdsConfig = "b"},
      {.name = "the list changed by another process midway",
       .action = FolderAction::Hide,
       .listed = {"a", "b", "c"},
       .acted = {"a", "b", "c"},
       .outcomes = {{"a", ListChanged}, {"b", Done}, {"c", Done}},
       .after = {{"a", After::Unlisted}, {"b", After::Hidden}, {"c", After::Hidden}},
       .removedElsewhere = "a"},
      {.name = "stopped after two of four",
       .action = FolderAction::Hide,
       .listed = {"a", "b", "c", "d"},
       .acted = {"a", "b", "c", "d"},
       .outcomes = {{"a", Done}, {"b", Done}, {"c", NotReached}, {"d", NotReached}},
       .after = {{"a", After::Hidden},
                 {"b", After::Hidden},
                 {"c", After::Visible},
                 {"d", After::Visible}},
       .stopAt = 2},
      {.name = "hide all: a hidden folder found on disk is hidden again",
       .action = FolderAction::Hide,
       .listed = {"a", "b"},
       .hiddenBefore = {"a"},
       .acted = {"a", "b"},
       .outcomes = {{"a", Done}, {"b", Done}},
       .after = {{"a", After::Hidden}, {"b", After::Hidden}},
       .shownByHand = "a",
       .all = true},
      {.name = "show all, one path taken",
       .action = FolderAction::UnHide,
       .listed = {"a", "b", "c", "d"},
       .hiddenBefore = {"a", "b", "c"},
       .acted = {"a", "b", "c"},
       .outcomes = {{"a", Done}, {"b", Refused}, {"c", Done}},
       .after = {{"a", After::Visible},
                 {"b", After::Taken},
                 {"c", After::Visible},
                 {"d", After::Visible}},
       .takenBefore = "b",
       .all = true},
      {.name = "show stopped after one of three",
       .action = FolderAction::UnHide,
       .listed = {"a", "b", "c"},
       .hiddenBefore = {"a", "b", "c"},
       .acted = {"a", "b", "c"},
       .outcomes = {{"a", Done}, {"b", NotReached}, {"c", NotReached}},
       .after = {{"a", After::Visible}, {"b", After::Hidden}, {"c", After::Hidden}},
       .stopAt = 1},
      {.name = "show one",
       .action = FolderAction::UnHide,
       .listed = {"a"},
       .hiddenBefore = {"a"},
       .acted = {"a"},
       .outcomes = {{"a", Done}},
       .after = {{"a", After::Visible}}},
      {.name = "remove a hidden folder: shown first",
       .action = FolderAction::Remove,
       .listed = {"a", "b"},
       .hiddenBefore = {"a"},
       .acted = {"a"},
       .outcomes = {{"a", Done}},
       .after = {{"a", After::Unlisted}, {"b", After::Visible}}},
      {.name = "remove what another process removed meanwhile",
       .action = FolderAction::Remove,
       .listed = {"a", "b"},
       .acted = {"a"},
       .outcomes = {{"a", ListChanged}},
       .after = {{"a", After::Unlisted}, {"b", After::Visible}},
       .removedElsewhere = "a"},
      {.name = "add",
       .action = FolderAction::Add,
       .listed = {"a"},
       .acted = {"b"},
       .outcomes = {{"b", Done}},
       .after = {{"a", After::Visible}, {"b", After::Visible}}},
  };
}

}  // namespace quillmere::test
