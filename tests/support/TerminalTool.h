// quillmere-engine run on a pseudo-terminal of its own, as its controlling terminal, for tests
// of what it asks and shows there: what it writes is read from the other side, as a terminal
// would show it, and what a test types reaches it as typed keys (Ctrl+C included).
#pragma once

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "UniqueFd.h"
#include "Unprivileged.h"
#include "WaitUntil.h"

namespace quillmere::test {

class TerminalTool {
 public:
  // `root` as ToolRunner lays it out; `user`: run as this user (when the test runs as root).
  TerminalTool(const std::filesystem::path& root, const std::vector<std::string>& args,
               std::optional<UnprivilegedUser> user = std::nullopt,
               const std::string& tool = QUILLMERE_ENGINE_TOOL) {
    int master = -1, terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return;
    master_.reset(master);
    terminal_.reset(terminal);
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      ::ioctl(terminal, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
      ::close(master);
      ::setenv("HOME", (root / "home").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
      if (::chdir(root.c_str()) != 0) ::_exit(126);
      if (user && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(user->gid, user->gid, user->gid) != 0 ||
           ::setresuid(user->uid, user->uid, user->uid) != 0))
        ::_exit(124);
      std::vector<char*> argv{const_cast<char*>(tool.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalTool() {
    if (child_ > 0 && !waited_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Reads what the terminal shows until `text` appears; false when the tool ends or `limit`
  // passes without it.
  bool Shows(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (!ReadSome(100) && Ended()) {
        while (ReadSome(50)) {
        }
        return shown_.find(text) != std::string::npos;
      }
    }
    return true;
  }
  // False when the terminal would not take it.
  bool Type(const std::string& text) const {
    return ::write(master_.fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Whether the terminal echoes what is typed now.
  bool Echoes() const {
    struct termios mode {};
    ::tcgetattr(terminal_.fd(), &mode);
    return (mode.c_lflag & ECHO) != 0;
  }
  // The wait status, once what it still shows is read.
  int Wait() {
    int status = 0;
    WaitUntil(
        [&] {
          ReadSome(50);
          return ::waitpid(child_, &status, WNOHANG) == child_;
        },
        std::chrono::seconds(60));
    waited_ = true;
    while (ReadSome(50)) {
    }
    return status;
  }
  // Whether the tool has ended (it is not waited for yet).
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child_;
  }
  const std::string& shown() const { return shown_; }
  bool started() const { return child_ > 0; }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd wait{master_.fd(), POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0 || !(wait.revents & POLLIN)) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_.fd(), buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  UniqueFd master_, terminal_;
  pid_t child_ = -1;
  bool waited_ = false;
  std::string shown_;
};

}  // namespace quillmere::test
