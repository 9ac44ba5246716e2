// quillmere-engine run as a separate program, with HOME and every XDG folder inside a
// temporary tree, so that it sees only the list, caches and recent-file lists a test made.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Unprivileged.h"
#include "WaitUntil.h"

namespace quillmere::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string out, err;
};

// How a started tool differs from a plain run.
struct ToolStartOptions {
  // Descriptors the tool gets: {number in the tool, descriptor of the test}; the test's own
  // stay open too, so it closes its ends after the start.
  std::vector<std::pair<int, int>> descriptors;
  // Runs as this user (when the test runs as root), as users run it.
  std::optional<UnprivilegedUser> user;
  // A session of its own, without the test's controlling terminal.
  bool newSession = false;
};

class ToolRunner {
 public:
  // `root`: HOME is root/home, XDG_DATA_HOME root/data, XDG_CACHE_HOME root/cache,
  // XDG_CONFIG_HOME root/config and XDG_RUNTIME_DIR root/runtime; the tool starts in root.
  // `tool`: the program to run, the build's own unless a test copied it elsewhere.
  explicit ToolRunner(std::filesystem::path root, std::string tool = QUILLMERE_ENGINE_TOOL)
      : root_(std::move(root)), tool_(std::move(tool)) {}

  ToolRun Run(const std::vector<std::string>& args) const { return Finish(Start(args, "run")); }
  ToolRun Run(const std::vector<std::string>& args, const ToolStartOptions& options) const {
    return Finish(Start(args, "run", options));
  }

  // Starts the tool without waiting; its output goes to files named after `name`.
  pid_t Start(const std::vector<std::string>& args, const std::string& name,
              const ToolStartOptions& options = {}) const {
    const std::filesystem::path out = OutFile(name), err = ErrFile(name);
    const pid_t child = ::fork();
    if (child == 0) {
      if (options.newSession) ::setsid();
      ::setenv("HOME", (root_ / "home").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
      if (::chdir(root_.c_str()) != 0) ::_exit(126);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(outFd, 1);
      ::dup2(errFd, 2);
      for (const auto& [number, from] : options.descriptors) {
        if (number == from) {
          ::fcntl(number, F_SETFD, 0);
        } else if (::dup2(from, number) < 0) {
          ::_exit(125);
        }
      }
      if (options.user && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 ||
           ::setresgid(options.user->gid, options.user->gid, options.user->gid) != 0 ||
           ::setresuid(options.user->uid, options.user->uid, options.user->uid) != 0))
        ::_exit(124);
      std::vector<char*> argv{const_cast<char*>(tool_.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(tool_.c_str(), argv.data());
      ::_exit(127);
    }
    starts_.emplace_back(child, name);
    return child;
  }

  // Waits for a started tool; after `timeoutMs` it is killed and the status is -1.
  ToolRun Finish(pid_t child, int timeoutMs = 60000) const {
    int status = 0;
    bool exited = false;
    WaitUntil([&] { return exited || (exited = ::waitpid(child, &status, WNOHANG) == child); },
              std::chrono::milliseconds(timeoutMs));
    if (!exited) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    std::string name;
    for (const auto& [pid, started] : starts_) {
      if (pid == child) name = started;
    }
    return ToolRun{exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(OutFile(name)),
                   Read(ErrFile(name))};
  }

  // What a started tool has written to standard output so far.
  std::string OutputSoFar(const std::string& name) const { return Read(OutFile(name)); }

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path OutFile(const std::string& name) const { return root_ / (name + ".out"); }
  std::filesystem::path ErrFile(const std::string& name) const { return root_ / (name + ".err"); }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  std::string tool_;
  mutable std::vector<std::pair<pid_t, std::string>> starts_;
};

}  // namespace quillmere::test
