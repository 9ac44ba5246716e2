// One running copy per user: the socket's folder, who is first, a socket left by a crash, the
// request to come to the front, and another user kept out.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "RunningCopy.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Checks which copy of the program becomes the first for a given folder and name, with real
// sockets in a new temporary folder for each test. A RunningCopy settles its role when
// constructed: First, Second, or Unguarded when it has no folder. A second copy calls
// AskFirstToShow, which succeeds only while the first one's event loop runs, so AnsweringCopy
// keeps the first on a thread of its own while the test blocks. The checks that involve another
// user run only as root.
class RunningCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillmere-copy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // mkdtemp creates the folder with mode 0700. This makes it 0711: other users can pass through
    // to a path they know, but cannot list the folder.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // lstat does not follow a link, so a link is not mistaken for its target. A failure gives 0,
  // which cannot equal the expected 0700.
  static unsigned Mode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  fs::path dir_;
};

// A copy that answers from a thread of its own, as a running program answers from its loop.
class AnsweringCopy {
 public:
  AnsweringCopy(const std::string& folder, const std::string& name)
      : copy_(std::make_unique<RunningCopy>(folder, name)) {
    QObject::connect(
        copy_.get(), &RunningCopy::showRequested, copy_.get(), [this] { ++shown; },
        Qt::DirectConnection);
    // The role is already settled on the test's thread; from here on the copy's events are handled
    // by the new thread's loop.
    copy_->moveToThread(&thread_);
    thread_.start();
  }
  ~AnsweringCopy() {
    // The copy is destroyed on the thread it lives in, and the call blocks until that is done. If
    // the thread were told to quit first, no loop would be left to run the call and it would wait
    // for ever.
    QMetaObject::invokeMethod(
        copy_.get(), [this] { copy_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  RunningCopy::Role Role() const { return copy_->role(); }

  // Raised on the copy's thread and read on the test's, hence atomic.
  std::atomic<int> shown{0};

 private:
  QThread thread_;
  std::unique_ptr<RunningCopy> copy_;
};

TEST_F(RunningCopyTest, TheSocketFolderIsTheUsersAloneOrThereIsNone) {
  const std::string runtime = (dir_ / "runtime").string();
  const std::string temp = (dir_ / "tmp").string();
  const std::string cache = (dir_ / "cache").string();
  fs::create_directory(runtime);
  fs::create_directory(temp);
  const std::string fallback = temp + "/quillmere-" + std::to_string(::geteuid());

  EXPECT_EQ(RunningCopyFolder(runtime, temp, cache).folder, runtime + "/quillmere");
  EXPECT_EQ(Mode(runtime + "/quillmere"), 0700u);
  EXPECT_EQ(RunningCopyFolder(runtime, temp, cache).folder, runtime + "/quillmere") << "again";
  EXPECT_TRUE(RunningCopyFolder(runtime, temp, cache).refusals.empty());
  EXPECT_EQ(RunningCopyFolder("", temp, cache).folder, fallback) << "no XDG_RUNTIME_DIR";
  EXPECT_EQ(RunningCopyFolder("relative/run", temp, cache).folder, fallback)
      << "not an absolute path";
  EXPECT_EQ(Mode(fallback), 0700u);
  EXPECT_FALSE(fs::exists(cache)) << "the cache is not touched while the first place will do";
  const RunningCopyPlace none = RunningCopyFolder("", "relative", "relative");
  EXPECT_EQ(none.folder, "");
  EXPECT_EQ(none.refusals.size(), 1u) << "the cache folder is not known";

  // Someone else's doing: open to others, a link, another owner.
  fs::remove(runtime + "/quillmere");
  fs::create_directory(runtime + "/quillmere");
  ::chmod((runtime + "/quillmere").c_str(), 0755);
  EXPECT_EQ(RunningCopyFolder(runtime, temp, "").folder, "") << "open to others";
  fs::remove(runtime + "/quillmere");
  fs::create_directory_symlink(fallback, runtime + "/quillmere");
  EXPECT_EQ(RunningCopyFolder(runtime, temp, "").folder, "") << "a link, even to a folder of ours";
  fs::remove(runtime + "/quillmere");
  if (::geteuid() == 0) {
    fs::create_directory(runtime + "/quillmere");
    ::chmod((runtime + "/quillmere").c_str(), 0700);
    const UnprivilegedUser other = TheUnprivilegedUser();
    ASSERT_EQ(::chown((runtime + "/quillmere").c_str(), other.uid, other.gid), 0);
    EXPECT_EQ(RunningCopyFolder(runtime, temp, "").folder, "") << "another owner";
  }
}

// The shared temporary folder is the one place another user can make our folder first: then the
// socket goes in the user's own cache folder, and only when that fails too is there none.
TEST_F(RunningCopyTest, AFolderRefusedGivesWayToTheCacheFolderAndEachRefusalIsNamed) {
  const std::string temp = (dir_ / "tmp").string();
  fs::create_directory(temp);
  ::chmod(temp.c_str(), 01777);
  const std::string taken = temp + "/quillmere-" + std::to_string(::geteuid());
  const std::string cacheHome = (dir_ / "home" / ".cache").string();  // not there yet
  const std::string cache = cacheHome + "/quillmere";

  // As another user would leave it; as an ordinary user, a folder open to others stands in.
  fs::create_directory(taken);
  const UnprivilegedUser other = TheUnprivilegedUser();
  const bool otherOwner = ::geteuid() == 0 && ::chown(taken.c_str(), other.uid, other.gid) == 0;
  ::chmod(taken.c_str(), otherOwner ? 0700 : 0777);
  const char* why = otherOwner ? "belongs to another user" : "other users may enter it";

  RunningCopyPlace place = RunningCopyFolder("", temp, cacheHome);
  EXPECT_EQ(place.folder, cache);
  EXPECT_EQ(Mode(cacheHome), 0700u) << "made as the user's own";
  EXPECT_EQ(Mode(cache), 0700u);
  ASSERT_EQ(place.refusals.size(), 1u);
  EXPECT_NE(place.refusals[0].find(taken), std::string::npos) << place.refusals[0];
  EXPECT_NE(place.refusals[0].find(why), std::string::npos) << place.refusals[0];
  EXPECT_EQ(RunningCopyFolder("", temp, cacheHome).folder, cache) << "the next start meets it";

  // A runtime folder refused gives way to the cache folder too.
  const std::string runtime = (dir_ / "runtime").string();
  fs::create_directories(runtime + "/quillmere");
  ::chmod((runtime + "/quillmere").c_str(), 0755);
  EXPECT_EQ(RunningCopyFolder(runtime, temp, cacheHome).folder, cache);

  // A cache folder that is not ours either: no place at all, and the notice names both.
  ::chmod(cache.c_str(), 0755);
  place = RunningCopyFolder("", temp, cacheHome);
  EXPECT_EQ(place.folder, "");
  ASSERT_EQ(place.refusals.size(), 2u);
  EXPECT_NE(place.refusals[1].find(cache + ": other users may enter it"), std::string::npos)
      << place.refusals[1];
  const std::string notice = UnguardedNotice(place.refusals);
  EXPECT_NE(notice.find(taken), std::string::npos) << notice;
  EXPECT_NE(notice.find(cache), std::string::npos) << notice;
  EXPECT_NE(notice.find("another window on the same list"), std::string::npos) << notice;
  EXPECT_EQ(notice.back(), '\n');

  // A home so deep that a socket's path in it would not fit (106 characters at most): refused
  // with the reason, made nowhere.
  fs::remove(cache);
  const std::string deep = (dir_ / std::string(80, 'd')).string();
  place = RunningCopyFolder("", temp, deep);
  EXPECT_EQ(place.folder, "");
  ASSERT_EQ(place.refusals.size(), 2u);
  EXPECT_NE(place.refusals[1].find("too long for a socket"), std::string::npos)
      << place.refusals[1];
  EXPECT_FALSE(fs::exists(deep));
  // The longest that fits: a socket can be made and found there.
  const std::size_t room = 106 - std::string("/quillmere/").size() - RunningCopyName("x").size();
  const std::string longest =
      dir_.string() + "/" + std::string(room - dir_.string().size() - 1, 'l');
  place = RunningCopyFolder("", temp, longest);
  ASSERT_EQ(place.folder, longest + "/quillmere") << testing::PrintToString(place.refusals);
  {
    AnsweringCopy first(place.folder, RunningCopyName("x"));
    ASSERT_EQ(first.Role(), RunningCopy::Role::First);
    RunningCopy second(place.folder, RunningCopyName("x"));
    ASSERT_EQ(second.role(), RunningCopy::Role::Second);
    EXPECT_TRUE(second.AskFirstToShow(5000));
  }
}

TEST_F(RunningCopyTest, TheNameFollowsTheConfigurationFile) {
  EXPECT_EQ(RunningCopyName("/home/ann/.config/quillmere/config.ini"),
            RunningCopyName("/home/ann/.config/quillmere/config.ini"));
  EXPECT_NE(RunningCopyName("/home/ann/.config/quillmere/config.ini"),
            RunningCopyName("/opt/quillmere/ini/config.ini"));
  // The name becomes a file name inside the socket's folder, where a slash would point into a
  // subfolder.
  EXPECT_EQ(RunningCopyName("/a").find('/'), std::string::npos);
}

TEST_F(RunningCopyTest, FirstListensSecondFindsItAndTheSocketGoesWithTheFirst) {
  const std::string folder = dir_.string();
  {
    AnsweringCopy first(folder, "n");
    ASSERT_EQ(first.Role(), RunningCopy::Role::First);
    EXPECT_TRUE(fs::is_socket(dir_ / "n"));
    RunningCopy second(folder, "n");
    ASSERT_EQ(second.role(), RunningCopy::Role::Second);
    EXPECT_TRUE(second.AskFirstToShow(5000));
    // Read straight after the call, so the first copy must count the request before its answer
    // arrives.
    EXPECT_EQ(first.shown.load(), 1);
    RunningCopy other(folder, "another-configuration");
    EXPECT_EQ(other.role(), RunningCopy::Role::First) << "another configuration file runs apart";
  }
  EXPECT_FALSE(fs::exists(dir_ / "n"));
  RunningCopy next(folder, "n");
  EXPECT_EQ(next.role(), RunningCopy::Role::First) << "the lock went with the first";

  RunningCopy unguarded("", "n");
  EXPECT_EQ(unguarded.role(), RunningCopy::Role::Unguarded);
  EXPECT_FALSE(unguarded.AskFirstToShow(100));
}

// Connects to the socket at `path`, sends `request` and returns what came back before the other
// end closed or `waitMs` passed.
std::string Exchange(const std::string& path, const std::string& request, int waitMs = 2000) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char chunk[64];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, waitMs) > 0) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      reply.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return reply;
}

