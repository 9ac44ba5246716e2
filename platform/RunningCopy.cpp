#include "RunningCopy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "ErrnoText.h"
#include "MakeDirs.h"
#include "Paths.h"
#include "XdgBaseDirs.h"

namespace quillmere {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 kLongestLine = 64;
// Later starts waiting to be accepted at once; more than ever start together.
constexpr int kBacklog = 16;

// A socket's name as RunningCopyName makes it: "window-" and 32 hexadecimal digits.
constexpr std::size_t kNameLength = 7 + 32;

// Why `folder` cannot hold the sockets, or empty when it can: it is made 0700 when missing
// (with its missing parents when `makeParents`), and must be a real folder of this user's alone
// in which a socket's path fits the system's limit.
std::string PrivateFolderRefusal(const std::string& folder, bool makeParents) {
  // The path, a slash and the name, with room to spare for the closing NUL and one byte more,
  // as the socket's folder has always been chosen.
  const std::size_t socketPath = folder.size() + 1 + kNameLength;
  constexpr std::size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 2;
  if (socketPath > kLongestSocketPath) {
    return folder + ": the path is too long for a socket in it (" + std::to_string(socketPath) +
           " characters with the socket's name; at most " + std::to_string(kLongestSocketPath) +
           " are possible)";
  }
  if (makeParents) {
    if (const int error = MakeDirs(ParentOf(folder), 0700); error != 0)
      return ParentOf(folder) + ": cannot be made: " + ErrnoText(error);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return folder + ": cannot be made: " + ErrnoText(errno);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return folder + ": " + ErrnoText(errno);
  if (S_ISLNK(st.st_mode)) return folder + ": it is a link, not a folder";
  if (!S_ISDIR(st.st_mode)) return folder + ": it is not a folder";
  if (st.st_uid != ::geteuid())
    return folder + ": it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & 077) != 0) return folder + ": other users may enter it";
  return {};
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// Whether a running copy holds the lock file.
bool LockHeld(const std::string& lockPath) {
  // Closing the descriptor lets go of the lock if it was just taken.
  const UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  return fd && ::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The socket's address; false when the path does not fit.
bool SocketAddress(const QString& path, sockaddr_un& address) {
  const QByteArray bytes = path.toLocal8Bit();
  address = {};
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

// Milliseconds left until `deadline`, at least `least`.
int Remaining(const QDeadlineTimer& deadline, int least) {
  return static_cast<int>(qMax<qint64>(deadline.remainingTime(), least));
}

// Waits until `fd` is ready for `events`; false on time-out or error.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
  for (;;) {
    pollfd wait{fd, events, 0};
    const int ready = ::poll(&wait, 1, Remaining(deadline, 0));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

RunningCopyPlace RunningCopyFolder(const std::string& runtimeDir, const std::string& tempDir,
                                   const std::string& cacheHome) {
  RunningCopyPlace place;
  const auto take = [&place](const std::string& folder, bool makeParents) {
    std::string refusal = PrivateFolderRefusal(folder, makeParents);
    if (refusal.empty()) {
      place.folder = folder;
      return true;
    }
    place.refusals.push_back(std::move(refusal));
    return false;
  };
  // The runtime folder is the user's own; the temporary folder is shared, and another user may
  // have made our name there first: then the cache folder in the home is the place to meet.
  if (IsAbsolute(runtimeDir)) {
    if (take(JoinPath(runtimeDir, "quillmere"), false)) return place;
  } else if (IsAbsolute(tempDir)) {
    if (take(JoinPath(tempDir, "quillmere-" + std::to_string(::geteuid())), false)) return place;
  }
  if (IsAbsolute(cacheHome)) {
    take(JoinPath(cacheHome, "quillmere"), true);
  } else {
    place.refusals.push_back(
        "no cache folder: neither XDG_CACHE_HOME nor the home folder is known");
  }
  return place;
}

RunningCopyPlace RunningCopyFolder() {
  const XdgBaseDirs dirs = XdgBaseDirs::FromEnvironment();
  const char* temp = std::getenv("TMPDIR");
  return RunningCopyFolder(dirs.runtimeDir, temp != nullptr && temp[0] == '/' ? temp : "/tmp",
                           dirs.cacheHome);
}

std::string UnguardedNotice(const std::vector<std::string>& reasons) {
  std::string notice =
      "Quillmere: there is no private folder for the socket that keeps Quillmere to one window";
  for (std::size_t i = 0; i < reasons.size(); ++i) notice += (i == 0 ? " (" : "; ") + reasons[i];
  if (!reasons.empty()) notice += ")";
  notice +=
      ". This window runs anyway, but it cannot tell whether Quillmere is already running: "
      "starting Quillmere again opens another window on the same list of folders instead of "
      "bringing this one to the front.\n";
  return notice;
}

std::string RunningCopyName(const std::string& configPath) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray(configPath.data(), static_cast<qsizetype>(configPath.size())),
      QCryptographicHash::Sha256);
  return "window-" + digest.toHex().left(32).toStdString();
}

bool PeerIsThisUser(int socketFd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return size == sizeof peer && peer.uid == ::geteuid();
}

RunningCopy::RunningCopy(const std::string& folder, const std::string& name) {
  if (folder.empty()) return;
  lockPath_ = folder + "/" + name + ".lock";
  lockFd_.reset(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lockFd_) {
    unguardedReason_ = lockPath_ + ": cannot be opened: " + ErrnoText(errno);
    return;
  }
  socketPath_ = QString::fromStdString(folder + "/" + name);
  if (::flock(lockFd_.fd(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const bool held = error == EWOULDBLOCK;  // by the copy that runs
    lockFd_.reset();
    role_ = held ? Role::Second : Role::Unguarded;
    if (role_ == Role::Unguarded) {
      socketPath_.clear();
      unguardedReason_ = lockPath_ + ": cannot be locked: " + ErrnoText(error);
    }
    return;
  }
  Listen();
}

RunningCopy::~RunningCopy() {
  // The socket file goes before the lock is let go (when lockFd_ closes after this body).
  // Connections still open: their notifiers go first, then their descriptors.
  for (QSocketNotifier* reader : findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
    if (reader == listening_) continue;
    const int fd = static_cast<int>(reader->socket());
    delete reader;
    ::close(fd);
  }
  if (listenFd_) {
    delete listening_;
    ::unlink(socketPath_.toLocal8Bit().constData());
    listenFd_.reset();
  }
}

void RunningCopy::Listen() {
  const auto refuse = [this](const std::string& why) {
    unguardedReason_ = socketPath_.toStdString() + ": cannot listen there: " + why;
    listenFd_.reset();
    socketPath_.clear();
    // Unguarded; a later start must not wait for an answer that never comes.
    lockFd_.reset();
  };
  sockaddr_un address;
  if (!SocketAddress(socketPath_, address)) return refuse("the path is too long for a socket");
  // Holding the lock means no copy answers on the socket: whatever is there was left by one
  // that crashed.
  ::unlink(address.sun_path);
  listenFd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listenFd_) return refuse(ErrnoText(errno));
  if (::bind(listenFd_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return refuse(ErrnoText(errno));
  // Only this user may connect, whatever the folder allows; nobody else can enter the folder
  // meanwhile.
  if (::chmod(address.sun_path, S_IRWXU) != 0 || ::listen(listenFd_.fd(), kBacklog) != 0) {
    const int error = errno;
    ::unlink(address.sun_path);
    return refuse(ErrnoText(error));
  }
  role_ = Role::First;
  listening_ = new QSocketNotifier(listenFd_.fd(), QSocketNotifier::Read, this);
  connect(listening_, &QSocketNotifier::activated, this, [this] { Accept(); });
}

void RunningCopy::Accept() {
  for (;;) {
    const int fd = ::accept4(listenFd_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waiting
    }
    // Another user can only get here through a folder opened up by hand; they get nothing.
    if (!PeerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    auto* reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    auto received = std::make_shared<QByteArray>();
    connect(reader, &QSocketNotifier::activated, this,
            [this, reader, received] { Serve(reader, *received); });
  }
}

void RunningCopy::Serve(QSocketNotifier* reader, QByteArray& received) {
  const int fd = static_cast<int>(reader->socket());
  const auto done = [reader, fd] {
    reader->setEnabled(false);
    reader->setParent(nullptr);  // no longer one of the connections the destructor closes
    reader->deleteLater();
    ::close(fd);
  };
  char chunk[kLongestLine + 1];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      received.append(chunk, got);
      if (received.contains('\n') || received.size() > kLongestLine) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest comes later
    return done();  // ended, or failed, before a whole request
  }
  const qsizetype end = received.indexOf('\n');
  if (end < 0 || received.left(end + 1) != kShow) return done();
  emit showRequested();
  // The asking copy waits for the answer; a short line always fits the socket's buffer.
  ::send(fd, kShown, sizeof kShown - 1, MSG_NOSIGNAL);
  done();
}

bool RunningCopy::AskFirstToShow(int timeoutMs) {
  if (role_ != Role::Second) return false;
  const QDeadlineTimer deadline(timeoutMs);
  sockaddr_un address;
  if (!SocketAddress(socketPath_, address)) return false;
  UniqueFd socket;
  // The first copy may have taken the lock and not yet be listening, or have just ended.
  for (;;) {
    socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return false;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      break;
    if (deadline.hasExpired() || !LockHeld(lockPath_)) return false;
    QThread::msleep(50);
  }
  if (!PeerIsThisUser(socket.fd())) return false;
  const int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK);
  std::size_t sent = 0;
  while (sent < sizeof kShow - 1) {
    const ssize_t n = ::send(socket.fd(), kShow + sent, sizeof kShow - 1 - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(socket.fd(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  QByteArray reply;
  while (!reply.contains('\n')) {
    if (reply.size() > kLongestLine) return false;
    char chunk[kLongestLine + 1];
    const ssize_t got = ::read(socket.fd(), chunk, sizeof chunk);
    if (got > 0) {
      reply.append(chunk, got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      if (deadline.hasExpired() || !WaitFor(socket.fd(), POLLIN, deadline)) return false;
    } else {
      return false;  // the first ended without answering
    }
  }
  return reply.left(reply.indexOf('\n') + 1) == kShown;
}

}  // namespace quillmere
