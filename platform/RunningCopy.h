// One running copy per user and configuration file: a second start asks the first to come to
// the front, through a local socket in a folder only this user can enter. Plain POSIX sockets
// watched by the event loop: the program need not load a network library to start.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "UniqueFd.h"

class QSocketNotifier;

namespace quillmere {

// Where the sockets go: a folder of this user's alone, and why each place tried before it was
// refused.
struct RunningCopyPlace {
  std::string folder;                 // empty: no place could be had
  std::vector<std::string> refusals;  // one plain reason a place, in the order they were tried
};

// The folder of our own for the sockets: `quillmere` under `runtimeDir` ($XDG_RUNTIME_DIR) when
// that is an absolute path, else `quillmere-<uid>` under `tempDir`; when that one is refused,
// `quillmere` under `cacheHome` ($XDG_CACHE_HOME), inside the user's own home. Each is made
// with mode 0700 when missing, and refused when it cannot be made or is not this user's alone
// (a link, another owner, or open to others), or when a socket's path in it would not fit the
// system's limit.
RunningCopyPlace RunningCopyFolder(const std::string& runtimeDir, const std::string& tempDir,
                                   const std::string& cacheHome);
// The same from the environment ($XDG_RUNTIME_DIR, $TMPDIR or /tmp, $XDG_CACHE_HOME or
// ~/.cache).
RunningCopyPlace RunningCopyFolder();

// What a copy that runs without the guard says on standard error: what happened and what it
// means, with the reasons the places were refused.
std::string UnguardedNotice(const std::vector<std::string>& reasons);

// The socket's name for a configuration file: always the same for the same path.
std::string RunningCopyName(const std::string& configPath);

class RunningCopy : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    First,      // no other copy runs: this one listens for later starts
    Second,     // another copy runs: ask it to come to the front, then end
    Unguarded,  // no safe place for the socket: this copy runs without the guard
  };

  // Claims `name` in `folder` (from RunningCopyFolder; empty: unguarded). A lock held for the
  // copy's life decides who is first, so that two starts at once cannot both listen; a socket
  // left by a copy that crashed is replaced.
  RunningCopy(const std::string& folder, const std::string& name);
  ~RunningCopy() override;

  Role role() const { return role_; }
  // Where the socket is; empty when unguarded.
  const QString& SocketPath() const { return socketPath_; }
  // Why this copy runs unguarded in a folder it was given; empty otherwise.
  const std::string& UnguardedReason() const { return unguardedReason_; }

  // A second copy: asks the first to bring its window to the front. True once the first, run by
  // this same user, said it did; false when it did not answer within `timeoutMs`, or ended
  // meanwhile (a new RunningCopy may then be first).
  bool AskFirstToShow(int timeoutMs = 10000);

 signals:
  // A later start of the same user asked this copy to come to the front.
  void showRequested();

 private:
  void Listen();
  void Accept();
  // Reads what a later start sent on `fd`; answers and lets go of it once the request is whole.
  void Serve(QSocketNotifier* reader, QByteArray& received);

  Role role_ = Role::Unguarded;
  QString socketPath_;
  std::string unguardedReason_;
  std::string lockPath_;
  UniqueFd lockFd_;
  UniqueFd listenFd_;
  QSocketNotifier* listening_ = nullptr;
};

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(int socketFd);

}  // namespace quillmere