TEST_F(RunningCopyTest, TheSocketIsForThisUserAloneAndOnlyTheRequestIsAnswered) {
  AnsweringCopy first(dir_.string(), "n");
  ASSERT_EQ(first.Role(), RunningCopy::Role::First);
  const std::string path = (dir_ / "n").string();
  EXPECT_EQ(Mode(path), 0700u);
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"hello\n", ""},              // not ours: cut off, nothing shown
      {std::string(100, 's'), ""},  // no end of line within a request's length
      {"sh", ""},                   // ended before the request was whole
      {"show\n", "shown\n"},        // the request, answered
      {"show\nshow\n", "shown\n"},  // one request per connection
  };
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Exchange(path, c.request, c.request == "sh" ? 300 : 2000), c.reply);
    if (!c.reply.empty()) ++shown;
    EXPECT_EQ(first.shown.load(), shown);
  }
  // Still listening after all that.
  RunningCopy second(dir_.string(), "n");
  EXPECT_TRUE(second.AskFirstToShow(5000));
}

TEST_F(RunningCopyTest, ASocketLeftByACrashDoesNotStopTheNextStart) {
  // What a killed copy leaves: a socket file that nobody listens on.
  const std::string path = (dir_ / "n").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and one byte is left out of the copy, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::is_socket(path));

  AnsweringCopy first(dir_.string(), "n");
  ASSERT_EQ(first.Role(), RunningCopy::Role::First);
  RunningCopy second(dir_.string(), "n");
  EXPECT_TRUE(second.AskFirstToShow(5000));
  EXPECT_EQ(first.shown.load(), 1);
}

