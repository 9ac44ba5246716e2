// The engine against a hostile or changing file system: names that lead elsewhere, folders
// moved behind its back, a full disk, a held lock, another session changing the list. In each
// case it must act on the listed folder or on nothing, and never drop the record of a folder
// that still exists.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "EngineFixture.h"
#include "EngineStepHook.h"
#include "EngineTestSupport.h"
#include "HiddenMark.h"
#include "LinuxHidingEngine.h"
#include "Recovery.h"
#include "WaitUntil.h"

namespace quillmere::test {
namespace {

constexpr uid_t kNobody = 65534;

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Runs body in a child process as the unprivileged user nobody (or as the current user when
// that already is unprivileged) and gives its exit status; 77 when the switch failed.
int AsUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Hands a whole tree to nobody, so that a child switched to it owns what it works on.
void GiveToNobody(const fs::path& root) {
  if (::geteuid() != 0) return;
  ::lchown(root.c_str(), kNobody, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    ::lchown(entry.path().c_str(), kNobody, kNobody);
}

class AdversaryTest : public EngineFixture {
 protected:
  void TearDown() override { SetEngineStepHook(nullptr); }
};

::testing::AssertionResult Mentions(const std::string& reason, const std::string& part) {
  if (reason.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << reason << "\" does not mention \"" << part << "\"";
}

// A parent folder on the path is renamed away and a symbolic link put in its place, leading
// to another folder that holds one of the same name: the victim's own, or the store's folder.
struct SwappedParent {
  const char* name;
  const char* target;  // where the link leads, relative to the tree
  bool hiddenFirst;    // swapped while the listed folder is hidden
};

class SwappedParentTest : public AdversaryTest,
                          public ::testing::WithParamInterface<SwappedParent> {};

TEST_P(SwappedParentTest, NothingBehindTheLinkIsTouched) {
  const SwappedParent param = GetParam();
  // Named like the store's folder, so that a link to the store's parent would lead to it.
  const fs::path listed = tree.MakeFolder("shared/engine", 0750);
  tree.MakeFolder("victim/engine", 0700);
  ASSERT_TRUE(calls().Add(listed.string(), param.hiddenFirst)) << Reason();
  const fs::path target = tree / param.target;
  const mode_t targetBefore = ModeOf(target / "engine");

  fs::rename(tree / "shared", tree / "moved");
  fs::create_directory_symlink(target, tree / "shared");

  EXPECT_FALSE(calls().SetState(0, !param.hiddenFirst));
  EXPECT_TRUE(Mentions(Reason(), "now leads to a different folder"));
  if (param.hiddenFirst) {
    EXPECT_FALSE(calls().Remove(0));
    EXPECT_EQ(calls().Count(), 1) << "the record of a hidden folder stays";
  }
  EXPECT_EQ(ModeOf(target / "engine"), targetBefore);
  EXPECT_TRUE(DotEntries(target).empty());
  EXPECT_EQ(ModeOf(storeFolder), 0700u);

  // Put back, the listed folder is reachable again and comes back whole.
  fs::remove(tree / "shared");
  fs::rename(tree / "moved", tree / "shared");
  if (param.hiddenFirst) {
    ASSERT_TRUE(calls().SetState(0, 0)) << Reason();
  }
  EXPECT_EQ(ModeOf(listed), 0750u);
  EXPECT_EQ(ReadFile(listed / "notes.txt"), "private notes\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedParentTest,
                         ::testing::Values(SwappedParent{"ToVictim", "victim", false},
                                           SwappedParent{"ToVictimWhileHidden", "victim", true},
                                           SwappedParent{"ToStore", "store", false},
                                           SwappedParent{"ToStoreWhileHidden", "store", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdversaryTest, AFolderPutInPlaceOfTheListedOneIsNotHidden) {
  const fs::path folder = tree.MakeFolder("private", 0750);
  ASSERT_TRUE(calls().Add(folder.string()));
  fs::rename(folder, tree / "original");
  tree.MakeFolder("private", 0755);
  EXPECT_FALSE(calls().SetState(0, 1));
  EXPECT_TRUE(Mentions(Reason(), "could not hide " + folder.string() + ": the path of " +
                                     folder.string() + " now leads to a different folder"));
  EXPECT_EQ(ModeOf(folder), 0755u);
  EXPECT_EQ(ModeOf(tree / "original"), 0750u);
  EXPECT_EQ(calls().State(0), 0);
}

// Two file systems can hold folders with the same inode number: tmpfs numbers from the start
// on each mount, so two fresh ones show it.
TEST_F(AdversaryTest, TheSameInodeOnAnotherDeviceIsAnotherFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the two file systems needs root";
  const fs::path one = tree / "one", two = tree / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  ASSERT_EQ(::mount("tmpfs", one.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  ASSERT_EQ(::mount("tmpfs", two.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  struct Unmount {
    fs::path a, b;
    ~Unmount() {
      while (::umount2(a.c_str(), MNT_DETACH) == 0) {
      }
      ::umount2(b.c_str(), MNT_DETACH);
    }
  } unmount{one, two};
  tree.MakeFolder("one/private", 0750);
  tree.MakeFolder("two/private", 0751);
  const struct stat a = StatOf(one / "private"), b = StatOf(two / "private");
  if (a.st_ino != b.st_ino) GTEST_SKIP() << "tmpfs gave the two folders different inodes";
  ASSERT_NE(a.st_dev, b.st_dev);

  ASSERT_TRUE(calls().Add((one / "private").string()));
  ASSERT_TRUE(calls().Add((two / "private").string())) << "not the listed one: " << Reason();
  ASSERT_TRUE(calls().SetState(1, 1)) << Reason();
  EXPECT_TRUE(fs::is_directory(one / "private"));
  EXPECT_EQ(ModeOf(one / "private"), 0750u);
  EXPECT_FALSE(fs::exists(two / "private"));

  // Another file system mounted over the first, whose folder has the same inode. (The first
  // stays mounted below, so that the new one cannot be given its device number again.)
  ASSERT_EQ(::mount("tmpfs", one.c_str(), "tmpfs", 0, "size=1m"), 0);
  tree.MakeFolder("one/private", 0755);
  ASSERT_EQ(StatOf(one / "private").st_ino, a.st_ino);
  EXPECT_FALSE(calls().SetState(0, 1));
  EXPECT_TRUE(Mentions(Reason(), "now leads to a different folder"));
  EXPECT_EQ(ModeOf(one / "private"), 0755u);
  EXPECT_TRUE(DotEntries(one).empty());
  ASSERT_TRUE(calls().SetState(1, 0)) << Reason();
  EXPECT_EQ(ModeOf(two / "private"), 0751u);
}

TEST_F(AdversaryTest, ABindMountOfAListedFolderIsKnownForWhatItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
  tree.MakeFolder("box/listed/inner");
  fs::create_directories(tree / "view");
  ASSERT_EQ(::mount((tree / "box").c_str(), (tree / "view").c_str(), nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree / "view"};
  ASSERT_TRUE(calls().Add((tree / "box/listed").string()));
  EXPECT_FALSE(calls().Add((tree / "view/listed").string()));
  EXPECT_TRUE(Mentions(Reason(), "already listed"));
  EXPECT_FALSE(calls().Add((tree / "view/listed/inner").string()));
  EXPECT_TRUE(Mentions(Reason(), "is inside " + (tree / "box/listed").string()));
  EXPECT_EQ(calls().Count(), 1);
}

// Between the rename and the taking of the permission bits, another program exchanges the
// hidden name with a folder of its own.
const char* g_exchangeIn = "";
const char* g_exchangeWith = "";

void ExchangeAfterRename(const char* step) {
  if (std::strcmp(step, "hide:renamed") != 0) return;
  for (const auto& name : DotEntries(g_exchangeIn)) {
    const std::string hidden = std::string(g_exchangeIn) + "/" + name;
    ::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, g_exchangeWith, RENAME_EXCHANGE);
  }
}

TEST_F(AdversaryTest, AnEntryExchangedAfterTheRenameIsNeitherLockedNorLost) {
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  const fs::path decoy = tree.MakeFolder("vault/decoy", 0755);
  const auto before = Snapshot(folder);
  ASSERT_TRUE(calls().Add(folder.string()));
  const std::string in = (tree / "vault").string(), with = decoy.string();
  g_exchangeIn = in.c_str();
  g_exchangeWith = with.c_str();
  SetEngineStepHook(ExchangeAfterRename);

  const auto decoyBefore = Snapshot(decoy);
  EXPECT_FALSE(calls().SetState(0, 1));
  SetEngineStepHook(nullptr);
  EXPECT_TRUE(Mentions(Reason(), "moved it while it was being hidden"));
  EXPECT_TRUE(Mentions(Reason(), "what it put in its place was put back"));
  EXPECT_EQ(calls().State(0), 0);
  // The exchange is undone: each is back under its own name with its own bits, unlocked.
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(Snapshot(decoy), decoyBefore) << "the decoy keeps its bits";
  EXPECT_TRUE(DotEntries(tree / "vault").empty());
  EXPECT_TRUE(calls().SetState(0, 1)) << "hidden at the next try: " << Reason();
}

TEST_F(AdversaryTest, AParentRenamedWhileHiddenKeepsTheRecordAndSaysWhereItWasSeen) {
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  const auto before = Snapshot(folder);
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  const auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  const std::string lastSeen = (tree / "vault" / hidden[0]).string();
  fs::rename(tree / "vault", tree / "renamed");

  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_TRUE(Mentions(Reason(), "last seen hidden as " + lastSeen));
  EXPECT_FALSE(calls().Remove(0));
  EXPECT_TRUE(Mentions(Reason(), "could not remove " + folder.string()));
  EXPECT_TRUE(Mentions(Reason(), lastSeen));
  EXPECT_FALSE(calls().UnhideAll());
  EXPECT_EQ(calls().Count(), 1);
  EXPECT_EQ(calls().State(0), 1);
  EXPECT_EQ(ModeOf(tree / "renamed" / hidden[0]), 0u) << "nothing was done to it";

  fs::rename(tree / "renamed", tree / "vault");
  ASSERT_TRUE(calls().Remove(0)) << Reason();
  EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(AdversaryTest, AHiddenFolderRenamedInItsParentIsFoundAndOnlyForgottenOnPurpose) {
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  const auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  fs::rename(tree / "vault" / hidden[0], tree / "vault/.renamed");

  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_TRUE(Mentions(Reason(), "renamed to " + (tree / "vault/.renamed").string()));
  EXPECT_FALSE(calls().Remove(0));
  EXPECT_FALSE(calls().SetState(0, 1)) << "listed hidden, but not where the list says";
  EXPECT_EQ(calls().Count(), 1);

  EXPECT_EQ(engine->LastKnownLocation(0), (tree / "vault" / hidden[0]).string());
  std::string lastKnown;
  ASSERT_TRUE(engine->ForgetAt(0, &lastKnown)) << Reason();
  EXPECT_EQ(lastKnown, (tree / "vault" / hidden[0]).string());
  EXPECT_EQ(calls().Count(), 0);
  EXPECT_EQ(ModeOf(tree / "vault/.renamed"), 0u) << "forgetting touches no folder";
  EXPECT_FALSE(engine->ForgetAt(0));
  EXPECT_EQ(engine->LastKnownLocation(0), "");
}

TEST_F(AdversaryTest, HiddenMeansHiddenOnDiskNotJustInTheList) {
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);

  // Given its bits back by hand: hiding takes them again.
  ::chmod((tree / "vault" / hidden[0]).c_str(), 0755);
  ASSERT_TRUE(calls().SetState(0, 1)) << Reason();
  EXPECT_EQ(ModeOf(tree / "vault" / hidden[0]), 0u);

  // Renamed back by hand: hiding hides it again.
  fs::rename(tree / "vault" / hidden[0], folder);
  ASSERT_TRUE(calls().SetState(0, 1)) << Reason();
  EXPECT_FALSE(fs::exists(folder));
  hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(ModeOf(tree / "vault" / hidden[0]), 0u);

  // Its hidden name taken by something else, the folder moved out of reach: no success.
  ::chmod((tree / "vault" / hidden[0]).c_str(), 0700);
  fs::rename(tree / "vault" / hidden[0], tree / "away");
  fs::create_directory(tree / "vault" / hidden[0]);
  EXPECT_FALSE(calls().SetState(0, 1));
  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_FALSE(calls().Remove(0)) << "something holds its hidden name, so it is not gone";
  EXPECT_EQ(calls().Count(), 1);
}

TEST_F(AdversaryTest, ARecordGoesOnlyWhenItsFolderIsProvenGone) {
  const fs::path folder = tree.MakeFolder("vault/private");
  ASSERT_TRUE(calls().Add(folder.string(), 1));
  const auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  ::chmod((tree / "vault" / hidden[0]).c_str(), 0700);
  fs::remove_all(tree / "vault" / hidden[0]);
  EXPECT_FALSE(calls().SetState(0, 0));
  EXPECT_TRUE(Mentions(Reason(), "no longer exists"));
  ASSERT_TRUE(calls().Remove(0)) << "parent is the recorded one and holds no trace of it";
  EXPECT_EQ(calls().Count(), 0);
}

TEST_F(AdversaryTest, AHiddenFolderCarriesItsMarkOnlyWhileHidden) {
  const fs::path folder = tree.MakeFolder("vault/private", 0751);
  ASSERT_TRUE(calls().Add(folder.string(), 1)) << Reason();
  const auto hidden = DotEntries(tree / "vault");
  ASSERT_EQ(hidden.size(), 1u);
  const fs::path at = tree / "vault" / hidden[0];
  HiddenMark mark;
  {
    const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "root reads a folder of mode 0";
    const int error = ReadHiddenMark(fd, mark);
    ::close(fd);
    if (error == ENOTSUP || error == EOPNOTSUPP)
      GTEST_SKIP() << "the file system under /tmp keeps no extended attributes";
    ASSERT_EQ(error, 0) << std::strerror(error);
  }
  EXPECT_EQ(mark.originalPath, folder.string());
  EXPECT_EQ(mark.storeId, engine->StoreIdentity());
  EXPECT_EQ(mark.mode, 0751u);

  ASSERT_TRUE(calls().SetState(0, 0)) << Reason();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadHiddenMark(fd, mark), ENODATA) << "a shown folder carries no mark";
  ::close(fd);
}

TEST_F(AdversaryTest, AnEmptyStoreFileIsRefusedAndLeftAsItIs) {
  TempTree other;
  fs::create_directories(other / "store");
  const fs::path file = other / "store/quillmere-test.sqlite";
  WriteFile(file, "", 0600);
  LinuxHidingEngine fresh(other / "store");
  VARIANT_BOOL ok = -1;
  EXPECT_TRUE(FAILED(fresh.SetCurrentHidingEngine(u"quillmere-test", &ok)));
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(Mentions(fresh.LastFailureReason(), file.string()));
  EXPECT_TRUE(Mentions(fresh.LastFailureReason(), "empty"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(AdversaryTest, AMissingStoreIsCreatedWithAnIdentityThatLasts) {
  const std::string id = engine->StoreIdentity();
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(Reopen()->StoreIdentity(), id);
  TempTree other;
  LinuxHidingEngine elsewhere(other / "store");
  ASSERT_TRUE(EngineCalls{elsewhere}.Open());
  EXPECT_NE(elsewhere.StoreIdentity(), id);
  EXPECT_FALSE(fs::exists(storeFolder / "quillmere-test.sqlite.new"));
}

TEST_F(AdversaryTest, AListHeldByAnotherProgramIsRefusedNotWaitedForWithoutEnd) {
  const fs::path folder = tree.MakeFolder("private");
  ASSERT_TRUE(calls().Add(folder.string()));
  // Another process takes the list's lock and keeps it until it is killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open((storeFolder / "quillmere-test.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  struct Holder {
    pid_t pid;
    void Release() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    ~Holder() { Release(); }
  } lockHolder{holder};
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  const auto start = std::chrono::steady_clock::now();
  VARIANT_BOOL ok = -1;
  EXPECT_TRUE(SUCCEEDED(engine->SetItemState(0, 1, &ok))) << "a refusal, not a failed call";
  EXPECT_EQ(ok, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Reason(), "the folder list is in use by another Quillmere program");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(calls().Remove(0));
  EXPECT_FALSE(calls().Add(tree.MakeFolder("second").string()));
  EXPECT_EQ(calls().Count(), 1) << "reading the list needs no lock";

  lockHolder.Release();
  EXPECT_TRUE(calls().SetState(0, 1)) << Reason();
}

// A store on a nearly full file system: calls answer false with the system's reason, the
// process lives, and the list stays in line with the disk.
TEST_F(AdversaryTest, AFullDiskGivesRefusalsAndLosesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const fs::path small = tree / "small";
  fs::create_directories(small);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const fs::path folder = tree.MakeFolder("private", 0750);
  const auto before = Snapshot(folder);
  auto session = std::make_unique<LinuxHidingEngine>(small / "store");
  EngineCalls full{*session};
  ASSERT_TRUE(full.Open()) << session->LastFailureReason();
  ASSERT_TRUE(full.Add(folder.string())) << session->LastFailureReason();

  // Fill what is left.
  const int filler = ::open((small / "filler").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);

  int refused = 0;
  for (int i = 0; i < 4; ++i) {
    VARIANT_BOOL ok = -1;
    const HRESULT hr = session->SetItemState(0, i % 2 == 0, &ok);
    EXPECT_TRUE(SUCCEEDED(hr)) << session->LastFailureReason();
    if (!ok) {
      ++refused;
      EXPECT_TRUE(Mentions(session->LastFailureReason(), "full") ||
                  Mentions(session->LastFailureReason(), "no space"));
    }
  }
  EXPECT_GT(refused, 0);

  // A new list on the full file system: refused, no crash.
  LinuxHidingEngine another(small / "another");
  VARIANT_BOOL ok = -1;
  another.SetCurrentHidingEngine(u"quillmere-test", &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(another.LastFailureReason().empty());

  // With space again, a fresh session sees the folder where the list says.
  fs::remove(small / "filler");
  session.reset();
  LinuxHidingEngine again(small / "store");
  EngineCalls after{again};
  ASSERT_TRUE(after.Open()) << again.LastFailureReason();
  ASSERT_EQ(after.Count(), 1);
  EXPECT_EQ(fs::exists(folder), after.State(0) == 0);
  ASSERT_TRUE(after.SetState(0, 0)) << again.LastFailureReason();
  EXPECT_EQ(Snapshot(folder), before);
}

TEST_F(AdversaryTest, AnIndexNamesTheItemThisSessionSawThere) {
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(calls().Add(tree.MakeFolder(name)));
  ASSERT_EQ(calls().Count(), 3);
  EXPECT_FALSE(engine->ListChangedElsewhere()) << "its own changes do not count";

  auto other = Reopen();
  ASSERT_EQ(EngineCalls{*other}.Count(), 3);
  ASSERT_TRUE(EngineCalls{*other}.Remove(0));
  EXPECT_TRUE(engine->ListChangedElsewhere());

  EXPECT_FALSE(calls().SetState(0, 1));
  EXPECT_TRUE(engine->LastFailureWasListChange());
  EXPECT_EQ(Reason(), "the list of folders was changed by another program");
  EXPECT_EQ(calls().Path(0), u"<unreadable>");
  EXPECT_FALSE(calls().Remove(0));
  EXPECT_TRUE(engine->LastFailureWasListChange());
  EXPECT_FALSE(engine->ForgetAt(0));

  // Index 1 still names b, not c, which now stands at 1 in the store.
  ASSERT_TRUE(calls().SetState(1, 1)) << Reason();
  EXPECT_FALSE(engine->LastFailureWasListChange());
  EXPECT_FALSE(fs::exists(tree / "b"));
  EXPECT_TRUE(fs::is_directory(tree / "c"));
  EXPECT_EQ(calls().Path(2), Wide((tree / "c").string()));

  EXPECT_FALSE(calls().SetState(3, 1));
  EXPECT_FALSE(engine->LastFailureWasListChange()) << "past the end is no list change";

  // Reading the count again takes the list as it is now.
  ASSERT_EQ(calls().Count(), 2);
  EXPECT_FALSE(engine->ListChangedElsewhere());
  EXPECT_EQ(calls().Path(0), Wide((tree / "b").string()));
  EXPECT_EQ(calls().State(0), 1);
}

// Cases that root's powers would hide run as an unprivileged user.
class UnprivilegedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(tree.root().c_str(), 0755);
    fs::create_directories(tree / "home");
  }
  // Runs body as nobody with an engine on a store in the tree; exit status 0 = all well.
  int Run(const std::function<int(EngineCalls&, LinuxHidingEngine&)>& body) {
    GiveToNobody(tree.root());
    return AsUnprivileged([&] {
      ::setenv("HOME", (tree / "home").c_str(), 1);
      LinuxHidingEngine engine(tree / "store");
      EngineCalls calls{engine};
      if (!calls.Open()) return 10;
      const int result = body(calls, engine);
      if (result != 0) std::fprintf(stderr, "reason: %s\n", engine.LastFailureReason().c_str());
      return result;
    });
  }
  TempTree tree;
};

TEST_F(UnprivilegedTest, AFolderWhoseSetGroupIdBitWouldBeLostIsNotHidden) {
  const fs::path folder = tree.MakeFolder("private");
  GiveToNobody(tree.root());
  if (::geteuid() == 0) {
    // Its group is one nobody is not a member of.
    ::lchown(folder.c_str(), kNobody, 0);
  }
  ::chmod(folder.c_str(), 02770);
  if (::geteuid() != 0 && StatOf(folder).st_gid == ::getegid())
    GTEST_SKIP() << "as a normal user the test cannot give the folder a foreign group";
  const int status = AsUnprivileged([&] {
    ::setenv("HOME", (tree / "home").c_str(), 1);
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    if (!calls.Open() || !calls.Add(folder.string())) return 10;
    if (calls.SetState(0, 1)) return 11;
    if (engine.LastFailureReason().find("set-group-ID") == std::string::npos) return 12;
    return calls.State(0) == 0 ? 0 : 13;
  });
  ASSERT_NE(status, 77) << "could not switch to the user nobody";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ModeOf(folder), 02770u);
  EXPECT_TRUE(DotEntries(tree.root()).empty());
}

TEST_F(UnprivilegedTest, PermissionBitsComeBackExactlyWithoutRootPowers) {
  struct Case {
    const char* name;
    mode_t mode;
  };
  const Case cases[] = {{"open", 0750}, {"readonly", 0500}, {"writeonly", 0300}, {"none", 0}};
  for (const Case& c : cases) tree.MakeFolder(std::string("box/") + c.name, 0700);
  const int status = Run([&](EngineCalls& calls, LinuxHidingEngine&) {
    for (const Case& c : cases) {
      const fs::path folder = tree / "box" / c.name;
      ::chmod(folder.c_str(), c.mode);
      if (!calls.Add(folder.string())) return 20;
    }
    for (int i = 0; i < 4; ++i)
      if (!calls.SetState(i, 1)) return 21 + i;
    for (const auto& name : DotEntries(tree / "box"))
      if (ModeOf(tree / "box" / name) != 0) return 30;
    for (int i = 0; i < 4; ++i)
      if (!calls.SetState(i, 0)) return 31 + i;
    for (const Case& c : cases)
      if (ModeOf(tree / "box" / c.name) != c.mode) return 40;
    return DotEntries(tree / "box").empty() ? 0 : 41;
  });
  ASSERT_NE(status, 77) << "could not switch to the user nobody";
  EXPECT_EQ(status, 0);
}

TEST_F(UnprivilegedTest, AParentWithoutWritePermissionRefusesWithTheSystemsReason) {
  const fs::path folder = tree.MakeFolder("locked/private", 0750);
  const int status = Run([&](EngineCalls& calls, LinuxHidingEngine& engine) {
    if (!calls.Add(folder.string())) return 20;
    ::chmod((tree / "locked").c_str(), 0555);
    if (calls.SetState(0, 1)) return 21;
    if (engine.LastFailureReason() != "could not hide " + folder.string() + ": permission denied")
      return 22;
    if (calls.State(0) != 0 || ModeOf(folder) != 0750) return 23;
    return 0;
  });
  ASSERT_NE(status, 77) << "could not switch to the user nobody";
  EXPECT_EQ(status, 0);
}

TEST_F(UnprivilegedTest, AnotherUsersFolderIsNotHidden) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  const fs::path folder = tree.MakeFolder("shared/theirs", 0777);
  GiveToNobody(tree.root());
  ::lchown(folder.c_str(), 0, 0);
  const int status = AsUnprivileged([&] {
    ::setenv("HOME", (tree / "home").c_str(), 1);
    LinuxHidingEngine engine(tree / "store");
    EngineCalls calls{engine};
    if (!calls.Open() || !calls.Add(folder.string())) return 10;
    if (calls.SetState(0, 1)) return 11;
    return engine.LastFailureReason().find("another user") == std::string::npos ? 12 : 0;
  });
  ASSERT_NE(status, 77);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ModeOf(folder), 0777u);
}

}  // namespace
}  // namespace quillmere::test

namespace quillmere::test {
namespace {

// A list written by the version before identities of parent folders were recorded.
TEST(StoreUpgradeTest, AListOfTheFormerVersionOpensAndLearnsParentIdentities) {
  TempTree tree;
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  const auto before = Snapshot(folder);
  fs::create_directories(tree / "store");
  const fs::path file = tree / "store/quillmere-test.sqlite";
  const struct stat st = StatOf(folder);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, real_path "
      "TEXT NOT NULL, dev INTEGER NOT NULL, ino INTEGER NOT NULL, state INTEGER NOT NULL DEFAULT "
      "0, placed INTEGER NOT NULL DEFAULT 0, hidden_name TEXT NOT NULL DEFAULT '', mode INTEGER "
      "NOT NULL DEFAULT 0, pending INTEGER NOT NULL DEFAULT 0, pending_state INTEGER NOT NULL "
      "DEFAULT 0);"
      "CREATE INDEX items_by_inode ON items(dev, ino);"
      "CREATE INDEX items_by_location ON items(real_path);"
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
      "INSERT INTO settings VALUES('hiding_enabled', 1);"
      "CREATE TABLE trusted_applications(path TEXT PRIMARY KEY);"
      "PRAGMA application_id=1364022100; PRAGMA user_version=1;"
      "INSERT INTO items(path, real_path, dev, ino, mode) VALUES('" +
      folder.string() + "', '" + folder.string() + "', " + std::to_string(st.st_dev) + ", " +
      std::to_string(st.st_ino) + ", 488);";
  ASSERT_EQ(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);

  LinuxHidingEngine engine(tree / "store");
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open()) << engine.LastFailureReason();
  EXPECT_EQ(engine.StoreIdentity().size(), 16u);
  ASSERT_EQ(calls.Count(), 1);
  EXPECT_EQ(calls.Path(0), Wide(folder.string()));
  ASSERT_TRUE(calls.SetState(0, 1)) << engine.LastFailureReason();
  EXPECT_FALSE(fs::exists(folder));

  // Learnt at first use: a parent swapped afterwards is caught.
  fs::rename(tree / "vault", tree / "moved");
  fs::create_directory_symlink(tree / "moved", tree / "vault");
  EXPECT_FALSE(calls.SetState(0, 0));
  fs::remove(tree / "vault");
  fs::create_directory(tree / "vault");
  EXPECT_FALSE(calls.SetState(0, 0));
  EXPECT_TRUE(Mentions(engine.LastFailureReason(), "now leads to a different folder"));
  fs::remove(tree / "vault");
  fs::rename(tree / "moved", tree / "vault");
  ASSERT_TRUE(calls.SetState(0, 0)) << engine.LastFailureReason();
  EXPECT_EQ(Snapshot(folder), before);
}

}  // namespace
}  // namespace quillmere::test

namespace quillmere::test {
namespace {

// A second user who owns the parent folder exchanges the two hidden names in a loop while the
// owner of the folders shows one of them. Whatever the timing, A's permission bits go to A
// only, nothing but A is ever put at A's path, and A ends either hidden and marked (so that
// recover finds it) or visible with its bits, as the answer says.
struct Watched {
  fs::path path;
  mode_t mode = 0;
  ino_t inode = 0;
};

bool IsMarked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  bool present = false;
  const bool ok = fd >= 0 && HasHiddenMark(fd, present) == 0 && present;
  if (fd >= 0) ::close(fd);
  return ok;
}

// The entry of the folder with this inode directly inside dir; empty when there is none.
fs::path EntryWithInode(const fs::path& dir, ino_t inode) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (StatOf(entry.path()).st_ino == inode) return entry.path();
  return {};
}

// "" when every promise held after a round; shown: the call said the folder is back.
std::string CheckRound(const Watched& a, const Watched& b, bool shown) {
  std::string wrong;
  const fs::path aNow = EntryWithInode(a.path.parent_path(), a.inode);
  const fs::path bNow = EntryWithInode(a.path.parent_path(), b.inode);
  if (aNow.empty() || bNow.empty()) return "a folder left its parent";
  const struct stat atPath = StatOf(a.path);
  if (fs::exists(fs::symlink_status(a.path)) && atPath.st_ino != a.inode)
    wrong += "another object was put at A's path; ";
  if (ModeOf(bNow) != 0 || !IsMarked(bNow)) wrong += "B is no longer hidden and marked; ";
  const mode_t aMode = ModeOf(aNow);
  if (aMode == 0) {
    if (!IsMarked(aNow)) wrong += "A is locked without its mark; ";
    if (shown) wrong += "A was said to be shown but is locked; ";
  } else if (aMode != a.mode || aNow != a.path || IsMarked(aNow)) {
    wrong += "A has mode " + std::to_string(aMode) + " at " + aNow.filename().string() + "; ";
  } else if (!shown) {
    wrong += "A is back but the call said it was not; ";
  }
  return wrong;
}

// Exchanges two names in dir as nobody until stopped; the constructor returns once the names
// have been exchanged a first time (or the second user cannot).
class Exchanger {
 public:
  Exchanger(const fs::path& dir, const std::string& first, const std::string& second) {
    shared_ = static_cast<volatile int*>(::mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    shared_[0] = 0;  // stop
    shared_[1] = 0;  // exchanges made
    const std::string a = (dir / first).string(), b = (dir / second).string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(77);
      while (shared_[0] == 0)
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
          shared_[1] = shared_[1] + 1;
      ::_exit(0);
    }
    WaitUntil([&] { return shared_[1] != 0; }, std::chrono::seconds(1));
  }
  // Whether the second user exchanged the names at all.
  bool Stop() {
    shared_[0] = 1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    const bool exchanged = shared_[1] > 0;
    ::munmap(const_cast<int*>(shared_), 2 * sizeof(int));
    return exchanged && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  volatile int* shared_;
  pid_t pid_ = -1;
};

// One round's tree: vault (owned by nobody) holding A (0750) and B (0705), both hidden by the
// caller through an engine on a store of its own.
struct RaceRound {
  TempTree tree;
  Watched a, b;
  std::vector<std::string> hiddenNames;

  bool Prepare(LinuxHidingEngine& engine) {
    ::chmod(tree.root().c_str(), 0755);
    a.path = tree.MakeFolder("vault/A", 0750);
    b.path = tree.MakeFolder("vault/B", 0705);
    a.mode = 0750;
    b.mode = 0705;
    a.inode = StatOf(a.path).st_ino;
    b.inode = StatOf(b.path).st_ino;
    ::lchown((tree / "vault").c_str(), kNobody, kNobody);
    EngineCalls calls{engine};
    if (!calls.Open() || !calls.Add(a.path.string()) || !calls.Add(b.path.string()) ||
        !calls.SetState(0, 1) || !calls.SetState(1, 1))
      return false;
    hiddenNames = DotEntries(tree / "vault");
    return hiddenNames.size() == 2;
  }
};

constexpr int kRaceRounds = 20;

TEST(ExchangeRaceTest, UnhideGivesTheBitsOnlyToItsOwnFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the second user who owns the parent can only be set up by root";
  int shown = 0, swapped = 0;
  for (int round = 0; round < kRaceRounds; ++round) {
    RaceRound r;
    LinuxHidingEngine engine(r.tree / "store");
    ASSERT_TRUE(r.Prepare(engine)) << engine.LastFailureReason();
    EngineCalls calls{engine};
    Exchanger exchanger(r.tree / "vault", r.hiddenNames[0], r.hiddenNames[1]);
    const bool ok = calls.SetState(0, 0);
    const std::string reason = engine.LastFailureReason();
    ASSERT_TRUE(exchanger.Stop()) << "the second user could not exchange the names";
    EXPECT_EQ(CheckRound(r.a, r.b, ok), "") << "round " << round << ": " << reason;
    EXPECT_EQ(calls.State(0), ok ? 0 : 1) << "the list says what the disk shows";
    EXPECT_EQ(calls.State(1), 1);
    EXPECT_TRUE(ok || !reason.empty());
    shown += ok;
    swapped += reason.find("put something else") != std::string::npos;
  }
  RecordProperty("shown", shown);
  RecordProperty("caught_after_rename", swapped);
}

TEST(ExchangeRaceTest, RecoverRestoresOnlyTheFolderItFound) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the second user who owns the parent can only be set up by root";
  int restored = 0;
  for (int round = 0; round < kRaceRounds; ++round) {
    RaceRound r;
    {
      LinuxHidingEngine engine(r.tree / "store");
      ASSERT_TRUE(r.Prepare(engine)) << engine.LastFailureReason();
    }
    fs::remove_all(r.tree / "store");
    const RecoveryScan scan = FindHiddenFolders({(r.tree / "vault").string()});
    if (scan.found.size() != 2 && round == 0 && !IsMarked(r.tree / "vault" / r.hiddenNames[0]))
      GTEST_SKIP() << "the file system under /tmp keeps no extended attributes";
    ASSERT_EQ(scan.found.size(), 2u);
    const FoundFolder& found = scan.found[0].inode == r.a.inode ? scan.found[0] : scan.found[1];
    ASSERT_EQ(found.inode, r.a.inode);
    Exchanger exchanger(r.tree / "vault", r.hiddenNames[0], r.hiddenNames[1]);
    const RestoreOutcome outcome = RestoreHiddenFolder(found, nullptr);
    ASSERT_TRUE(exchanger.Stop()) << "the second user could not exchange the names";
    EXPECT_EQ(CheckRound(r.a, r.b, outcome.restore.ok()), "")
        << "round " << round << ": " << outcome.restore.reason() << outcome.note;
    EXPECT_TRUE(outcome.restore.ok() || !outcome.restore.reason().empty());
    restored += outcome.restore.ok();
  }
  RecordProperty("restored", restored);
}

// Between the check of the folder and its rename, its path is made a symbolic link (and the
// folder moved away): what the rename took is put back where it was, and the folder keeps
// its bits and no mark.
const char* g_swapFolder = "";
const char* g_swapAway = "";

void SwapForALinkBeforeTheRename(const char* step) {
  if (std::strcmp(step, "hide:journaled") != 0) return;
  ::rename(g_swapFolder, g_swapAway);
  ::symlink(g_swapAway, g_swapFolder);
}

TEST_F(AdversaryTest, ALinkSwappedInDuringAHideIsPutBackWhereItWas) {
  const fs::path folder = tree.MakeFolder("vault/private", 0750);
  const fs::path away = tree / "vault/away";
  const auto before = Snapshot(folder);
  ASSERT_TRUE(calls().Add(folder.string()));
  const std::string from = folder.string(), to = away.string();
  g_swapFolder = from.c_str();
  g_swapAway = to.c_str();
  SetEngineStepHook(SwapForALinkBeforeTheRename);
  EXPECT_FALSE(calls().SetState(0, 1));
  SetEngineStepHook(nullptr);
  EXPECT_TRUE(Mentions(Reason(), "put something else in its place; that was put back"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder))) << "the link is back at its name";
  EXPECT_TRUE(DotEntries(tree / "vault").empty()) << "nothing is left under a hidden name";
  EXPECT_EQ(Snapshot(away), before) << "the folder keeps its bits";
  EXPECT_FALSE(IsMarked(away));
  EXPECT_EQ(calls().State(0), 0);
}

}  // namespace
}  // namespace quillmere::test
