// Runs part of a test as an unprivileged user: root may read and write anything, which hides
// every permission fault. The part runs in a forked child that switches to the user `nobody`
// (when the test runs as root; an ordinary user runs it as itself) and reports back what it
// found wrong as text: an empty text means it passed.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

namespace quillmere {

// The user and group the child runs as.
struct UnprivilegedUser {
  uid_t uid;
  gid_t gid;
};

inline UnprivilegedUser TheUnprivilegedUser() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return {65534, 65534};
  return {nobody->pw_uid, nobody->pw_gid};
}

// Runs `part` in a child as `user` (when the test runs as root; otherwise as itself); gives what
// the part returned, or what went wrong with the child itself.
inline std::string RunAsUser(UnprivilegedUser user, const std::function<std::string()>& part) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
          ::setresuid(user.uid, user.uid, user.uid) != 0) {
        result = "could not switch to the unprivileged user";
      }
    }
    if (result.empty()) {
      try {
        result = part();
      } catch (const std::exception& e) {
        result = std::string("unexpected exception: ") + e.what();
      } catch (...) {
        result = "unexpected exception";
      }
    }
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n > 0) {
      report.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child did not end normally)";
  return report;
}

// Runs `part` in a child as the unprivileged user; gives what the part returned, or what went
// wrong with the child itself.
inline std::string RunUnprivileged(const std::function<std::string()>& part) {
  return RunAsUser(TheUnprivilegedUser(), part);
}

}  // namespace quillmere
