// How quillmere-engine takes a passphrase or a recovery key: from a descriptor, one line each,
// or on a real pseudo-terminal without echo; and what it does with a secret it cannot use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "PasswordCode.h"
#include "SecretInput.h"
#include "TerminalTool.h"
#include "TestFiles.h"
#include "ToolRunner.h"
#include "UniqueFd.h"
#include "WaitUntil.h"

namespace quillmere::test {
namespace {

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string AsText(const SecretBytes& secret) {
  return std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
}

// A pipe holding `bytes`; its read end, the write end closed unless `keepWriting`.
struct Pipe {
  UniqueFd read, write;
  explicit Pipe(const std::string& bytes, bool keepWriting = false) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    read.reset(ends[0]);
    write.reset(ends[1]);
    Send(bytes);
    if (!keepWriting) write.reset();
  }
  void Send(const std::string& bytes) const {
    if (!bytes.empty() && ::write(write.fd(), bytes.data(), bytes.size()) < 0) ADD_FAILURE();
  }
};

const std::string kRecoveryKeyLine = R"(([0-9A-Z]{4}-){13}[0-9A-Z]{4})";

TEST(ReadSecretLineTest, TakesOneLineAtATimeAndRefusesWhatIsNoSecret) {
  const std::string longest(kSecretLineLimit, 's');
  const struct {
    std::string bytes;
    std::vector<std::string> lines;  // read one after another
    std::string failure;             // of the read after them
  } cases[] = {
      {"first\nsecond\n", {"first", "second"}, "was not given"},
      {"windows\r\nnext", {"windows", "next"}, "was not given"},
      {"no newline at the end", {"no newline at the end"}, "was not given"},
      {"\n", {""}, "was not given"},
      {"", {}, "the passphrase was not given: descriptor"},
      {longest + "\n", {longest}, "was not given"},
      {longest + "\r\n", {longest}, "was not given"},
      {longest + "s\n", {}, "the passphrase is longer than 1024 bytes"},
      {longest + "ss", {}, "the passphrase is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    const Pipe pipe(c.bytes);
    for (const std::string& line : c.lines) {
      const Result<SecretBytes> read = ReadSecretLine(pipe.read.fd(), "the passphrase");
      ASSERT_TRUE(read) << c.bytes.substr(0, 30) << ": " << read.reason();
      EXPECT_EQ(AsText(*read), line);
    }
    const Result<SecretBytes> after = ReadSecretLine(pipe.read.fd(), "the passphrase");
    ASSERT_FALSE(after) << c.bytes.substr(0, 30);
    EXPECT_TRUE(Contains(after.reason(), c.failure)) << after.reason();
    EXPECT_FALSE(Contains(after.reason(), "sss")) << "a failure never quotes the secret";
  }
}

class ToolSecretsTest : public ::testing::Test {
 protected:
  fs::path KeyFile() const { return tree / "data/quillmere/keys.qmk"; }
  fs::path RecoveryCopy() const { return tree / "config/quillmere/recovery.qmk"; }
  bool NoKeysMade() const { return !fs::exists(KeyFile()) && !fs::exists(RecoveryCopy()); }

  // The tool with `secrets` on descriptor 3.
  ToolRun WithSecrets(std::vector<std::string> args, const std::string& secrets) const {
    const Pipe pipe(secrets);
    args.insert(args.begin() + 1, {"--passphrase-fd", "3"});
    return tool.Run(args, ToolStartOptions{{{3, pipe.read.fd()}}, std::nullopt, false});
  }

  TempTree tree;
  ToolRunner tool{tree.root()};
};

TEST_F(ToolSecretsTest, BadSecretOptionsAreCommandLineErrorsThatOpenNothing) {
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"encrypt"}, "encrypt: missing INDEX or PATH"},
      {{"decrypt", "--passphrase-fd", "3"}, "decrypt: missing INDEX or PATH"},
      {{"encrypt", "--passphrase-fd"}, "encrypt: --passphrase-fd needs a descriptor number"},
      {{"encrypt", "--passphrase-fd", "x", "0"}, "--passphrase-fd 'x' is not a descriptor number"},
      {{"unhide", "--passphrase-fd=-1", "0"}, "--passphrase-fd '-1' is not a descriptor number"},
      {{"unhide", "--passphrase-fd", "99999999999", "0"}, "is not a descriptor number"},
      {{"unhide", "--passphrase-fd", "99", "0"}, "unhide: --passphrase-fd 99: no descriptor 99"},
      // The tool's standard output is a file open for writing only.
      {{"passphrase", "--passphrase-fd=1"}, "descriptor 1 is not open for reading"},
      {{"hide", "--passphrase-fd", "0", "0"},
       "unknown option '--passphrase-fd' (hide needs no secret)"},
      {{"hide-all", "--passphrase-fd", "0"}, "(hide-all needs no secret)"},
      {{"encrypt", "--recovery-key", "0"}, "encrypt: unknown option '--recovery-key'"},
      {{"recovery-key", "extra"}, "recovery-key: unexpected argument 'extra'"},
      {{"passphrase", "0"}, "passphrase: unexpected argument '0'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = tool.Run(c.args);
    EXPECT_EQ(run.status, 2) << c.named << ": " << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_TRUE(Contains(run.err, c.named)) << run.err;
    EXPECT_TRUE(Contains(run.err, "(see quillmere-engine --help)")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(tree / "data")) << "no store and no key file for a bad command line";
}

TEST_F(ToolSecretsTest, HelpSaysHowEachCommandTakesItsSecret) {
  const ToolRun help = tool.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"  encrypt ITEM ", "  decrypt [--recovery-key] ITEM ",
                           "  passphrase [--recovery-key] ", "  recovery-key ", "list [--long]",
                           "Secrets:", "--passphrase-fd N", "at most 1024 bytes", "keys.qmk"})
    EXPECT_TRUE(Contains(help.out, part)) << part;
  const struct {
    std::string command, usage, option;
  } commands[] = {
      {"encrypt", "encrypt [--passphrase-fd N] ITEM", "--passphrase-fd N   read the passphrase"},
      {"unhide", "unhide [--recovery-key] [--passphrase-fd N] ITEM", "--recovery-key      ask"},
      {"passphrase", "passphrase [--recovery-key] [--passphrase-fd N]",
       "the current secret on the first line"},
      {"list", "list [--long]", "--long   a column more"},
  };
  for (const auto& c : commands) {
    const ToolRun run = tool.Run({"help", c.command});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: quillmere-engine " + c.usage + "\n", 0), 0u) << run.out;
    EXPECT_TRUE(Contains(run.out, c.option)) << run.out;
  }
}

