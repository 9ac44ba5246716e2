#include "SecretInput.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrnoText.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

std::string Named(std::string_view what) {
  return std::string(what);
}

// The terminal's mode from before echo went off, for a signal handler to put back: a
// passphrase prompt ended by Ctrl+C must not leave the shell typing blind.
struct termios gSavedMode;
volatile sig_atomic_t gEchoOffFd = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreModeAndEnd(int signal) {
  const int fd = gEchoOffFd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &gSavedMode);
  // SA_RESETHAND made the action the default again: the signal now ends the tool as it would
  // have without us.
  ::raise(signal);
}

// Echo off on the terminal `fd` while it lives. The newline typed at the end is still echoed,
// so that what follows starts on a line of its own.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    struct termios mode {};
    if (::tcgetattr(fd_, &mode) != 0) return;
    gSavedMode = mode;
    struct sigaction restore {};
    restore.sa_handler = RestoreModeAndEnd;
    restore.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &restore, &before_[i]);
    // Stopped at the prompt, the shell would take over a terminal without echo.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTSTP, &ignore, &beforeStop_);
    gEchoOffFd = fd_;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    mode.c_lflag |= ECHONL;
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &mode) == 0;
  }
  ~EchoOff() {
    if (gEchoOffFd < 0) return;
    ::tcsetattr(fd_, TCSAFLUSH, &gSavedMode);
    gEchoOffFd = -1;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &before_[i], nullptr);
    ::sigaction(SIGTSTP, &beforeStop_, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  struct sigaction before_[std::size(kEndingSignals)]{};
  struct sigaction beforeStop_ {};
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

Result<UniqueFd> OpenTerminal(std::string_view what) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty || !::isatty(tty.fd()))
    return Result<UniqueFd>::Failed("no terminal to ask " + Named(what) +
                                    " on: give it with --passphrase-fd N");
  return tty;
}

// Prompts go to standard error where it is the terminal, else to the terminal itself, so that
// they are seen whatever standard error is redirected to.
int PromptFd(int tty) {
  return ::isatty(STDERR_FILENO) ? STDERR_FILENO : tty;
}

}  // namespace

Outcome TakeSecretDescriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  const std::string named = "--passphrase-fd " + std::to_string(fd);
  if (flags < 0)
    return Outcome::Failed(named + ": no descriptor " + std::to_string(fd) + " is open");
  if ((flags & O_ACCMODE) == O_WRONLY)
    return Outcome::Failed(named + ": descriptor " + std::to_string(fd) +
                           " is not open for reading");
  if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Outcome::Ok();
}

Result<SecretBytes> ReadSecretLine(int fd, std::string_view what) {
  // Room for the longest line, a carriage return and one byte to tell that it is too long.
  SecretBytes buffer(kSecretLineLimit + 2);
  std::size_t length = 0;
  const auto tooLong = [&] {
    return Result<SecretBytes>::Failed(Named(what) + " is longer than " +
                                       std::to_string(kSecretLineLimit) + " bytes");
  };
  for (;;) {
    if (length == buffer.size()) return tooLong();
    const ssize_t got = ::read(fd, buffer.data() + length, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Result<SecretBytes>::Failed("could not read " + Named(what) + ": " + ErrnoText(errno));
    }
    if (got == 0) {
      if (length == 0)
        return Result<SecretBytes>::Failed(Named(what) + " was not given: descriptor " +
                                           std::to_string(fd) + " ended first");
      break;
    }
    if (buffer.data()[length] == '\n') break;
    ++length;
  }
  if (length > 0 && buffer.data()[length - 1] == '\r') --length;
  if (length > kSecretLineLimit) return tooLong();
  SecretBytes line(length);
  if (length > 0) std::memcpy(line.data(), buffer.data(), length);
  return line;
}

Result<SecretBytes> SecretInput::Ask(std::string_view prompt, std::string_view what) const {
  Result<SecretBytes> secret = Failure{};
  // A descriptor that is a terminal (--passphrase-fd 0 typed at the keyboard) is asked as the
  // terminal is: nothing typed may show.
  if (!FromTerminal() && !::isatty(fd_)) {
    secret = ReadSecretLine(fd_, what);
  } else {
    Result<UniqueFd> opened = FromTerminal() ? OpenTerminal(what) : Result<UniqueFd>(UniqueFd());
    if (!opened) return opened.failure();
    const int tty = FromTerminal() ? opened->fd() : fd_;
    const EchoOff echoOff(tty);
    if (!echoOff.active())
      return Result<SecretBytes>::Failed("could not turn the terminal's echo off to ask " +
                                         Named(what));
    WriteAll(PromptFd(tty), prompt);
    secret = ReadSecretLine(tty, what);
  }
  if (secret && secret->empty()) return Result<SecretBytes>::Failed(Named(what) + " is empty");
  return secret;
}

Result<SecretBytes> SecretInput::AskNew(std::string_view prompt, std::string_view repeatPrompt,
                                        std::string_view what) const {
  Result<SecretBytes> first = Ask(prompt, what);
  if (!first || !FromTerminal()) return first;
  const Result<SecretBytes> again = Ask(repeatPrompt, what);
  if (!again) return again.failure();
  if (!(*first == *again))
    return Result<SecretBytes>::Failed("the two entries of " + Named(what) + " differ");
  return first;
}

bool SecretInput::Confirm(std::string_view question) const {
  if (!FromTerminal()) return false;
  const Result<UniqueFd> tty = OpenTerminal("a question");
  if (!tty) return false;
  WriteAll(PromptFd(tty->fd()), question);
  char answer[16] = {};
  std::size_t length = 0;
  for (char c = 0; ::read(tty->fd(), &c, 1) == 1 && c != '\n';)
    if (length < sizeof answer) answer[length++] = c;
  const std::string_view said(answer, length);
  return said == "y" || said == "Y" || said == "yes" || said == "Yes" || said == "YES";
}

}  // namespace quillmere
