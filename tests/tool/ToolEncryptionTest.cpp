// quillmere-engine's list and its encryption commands over real folders: the kernel's
// encryption on a loop-mounted ext4 made with "-O encrypt", the tool run as an unprivileged
// user, as users run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fscrypt.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FuseTestSupport.h"
#include "GocryptfsEncryption.h"
#include "SmallExt4.h"
#include "TerminalTool.h"
#include "TestFiles.h"
#include "ToolRunner.h"
#include "UniqueFd.h"
#include "Unprivileged.h"
#include "WaitUntil.h"

namespace quillmere::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kRecoveryKeyLine = R"(([0-9A-Z]{4}-){13}[0-9A-Z]{4})";
constexpr char kNoEncryption[] = "this hiding engine cannot encrypt folders";

TEST(ToolListTest, ListKeepsItsFormatAndLongAddsTheBackendBeforeThePath) {
  TempTree tree;
  const ToolRunner tool(tree.root());
  const fs::path plain = tree.MakeFolder("plain"), hidden = tree.MakeFolder("tab\there");
  ASSERT_EQ(tool.Run({"add", plain.string()}).status, 0);
  ASSERT_EQ(tool.Run({"add", hidden.string()}).status, 0);
  ASSERT_EQ(tool.Run({"hide", "1"}).status, 0);
  const std::string escaped = (tree / "tab\\there").string();

  const ToolRun list = tool.Run({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "0\tVisible\t" + plain.string() + "\n1\tHidden\t" + escaped + "\n");
  const ToolRun longList = tool.Run({"list", "--long"});
  EXPECT_EQ(longList.status, 0);
  EXPECT_EQ(longList.out, "0\tVisible\t-\t" + plain.string() + "\n1\tHidden\t-\t" + escaped + "\n");
  EXPECT_EQ(tool.Run({"list", "--long", "0"}).status, 2);
}

// errno of asking the kernel for the folder's encryption policy: 0 for an encrypted folder,
// ENODATA for a plain one on a disk that could encrypt it.
int PolicyError(const fs::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  fscrypt_get_policy_ex_arg arg{};
  arg.policy_size = sizeof(arg.policy);
  return ::ioctl(fd.fd(), FS_IOC_GET_ENCRYPTION_POLICY_EX, &arg) == 0 ? 0 : errno;
}

// A folder of the unprivileged user's, with files of every ordinary kind, on an ext4 made with
// `mkfsOptions` (by default with the kernel's encryption); the user's home and XDG folders in a
// tree of their own.
class ToolKernelEncryptionTest : public ::testing::Test {
 protected:
  explicit ToolKernelEncryptionTest(const std::string& mkfsOptions = "-O encrypt")
      : disk_(tree_ / "disk.img", tree_ / "disk", 64, mkfsOptions) {}

  void SetUp() override {
    if (!disk_.why().empty()) GTEST_SKIP() << disk_.why();
    ::chmod(tree_.root().c_str(), 0755);
    for (const char* folder : {"", "home", "data", "config", "cache", "runtime"}) {
      fs::create_directories(home_ / folder);
      ASSERT_EQ(::chown((home_ / folder).c_str(), user_.uid, user_.gid), 0);
      ::chmod((home_ / folder).c_str(), 0700);
    }
    ::chmod(home_.c_str(), 0755);
    // The encrypted copy is made beside the folder: the user needs to write its parent.
    ASSERT_EQ(::chown(disk_.root().c_str(), user_.uid, user_.gid), 0);
    ::chmod(disk_.root().c_str(), 0755);
  }

  void Fill(int smallFiles = 0) {
    WriteFile(folder_ / "notes.txt", "private notes\n", 0640);
    WriteFile(folder_ / "a" / "b" / "deep.bin", std::string("\0\x01\xff deep", 8), 0600);
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    WriteFile(folder_ / "a" / "big.bin", big);
    WriteFile(folder_ / "a" / "b" / "c" / "empty", "");
    for (int i = 0; i < smallFiles; ++i)
      WriteFile(folder_ / "many" / ("f" + std::to_string(i)), std::string(500, 'a' + i % 26));
    fs::create_symlink("a/b/deep.bin", folder_ / "link");
    ::chmod((folder_ / "a").c_str(), 0750);
    ASSERT_EQ(std::system(("chown -R " + std::to_string(user_.uid) + ":" +
                           std::to_string(user_.gid) + " '" + folder_.string() + "'")
                              .c_str()),
              0);
    before_ = Snapshot(folder_);
  }

  // The tool as the user, with `secrets` on descriptor 3 when there are any.
  ToolRun As(std::vector<std::string> args, const std::string& secrets = {}) const {
    ToolStartOptions options{{}, user_, /*newSession=*/true};
    int ends[2] = {-1, -1};
    if (!secrets.empty()) {
      if (::pipe2(ends, O_CLOEXEC) != 0) return {};
      if (::write(ends[1], secrets.data(), secrets.size()) < 0) ADD_FAILURE();
      ::close(ends[1]);
      options.descriptors = {{3, ends[0]}};
      args.insert(args.begin() + 1, {"--passphrase-fd", "3"});
    }
    const ToolRun run = tool_.Run(args, options);
    if (ends[0] >= 0) ::close(ends[0]);
    return run;
  }

  std::string Row(const std::string& state, const std::string& backend) const {
    return "0\t" + state + "\t" + backend + "\t" + folder_.string() + "\n";
  }
  std::string LongList() const { return As({"list", "--long"}).out; }

  // Every file the test made, the disk image too, but the tool's standard output (where the
  // recovery key is meant to go): none may hold `secret`.
  void ExpectNowhere(const std::string& secret) const {
    for (const auto& entry : fs::recursive_directory_iterator(tree_.root())) {
      if (!entry.is_regular_file() || entry.path().extension() == ".out") continue;
      EXPECT_FALSE(Contains(ReadFile(entry.path()), secret)) << entry.path();
    }
  }

  TempTree tree_;
  SmallExt4 disk_;
  fs::path folder_ = disk_.root() / "Private";
  fs::path home_ = tree_ / "user";
  UnprivilegedUser user_ = TheUnprivilegedUser();
  ToolRunner tool_{home_};
  std::map<std::string, std::string> before_;
};

TEST_F(ToolKernelEncryptionTest, EncryptHideUnhideDecryptGivesEveryByteBack) {
  Fill();
  ASSERT_EQ(As({"add", folder_.string()}).status, 0);
  const std::string passphrase = "Granite-Willow-Harbor-93";

  const ToolRun encrypted = As({"encrypt", "0"}, passphrase + "\n");
  if (encrypted.status == 1 && Contains(encrypted.err, kNoEncryption))
    GTEST_SKIP() << "needs the encrypting engine";
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;
  const std::string recoveryKey = encrypted.out.substr(0, encrypted.out.find('\n'));
  EXPECT_TRUE(std::regex_match(recoveryKey, std::regex(kRecoveryKeyLine))) << encrypted.out;
  EXPECT_EQ(encrypted.out, recoveryKey + "\nencrypted " + folder_.string() + " (kernel)\n");
  EXPECT_TRUE(
      Contains(encrypted.err, "encrypting " + folder_.string() + " with the kernel's encryption: "))
      << encrypted.err;
  EXPECT_EQ(PolicyError(folder_), 0) << "the folder is encrypted";
  EXPECT_EQ(Snapshot(folder_), before_);
  EXPECT_EQ(LongList(), Row("Visible", "kernel"));

  ASSERT_EQ(As({"hide", "0"}).status, 0);
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(LongList(), Row("Hidden", "kernel"));

  // Each secret that cannot unlock: refused, the folder left hidden and locked.
  const struct {
    std::vector<std::string> args;
    std::string secrets, reason;
  } refused[] = {
      {{"unhide", "0"}, "Granite-Willow-Harbor-39\n", "the passphrase is wrong"},
      {{"unhide", "--recovery-key", "0"}, passphrase + "\n", "recovery key"},
      {{"unhide-all"}, "\n", "the passphrase is empty"},
      {{"unhide", "0"}, "", "no terminal to ask the passphrase on"},
  };
  for (const auto& c : refused) {
    const ToolRun run = As(c.args, c.secrets);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    EXPECT_FALSE(fs::exists(folder_)) << c.reason;
    EXPECT_EQ(LongList(), Row("Hidden", "kernel")) << c.reason;
  }

  const ToolRun shown = As({"unhide", "0"}, passphrase + "\n");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(Snapshot(folder_), before_);

  ASSERT_EQ(As({"hide-all"}).status, 0);
  EXPECT_FALSE(fs::exists(folder_));
  const ToolRun byKey = As({"unhide", "--recovery-key", "0"}, recoveryKey + "\n");
  ASSERT_EQ(byKey.status, 0) << byKey.err;
  EXPECT_EQ(Snapshot(folder_), before_);

  ASSERT_EQ(As({"hide", "0"}).status, 0);
  const ToolRun all = As({"unhide-all"}, passphrase + "\n");
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(Snapshot(folder_), before_);

  const ToolRun wrongDecrypt = As({"decrypt", "0"}, "Granite-Willow-Harbor-39\n");
  EXPECT_EQ(wrongDecrypt.status, 1);
  EXPECT_EQ(PolicyError(folder_), 0) << "still encrypted";

  const ToolRun decrypted = As({"decrypt", "0"}, passphrase + "\n");
  ASSERT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, "decrypted " + folder_.string() + "\n");
  EXPECT_EQ(PolicyError(folder_), ENODATA) << "a plain folder again";
  EXPECT_EQ(Snapshot(folder_), before_);
  EXPECT_EQ(LongList(), Row("Visible", "-"));

  ExpectNowhere(passphrase);
  ExpectNowhere(recoveryKey);
}