TEST_F(ToolSecretsTest, ASecretLineThatCannotBeUsedIsRefusedAndSetsNothing) {
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"", "the new passphrase was not given: descriptor 3 ended first"},
      {"\n", "the new passphrase is empty"},
      {std::string(kSecretLineLimit + 1, 'x') + "\n",
       "the new passphrase is longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    const ToolRun run = WithSecrets({"passphrase"}, c.line);
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.err, "quillmere-engine: " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(NoKeysMade()) << c.reason;
  }
}

TEST_F(ToolSecretsTest, WithoutATerminalOrADescriptorItSaysHowToGiveTheSecret) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"passphrase"},
        std::vector<std::string>{"passphrase", "--recovery-key"}}) {
    const ToolRun run = tool.Run(args, ToolStartOptions{{}, std::nullopt, /*newSession=*/true});
    EXPECT_EQ(run.status, 1) << args.back();
    EXPECT_TRUE(Contains(run.err, "no terminal to ask the "));
    EXPECT_TRUE(Contains(run.err, " on: give it with --passphrase-fd N")) << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
  }
  EXPECT_TRUE(NoKeysMade());
}

TEST_F(ToolSecretsTest, BeforeAnyPassphraseIsSetThereIsNothingToUnlock) {
  const ToolRun newKey = WithSecrets({"recovery-key"}, "Copper-Meadow-Tunnel-52\n");
  EXPECT_EQ(newKey.status, 1);
  EXPECT_EQ(newKey.err,
            "quillmere-engine: no passphrase is set yet, so there is no recovery key to replace: "
            "encrypt a folder, or set one with quillmere-engine passphrase\n");
  EXPECT_EQ(newKey.out, "");
  const ToolRun byKey =
      WithSecrets({"passphrase", "--recovery-key"},
                  "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000\n"
                  "Copper-Meadow-Tunnel-52\n");
  EXPECT_EQ(byKey.status, 1) << byKey.out;
  EXPECT_EQ(byKey.out, "");
  EXPECT_TRUE(NoKeysMade());
}

