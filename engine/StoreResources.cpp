#include "StoreResources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere {

namespace {
constexpr off_t kCounterMapSize = 4096;
}  // namespace

StoreLockFile::~StoreLockFile() {
  if (counter_) ::munmap(counter_, kCounterMapSize);
}

int StoreLockFile::Open(const std::filesystem::path& path, const char*& failedStep) {
  failedStep = "open";
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_) return errno;
  // Really allocated, not sparse: touching a page of a full file system would kill the process
  // with SIGBUS instead of failing a call.
  failedStep = "prepare";
  if (const int error = AllocateOnDisk(fd_.fd(), kCounterMapSize)) return error;
  failedStep = "map";
  void* mapped = ::mmap(nullptr, kCounterMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.fd(), 0);
  if (mapped == MAP_FAILED) return errno;
  counter_ = static_cast<std::uint64_t*>(mapped);
  return 0;
}

// Where the file system cannot allocate ahead, only the size is made sure of: glibc's
// emulation rewrites bytes that other processes may be changing through their own mappings.
int AllocateOnDisk(int fd, off_t end) {
  while (::fallocate(fd, 0, 0, end) != 0) {
    if (errno == EINTR) continue;
    if (errno != EOPNOTSUPP) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_size < end && ::ftruncate(fd, end) != 0) return errno;
    break;
  }
  return 0;
}

}  // namespace quillmere
