#include "GocryptfsEncryption.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "DirStream.h"
#include "ErrnoText.h"
#include "MountTable.h"
#include "Paths.h"
#include "ProcessFiles.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCipherPrefix = ".quillmere-cipher-";
constexpr const char* kFuseType = "fuse.gocryptfs";
// gocryptfs's exit codes.
constexpr int kMountPointNotEmpty = 10;
constexpr int kPasswordIncorrect = 12;
// How long gocryptfs may take to mount or to create its files, and the mount to show up after.
constexpr auto kToolLimit = std::chrono::seconds(60);
constexpr auto kMountLimit = std::chrono::seconds(10);

// A program run to its end: how it ended and what it wrote on its standard output and error.
struct ToolRun {
  int exitCode = -1;  // -1 when killed by a signal or stopped for taking too long
  std::string output;
};

// The path with its parent resolved (links, "..") and its own name kept as it is: the mount
// point's name as /proc/self/mountinfo gives it, even while a dead daemon makes the folder
// itself answer ENOTCONN.
Result<std::string> MountPath(const std::string& folder) {
  std::string parent, name;
  SplitPath(folder, parent, name);
  if (name.empty() || name == "." || name == "..")
    return Result<std::string>::Failed("\"" + folder + "\" does not name a folder");
  char* resolved = ::realpath(parent.c_str(), nullptr);
  if (resolved == nullptr)
    return Result<std::string>::Failed("cannot find the folder around \"" + folder +
                                       "\": " + ErrnoText(errno));
  std::string path = JoinPath(resolved, name);
  std::free(resolved);
  return path;
}

bool IsGocryptfsMount(const std::optional<MountEntry>& entry) {
  return entry && entry->type == kFuseType;
}

// Waits a little, longer as the wait goes on, so that a quick answer is seen quickly.
void Pause(int round) {
  const long micros = round < 20 ? 500 : 5000;
  const struct timespec pause { 0, micros * 1000 };
  ::nanosleep(&pause, nullptr);
}

// The text of a finished run for a message: its first line that says anything, trimmed.
std::string FirstWords(const std::string& output) {
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // gocryptfs says where its log goes when syslog is not there; that is no reason.
    if (!line.empty() && line.find("Syslog") == std::string::npos) return line;
    start = end + 1;
  }
  return {};
}

