// The words of the refusals and failures that several steps of the engine give. Each is written
// once here, since users, their scripts and the tests know them by these exact words.
#pragma once

#include <string>

#include "ErrnoText.h"

namespace quillmere::refusal {

// The folder list is held by another Quillmere program for longer than a step waits. The lock
// watcher tells this case apart by these words, so they are written here alone.
inline constexpr const char* kListInUse = "the folder list is in use by another Quillmere program";

// A listed folder's path, or its parent's, now names another object than the one on record.
inline std::string LeadsElsewhere(const std::string& path) {
  return "the path of " + path + " now leads to a different folder";
}

// A hidden folder cannot be shown because its own name is taken.
inline std::string NameTaken(const std::string& path) {
  return path + " is taken by another folder; it stays hidden";
}

// A hidden folder was found by identity under another name in its parent, at where.
inline std::string RenamedWhileHidden(const std::string& where) {
  return "it was renamed to " + where + " while hidden; it was left there";
}

// A found hidden folder cannot be restored because the name it is to get back is taken.
inline std::string RestoreNameTaken(const std::string& restorePath, const std::string& hiddenPath) {
  return restorePath + " is taken; it stays hidden at " + hiddenPath;
}

inline std::string CannotLookAt(const std::string& path, int error) {
  return "could not look at " + path + ": " + ErrnoText(error);
}

// The search of a parent folder for a listed folder by its identity failed.
inline std::string CannotLookFor(int error) {
  return "could not look for it: " + ErrnoText(error);
}

inline std::string CannotTakePermissions(int error) {
  return "could not take its permissions: " + ErrnoText(error);
}

inline std::string CannotGiveBackPermissions(int error) {
  return "could not give back its permissions: " + ErrnoText(error);
}

// An index no longer names the item it named when the caller read the list.
inline constexpr const char* kListChanged = "the list of folders was changed by another program";

}  // namespace quillmere::refusal
