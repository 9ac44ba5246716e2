// An owned file descriptor, closed when it goes out of scope.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace quillmere {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership: the caller closes it.
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A directory stream over a duplicate of `dirFd`, which stays open; null (errno set) with nothing
// left open when there is none. Close it with closedir.
inline DIR* OpenDirStream(int dirFd) {
  UniqueFd copy(::dup(dirFd));
  if (!copy) return nullptr;
  DIR* stream = ::fdopendir(copy.fd());
  if (!stream) {
    const int error = errno;
    copy.Reset();
    errno = error;
    return nullptr;
  }
  static_cast<void>(copy.Release());
  return stream;
}

}  // namespace quillmere
