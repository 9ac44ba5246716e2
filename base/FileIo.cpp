#include "FileIo.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Paths.h"

namespace quillmere {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    // A zero-byte write makes no progress, so it ends as EIO instead of looping forever.
    if (done == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

int WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
    offset += done;
  }
  return 0;
}

int ReadAll(int fd, std::string& out, std::size_t limit) {
  out.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    out.append(chunk, static_cast<std::size_t>(got));
    // Checked after the append: exactly `limit` bytes pass, one more fails.
    if (out.size() > limit) return EFBIG;
  }
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  std::string folder, name;
  SplitPath(path_, folder, name);
  temporary_ = JoinPath(folder, "." + name + ".XXXXXX");
  out_.reset(::mkostemp(temporary_.data(), O_CLOEXEC));
  if (!out_) {
    error_ = errno;
    // No file was made, so Discard must find no name to unlink.
    temporary_.clear();
  }
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Discard() {
  out_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int AtomicFile::Commit(std::string_view bytes, mode_t mode, bool replace) {
  if (!out_) return error_ != 0 ? error_ : EBADF;
  int error = 0;
  if (::fchmod(out_.fd(), mode) != 0) error = errno;
  if (error == 0) error = WriteAll(out_.fd(), bytes);
  if (error == 0 && ::fsync(out_.fd()) != 0) error = errno;
  if (error == 0 && ::close(out_.release()) != 0) error = errno;
  if (error == 0) {
    const int placed = replace ? ::rename(temporary_.c_str(), path_.c_str())
                               : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(),
                                             RENAME_NOREPLACE);
    if (placed != 0) error = errno;
  }
  if (error != 0) {
    Discard();
    return error;
  }
  temporary_.clear();
  SyncFolderAt(ParentOf(path_));
  return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view bytes,
                        std::optional<mode_t> mode) {
  if (!mode) {
    struct stat st {};
    // The mask drops the file type bits: 0100644 becomes 0644.
    mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  }
  AtomicFile file(path);
  if (file.error() != 0) return file.error();
  return file.Commit(bytes, *mode);
}

int CreateFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  AtomicFile file(path);
  if (file.error() != 0) return file.error();
  return file.Commit(bytes, mode, false);
}

int SyncFolderAt(const std::string& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  return ::fsync(dir.fd()) == 0 ? 0 : errno;
}

}  // namespace quillmere