// The secret is read from the pipe, never from the command line or the environment, and
// nothing the tool writes holds it: not the key files, not the list, not its output.
TEST_F(ToolSecretsTest, TheSecretIsInNoCommandLineEnvironmentOrFile) {
  const std::string secret = "Quiet-Harbour-Lantern-1987";
  Pipe pipe(secret.substr(0, 12), /*keepWriting=*/true);
  const UniqueFd pending(::fcntl(pipe.read.fd(), F_DUPFD_CLOEXEC, 0));
  const pid_t child = tool.Start({"passphrase", "--passphrase-fd", "3"}, "pass",
                                 ToolStartOptions{{{3, pipe.read.fd()}}, std::nullopt, false});
  pipe.read.reset();
  // Once the tool has taken the first half, it waits for the rest of the line.
  int unread = -1;
  ASSERT_TRUE(
      WaitUntil([&] { return ::ioctl(pending.fd(), FIONREAD, &unread) == 0 && unread == 0; },
                std::chrono::seconds(20)));
  const std::string proc = "/proc/" + std::to_string(child);
  for (const char* file : {"/cmdline", "/environ"}) {
    const std::string text = ReadFile(proc + file);
    EXPECT_FALSE(text.empty()) << file;
    EXPECT_FALSE(Contains(text, secret.substr(0, 12))) << file;
  }
  // Nor is the descriptor handed on to programs the tool starts (gocryptfs's daemon).
  const std::string fdinfo = ReadFile(proc + "/fdinfo/3");
  const std::size_t flagsAt = fdinfo.find("flags:");
  ASSERT_NE(flagsAt, std::string::npos) << fdinfo;
  EXPECT_NE(std::stoul(fdinfo.substr(flagsAt + 6), nullptr, 8) & O_CLOEXEC, 0u) << fdinfo;
  pipe.Send(secret.substr(12) + "\n");
  pipe.write.reset();
  const ToolRun run = tool.Finish(child);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(kRecoveryKeyLine + "\nthe passphrase is set\n")))
      << run.out;
  EXPECT_TRUE(Contains(run.err, "keep it somewhere other than this computer")) << run.err;
  ASSERT_TRUE(fs::exists(KeyFile()));
  for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_FALSE(Contains(ReadFile(entry.path()), secret)) << entry.path();
    EXPECT_FALSE(Contains(ReadFile(entry.path()), secret.substr(0, 12))) << entry.path();
  }
}

