#include "Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FolderOps.h"
#include "WideText.h"

namespace quillmere {

namespace {

// The system's text in lower case, as it reads inside a sentence.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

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
};

Entry Look(int dirFd, const char* name) {
  Entry entry;
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_TYPE | STATX_INO | STATX_UID, &sx) != 0)
    return entry;
  entry.ok = true;
  entry.isDirectory = S_ISDIR(sx.stx_mode);
  entry.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  entry.inode = sx.stx_ino;
  entry.owner = sx.stx_uid;
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    entry.isMountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  return entry;
}

bool SameObject(const struct stat& st, const Entry& entry) {
  return st.st_dev == entry.device && st.st_ino == entry.inode;
}

bool SameMark(const HiddenMark& a, const HiddenMark& b) {
  return a.originalPath == b.originalPath && a.storeId == b.storeId && a.mode == b.mode;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A folder opened with O_PATH (it may have no permission bits) changes mode through /proc.
int SetBits(int pathFd, mode_t mode) {
  return ::chmod(ProcPath(pathFd).c_str(), mode) == 0 ? 0 : errno;
}

class Walker {
 public:
  explicit Walker(RecoveryScan& scan) : scan_(scan) {}

  void Start(const std::string& given) {
    char* resolved = ::realpath(given.c_str(), nullptr);
    if (!resolved) {
      scan_.problems.push_back("could not look into " + given + ": " + ErrorText(errno));
      return;
    }
    const std::string root = resolved;
    std::free(resolved);
    if (root == "/") {
      const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        scan_.problems.push_back("could not look into /: " + ErrorText(errno));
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
    int error = 0;
    const FolderHandle dir = OpenFolder(parent, error);
    if (!dir.valid()) {
      scan_.problems.push_back("could not look into " + parent + ": " + ErrorText(error));
      return;
    }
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
    if (HasHiddenShape(name.c_str()) && entry.owner == ::geteuid()) {
      const int fd = ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return;
      const FolderHandle self(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !SameObject(st, entry)) return;
      bool marked = false;
      if (const int error = HasHiddenMark(fd, marked)) {
        scan_.problems.push_back("could not look at " + path + ": " + ErrorText(error));
        return;
      }
      if (marked) {
        FoundFolder found{path, {}, st.st_dev, st.st_ino};
        if (const int error = ReadHiddenMark(fd, found.mark)) {
          scan_.problems.push_back(
              "could not read the mark of " + path + ": " +
              (error == EBADMSG ? "it is not one this program can read" : ErrorText(error)));
        } else {
          scan_.found.push_back(std::move(found));
        }
        return;  // a hidden folder's own contents are not searched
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
        scan_.problems.push_back("could not look into " + path + ": " + ErrorText(errno));
      return;
    }
    const FolderHandle child(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !SameObject(st, entry)) return;  // replaced meanwhile
    Walk(fd, path, depth + 1);
  }

  void Walk(int fd, const std::string& path, int depth) {
    std::vector<std::string> names;
    const int listFd = ::dup(fd);
    if (listFd < 0) {
      scan_.problems.push_back("could not look into " + path + ": " + ErrorText(errno));
      return;
    }
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
      scan_.problems.push_back("could not look into " + path + ": " + ErrorText(errno));
      ::close(listFd);
      return;
    }
    while (const dirent* d = ::readdir(dir)) {
      if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) continue;
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      names.emplace_back(d->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
      const Entry entry = Look(fd, name.c_str());
      // Another file system (or a bind mount of this one) is not searched.
      if (!entry.ok || !entry.isDirectory || entry.device != device_ || entry.isMountRoot) continue;
      Visit(fd, path, name, entry, depth);
    }
  }

  RecoveryScan& scan_;
  dev_t device_ = 0;
};

enum class Listing { No, Visible, Hidden };

Listing ListingOf(IHideMyFoldersAx& engine, const std::string& path) {
  std::int32_t count = 0;
  if (FAILED(engine.get_ItemCount(&count))) return Listing::No;
  for (std::int32_t i = 0; i < count; ++i) {
    WideString listed;
    VARIANT_BOOL ok = 0, state = 0;
    if (FAILED(engine.GetItemFile(i, &listed, &ok)) || !ok) continue;
    if (Utf16ToUtf8(listed) != path) continue;
    if (FAILED(engine.GetItemState(i, &state, &ok)) || !ok) continue;
    return state ? Listing::Hidden : Listing::Visible;
  }
  return Listing::No;
}

}  // namespace

RecoveryScan FindHiddenFolders(const std::vector<std::string>& folders) {
  RecoveryScan scan;
  Walker walker(scan);
  for (const std::string& folder : folders) walker.Start(folder);
  return scan;
}

std::string DefaultRecoveryFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

RestoreOutcome RestoreHiddenFolder(const FoundFolder& folder, IHideMyFoldersAx* engine) {
  RestoreOutcome out;
  const HiddenMark& mark = folder.mark;
  const auto refuse = [&](const std::string& why) {
    out.note = "could not restore " + mark.originalPath + ": " + why;
    return out;
  };
  std::string parent, hiddenName, originalParent, originalName;
  SplitPath(folder.hiddenPath, parent, hiddenName);
  SplitPath(mark.originalPath, originalParent, originalName);
  if (originalName.empty() || originalName == "." || originalName == "..")
    return refuse("its mark does not end in a folder name");

  int error = 0;
  const FolderHandle dir = OpenFolder(parent, error);
  if (!dir.valid()) return refuse("could not open " + parent + ": " + ErrorText(error));
  const FolderHandle self(
      ::openat(dir.fd(), hiddenName.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid()) return refuse("it is no longer at " + folder.hiddenPath);
  struct stat st {};
  if (::fstat(self.fd(), &st) != 0) return refuse(ErrorText(errno));
  if (st.st_dev != folder.device || st.st_ino != folder.inode)
    return refuse(folder.hiddenPath + " is no longer the folder that was found there");
  if (st.st_uid != ::geteuid()) return refuse(folder.hiddenPath + " belongs to another user");

  // Renaming stays within the folder it sits in, so that folder must be the original parent.
  struct stat here {
  }, there{};
  if (::fstat(dir.fd(), &here) != 0 || ::stat(originalParent.c_str(), &there) != 0 ||
      here.st_dev != there.st_dev || here.st_ino != there.st_ino)
    return refuse("it was hidden in " + originalParent + " but is now in " + parent);
  struct stat taken {};
  if (::fstatat(dir.fd(), originalName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
    return refuse(mark.originalPath + " is taken; it stays hidden at " + folder.hiddenPath);
  if (errno != ENOENT) return refuse(ErrorText(errno));
  const Listing listing = engine ? ListingOf(*engine, mark.originalPath) : Listing::No;
  if (listing == Listing::Hidden)
    return refuse(
        "the folder list has it as hidden: show it with unhide, or drop that record with forget "
        "first");

  // Reading the mark may lend the folder a permission bit for a moment, so it comes after the
  // checks that can refuse with nothing changed.
  HiddenMark now;
  if (ReadHiddenMark(self.fd(), now) != 0 || !SameMark(now, mark))
    return refuse(folder.hiddenPath + " no longer carries the mark it was found with");

  // Bits first, then the name: a folder interrupted in between still has its hidden name and
  // mark, so the next search finds it again.
  const mode_t lockedMode = st.st_mode & 07777;
  if (const int chmodError = SetBits(self.fd(), mark.mode))
    return refuse("could not give its permissions back: " + ErrorText(chmodError));
  if (const int renameError = RenameNoReplace(dir.fd(), hiddenName, originalName)) {
    SetBits(self.fd(), lockedMode);
    return refuse(renameError == EEXIST
                      ? mark.originalPath + " is taken; it stays hidden at " + folder.hiddenPath
                      : ErrorText(renameError));
  }
  out.restored = true;
  SyncFolder(dir.fd());
  const int markError = RemoveHiddenMark(self.fd());
  const FolderHandle readable(
      ::open(ProcPath(self.fd()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) {
    ::fsync(readable.fd());
  } else {
    ::syncfs(dir.fd());
  }

  std::string notes;
  const auto note = [&](const std::string& text) {
    if (!notes.empty()) notes += "; ";
    notes += text;
  };
  if (markError != 0) note("its mark stays: " + ErrorText(markError));
  if (::fstat(self.fd(), &st) == 0 && (st.st_mode & 07777) != mark.mode)
    note("the system did not give back every permission bit");
  if (listing == Listing::Visible) {
    out.listed = true;
    out.alreadyListed = true;
  } else if (engine) {
    const auto wide = Utf8ToUtf16(mark.originalPath);
    VARIANT_BOOL ok = 0;
    if (!wide) {
      note("not added to the list: the path is not valid text");
    } else if (FAILED(engine->AddItem(*wide, VARIANT_FALSE, &ok)) || !ok) {
      const std::string why = engine->LastFailureReason();
      note("not added to the list: " + (why.empty() ? std::string("the engine refused") : why));
    } else {
      out.listed = true;
    }
  }
  out.note = notes;
  return out;
}

}  // namespace quillmere
