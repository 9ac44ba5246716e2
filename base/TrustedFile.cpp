#include "TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ErrnoText.h"
#include "FileIo.h"
#include "Paths.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

bool OwnedByRootOrUs(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Why a folder on the way cannot be trusted, or empty.
std::string FolderRefusal(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (!OwnedByRootOrUs(st)) return "it belongs to another user";
  // Sticky: others may add names, but not take away or replace ours.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return "other users may write in it";
  return {};
}

std::string FileRefusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (!OwnedByRootOrUs(st)) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to it";
  return {};
}

std::string RealFolder(const std::string& folder) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::optional<std::string> ReadTrustedFile(const std::string& path, std::size_t limit,
                                           std::string* refusal) {
  std::string ignored;
  std::string& why = refusal != nullptr ? *refusal : ignored;
  why.clear();
  if (path.empty() || path.front() != '/') {
    why = path + ": not an absolute path";
    return std::nullopt;
  }
  // Only a file that is there is worth a reason: an untrusted folder holding none is no news.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 && errno == ENOENT) return std::nullopt;
  std::string folder, name;
  SplitPath(path, folder, name);
  const std::string real = RealFolder(folder);
  if (real.empty()) return std::nullopt;  // no such folder: nothing there to load

  // Down from / one name at a time, each opened from the folder already checked, so that no
  // name on the way can be swapped between the check and the use.
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string walked = "/";
  for (std::size_t begin = 0;;) {
    struct stat st {};
    if (!at || ::fstat(at.fd(), &st) != 0) {
      why = walked + ": " + ErrnoText(errno);
      return std::nullopt;
    }
    if (const std::string bad = FolderRefusal(st); !bad.empty()) {
      why = walked + ": " + bad;
      return std::nullopt;
    }
    begin = real.find_first_not_of('/', begin);
    if (begin == std::string::npos) break;
    const std::size_t end = std::min(real.find('/', begin), real.size());
    const std::string part = real.substr(begin, end - begin);
    walked = JoinPath(walked, part);
    at.reset(::openat(at.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    begin = end;
  }

  // O_NONBLOCK: a FIFO left in the file's place must not hold the start-up.
  const UniqueFd file(
      ::openat(at.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const std::string shown = JoinPath(real, name);
  if (!file) {
    if (errno != ENOENT) why = shown + ": " + ErrnoText(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) {
    why = shown + ": " + ErrnoText(errno);
    return std::nullopt;
  }
  if (const std::string bad = FileRefusal(st); !bad.empty()) {
    why = shown + ": " + bad;
    return std::nullopt;
  }
  std::string bytes;
  if (const int error = ReadAll(file.fd(), bytes, limit); error != 0) {
    why = shown + ": " + (error == EFBIG ? std::string("it is too large") : ErrnoText(error));
    return std::nullopt;
  }
  return bytes;
}

}  // namespace quillmere
