#include "AllocatedVfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DirStream.h"
#include "StoreResources.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

constexpr const char* kName = "quillmere-allocated";
sqlite3_vfs* systemVfs = nullptr;

struct File {
  sqlite3_file base;
  sqlite3_file* real;     // the system's file, stored right after this one
  const char* name;       // the database's path while open, for its -shm file; else null
  bool log;               // the write-ahead log
  sqlite3_int64 laidOut;  // the log's size as far as this layer knows it; -1 not yet asked
};

// The log grows by this much at a time, in zeros written ahead of its frames.
constexpr sqlite3_int64 kLogStep = 64 * 1024;

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

int Close(sqlite3_file* file) {
  return Real(file)->pMethods->xClose(Real(file));
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
// A commit that appends to the log makes its flush allocate blocks and record the new size,
// which costs a journal commit of the file system on top of the data. Laid out in zeros ahead,
// the log's next commits overwrite blocks that exist, and their flush writes only the data.
// SQLite reads the log's frames up to the first that does not check out, so zeros past the
// last frame are never taken for one. The zeros go after a write that succeeded, so they can
// never make one fail; where they do not fit, the log is cut back to its frames.
void LayOutAhead(File* own, sqlite3_int64 end) {
  sqlite3_file* real = own->real;
  if (own->laidOut < 0 && real->pMethods->xFileSize(real, &own->laidOut) != SQLITE_OK) {
    own->laidOut = -1;
    return;
  }
  if (end <= own->laidOut) return;
  static const char zeros[kLogStep] = {};
  const sqlite3_int64 target = (end + kLogStep - 1) / kLogStep * kLogStep;
  for (sqlite3_int64 at = end; at < target;) {
    const int amount = static_cast<int>(std::min(target - at, kLogStep));
    if (real->pMethods->xWrite(real, zeros, amount, at) != SQLITE_OK) {
      real->pMethods->xTruncate(real, end);
      own->laidOut = -1;
      return;
    }
    at += amount;
  }
  own->laidOut = target;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
  auto* own = reinterpret_cast<File*>(file);
  if (rc == SQLITE_OK && own->log) LayOutAhead(own, offset + amount);
  return rc;
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  reinterpret_cast<File*>(file)->laidOut = -1;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int LockFile(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xLock(Real(file), level);
}
int UnlockFile(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* result) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), result);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) {
  return Real(file)->pMethods->xSectorSize(Real(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}
void ShmBarrier(sqlite3_file* file) {
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

// Whether the kernel can fault pages in for writing ahead of use (Linux 5.14 and later); asked
// once, of a private page, since a refused shared mapping gives the same EINVAL.
bool KernelPopulatesForWriting() {
  static const bool supported = [] {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool populated = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
    ::munmap(probe, page);
    return populated;
  }();
  return supported;
}

// Faults in every page of [begin, begin + size) for writing, which makes the file system
// allocate them; 0, or why not. A page the file system could not give shows as EFAULT, where
// touching it would have raised SIGBUS.
int PopulateForWriting(volatile void* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) & ~(page - 1);
  while (::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// For kernels that cannot populate ahead: allocates the file up to end through the descriptor
// SQLite itself holds on it, found among the process's descriptors by device and inode; where
// the process's descriptors cannot be listed, the region is refused (an I/O error) rather than
// handed out unallocated. A descriptor SQLite opened for reading only means a read-only
// mapping, which cannot fault on a hole.
int AllocateThroughSqlitesDescriptor(const std::string& shm, off_t end) {
  struct stat wanted {};
  if (::stat(shm.c_str(), &wanted) != 0) return errno;
  const UniqueFd folder(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirStream entries(folder.fd());
  if (!entries) return errno;
  while (const dirent* entry = entries.Next()) {
    char* rest = nullptr;
    const long fd = std::strtol(entry->d_name, &rest, 10);
    struct stat st {};
    if (*rest != '\0' || fd < 0 || fd == ::dirfd(entries.get()) || fd == folder.fd() ||
        ::fstat(static_cast<int>(fd), &st) != 0 || st.st_dev != wanted.st_dev ||
        st.st_ino != wanted.st_ino)
      continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) != O_RDWR) continue;
    return AllocateOnDisk(static_cast<int>(fd), end);
  }
  // Not open for writing anywhere in the process: the mapping is read-only.
  return 0;
}

// Maps as the system does, then makes every page of the region allocated before the region is
// handed out. A region SQLite maps read-only cannot fault on a hole.
//
// No descriptor of the -shm file (or of the database or its log) may be opened and closed
// here: POSIX record locks belong to the process and the file, so closing any descriptor of it
// drops every lock SQLite holds on it, its shared "in use" lock on the index included; the next
// process then takes itself for the only user and resets the index under this one's mapping.
int ShmMap(sqlite3_file* file, int region, int regionSize, int extend, void volatile** mapped) {
  const int rc = Real(file)->pMethods->xShmMap(Real(file), region, regionSize, extend, mapped);
  const char* name = reinterpret_cast<File*>(file)->name;
  if (rc != SQLITE_OK || *mapped == nullptr || name == nullptr) return rc;
  int error = 0;
  if (KernelPopulatesForWriting()) {
    error = PopulateForWriting(*mapped, static_cast<std::size_t>(regionSize));
    // With population known to work, EINVAL means a mapping not open for writing.
    if (error == EINVAL) error = 0;
  } else {
    // With pages larger than a region, the system maps whole pages, so several regions at once.
    const long perMap = std::max(1L, ::sysconf(_SC_PAGESIZE) / regionSize);
    const auto end = static_cast<off_t>((region + perMap) / perMap * perMap) * regionSize;
    error = AllocateThroughSqlitesDescriptor(std::string(name) + "-shm", end);
  }
  if (error == 0) return SQLITE_OK;
  *mapped = nullptr;
  // A page that could not be given is, on a sound disk, one with no space left for it.
  if (error == EFAULT) error = ENOSPC;
  errno = error;
  return error == ENOSPC || error == EDQUOT ? SQLITE_FULL
         : error == ENOMEM                  ? SQLITE_NOMEM
                                            : SQLITE_IOERR_SHMSIZE;
}

// Version 2: without xFetch, SQLite never maps the database file itself.
constexpr sqlite3_io_methods kMethods = {
    .iVersion = 2,
    .xClose = &Close,
    .xRead = &Read,
    .xWrite = &Write,
    .xTruncate = &Truncate,
    .xSync = &Sync,
    .xFileSize = &FileSize,
    .xLock = &LockFile,
    .xUnlock = &UnlockFile,
    .xCheckReservedLock = &CheckReservedLock,
    .xFileControl = &FileControl,
    .xSectorSize = &SectorSize,
    .xDeviceCharacteristics = &DeviceCharacteristics,
    .xShmMap = &ShmMap,
    .xShmLock = &ShmLock,
    .xShmBarrier = &ShmBarrier,
    .xShmUnmap = &ShmUnmap,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* own = reinterpret_cast<File*>(file);
  own->real = reinterpret_cast<sqlite3_file*>(own + 1);
  own->name = (flags & SQLITE_OPEN_MAIN_DB) ? name : nullptr;
  own->log = (flags & SQLITE_OPEN_WAL) != 0;
  own->laidOut = -1;
  const int rc = systemVfs->xOpen(systemVfs, name, own->real, flags, outFlags);
  file->pMethods = own->real->pMethods ? &kMethods : nullptr;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  return systemVfs->xDelete(systemVfs, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return systemVfs->xAccess(systemVfs, name, flags, result);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return systemVfs->xFullPathname(systemVfs, name, size, out);
}
int Randomness(sqlite3_vfs*, int size, char* out) {
  return systemVfs->xRandomness(systemVfs, size, out);
}
int Sleep(sqlite3_vfs*, int microseconds) {
  return systemVfs->xSleep(systemVfs, microseconds);
}
int CurrentTime(sqlite3_vfs*, double* now) {
  return systemVfs->xCurrentTime(systemVfs, now);
}
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return systemVfs->xGetLastError(systemVfs, size, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return systemVfs->xCurrentTimeInt64(systemVfs, now);
}
void* DlOpen(sqlite3_vfs*, const char* name) {
  return systemVfs->xDlOpen(systemVfs, name);
}
void DlError(sqlite3_vfs*, int size, char* out) {
  systemVfs->xDlError(systemVfs, size, out);
}
void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return systemVfs->xDlSym(systemVfs, library, symbol);
}
void DlClose(sqlite3_vfs*, void* library) {
  systemVfs->xDlClose(systemVfs, library);
}

}  // namespace

const char* AllocatedVfsName() {
  static const char* const name = []() -> const char* {
    systemVfs = sqlite3_vfs_find(nullptr);
    if (systemVfs == nullptr || systemVfs->iVersion < 2 || systemVfs->xCurrentTimeInt64 == nullptr)
      return nullptr;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + systemVfs->szOsFile;
    vfs.mxPathname = systemVfs->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = &Open;
    vfs.xDelete = &Delete;
    vfs.xAccess = &Access;
    vfs.xFullPathname = &FullPathname;
    vfs.xDlOpen = &DlOpen;
    vfs.xDlError = &DlError;
    vfs.xDlSym = &DlSym;
    vfs.xDlClose = &DlClose;
    vfs.xRandomness = &Randomness;
    vfs.xSleep = &Sleep;
    vfs.xCurrentTime = &CurrentTime;
    vfs.xGetLastError = &GetLastError;
    vfs.xCurrentTimeInt64 = &CurrentTimeInt64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kName : nullptr;
  }();
  return name;
}

}  // namespace quillmere
