// The engine never lists or hides a folder that is or holds what Quillmere itself or the desktop
// needs: its program, configuration and store, the autostart folder and the XDG base folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ConfigLocation.h"
#include "EngineTestSupport.h"
#include "LinuxHidingEngine.h"
#include "ScopedEnv.h"
#include "ToolRunner.h"
#include "Unprivileged.h"

namespace quillmere::test {
namespace {

const std::string kProgram = "it holds Quillmere itself (the program)";
const std::string kConfig = "it holds Quillmere itself (its configuration)";
const std::string kList = "it holds Quillmere itself (its folder list)";
const std::string kDesktop = "your desktop needs it";

// The variables the engine finds its places from, unset for one test and put back after it.
class EnvironmentGuard : public ScopedEnv {
 public:
  EnvironmentGuard() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
      Unset(name);
  }
};

void MakeFolders(const fs::path& root, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) fs::create_directories(root / folder);
}

class ProtectedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tree / "home/u";
    fs::create_directories(home);
    environment.Set("HOME", home.string());
  }

  // The engine as the program makes it: its store in the default place for this environment.
  EngineCalls OpenEngine() {
    engine = std::make_unique<LinuxHidingEngine>();
    EngineCalls calls{*engine};
    EXPECT_TRUE(calls.Open()) << engine->LastFailureReason();
    return calls;
  }

  std::string Reason() const { return engine->LastFailureReason(); }

  EnvironmentGuard environment;
  TempTree tree;
  fs::path home;
  std::unique_ptr<LinuxHidingEngine> engine;
};

// --- Add: each protected folder and what holds it, and what merely looks like them ---

enum class Layout {
  // XDG variables unset (the cache one relative, so ignored): the defaults under the home folder.
  Defaults,
  // XDG variables pointing outside the home folder, one through a symbolic link, one with a
  // trailing slash, and the runtime folder not made yet.
  Elsewhere,
};

struct AddCase {
  const char* name;
  Layout layout;
  const char* path;  // inside the tree
  const char* why;   // nullptr: accepted
};

class ProtectedAddTest : public ProtectedFolderTest, public ::testing::WithParamInterface<AddCase> {
 protected:
  void Arrange(Layout layout) {
    MakeFolders(tree.root(), {"home/u/Documents", "home/u/.configX", "home/u/.local/bin",
                              "home/u/.cache/thumbnails", "home/u/.config/autostart"});
    fs::create_directory_symlink(home, tree / "alias");
    if (layout == Layout::Defaults) {
      MakeFolders(tree.root(), {"home/u/.config/quillmere", "home/u/.config/quillmereX",
                                "home/u/.local/state", "run/user/1000"});
      WriteFile(home / ".config/quillmere/config.ini", "[Settings]\n");
      fs::create_directory_symlink(home / ".config", home / "cfglink");
      environment.Set("XDG_CACHE_HOME", "relative/cache");
      environment.Set("XDG_RUNTIME_DIR", (tree / "run/user/1000").string());
    } else {
      MakeFolders(tree.root(), {"xdg/config/quillmere", "xdg/config/autostart", "xdg/data",
                                "xdg/cache", "xdg/state", "spare"});
      WriteFile(tree / "xdg/config/quillmere/config.ini", "[Settings]\n");
      fs::create_directory_symlink(tree / "xdg", tree / "xdglink");
      environment.Set("XDG_CONFIG_HOME", (tree / "xdg/config").string());
      environment.Set("XDG_DATA_HOME", (tree / "xdg/data").string());
      environment.Set("XDG_CACHE_HOME", tree.root().string() + "//xdglink/cache");
      environment.Set("XDG_STATE_HOME", (tree / "xdg/state").string() + "/");
      environment.Set("XDG_RUNTIME_DIR", (tree / "spare/runtime/1000").string());
    }
  }
};