// Runs `argv` (argv[0] an absolute path) without a shell, in a session of its own so that the
// terminal's signals do not reach a daemon it leaves behind, with only the system's folders
// on its search path, no descriptor of ours but what is given, and `/` as its folder so that
// a daemon pins no folder of ours. `input` (may be empty) is all its standard input, through a
// pipe; gocryptfs's password arrives that way. Waits for the program itself to end, not for
// any daemon it starts.
Result<ToolRun> RunProgram(const std::vector<std::string>& argv, const SecretBytes* input) {
  int inputPipe[2];
  if (::pipe2(inputPipe, O_CLOEXEC) != 0)
    return Result<ToolRun>::Failed("cannot make a pipe: " + ErrnoText(errno));
  UniqueFd readEnd(inputPipe[0]), writeEnd(inputPipe[1]);
  if (input != nullptr && !input->empty()) {
    // Far less than a pipe holds, so this never waits for the reader.
    std::size_t done = 0;
    while (done < input->size()) {
      const ssize_t n = ::write(writeEnd.fd(), input->data() + done, input->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Result<ToolRun>::Failed("cannot hand over the key: " + ErrnoText(errno));
      done += static_cast<std::size_t>(n);
    }
  }
  writeEnd.reset();
  // An unnamed file in memory for what it says: a daemon left behind may keep writing to it,
  // which a pipe we stop reading would answer with SIGPIPE.
  UniqueFd output(::memfd_create("quillmere-tool-output", MFD_CLOEXEC));
  if (!output) return Result<ToolRun>::Failed("cannot make a buffer: " + ErrnoText(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, readEnd.fd(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.fd(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // C messages, so that a busy unmount reads as the words looked for.
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char language[] = "LC_ALL=C";
  char* environment[] = {path, language, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  readEnd.reset();
  if (spawned != 0)
    return Result<ToolRun>::Failed("cannot run " + argv[0] + ": " + ErrnoText(spawned));

  ToolRun run;
  const auto deadline = Clock::now() + kToolLimit;
  int status = 0;
  for (int round = 0;; ++round) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);  // its whole session: the program and a daemon half started
      ::waitpid(pid, &status, 0);
      run.output = argv[0] + " took too long and was stopped";
      return run;
    }
    Pause(round);
  }
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  char buffer[4096];
  const ssize_t n = ::pread(output.fd(), buffer, sizeof buffer, 0);
  if (n > 0) run.output.assign(buffer, static_cast<std::size_t>(n));
  return run;
}

// The key in hexadecimal and a newline, as gocryptfs reads a password: in locked memory.
SecretBytes PasswordOf(const SecretBytes& key) {
  SecretBytes password(key.size() * 2 + 1);
  // sodium_bin2hex ends the digits with a NUL, which the newline then takes the place of.
  sodium_bin2hex(reinterpret_cast<char*>(password.data()), password.size(), key.data(), key.size());
  password.data()[key.size() * 2] = '\n';
  return password;
}

Outcome CheckKey(const SecretBytes& key, std::size_t size) {
  if (key.size() != size)
    return Outcome::Failed("the key has " + std::to_string(key.size()) + " bytes, not " +
                           std::to_string(size));
  return Outcome::Ok();
}

// Whether `folder` is a directory with nothing in it. errno or 0; ENOTEMPTY when it has entries.
int EmptyFolderError(const std::string& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return dir ? FolderEmptyError(dir.fd()) : errno;
}

// Removes the files gocryptfs -init makes, then the folder: only what an unfinished encrypt
// left, never a folder with anything else in it.
void RemoveNewCipherFolder(const std::string& cipher) {
  for (const char* name : {"gocryptfs.conf", "gocryptfs.diriv"})
    ::unlink(JoinPath(cipher, name).c_str());
  ::rmdir(cipher.c_str());
}

// Waits until the mount at `path` is there, served by gocryptfs from `cipher`.
bool WaitForMount(const std::string& path, const std::string& cipher) {
  const auto deadline = Clock::now() + kMountLimit;
  for (int round = 0;; ++round) {
    const std::optional<MountEntry> entry = MountAt(path);
    if (IsGocryptfsMount(entry) && entry->source == cipher) return true;
    if (Clock::now() > deadline) return false;
    Pause(round);
  }
}

// The files that processes (those this user may look into) hold open under `path`, and their
// working folders there: what keeps a lock from finishing.
std::vector<std::string> OpenFilesUnder(const std::string& path) {
  constexpr std::size_t kMostNamed = 100;
  std::vector<std::string> names;
  const std::string inside = path + "/";
  auto note = [&](const std::string& file) {
    if (!file.empty() && (file == path || file.compare(0, inside.size(), inside) == 0) &&
        std::find(names.begin(), names.end(), file) == names.end() && names.size() < kMostNamed)
      names.push_back(file);
    return names.size() < kMostNamed;
  };
  ForEachProcess([&](const ProcessEntry& process) {
    if (!note(process.CurrentFolder())) return false;
    bool more = true;
    process.ForEachOpenFile([&](const OpenFile& file) { return more = note(file.target()); });
    return more;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// What a mount whose daemon died answers: ENOTCONN, or ECONNABORTED to a call that was under
// way as the connection went.
bool IsDaemonGone(int error) {
  return error == ENOTCONN || error == ECONNABORTED;
}

bool IsBusyAnswer(const std::string& output) {
  return output.find("Device or resource busy") != std::string::npos;
}

}  // namespace

std::string GocryptfsEncryption::CipherFolderOf(const std::string& folder, const SecretBytes& key) {
  static constexpr char kPurpose[] = "quillmere gocryptfs cipher folder name";
  unsigned char hash[16] = {};  // stays defined even for a key longer than the hash takes
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(kPurpose),
                     sizeof kPurpose - 1, key.data(), key.size());
  char digits[sizeof hash * 2 + 1];
  sodium_bin2hex(digits, sizeof digits, hash, sizeof hash);
  return JoinPath(ParentOf(folder), kCipherPrefix + std::string(digits));
}

Outcome GocryptfsEncryption::CanServe(const std::string& parent) const {
  const char* install =
      "install the Debian packages gocryptfs and fuse3 (sudo apt install gocryptfs)";
  if (::access(programs_.gocryptfs.c_str(), X_OK) != 0)
    return Outcome::Failed("gocryptfs is not installed: " + std::string(install));
  struct stat st {};
  if (::stat(programs_.fusermount.c_str(), &st) != 0 ||
      ::access(programs_.fusermount.c_str(), X_OK) != 0)
    return Outcome::Failed("fusermount3 is not installed: " + std::string(install));
  if (::geteuid() != 0 && (st.st_uid != 0 || (st.st_mode & S_ISUID) == 0))
    return Outcome::Failed(programs_.fusermount +
                           " cannot mount for you: it must belong to root and be set-user-ID");
  if (::access(programs_.fuseDevice.c_str(), R_OK | W_OK) != 0)
    return Outcome::Failed("FUSE is not usable here: " + programs_.fuseDevice + ": " +
                           ErrnoText(errno) +
                           " (load the fuse module, or ask the administrator to let you use FUSE)");
  if (::access(parent.c_str(), W_OK | X_OK) != 0)
    return Outcome::Failed("cannot keep encrypted files in \"" + parent +
                           "\": " + ErrnoText(errno));
  return Outcome::Ok();
}

Outcome GocryptfsEncryption::EncryptEmpty(const std::string& folder, const SecretBytes& key) {
  if (Outcome keyOk = CheckKey(key, KeySize()); !keyOk) return keyOk;
  const Result<std::string> path = MountPath(folder);
  if (!path) return path.failure();
  if (MountAt(*path)) return Outcome::Failed("\"" + *path + "\" is a mount point already");
  if (const int error = EmptyFolderError(*path); error != 0)
    return Outcome::Failed(
        "cannot encrypt \"" + *path +
        "\": " + (error == ENOTEMPTY ? std::string("it is not empty") : ErrnoText(error)));
  const std::string cipher = CipherFolderOf(*path, key);
  if (::mkdir(cipher.c_str(), 0700) != 0)
    return Outcome::Failed("cannot make the folder for the encrypted files \"" + cipher +
                           "\": " + ErrnoText(errno));
  const SecretBytes password = PasswordOf(key);
  // The password is a random 256-bit secret: scrypt's cheapest cost (2^10) loses nothing.
  const Result<ToolRun> init =
      RunProgram({programs_.gocryptfs, "-init", "-q", "-scryptn", "10", cipher}, &password);
  if (!init || init->exitCode != 0) {
    RemoveNewCipherFolder(cipher);
    return Outcome::Failed("gocryptfs could not set up \"" + cipher +
                           "\": " + (init ? FirstWords(init->output) : init.reason()));
  }
  if (Outcome unlocked = Unlock(*path, key); !unlocked) {
    RemoveNewCipherFolder(cipher);
    return unlocked;
  }
  return Outcome::Ok();
}

Outcome GocryptfsEncryption::Unlock(const std::string& folder, const SecretBytes& key) {
  if (Outcome keyOk = CheckKey(key, KeySize()); !keyOk) return keyOk;
  const Result<std::string> path = MountPath(folder);
  if (!path) return path.failure();
  const std::string cipher = CipherFolderOf(*path, key);
  const std::optional<MountEntry> mounted = MountAt(*path);
  if (IsGocryptfsMount(mounted)) {
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0) {
      if (mounted->source == cipher) return Outcome::Ok();  // unlocked already
      return Outcome::Failed("\"" + *path + "\" is unlocked with another key");
    }
    if (!IsDaemonGone(errno))
      return Outcome::Failed("cannot read \"" + *path + "\": " + ErrnoText(errno));
    if (Outcome gone = UnmountDead(*path); !gone) return gone;
  } else if (mounted) {
    return Outcome::Failed("\"" + *path + "\" is a mount point of another file system (" +
                           mounted->type + ")");
  }
  struct stat st {};
  if (::stat(JoinPath(cipher, "gocryptfs.conf").c_str(), &st) != 0)
    return Outcome::Failed("cannot unlock \"" + *path +
                           "\": the key is wrong, or its encrypted files are missing (no " +
                           cipher + ")");
  if (const int error = EmptyFolderError(*path); error != 0)
    return Outcome::Failed(
        "cannot unlock \"" + *path + "\": " +
        (error == ENOTEMPTY
             ? std::string("files were put into the locked folder; move them out first")
             : ErrnoText(error)));
  const SecretBytes password = PasswordOf(key);
  const Result<ToolRun> run = RunProgram({programs_.gocryptfs, "-q", cipher, *path}, &password);
  if (!run) return run.failure();
  if (run->exitCode == kPasswordIncorrect)
    return Outcome::Failed("cannot unlock \"" + *path + "\": the key is wrong");
  if (run->exitCode == kMountPointNotEmpty)
    return Outcome::Failed("cannot unlock \"" + *path +
                           "\": files were put into the locked folder; move them out first");
  if (run->exitCode != 0) {
    const std::string words = FirstWords(run->output);
    return Outcome::Failed("gocryptfs could not unlock \"" + *path + "\"" +
                           (words.empty() ? std::string() : ": " + words));
  }
  if (!WaitForMount(*path, cipher)) {
    return Outcome::Failed("gocryptfs said it unlocked \"" + *path +
                           "\" but the folder did not appear");
  }
  return Outcome::Ok();
}

Outcome GocryptfsEncryption::UnmountDead(const std::string& mountPoint) const {
  Result<ToolRun> run = RunProgram({programs_.fusermount, "-u", "-q", mountPoint}, nullptr);
  if (run && run->exitCode != 0 && IsGocryptfsMount(MountAt(mountPoint)))
    // Files still open on the dead mount: detach it now; it goes when they are closed.
    run = RunProgram({programs_.fusermount, "-u", "-z", "-q", mountPoint}, nullptr);
  if (!run) return run.failure();
  if (IsGocryptfsMount(MountAt(mountPoint)))
    return Outcome::Failed(
        "the encryption daemon of \"" + mountPoint +
        "\" stopped and its folder could not be unmounted: " + FirstWords(run->output));
  return Outcome::Ok();
}

Result<LockReport> GocryptfsEncryption::Lock(const std::string& folder) {
  const Result<std::string> path = MountPath(folder);
  if (!path) return path.failure();
  LockReport report;
  if (!IsGocryptfsMount(MountAt(*path))) {
    report.locked = true;
    return report;
  }
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 && IsDaemonGone(errno)) {
    if (Outcome gone = UnmountDead(*path); !gone) return gone.failure();
    report.locked = true;
    report.serverLost = true;
    return report;
  }
  const Result<ToolRun> run = RunProgram({programs_.fusermount, "-u", *path}, nullptr);
  if (!run) return run.failure();
  if (!IsGocryptfsMount(MountAt(*path))) {
    report.locked = true;
    return report;
  }
  if (IsBusyAnswer(run->output)) {
    report.filesBusy = true;
    report.busyFiles = OpenFilesUnder(*path);
    return report;
  }
  return Result<LockReport>::Failed("could not lock \"" + *path + "\": " + FirstWords(run->output));
}

Result<bool> GocryptfsEncryption::IsLocked(const std::string& folder) const {
  const Result<std::string> path = MountPath(folder);
  if (!path) return path.failure();
  const std::optional<MountEntry> mounted = MountAt(*path);
  if (!IsGocryptfsMount(mounted)) return true;
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) return false;
  const int error = errno;
  if (!IsDaemonGone(error))
    return Result<bool>::Failed("cannot read \"" + *path + "\": " + ErrnoText(error));
  const Outcome gone = UnmountDead(*path);
  std::string reason =
      "the encryption daemon of \"" + *path + "\" had stopped: what it had not written yet is lost";
  reason += gone ? "; the folder is locked now" : "; " + gone.reason();
  return Failure{reason, false, ENOTCONN};
}

}  // namespace quillmere