TEST_F(RunningCopyTest, AFirstThatDoesNotAnswerLetsTheSecondGoOnAfterTheWait) {
  // Listening, but its loop never runs while the second waits.
  RunningCopy first(dir_.string(), "n");
  ASSERT_EQ(first.role(), RunningCopy::Role::First);
  RunningCopy second(dir_.string(), "n");
  EXPECT_FALSE(second.AskFirstToShow(300));
}

TEST_F(RunningCopyTest, AFirstThatEndedIsNotWaitedForAndTheNextStartTakesItsPlace) {
  auto first = std::make_unique<RunningCopy>(dir_.string(), "n");
  RunningCopy second(dir_.string(), "n");
  ASSERT_EQ(second.role(), RunningCopy::Role::Second);
  first.reset();
  QElapsedTimer waited;
  waited.start();
  // The limit of 20 seconds lies far above the 5 allowed below, so giving up early cannot be
  // confused with running out of time.
  EXPECT_FALSE(second.AskFirstToShow(20000));
  EXPECT_LT(waited.elapsed(), 5000) << "waited for a copy that had ended";
  RunningCopy again(dir_.string(), "n");
  EXPECT_EQ(again.role(), RunningCopy::Role::First);
}

TEST_F(RunningCopyTest, AnotherUserIsNotAnsweredEvenThroughAnOpenedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second user beside this one";
  AnsweringCopy first(dir_.string(), "n");
  ASSERT_EQ(first.Role(), RunningCopy::Role::First);
  // Opened up by hand, as the folder never is by the program.
  ::chmod(dir_.c_str(), 0755);
  ::chmod((dir_ / "n").c_str(), 0777);
  const std::string path = (dir_ / "n").string();
  // Returns an empty text when the request is cut off or gets no reply, and otherwise says what
  // happened, so that a failed comparison explains itself.
  const std::string found = RunUnprivileged([&]() -> std::string {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return "could not connect: " + std::string(std::strerror(errno));
    // Cut off already: the first copy may close before the request is sent; no SIGPIPE then.
    if (::send(fd, "show\n", 5, MSG_NOSIGNAL) != 5) return "";
    pollfd wait{fd, POLLIN, 0};
    char reply[16] = {};
    // poll also wakes when the other end closes; read then returns 0 or fails, which counts as no
    // answer.
    if (::poll(&wait, 1, 2000) > 0 && ::read(fd, reply, sizeof reply - 1) > 0)
      return std::string("answered: ") + reply;
    return "";
  });
  EXPECT_EQ(found, "");
  // Silence is not enough: the request must not have been acted on either.
  EXPECT_EQ(first.shown.load(), 0);
}

}  // namespace
}  // namespace quillmere