TEST_P(ProtectedAddTest, RefusesWhatIsOrHoldsAProtectedFolderAndNothingElse) {
  const AddCase& c = GetParam();
  Arrange(c.layout);
  EngineCalls calls = OpenEngine();
  const std::string path = (tree / c.path).string();

  const bool added = calls.Add(path);
  if (c.why == nullptr) {
    EXPECT_TRUE(added) << Reason();
    EXPECT_EQ(calls.Count(), 1);
    return;
  }
  EXPECT_FALSE(added);
  EXPECT_EQ(Reason(), "could not add " + path + ": " + c.why);
  EXPECT_EQ(calls.Count(), 0);
  EXPECT_TRUE(fs::is_directory(path)) << "the folder stays where it was";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectedAddTest,
    ::testing::Values(
        // The configuration file and the store under the defaults name Quillmere first.
        AddCase{"ConfigHome", Layout::Defaults, "home/u/.config", kConfig.c_str()},
        AddCase{"ConfigFolder", Layout::Defaults, "home/u/.config/quillmere", kConfig.c_str()},
        AddCase{"Autostart", Layout::Defaults, "home/u/.config/autostart", kDesktop.c_str()},
        AddCase{"Local", Layout::Defaults, "home/u/.local", kList.c_str()},
        AddCase{"DataHome", Layout::Defaults, "home/u/.local/share", kList.c_str()},
        AddCase{"StoreParent", Layout::Defaults, "home/u/.local/share/quillmere", kList.c_str()},
        AddCase{"Store", Layout::Defaults, "home/u/.local/share/quillmere/engine", kList.c_str()},
        AddCase{"StateHome", Layout::Defaults, "home/u/.local/state", kDesktop.c_str()},
        AddCase{"CacheHomeWhenTheVariableIsRelative", Layout::Defaults, "home/u/.cache",
                kDesktop.c_str()},
        AddCase{"RuntimeDir", Layout::Defaults, "run/user/1000", kDesktop.c_str()},
        AddCase{"AboveRuntimeDir", Layout::Defaults, "run", kDesktop.c_str()},
        AddCase{"ThroughALinkedParent", Layout::Defaults, "alias/.config/autostart",
                kDesktop.c_str()},
        AddCase{"OtherSpelling", Layout::Defaults, "home/u/Documents/../.local//state/",
                kDesktop.c_str()},
        AddCase{"LinkToConfigHome", Layout::Defaults, "home/u/cfglink",
                "it is a symbolic link, not a folder"},
        AddCase{"Sibling", Layout::Defaults, "home/u/Documents", nullptr},
        AddCase{"NameStartsLikeConfigHome", Layout::Defaults, "home/u/.configX", nullptr},
        AddCase{"NameStartsLikeConfigFolder", Layout::Defaults, "home/u/.config/quillmereX",
                nullptr},
        AddCase{"InsideLocalButNoBaseFolder", Layout::Defaults, "home/u/.local/bin", nullptr},
        AddCase{"InsideCacheHome", Layout::Defaults, "home/u/.cache/thumbnails", nullptr},

        AddCase{"XdgConfigHome", Layout::Elsewhere, "xdg/config", kConfig.c_str()},
        AddCase{"AboveEveryXdgFolder", Layout::Elsewhere, "xdg", kConfig.c_str()},
        AddCase{"XdgAutostart", Layout::Elsewhere, "xdg/config/autostart", kDesktop.c_str()},
        AddCase{"XdgDataHome", Layout::Elsewhere, "xdg/data", kList.c_str()},
        AddCase{"XdgCacheHomeNamedThroughALink", Layout::Elsewhere, "xdg/cache", kDesktop.c_str()},
        AddCase{"XdgStateHomeWithTrailingSlash", Layout::Elsewhere, "xdg/state", kDesktop.c_str()},
        AddCase{"HolderOfARuntimeDirNotMadeYet", Layout::Elsewhere, "spare", kDesktop.c_str()},
        AddCase{"LocalWhateverTheVariables", Layout::Elsewhere, "home/u/.local", kDesktop.c_str()},
        AddCase{"DefaultConfigHomeWhenTheVariableNamesAnother", Layout::Elsewhere, "home/u/.config",
                nullptr},
        AddCase{"DefaultAutostartWhenTheVariableNamesAnother", Layout::Elsewhere,
                "home/u/.config/autostart", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The test program stands for the running program: its folder and every folder above it.
TEST_F(ProtectedFolderTest, AddRefusesTheRunningProgramsFolderAndItsParents) {
  EngineCalls calls = OpenEngine();
  std::string folder = ExecutableFolder();
  folder.pop_back();  // as a folder chooser gives it, without the final '/'
  const std::string parent = fs::path(folder).parent_path().string();
  for (const std::string& path : {folder, parent}) {
    EXPECT_FALSE(calls.Add(path)) << path;
    EXPECT_EQ(Reason(), "could not add " + path + ": " + kProgram);
  }
  EXPECT_EQ(calls.Count(), 0);
}

// --- Hide: a folder listed before it came to hold a protected folder ---

TEST_F(ProtectedFolderTest, AListedFolderThatCameToHoldTheConfigurationIsNotHidden) {
  EngineCalls calls = OpenEngine();
  const fs::path box = tree.MakeFolder("box", 0750);
  ASSERT_TRUE(calls.Add(box.string()));
  // The configuration moves into the listed folder afterwards.
  fs::create_directories(box / "cfg/quillmere");
  WriteFile(box / "cfg/quillmere/config.ini", "[Settings]\n");
  environment.Set("XDG_CONFIG_HOME", (box / "cfg").string());
  const auto before = Snapshot(box);

  EXPECT_FALSE(calls.SetState(0, 1));
  EXPECT_EQ(Reason(), "could not hide " + box.string() + ": " + kConfig);
  EXPECT_EQ(calls.State(0), 0);
  EXPECT_EQ(Snapshot(box), before) << "neither renamed nor stripped of its permissions";
  EXPECT_TRUE(DotEntries(tree.root()).empty());

  EXPECT_TRUE(calls.SetState(0, 0)) << "showing it is still allowed: " << Reason();
  EXPECT_TRUE(calls.Remove(0)) << Reason();
  EXPECT_EQ(calls.Count(), 0);
  EXPECT_EQ(Snapshot(box), before);
}

// Hidden, then shown by switching hiding off; when hiding comes back on, the folder that now
// holds a desktop folder stays visible and says why, while the others are hidden.
TEST_F(ProtectedFolderTest, SwitchingHidingBackOnLeavesAProtectedFolderVisible) {
  EngineCalls calls = OpenEngine();
  const fs::path box = tree.MakeFolder("box", 0750);
  const fs::path plain = tree.MakeFolder("plain");
  ASSERT_TRUE(calls.Add(box.string(), 1));
  ASSERT_TRUE(calls.Add(plain.string(), 1));
  ASSERT_TRUE(calls.Disable());
  ASSERT_TRUE(fs::is_directory(box));
  fs::create_directory(box / "state");
  environment.Set("XDG_STATE_HOME", (box / "state").string());

  EXPECT_FALSE(calls.Enable());
  EXPECT_EQ(Reason(), "could not hide " + box.string() + ": " + kDesktop);
  EXPECT_TRUE(fs::is_directory(box));
  EXPECT_EQ(ModeOf(box), 0750u);
  EXPECT_FALSE(fs::exists(plain)) << "the other folder is hidden all the same";

  EXPECT_TRUE(calls.SetState(0, 0)) << Reason();
  EXPECT_EQ(calls.State(0), 0);
  EXPECT_TRUE(calls.Remove(0)) << Reason();
  EXPECT_TRUE(fs::is_directory(box / "state"));
  ASSERT_EQ(calls.Count(), 1);
  EXPECT_EQ(calls.State(0), 1);
}

// Root may look into any folder; an ordinary user cannot resolve a protected folder inside a
// folder closed to it, and the folder that holds it must still be refused.
TEST_F(ProtectedFolderTest, AsAnOrdinaryUserTheRulesHoldAndAHideIsRefused) {
  MakeFolders(tree.root(), {"home/u/locked/state", "home/u/Documents", "data"});
  if (::geteuid() == 0) {
    const UnprivilegedUser user = TheUnprivilegedUser();
    ::lchown(tree.root().c_str(), user.uid, user.gid);
    for (const auto& entry : fs::recursive_directory_iterator(tree.root()))
      ::lchown(entry.path().c_str(), user.uid, user.gid);
  }
  ::chmod((home / "locked").c_str(), 0);
  const fs::path root = tree.root();
  const fs::path locked = home / "locked";
  const fs::path documents = home / "Documents";

  EXPECT_EQ(
      "", RunUnprivileged([&]() -> std::string {
        environment.Set("XDG_DATA_HOME", (root / "data").string());
        environment.Set("XDG_STATE_HOME", (locked / "state").string());
        LinuxHidingEngine own;
        EngineCalls calls{own};
        if (!calls.Open()) return "no session: " + own.LastFailureReason();
        std::string problems;
        if (calls.Add(locked.string()))
          problems += "a folder holding the state folder was listed; ";
        else if (own.LastFailureReason() != "could not add " + locked.string() + ": " + kDesktop)
          problems += "refused as: " + own.LastFailureReason() + "; ";
        if (!calls.Add(documents.string()))
          return problems + "a plain folder was refused: " + own.LastFailureReason();
        // Listed first, then it comes to hold the cache folder.
        if (::mkdir((documents / "cache").c_str(), 0700) != 0) return "mkdir failed";
        environment.Set("XDG_CACHE_HOME", (documents / "cache").string());
        if (calls.SetState(0, 1)) problems += "a folder holding the cache folder was hidden; ";
        if (!fs::is_directory(documents / "cache")) problems += "the cache folder is gone; ";
        if (!calls.SetState(0, 0) || !calls.Remove(0))
          problems += "not shown or removed: " + own.LastFailureReason();
        return problems;
      }));
  ::chmod(locked.c_str(), 0700);
}

// --- The real tool, copied as a portable folder and as an installed program ---

class ProtectedToolTest : public ::testing::Test {
 protected:
  // A copy of the tool in tree/folder, with an ini/ folder beside it when portable.
  std::string CopyTool(const std::string& folder, bool portable) {
    fs::create_directories(tree / folder);
    if (portable) fs::create_directory(tree / folder / "ini");
    const fs::path copy = tree / folder / "quillmere-engine";
    fs::copy_file(QUILLMERE_ENGINE_TOOL, copy);
    return copy.string();
  }

  TempTree tree;
};

TEST_F(ProtectedToolTest, AddRefusesTheProgramAndItsConfigurationPortableAndInstalled) {
  MakeFolders(tree.root(), {"home", "data", "cache", "runtime", "config/quillmere", "apps/other",
                            "usr/share/other"});
  const ToolRunner portable(tree.root(), CopyTool("apps/quillmere", /*portable=*/true));
  const ToolRunner installed(tree.root(), CopyTool("usr/bin", /*portable=*/false));
  const struct {
    const ToolRunner& tool;
    std::string path;
    std::string why;  // empty: accepted
  } cases[] = {
      {portable, "apps/quillmere", kProgram},
      {portable, "apps", kProgram},
      {portable, "apps/quillmere/ini", kConfig},
      {portable, "config/quillmere", ""},  // a portable program keeps no configuration there
      {portable, "apps/other", ""},
      {installed, "usr/bin", kProgram},
      {installed, "usr", kProgram},
      {installed, "config/quillmere", kConfig},
      {installed, "config", kConfig},
      {installed, "usr/share/other", ""},
  };
  for (const auto& c : cases) {
    const std::string path = (tree / c.path).string();
    const ToolRun add = c.tool.Run({"add", path});
    if (c.why.empty()) {
      EXPECT_EQ(add.status, 0) << path << ": " << add.err;
      EXPECT_EQ(c.tool.Run({"remove", path}).status, 0) << path;
      continue;
    }
    EXPECT_EQ(add.status, 1) << path;
    EXPECT_EQ(add.err, "quillmere-engine: could not add " + path + ": " + c.why + "\n");
  }
  EXPECT_EQ(installed.Run({"list"}).out, "");
}

// An installed tool's hide and hide-all leave out, with its reason, a listed folder that came
// to hold the configuration folder (named through a symbolic link); the others are hidden.
TEST_F(ProtectedToolTest, HideAllReportsAProtectedFolderAsNotChanged) {
  MakeFolders(tree.root(), {"home", "data", "cache", "runtime", "config/quillmere", "box"});
  const fs::path box = tree / "box";
  const fs::path plain = tree.MakeFolder("plain");
  const ToolRunner tool(tree.root(), CopyTool("bin", /*portable=*/false));
  ASSERT_EQ(tool.Run({"add", box.string()}).status, 0);
  ASSERT_EQ(tool.Run({"add", plain.string()}).status, 0);
  fs::rename(tree / "config", box / "config");
  fs::create_directory_symlink(box / "config", tree / "config");

  const std::string refusal =
      "quillmere-engine: could not hide " + box.string() + ": " + kConfig + "\n";
  const ToolRun hide = tool.Run({"hide", box.string()});
  EXPECT_EQ(hide.status, 1);
  EXPECT_EQ(hide.err, refusal);
  const ToolRun hideAll = tool.Run({"hide-all"});
  EXPECT_EQ(hideAll.status, 1);
  EXPECT_EQ(hideAll.err, refusal);
  EXPECT_TRUE(fs::is_directory(box / "config/quillmere"));
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_EQ(tool.Run({"list"}).out,
            "0\tVisible\t" + box.string() + "\n1\tHidden\t" + plain.string() + "\n");

  EXPECT_EQ(tool.Run({"unhide", box.string()}).status, 0);
  EXPECT_EQ(tool.Run({"remove", box.string()}).status, 0);
  EXPECT_TRUE(fs::is_directory(box / "config/quillmere"));
}

}  // namespace
}  // namespace quillmere::test
