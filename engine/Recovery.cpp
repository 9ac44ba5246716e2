#include "Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "DirStream.h"
#include "ErrnoText.h"
#include "FolderOps.h"
#include "RefusalTexts.h"
#include "WideText.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

// The shape of the names the engine gives hidden folders: a dot and 20 hexadecimal digits.
bool HasHiddenShape(const char* name) {
  if (name[0] != '.') return false;
  int digits = 0;
  for (const char* p = name + 1; *p; ++p, ++digits) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  return digits == 20;
}

struct Entry {
  bool ok = false;
  bool isDirectory = false;
  bool isMountRoot = false;
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  mode_t mode = 0;
};

Entry Look(int dirFd, const char* name) {
  Entry entry;
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_UID, &sx) != 0)
    return entry;
  entry.ok = true;
  entry.isDirectory = S_ISDIR(sx.stx_mode);
  entry.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  entry.inode = sx.stx_ino;
  entry.owner = sx.stx_uid;
  entry.mode = sx.stx_mode & 07777;
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    entry.isMountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return entry;
}

bool SameObject(const struct stat& st, const Entry& entry) {
  return st.st_dev == entry.device && st.st_ino == entry.inode;
}

bool SameMark(const HiddenMark& a, const HiddenMark& b) {
  return a.originalPath == b.originalPath && a.storeId == b.storeId && a.mode == b.mode &&
         MarkedName(a) == MarkedName(b) && a.parent == b.parent && a.self == b.self;
}

class Walker {
 public:
  Walker(RecoveryScan& scan, const LendGuard& guard) : scan_(scan), guard_(guard) {}

  void Start(const std::string& given) {
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) {
      scan_.problems.push_back("could not look into " + given + ": " + ErrnoText(errno));
      return;
    }
    const std::string root = resolved;
    std::free(resolved);
    if (root == "/") {
      const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        scan_.problems.push_back("could not look into /: " + ErrnoText(errno));
        return;
      }
      FolderHandle top(fd);
      const Entry self = Look(fd, ".");
      device_ = self.device;
      Walk(fd, root, 0);
      return;
    }
    std::string parent, name;
    SplitPath(root, parent, name);
    Result<FolderHandle> opened = OpenFolder(parent);
    if (!opened.ok()) {
      scan_.problems.push_back("could not look into " + parent + ": " + ErrnoText(opened.error()));
      return;
    }
    const FolderHandle dir = std::move(opened).value();
    const Entry self = Look(dir.fd(), name.c_str());
    if (!self.ok || !self.isDirectory) {
      scan_.problems.push_back(root + " is not a folder");
      return;
    }
    device_ = self.device;
    Visit(dir.fd(), parent, name, self, 0);
  }

 private:
  static constexpr int kDeepest = 512;

  void Visit(int dirFd, const std::string& dirPath, const std::string& name, const Entry& entry,
             int depth) {
    const std::string path = JoinPath(dirPath, name);
    const bool hiddenShape = HasHiddenShape(name.c_str());
    // A folder under its own name without permission bits may be one whose restore was cut
    // short between the rename and giving the bits back.
    if ((hiddenShape || entry.mode == 0) && entry.owner == ::geteuid()) {
      const int fd = ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return;
      const FolderHandle self(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !SameObject(st, entry)) return;
      bool marked = false;
      if (const int error = HasHiddenMark(fd, marked)) {
        scan_.problems.push_back("could not look at " + path + ": " + ErrnoText(error));
        return;
      }
      if (marked) {
        FoundFolder found{path, {}, st.st_dev, st.st_ino, {}, false};
        if (const int error = ReadHiddenMark(fd, found.mark, guard_)) {
          scan_.problems.push_back(
              "could not read the mark of " + path + ": " +
              (error == EBADMSG ? "it is not one this program can read" : MarkErrorText(error)));
          return;
        }
        if (found.mark.encrypted) {
          // Its name is kept in the list alone: it is shown, and unlocked, from there.
          found.restorePath = path;
          scan_.found.push_back(std::move(found));
          return;
        }
        if (hiddenShape || MarkedName(found.mark) == name) {
          found.restorePath = JoinPath(dirPath, MarkedName(found.mark));
          // By inode alone: a copy is a new inode, while the device number of the same disk
          // may differ from one mount to the next (a USB disk found in another order).
          found.copy = found.mark.self.known() &&
                       found.mark.self.inode != static_cast<std::uint64_t>(st.st_ino);
          scan_.found.push_back(std::move(found));
          return;  // a hidden folder's own contents are not searched
        }
      }
    }
    if (depth >= kDeepest) {
      scan_.problems.push_back("did not look into " + path + ": the folders nest too deep");
      return;
    }
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // An unreadable folder with a hidden name is someone else's hidden folder: no news.
      if (errno != EACCES || !HasHiddenShape(name.c_str()))
        scan_.problems.push_back("could not look into " + path + ": " + ErrnoText(errno));
      return;
    }
    const FolderHandle child(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !SameObject(st, entry)) return;  // replaced meanwhile
    Walk(fd, path, depth + 1);
  }

  void Walk(int fd, const std::string& path, int depth) {
    std::vector<std::string> names;
    {
      DirStream dir(fd);
      if (!dir) {
        scan_.problems.push_back("could not look into " + path + ": " + ErrnoText(errno));
        return;
      }
      while (const dirent* d = dir.Next()) {
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) continue;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
      }
    }
    for (const std::string& name : names) {
      const Entry entry = Look(fd, name.c_str());
      // Another file system (or a bind mount of this one) is not searched.
      if (!entry.ok || !entry.isDirectory || entry.device != device_ || entry.isMountRoot) continue;
      Visit(fd, path, name, entry, depth);
    }
  }

  RecoveryScan& scan_;
  const LendGuard& guard_;
  dev_t device_ = 0;
};

