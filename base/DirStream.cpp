#include "DirStream.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "UniqueFd.h"

namespace quillmere {

DirStream::DirStream(int dirFd) {
  UniqueFd copy(::dup(dirFd));
  if (!copy) return;
  stream_ = ::fdopendir(copy.fd());
  if (!stream_) {
    // fdopendir leaves the descriptor to us when it fails.
    const int error = errno;
    // Closing may overwrite errno, so fdopendir's error is put back for the caller.
    copy.reset();
    errno = error;
    return;
  }
  // The stream owns the duplicate now, and closedir will close it.
  static_cast<void>(copy.release());
}

DirStream::DirStream(DirStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

DirStream& DirStream::operator=(DirStream&& other) noexcept {
  if (this != &other) {
    if (stream_) ::closedir(stream_);
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

DirStream::~DirStream() {
  if (stream_) ::closedir(stream_);
}

const dirent* DirStream::Next() {
  // readdir returns null both at the end and on failure; clearing errno first lets the caller tell
  // them apart.
  errno = 0;
  return stream_ ? ::readdir(stream_) : nullptr;
}

int FolderEmptyError(int dirFd) {
  DirStream stream(dirFd);
  if (!stream) return errno;
  while (const dirent* entry = stream.Next()) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      return ENOTEMPTY;
  }
  return errno;
}

}  // namespace quillmere
