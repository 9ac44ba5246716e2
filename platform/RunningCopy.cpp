#include "RunningCopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>

namespace quillmere {

namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 kLongestLine = 64;

// The folder, made 0700 when missing, if it is a real folder of this user's alone.
bool OwnPrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Whether a running copy holds the lock file.
bool LockHeld(const std::string& lockPath) {
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock if it was just taken
  return held;
}

}  // namespace

std::string RunningCopyFolder(const char* runtimeDir, const std::string& tempDir) {
  std::string folder;
  if (runtimeDir != nullptr && runtimeDir[0] == '/') {
    folder = std::string(runtimeDir) + "/quillmere";
  } else if (!tempDir.empty() && tempDir.front() == '/') {
    folder = tempDir + "/quillmere-" + std::to_string(::geteuid());
  } else {
    return {};
  }
  return OwnPrivateFolder(folder) ? folder : std::string();
}

std::string RunningCopyFolder() {
  const char* temp = std::getenv("TMPDIR");
  return RunningCopyFolder(std::getenv("XDG_RUNTIME_DIR"),
                           temp != nullptr && temp[0] == '/' ? temp : "/tmp");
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
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return;
  socketPath_ = QString::fromStdString(folder + "/" + name);
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;  // by the copy that runs
    ::close(lockFd_);
    lockFd_ = -1;
    role_ = held ? Role::Second : Role::Unguarded;
    if (role_ == Role::Unguarded) socketPath_.clear();
    return;
  }
  Listen();
}

RunningCopy::~RunningCopy() {
  if (server_ != nullptr) server_->close();  // removes the socket file
  if (lockFd_ >= 0) ::close(lockFd_);
}

void RunningCopy::Listen() {
  // Holding the lock means no copy answers on the socket: whatever is there was left by one
  // that crashed.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    delete server_;
    server_ = nullptr;
    socketPath_.clear();
    // Unguarded; a later start must not wait for an answer that never comes.
    ::close(lockFd_);
    lockFd_ = -1;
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
