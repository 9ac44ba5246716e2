// quillmere-engine run as a separate program on a temporary data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"

namespace quillmere::test {
namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

class EngineToolTest : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& args) {
    const fs::path outFile = tree / "out.txt", errFile = tree / "err.txt";
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("XDG_DATA_HOME", (tree / "data").c_str(), 1);
      const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(QUILLMERE_ENGINE_TOOL)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUILLMERE_ENGINE_TOOL, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile),
                   ReadFile(errFile)};
  }

  TempTree tree;
};

TEST_F(EngineToolTest, ListAddHideUnhideRemove) {
  const fs::path folder = tree.MakeFolder("vault/private");
  const auto before = Snapshot(folder);
  EXPECT_EQ(Run({"list"}).out, "");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");

  ASSERT_EQ(Run({"hide", "0"}).status, 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Run({"list"}).out, "0\tHidden\t" + folder.string() + "\n");

  // The desktop program's session sees the same list.
  LinuxHidingEngine engine(tree / "data/quillmere/engine");
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
  EXPECT_EQ(calls.State(0), 1);

  ASSERT_EQ(Run({"disable"}).status, 0);
  EXPECT_TRUE(fs::exists(folder));
  ASSERT_EQ(Run({"enable"}).status, 0);
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_EQ(Run({"unhide-all"}).status, 0);
  EXPECT_EQ(Snapshot(folder), before);
  ASSERT_EQ(Run({"hide", "0"}).status, 0);
  ASSERT_EQ(Run({"remove", "0"}).status, 0);
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(calls.Count(), 0);
}

TEST_F(EngineToolTest, RefusalsPrintOneReasonLineAndExitOne) {
  const fs::path folder = tree.MakeFolder("vault/private");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string reasonPart;
  } cases[] = {{{"add", (tree / "vault/private/sub").string()}, "inside"},
               {{"add", "relative"}, "not an absolute path"},
               {{"hide", "7"}, "no item 7"},
               {{"remove", "1"}, "no item 1"}};
  for (const auto& c : cases) {
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_NE(run.err.find(c.reasonPart), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n") << "nothing changed";
}

TEST_F(EngineToolTest, BadArgumentsPrintTheUsageAndExitTwo) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"frobnicate"},
                                                       {"hide"},
                                                       {"hide", "x"},
                                                       {"hide", "-1"},
                                                       {"add"},
                                                       {"list", "extra"},
                                                       {"remove", "1", "2"}};
  for (const auto& args : cases) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(run.err.find("Usage: quillmere-engine"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(tree / "data")) << "no store is opened for bad arguments";
  const ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("unhide-all"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::test