// With every key file gone while a folder is encrypted, a new passphrase would make a new
// master key that opens none of it: refused, saying what would help.
TEST_F(ToolKernelEncryptionTest, LostKeyFilesAreNeverReplacedByANewMasterKey) {
  Fill();
  ASSERT_EQ(As({"add", folder_.string()}).status, 0);
  const ToolRun encrypted = As({"encrypt", "0"}, "Granite-Willow-Harbor-93\n");
  if (encrypted.status == 1 && Contains(encrypted.err, kNoEncryption))
    GTEST_SKIP() << "needs the encrypting engine";
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;
  const fs::path other = disk_.root() / "Other";
  fs::create_directory(other);
  ASSERT_EQ(::chown(other.c_str(), user_.uid, user_.gid), 0);
  ASSERT_EQ(As({"add", other.string()}).status, 0);
  for (const char* lost : {"data/quillmere/keys.qmk", "data/quillmere/keys.qmk.backup",
                           "config/quillmere/recovery.qmk"})
    ASSERT_TRUE(fs::remove(home_ / lost)) << lost;

  for (const auto& args :
       {std::vector<std::string>{"passphrase"}, std::vector<std::string>{"encrypt", "1"}}) {
    const ToolRun run = As(args, "Amber-Glacier-Window-64\n");
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_TRUE(Contains(run.err, "the key file of your encrypted folders is missing")) << run.err;
    EXPECT_EQ(run.out, "") << "no recovery key for a new master key";
    EXPECT_FALSE(fs::exists(home_ / "data/quillmere/keys.qmk"));
  }
  EXPECT_EQ(PolicyError(other), ENODATA) << "the other folder is left plain";
}

