// The baseline of a whole-process hide or unhide of one folder: a bare program that makes the
// same file-system calls as quillmere-engine does for it (the mark, the rename without replacing,
// the change of bits and the flushes), with no list, no checks and no scan.
//   bare_hide_unhide hide FOLDER MODE    marks FOLDER, renames it to .FOLDER-NAME.bare, bits 0
//   bare_hide_unhide unhide FOLDER MODE  the other way round, with bits MODE (octal)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HiddenMark.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s hide|unhide FOLDER MODE\n", argv[0]);
    return 2;
  }
  const bool hide = std::strcmp(argv[1], "hide") == 0;
  const std::string folder = argv[2];
  const auto mode = static_cast<mode_t>(std::strtoul(argv[3], nullptr, 8));
  const std::size_t slash = folder.rfind('/');
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  const std::string name = folder.substr(slash + 1);
  const std::string hidden = "." + name + ".bare";
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int self =
      ::openat(dir, (hide ? name : hidden).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || self < 0) return 1;
  bool ok = true;
  if (hide) {
    ok = quillmere::WriteHiddenMark(self, {folder, "0123456789abcdef", mode}) == 0 &&
         ::renameat2(dir, name.c_str(), dir, hidden.c_str(), RENAME_NOREPLACE) == 0 &&
         ::fchmod(self, 0) == 0;
  } else {
    ok = ::renameat2(dir, hidden.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 &&
         ::fchmod(self, mode) == 0 && quillmere::RemoveHiddenMark(self) == 0;
  }
  ok = ok && ::fsync(self) == 0 && ::fsync(dir) == 0;
  ::close(self);
  ::close(dir);
  return ok ? 0 : 1;
}