// Setting, changing and replacing the secrets from a descriptor: each wrong secret is refused
// and changes nothing; the right one does what it says.
TEST_F(ToolSecretsTest, PassphraseAndRecoveryKeyCommandsFromADescriptor) {
  const std::string first = "Copper-Meadow-Tunnel-52", second = "Silent-Orchard-Violet-38";
  const ToolRun set = WithSecrets({"passphrase"}, first + "\n");
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string firstKey = set.out.substr(0, set.out.find('\n'));
  ASSERT_TRUE(std::regex_match(firstKey, std::regex(kRecoveryKeyLine))) << set.out;

  // A folder that cannot be encrypted is refused before any secret is read.
  const ToolRun noItem = WithSecrets({"encrypt", "0"}, "");
  EXPECT_EQ(noItem.status, 1);
  EXPECT_TRUE(Contains(noItem.err, "no item 0")) << noItem.err;

  const ToolRun wrong = WithSecrets({"recovery-key"}, second + "\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_TRUE(Contains(wrong.err, "the passphrase is wrong")) << wrong.err;

  const ToolRun wrongOld = WithSecrets({"passphrase"}, second + "\n" + first + "\n");
  EXPECT_EQ(wrongOld.status, 1);
  EXPECT_TRUE(Contains(wrongOld.err, "the passphrase is wrong")) << wrongOld.err;

  const ToolRun changed = WithSecrets({"passphrase"}, first + "\n" + second + "\n");
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.out, "the passphrase is changed: the old one opens nothing from now on\n");
  EXPECT_EQ(WithSecrets({"recovery-key"}, first + "\n").status, 1) << "the old one opens nothing";

  const ToolRun replaced = WithSecrets({"recovery-key"}, second + "\n");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  const std::string secondKey = replaced.out.substr(0, replaced.out.find('\n'));
  EXPECT_TRUE(std::regex_match(replaced.out, std::regex(kRecoveryKeyLine + "\n"))) << replaced.out;
  EXPECT_NE(secondKey, firstKey);

  // A forgotten passphrase: the recovery key in its place; the replaced key opens nothing.
  const std::string third = "Amber-Glacier-Window-64";
  const ToolRun oldKey =
      WithSecrets({"passphrase", "--recovery-key"}, firstKey + "\n" + third + "\n");
  EXPECT_EQ(oldKey.status, 1) << oldKey.err;
  std::string typed = secondKey;
  std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
  const ToolRun byKey = WithSecrets({"passphrase", "--recovery-key"}, typed + "\n" + third + "\n");
  ASSERT_EQ(byKey.status, 0) << byKey.err;
  EXPECT_EQ(WithSecrets({"recovery-key"}, second + "\n").status, 1);
  EXPECT_EQ(WithSecrets({"recovery-key"}, third + "\n").status, 0);
}

TEST_F(ToolSecretsTest, TheStartUpPasswordIsRefusedAsPassphraseAndAWeakOneIsTakenWithAWarning) {
  // Beside the build's own tool stands an ini folder, which makes it read the configuration
  // there: a copy elsewhere reads the user's own.
  fs::create_directories(tree / "bin");
  fs::copy_file(QUILLMERE_ENGINE_TOOL, tree / "bin/quillmere-engine");
  tool = ToolRunner(tree.root(), (tree / "bin/quillmere-engine").string());
  WritePasswordCode(ConfigLocation{(tree / "config/quillmere/config.ini").string(), true},
                    MakePasswordCode("Letmein-Now-2027"));
  const ToolRun same = WithSecrets({"passphrase"}, "Letmein-Now-2027\n");
  EXPECT_EQ(same.status, 1);
  EXPECT_TRUE(Contains(same.err, "start-up password")) << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_TRUE(NoKeysMade());

  const ToolRun weak = WithSecrets({"passphrase"}, "password\n");
  ASSERT_EQ(weak.status, 0) << weak.err;
  EXPECT_TRUE(Contains(weak.err, "quillmere-engine: warning: the new passphrase is weak ("))
      << weak.err;
  EXPECT_TRUE(fs::exists(KeyFile()));
}

