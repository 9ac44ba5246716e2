// An owned directory stream over a duplicate of a folder descriptor, closed when it goes out of
// scope. The descriptor it was made from stays open and keeps its own position.
#pragma once

#include <dirent.h>

namespace quillmere {

class DirStream {
 public:
  DirStream() = default;
  // Opens a stream over a duplicate of `dirFd`; invalid (errno set) with nothing left open when
  // there is none.
  explicit DirStream(int dirFd);
  DirStream(DirStream&& other) noexcept;
  DirStream& operator=(DirStream&& other) noexcept;
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream();

  DIR* get() const { return stream_; }
  bool valid() const { return stream_ != nullptr; }
  explicit operator bool() const { return valid(); }
  // The next entry, or null at the end or on an error (errno tells which: 0 at the end).
  const dirent* Next();

 private:
  DIR* stream_ = nullptr;
};

// errno of reading the folder behind `dirFd`, ENOTEMPTY when it holds any entry, or 0.
int FolderEmptyError(int dirFd);

}  // namespace quillmere