// The folder may have been given no bits back: its owner still reads it through /proc.
void Flush(int pathFd, int dirFd) {
  const FolderHandle readable(::open(ProcPath(pathFd).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) {
    ::fsync(readable.fd());
  } else {
    ::syncfs(dirFd);
  }
}

}  // namespace

std::string OriginOf(const FoundFolder& folder) {
  return folder.mark.originalPath.empty() ? folder.restorePath : folder.mark.originalPath;
}

RecoveryScan FindHiddenFolders(const std::vector<std::string>& folders, const LendGuard& guard) {
  RecoveryScan scan;
  Walker walker(scan, guard);
  for (const std::string& folder : folders) walker.Start(folder);
  return scan;
}

std::string DefaultRecoveryFolder() {
  const std::string home = HomeFolder();
  return home.empty() ? "/" : home;
}

RestoreOutcome RestoreHiddenFolder(const FoundFolder& folder, LinuxHidingEngine* engine) {
  RestoreOutcome out;
  const HiddenMark& mark = folder.mark;
  const auto refuse = [&](const std::string& why) {
    out.restore = Outcome::Failed("could not restore " + folder.restorePath + ": " + why);
    return out;
  };
  if (folder.copy) {
    out.restore =
        Outcome::Failed(folder.hiddenPath + " is a copy of " + OriginOf(folder) + ", not restored");
    return out;
  }
  if (mark.encrypted) {
    // Shown as a plain folder it would be locked and its list row lost; UnHide shows and
    // unlocks it.
    std::string listed;
    if (engine) {
      bool hidden = false;
      const std::int32_t index = engine->FindListedFolder({folder.device, folder.inode}, hidden);
      if (index >= 0) {
        WideString path;
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (SUCCEEDED(engine->GetItemFile(index, &path, &ok)) && ok)
          listed = Utf16ToUtf8(path).value_or(std::string());
      }
    }
    out.restore = Outcome::Failed(
        folder.hiddenPath + " is an encrypted folder: " +
        (listed.empty() ? std::string("its name and key are kept only in the folder list that "
                                      "hid it; it was left as it is")
                        : "it is " + listed +
                              " on the folder list; show it with UnHide, "
                              "which also unlocks it"));
    return out;
  }
  std::string parent, hiddenName;
  SplitPath(folder.hiddenPath, parent, hiddenName);
  const std::string originalName = MarkedName(mark);
  if (originalName.empty() || originalName == "." || originalName == "..")
    return refuse("its mark does not end in a folder name");

  Result<FolderHandle> opened = OpenFolderNoSymlinks(parent);
  if (!opened.ok()) return refuse("could not open " + parent + ": " + ErrnoText(opened.error()));
  const FolderHandle dir = std::move(opened).value();
  // Nothing below may meet a hide or unhide of the same folder half-way.
  ListHold held;
  if (engine && !(held = engine->HoldList())) return refuse(engine->LastFailureReason());
  // Under the lock held here, a bit is lent only once it is on record in the list.
  const LendGuard lend = engine ? engine->Lender(/*listHeld=*/true) : LendGuard{};
  const FolderHandle self(
      ::openat(dir.fd(), hiddenName.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return refuse("it is no longer at " + folder.hiddenPath);
  struct stat st {};
  if (::fstat(self.fd(), &st) != 0) return refuse(ErrnoText(errno));
  if (st.st_dev != folder.device || st.st_ino != folder.inode)
    return refuse(folder.hiddenPath + " is no longer the folder that was found there");
  if (st.st_uid != ::geteuid()) return refuse(folder.hiddenPath + " belongs to another user");

  const bool renamed = hiddenName != originalName;  // else a restore cut short after the rename
  struct stat taken {};
  if (renamed) {
    if (::fstatat(dir.fd(), originalName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
      return refuse(refusal::RestoreNameTaken(folder.restorePath, folder.hiddenPath));
    if (errno != ENOENT) return refuse(ErrnoText(errno));
  }
  // The list knows its folders by device and inode, whatever the spelling of their paths.
  bool listedHidden = false;
  const std::int32_t listed =
      engine ? engine->FindListedFolder(
                   {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                   listedHidden)
             : -1;
  if (listed >= 0 && listedHidden)
    return refuse(
        "the folder list has it as hidden: show it with unhide, or drop that record with forget "
        "first");

  // Reading the mark may lend the folder a permission bit for a moment, so it comes after the
  // checks that can refuse with nothing changed.
  HiddenMark now;
  if (ReadHiddenMark(self.fd(), now, lend) != 0 || !SameMark(now, mark))
    return refuse(folder.hiddenPath + " no longer carries the mark it was found with");

  // The name first, checked through the handle, and only then the bits: they never go to an
  // object that was put under the hidden name meanwhile. A restore cut short in between leaves
  // the folder under its own name with its mark and no bits, which the next search finds.
  if (renamed) {
    const CheckedRename back = RenameChecked(dir.fd(), hiddenName, originalName, self.fd());
    if (back.error != 0)
      return refuse(back.error == EEXIST
                        ? refusal::RestoreNameTaken(folder.restorePath, folder.hiddenPath)
                        : ErrnoText(back.error));
    if (back.swapped)
      return refuse("another program put something else under " + folder.hiddenPath +
                    " while it was being restored; that was " +
                    (back.putBackAs.empty() ? "left at " + folder.restorePath
                                            : "put back at " + JoinPath(parent, back.putBackAs)) +
                    ", nothing was given its permissions, and the folder stays hidden");
  }
  if (const int chmodError = ChangeMode(self.fd(), mark.mode)) {
    SyncFolder(dir.fd());
    return refuse("it is back under its name, but its permissions could not be given back: " +
                  ErrnoText(chmodError) + "; run recover again");
  }
  SyncFolder(dir.fd());
  const int markError = RemoveHiddenMark(self.fd(), lend);
  Flush(self.fd(), dir.fd());
  held.Release();

  std::string notes;
  const auto note = [&](const std::string& text) {
    if (!notes.empty()) notes += "; ";
    notes += text;
  };
  if (markError != 0) note("its mark stays: " + ErrnoText(markError));
  if (::fstat(self.fd(), &st) == 0 && (st.st_mode & 07777) != mark.mode)
    note("the system did not give back every permission bit");
  if (listed >= 0) {
    out.listed = true;
    out.alreadyListed = true;
  } else if (engine) {
    const auto wide = Utf8ToUtf16(folder.restorePath);
    VARIANT_BOOL ok = 0;
    HRESULT hr = S_OK;
    if (!wide) {
      note("not added to the list: the path is not valid text");
    } else if (hr = engine->AddItem(*wide, VARIANT_FALSE, &ok); FAILED(hr) || !ok) {
      note("not added to the list: " + FailureText(*engine, hr));
    } else {
      out.listed = true;
    }
  }
  out.note = notes;
  return out;
}

}  // namespace quillmere
