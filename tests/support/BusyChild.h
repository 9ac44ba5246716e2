// A process of this user that uses a folder until the object goes: its working folder lies
// inside, or it holds a file inside open (for reading, or for writing); or, for contrast, neither.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillmere::test {

class BusyChild {
 public:
  enum class Use { WorkingFolder, OpenFile, WritingFile, Nothing };

  // `folder` must hold notes.txt for OpenFile and WritingFile.
  BusyChild(const std::filesystem::path& folder, Use use) {
    int ready[2];
    if (::pipe(ready) != 0) {
      ADD_FAILURE() << "no pipe for the busy child";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (use == Use::WorkingFolder && ::chdir(folder.c_str()) != 0) ::_exit(1);
      if (use == Use::OpenFile && ::open((folder / "notes.txt").c_str(), O_RDONLY) < 0) ::_exit(1);
      if (use == Use::WritingFile &&
          ::open((folder / "notes.txt").c_str(), O_WRONLY | O_APPEND) < 0)
        ::_exit(1);
      [[maybe_unused]] const ssize_t sent = ::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the busy child did not start";
    ::close(ready[0]);
  }
  ~BusyChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  BusyChild(const BusyChild&) = delete;
  BusyChild& operator=(const BusyChild&) = delete;

  pid_t pid() const { return pid_; }

  // "name (pid)", as a refusal lists it.
  std::string Listed() const {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), name);
    return name + " (" + std::to_string(pid_) + ")";
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace quillmere::test
