#include "RunningCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>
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

// A socket's name as RunningCopyName makes it: "window-" and 32 hexadecimal digits.
constexpr std::size_t kNameLength = 7 + 32;

// Why `folder` cannot hold the sockets, or empty when it can: it is made 0700 when missing
// (with its missing parents when `makeParents`), and must be a real folder of this user's alone
// in which a socket's path fits the system's limit.
std::string PrivateFolderRefusal(const std::string& folder, bool makeParents) {
  // The path, a slash and the name, with room to spare for the closing NUL and one byte more:
  // Qt's local server refuses a path of the full size the system allows.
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
  if (server_ != nullptr) server_->close();
}

void RunningCopy::Listen() {
  // Holding the lock means no copy answers on the socket: whatever is there was left by one
  // that crashed.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    unguardedReason_ = socketPath_.toStdString() +
                       ": cannot listen there: " + server_->errorString().toStdString();
    delete server_;
    server_ = nullptr;
    socketPath_.clear();
    // Unguarded; a later start must not wait for an answer that never comes.
    lockFd_.reset();
    return;
  }
  role_ = Role::First;
  connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

void RunningCopy::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Another user can only get here through a folder opened up by hand; they get nothing.
    if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestLine) socket->abort();
        return;
      }
      const QByteArray line = socket->readLine(kLongestLine);
      if (line != kShow) {
        socket->abort();
        return;
      }
      emit showRequested();
      socket->write(kShown);
      socket->flush();
      socket->disconnectFromServer();
    });
  }
}

bool RunningCopy::AskFirstToShow(int timeoutMs) {
  if (role_ != Role::Second) return false;
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  // The first copy may have taken the lock and not yet be listening, or have just ended.
  for (;;) {
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 0)))) break;
    if (deadline.hasExpired() || !LockHeld(lockPath_)) return false;
    QThread::msleep(50);
  }
  if (!PeerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
  socket.write(kShow);
  if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1))))
    return false;
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || socket.bytesAvailable() > kLongestLine) return false;
    if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1))))
      return false;
  }
  return socket.readLine(kLongestLine) == kShown;
}

}  // namespace quillmere