// A file held open while the folder is hidden: it stays readable until closed, and the tool
// says so; once it is closed, hide-all finishes the lock without a secret.
TEST_F(ToolKernelEncryptionTest, AFileHeldOpenIsNamedAndHideAllFinishesTheLockLater) {
  Fill();
  ASSERT_EQ(As({"add", folder_.string()}).status, 0);
  const std::string passphrase = "Granite-Willow-Harbor-93";
  const ToolRun encrypted = As({"encrypt", "0"}, passphrase + "\n");
  if (encrypted.status == 1 && Contains(encrypted.err, kNoEncryption))
    GTEST_SKIP() << "needs the encrypting engine";
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;

  // Held by root, whom the user's busy check cannot see: the hide goes ahead.
  UniqueFd held(::open((folder_ / "notes.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  const ToolRun hidden = As({"hide", "0"});
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_TRUE(Contains(hidden.err, "quillmere-engine: " + folder_.string() +
                                       " is hidden, but the files in it that programs hold open"
                                       " stay readable until they are closed"))
      << hidden.err;
  EXPECT_FALSE(fs::exists(folder_));
  char first[7] = {};
  EXPECT_EQ(::pread(held.fd(), first, 7, 0), 7);
  EXPECT_EQ(std::string(first, 7), "private") << "still readable while open";

  held.reset();
  const ToolRun finished = As({"hide-all"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_FALSE(Contains(finished.err, "stay readable")) << finished.err;
  // Locked now: under its hidden name, no name inside is readable.
  for (const auto& entry : fs::directory_iterator(disk_.root())) {
    if (entry.path().filename() == "lost+found") continue;
    ::chmod(entry.path().c_str(), 0700);
    for (const auto& inside : fs::directory_iterator(entry.path()))
      EXPECT_NE(inside.path().filename(), "notes.txt") << "a plain name while locked";
    ::chmod(entry.path().c_str(), 0);
  }
  const ToolRun shown = As({"unhide", "0"}, passphrase + "\n");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(Snapshot(folder_), before_);
}

// Ctrl+C while the files are copied, on a terminal that shows how far the copy is: the copy
// stops, and the folder stays as it was, plain.
TEST_F(ToolKernelEncryptionTest, CtrlCDuringTheCopyLeavesTheFolderAsItWas) {
  Fill(/*smallFiles=*/2000);
  ASSERT_EQ(As({"add", folder_.string()}).status, 0);
  const auto entriesBeside = [&] {
    return std::distance(fs::directory_iterator(disk_.root()), fs::directory_iterator());
  };
  const auto alone = entriesBeside();

  TerminalTool terminal(home_, {"encrypt", "0"}, user_);
  if (!terminal.Shows("New passphrase for encrypted folders: ")) {
    if (Contains(terminal.shown(), kNoEncryption)) GTEST_SKIP() << "needs the encrypting engine";
    FAIL() << terminal.shown();
  }
  const std::string passphrase = "Granite-Willow-Harbor-93";
  EXPECT_TRUE(terminal.Type(passphrase + "\n"));
  ASSERT_TRUE(terminal.Shows("Repeat the passphrase: ")) << terminal.shown();
  EXPECT_TRUE(terminal.Type(passphrase + "\n"));
  ASSERT_TRUE(terminal.Shows("encrypting: ")) << terminal.shown();
  EXPECT_TRUE(terminal.Type("\x03"));  // the terminal's interrupt character: SIGINT
  const int status = terminal.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << terminal.shown();
  EXPECT_EQ(WEXITSTATUS(status), 1) << terminal.shown();
  EXPECT_TRUE(Contains(terminal.shown(),
                       "stopped: " + folder_.string() + " was left as it was, not encrypted"))
      << terminal.shown();
  EXPECT_FALSE(Contains(terminal.shown(), passphrase));
  EXPECT_EQ(PolicyError(folder_), ENODATA);
  EXPECT_EQ(Snapshot(folder_), before_);
  EXPECT_EQ(LongList(), Row("Visible", "-"));
  EXPECT_EQ(entriesBeside(), alone) << "no copy left beside it";
}

// The same on a disk without the kernel's encryption: gocryptfs serves, its daemon run by the
// tool as the user, with a /dev/fuse the user may open as on a desktop.
class ToolGocryptfsTest : public ToolKernelEncryptionTest {
 protected:
  ToolGocryptfsTest() : ToolKernelEncryptionTest("") {}
  static void SetUpTestSuite() {
    if (::geteuid() != 0 || UnprivilegedMayUseFuse()) return;
    fuseDevice_ = new OwnFuseDevice;
    const std::string note = fuseDevice_->Open();
    if (!note.empty()) std::cout << "[ NOTE     ] " << note << "\n";
  }
  static void TearDownTestSuite() {
    delete fuseDevice_;
    fuseDevice_ = nullptr;
  }
  void SetUp() override {
    ToolKernelEncryptionTest::SetUp();
    if (IsSkipped()) return;
    const std::string serves = RunAsUser(
        user_, [&] { return GocryptfsEncryption().CanServe(disk_.root().string()).reason(); });
    if (!serves.empty()) GTEST_SKIP() << "gocryptfs cannot run here as the user: " << serves;
  }
  // Nothing may stay mounted, nor keep the disk from going.
  void TearDown() override {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      if (point.rfind(disk_.root().string() + "/", 0) == 0) points.push_back(point);
    }
    for (const std::string& point : points) ::umount2(point.c_str(), MNT_DETACH);
  }

  // A FUSE mount lets in the user who mounted it alone, root included: the folder is read as
  // the user.
  std::string SnapshotAsUser() const {
    return RunAsUser(user_, [&] { return Flat(Snapshot(folder_)); });
  }
  static std::string Flat(const std::map<std::string, std::string>& entries) {
    std::string flat;
    for (const auto& [name, what] : entries) flat += name + " = " + what + "\n";
    return flat;
  }

  static inline OwnFuseDevice* fuseDevice_ = nullptr;
};

TEST_F(ToolGocryptfsTest, EncryptHideUnhideDecryptGivesEveryByteBack) {
  Fill();
  ASSERT_EQ(As({"add", folder_.string()}).status, 0);
  const std::string passphrase = "Granite-Willow-Harbor-93";
  const ToolRun encrypted = As({"encrypt", "0"}, passphrase + "\n");
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;
  const std::string recoveryKey = encrypted.out.substr(0, encrypted.out.find('\n'));
  EXPECT_EQ(encrypted.out, recoveryKey + "\nencrypted " + folder_.string() + " (gocryptfs)\n");
  EXPECT_TRUE(Contains(encrypted.err, "encrypting " + folder_.string() + " with gocryptfs: "))
      << encrypted.err;
  EXPECT_TRUE(Mounted(folder_.string()));
  EXPECT_EQ(SnapshotAsUser(), Flat(before_));
  EXPECT_EQ(LongList(), Row("Visible", "gocryptfs"));

  ASSERT_EQ(As({"hide", "0"}).status, 0);
  EXPECT_FALSE(Mounted(folder_.string()));
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(LongList(), Row("Hidden", "gocryptfs"));
  EXPECT_FALSE(Contains(EverythingUnder(disk_.root()), "private notes")) << "plain text on disk";

  const ToolRun wrong = As({"unhide", "0"}, "Granite-Willow-Harbor-39\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_FALSE(fs::exists(folder_));
  const ToolRun shown = As({"unhide", "--recovery-key", "0"}, recoveryKey + "\n");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(SnapshotAsUser(), Flat(before_));

  const ToolRun decrypted = As({"decrypt", "0"}, passphrase + "\n");
  ASSERT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_FALSE(Mounted(folder_.string()));
  EXPECT_EQ(SnapshotAsUser(), Flat(before_));
  EXPECT_EQ(LongList(), Row("Visible", "-"));
  ExpectNowhere(passphrase);
}

}  // namespace
}  // namespace quillmere::test