TEST_F(ToolSecretsTest, OnATerminalNothingTypedIsShownAndTheTwoEntriesMustMatch) {
  TerminalTool terminal(tree.root(), {"passphrase"});
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.Shows("New passphrase for encrypted folders: ")) << terminal.shown();
  EXPECT_FALSE(terminal.Echoes());
  EXPECT_TRUE(terminal.Type("Hollow-Kestrel-Ribbon-71\n"));
  ASSERT_TRUE(terminal.Shows("Repeat the passphrase: ")) << terminal.shown();
  EXPECT_TRUE(terminal.Type("Hollow-Kestrel-Ribbon-17\n"));
  const int status = terminal.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(Contains(terminal.shown(), "the two entries of the new passphrase differ"))
      << terminal.shown();
  EXPECT_FALSE(Contains(terminal.shown(), "Kestrel")) << terminal.shown();
  EXPECT_TRUE(terminal.Echoes());
  EXPECT_TRUE(NoKeysMade());
}

// --passphrase-fd 0 typed at the keyboard: one line, as from any descriptor, but not shown.
TEST_F(ToolSecretsTest, ADescriptorThatIsATerminalIsAskedWithoutEcho) {
  TerminalTool terminal(tree.root(), {"passphrase", "--passphrase-fd", "0"});
  ASSERT_TRUE(terminal.Shows("New passphrase for encrypted folders: ")) << terminal.shown();
  EXPECT_FALSE(terminal.Echoes());
  EXPECT_TRUE(terminal.Type("Hollow-Kestrel-Ribbon-71\n"));
  const int status = terminal.Wait();
  EXPECT_EQ(WEXITSTATUS(status), 0) << terminal.shown();
  EXPECT_FALSE(Contains(terminal.shown(), "Repeat")) << terminal.shown();
  EXPECT_FALSE(Contains(terminal.shown(), "Kestrel")) << terminal.shown();
  EXPECT_TRUE(terminal.Echoes());
  EXPECT_TRUE(fs::exists(KeyFile()));
}

TEST_F(ToolSecretsTest, OnATerminalAWeakPassphraseNeedsAYes) {
  for (const std::string answer : {"", "n", "yes"}) {
    SCOPED_TRACE("answer '" + answer + "'");
    TerminalTool terminal(tree.root(), {"passphrase"});
    ASSERT_TRUE(terminal.Shows("New passphrase for encrypted folders: ")) << terminal.shown();
    EXPECT_TRUE(terminal.Type("password\n"));
    ASSERT_TRUE(terminal.Shows("Repeat the passphrase: ")) << terminal.shown();
    EXPECT_TRUE(terminal.Type("password\n"));
    ASSERT_TRUE(terminal.Shows("). Use it anyway? [y/N] ")) << terminal.shown();
    EXPECT_TRUE(Contains(terminal.shown(), "This passphrase is weak (")) << terminal.shown();
    EXPECT_TRUE(terminal.Echoes()) << "the answer is no secret";
    EXPECT_TRUE(terminal.Type(answer + "\n"));
    const int status = terminal.Wait();
    EXPECT_FALSE(Contains(terminal.shown(), "password")) << terminal.shown();
    if (answer == "yes") {
      EXPECT_EQ(WEXITSTATUS(status), 0) << terminal.shown();
      EXPECT_TRUE(fs::exists(KeyFile()));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_TRUE(Contains(terminal.shown(), "the weak passphrase was not taken"))
          << terminal.shown();
      EXPECT_TRUE(NoKeysMade());
    }
  }
}

TEST_F(ToolSecretsTest, CtrlCAtThePromptEndsTheToolWithTheTerminalEchoingAgain) {
  TerminalTool terminal(tree.root(), {"passphrase"});
  ASSERT_TRUE(terminal.Shows("New passphrase for encrypted folders: ")) << terminal.shown();
  ASSERT_FALSE(terminal.Echoes());
  EXPECT_TRUE(terminal.Type("Half-typed"));
  EXPECT_TRUE(terminal.Type("\x03"));  // the terminal's interrupt character: SIGINT to the tool
  const int status = terminal.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << terminal.shown();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(terminal.Echoes());
  EXPECT_FALSE(Contains(terminal.shown(), "Half-typed"));
  EXPECT_TRUE(NoKeysMade());
}

}  // namespace
}  // namespace quillmere::test
