#include "LentBits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FolderOps.h"
#include "Paths.h"

namespace quillmere {

namespace {

// The path the system gives the object behind a descriptor; empty with errno on failure.
std::string LinkedPath(int fd) {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink(ProcPath(fd).c_str(), path.data(), path.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < path.size()) {
      path.resize(static_cast<std::size_t>(got));
      return path;
    }
    if (path.size() >= 65536) {
      errno = ENAMETOOLONG;
      return {};
    }
    path.resize(path.size() * 2);
  }
}

// The folder's bits must reach the disk, also when its owner cannot open it.
void FlushMode(int folderFd, int parentFd) {
  const Result<FolderHandle> readable = ReopenForReading(folderFd);
  if (!readable.ok() || ::fsync(readable->fd()) != 0) SyncFileSystem(parentFd);
}

// True when the record may go.
bool GiveBack(const LentBits& lent) {
  Result<FolderHandle> opened = OpenFolderNoSymlinks(lent.parentPath);
  if (!opened.ok()) return false;  // a drive not mounted now, say: tried again next time
  const FolderHandle dir = std::move(opened).value();
  struct stat st {};
  if (StatHandle(dir.fd(), st) != 0 || IdentityOf(st) != lent.parent) return false;
  std::string name = lent.name;
  const EntryInfo entry = ProbeEntry(dir.fd(), name);
  if (!entry.exists() || entry.isSymlink || entry.identity() != lent.self) {
    const int search = FindEntryByIdentity(dir.fd(), lent.self, name);
    if (search == ENOENT) return true;  // no longer in its parent: nothing to give back
    if (search != 0) return false;
  }
  const FolderHandle self(
      ::openat(dir.fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!self.valid() || StatHandle(self.fd(), st) != 0 || IdentityOf(st) != lent.self) return false;
  const mode_t now = st.st_mode & 07777;
  // Only the bits the lending left: any other change was made by someone since, and stays.
  if (now != lent.mode && now == (lent.mode | lent.lent)) {
    if (ChangeMode(self.fd(), lent.mode) != 0) return false;
    FlushMode(self.fd(), dir.fd());
  }
  return true;
}

}  // namespace

int DescribeLend(int folderFd, mode_t mode, mode_t bit, LentBits& lent) {
  struct stat self {};
  if (::fstat(folderFd, &self) != 0) return errno;
  const std::string path = LinkedPath(folderFd);
  if (path.empty()) return errno;
  if (path[0] != '/') return ENOENT;  // not reachable by a path at all
  LentBits described;
  SplitPath(path, described.parentPath, described.name);
  Result<FolderHandle> opened = OpenFolderNoSymlinks(described.parentPath);
  if (!opened.ok()) return opened.error();
  const FolderHandle dir = std::move(opened).value();
  // The path is checked, not trusted: a folder removed meanwhile has a path that leads nowhere.
  struct stat entry {
  }, parent{};
  if (::fstatat(dir.fd(), described.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      IdentityOf(entry) != IdentityOf(self))
    return ENOENT;
  if (const int statError = StatHandle(dir.fd(), parent)) return statError;
  described.parent = IdentityOf(parent);
  described.self = IdentityOf(self);
  described.mode = mode & 07777;
  described.lent = bit & 07777;
  lent = std::move(described);
  return 0;
}

void ReturnLentBits(EngineStore& store) {
  for (const LentBits& lent : store.LentBitsOnRecord()) {
    if (!GiveBack(lent)) continue;
    try {
      store.DropLentBits(lent.id);
    } catch (const StoreError&) {
      // A full disk, say: the folder has its own bits now, so the record that stays is
      // dropped at a later opening, and this one goes on.
    }
  }
}

}  // namespace quillmere
