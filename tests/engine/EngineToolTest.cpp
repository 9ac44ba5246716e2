// quillmere-engine run as a separate program on a temporary data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ApplicationId.h"
#include "EngineTestSupport.h"
#include "FolderOps.h"
#include "HiddenMark.h"
#include "LinuxHidingEngine.h"
#include "ToolRunner.h"
#include "Version.h"

namespace quillmere::test {
namespace {

// Runs the command-line tool as a separate process and checks its exit status, its two output
// streams and what became of the folders on disk. Each test has its own temporary tree, and the
// store under its data folder carries the list from one command to the next, so the order of
// commands within a test matters. The expected status is 0 for success, 1 for a refusal and 2 for
// bad arguments. Lines counts newline characters, so a message without a final newline counts as
// no line. Tests that depend on hidden marks skip where the file system cannot keep them.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class EngineToolTest : public ::testing::Test {
 protected:
  ToolRun Run(const std::vector<std::string>& args) { return tool.Run(args); }

  // Declared before tool, because members are initialised in this order and tool needs the root of
  // a tree that already exists.
  TempTree tree;
  ToolRunner tool{tree.root()};
};

TEST_F(EngineToolTest, ListAddHideUnhideRemove) {
  const fs::path folder = tree.MakeFolder("vault/private");
  // Taken before any command touches the folder, so the later comparisons show that hiding and
  // showing gives back what was there.
  const auto before = Snapshot(folder);
  EXPECT_EQ(Run({"list"}).out, "");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");

  ASSERT_EQ(Run({"hide", "0"}).status, 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Run({"list"}).out, "0\tHidden\t" + folder.string() + "\n");

  // The desktop program's session sees the same list.
  LinuxHidingEngine engine(tree / "data/quillmere/engine");
  // This session stays open while further commands run in other processes. The count of 0 at the
  // end therefore also shows that an open session notices an item removed by someone else.
  EngineCalls calls{engine};
  ASSERT_TRUE(calls.Open(kQuillmereApplicationId));
  EXPECT_EQ(calls.State(0), 1);

  // Disable shows the folder and enable hides it again without being told which one, so the item's
  // hidden state has to survive the disable.
  ASSERT_EQ(Run({"disable"}).status, 0);
  EXPECT_TRUE(fs::exists(folder));
  ASSERT_EQ(Run({"enable"}).status, 0);
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_EQ(Run({"unhide-all"}).status, 0);
  EXPECT_EQ(Snapshot(folder), before);
  // Hidden once more so that remove meets a hidden item: it must show the folder before dropping
  // the record, where forget would leave it hidden.
  ASSERT_EQ(Run({"hide", "0"}).status, 0);
  ASSERT_EQ(Run({"remove", "0"}).status, 0);
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(calls.Count(), 0);
}

TEST_F(EngineToolTest, RefusalsPrintOneReasonLineAndExitOne) {
  const fs::path folder = tree.MakeFolder("vault/private");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  // With one listed folder the only valid index is 0, so "remove 1" tries the first index past the
  // end and "hide 7" one far beyond it. The "inside" case names a path below the listed folder.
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
    EXPECT_EQ(Lines(run.err), 1) << run.err;
  }
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n") << "nothing changed";
}

TEST_F(EngineToolTest, BadArgumentsGiveOneLineNamingThemAndExitTwo) {
  // The arguments and the text that must appear in the message. The name with a real newline must
  // come back as backslash and n, or the message would take two lines. "-1" is read as an option,
  // not as a negative index, and 99999999999 is above 4294967295, the largest 32-bit value.
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {{{}, "no command"},
               {{"frobnicate"}, "unknown command 'frobnicate'"},
               {{"frob\nnicate"}, "'frob\\nnicate'"},
               {{"--bogus"}, "unknown option '--bogus'"},
               {{"hide"}, "hide: missing INDEX or PATH"},
               {{"hide", ""}, "hide: empty"},
               {{"hide", "-1"}, "hide: unknown option '-1'"},
               {{"hide", "99999999999"}, "index '99999999999' is too large"},
               {{"unhide", "--force", "0"}, "unhide: unknown option '--force'"},
               {{"add"}, "add: missing PATH"},
               {{"list", "extra"}, "list: unexpected argument 'extra'"},
               {{"remove", "1", "2"}, "remove: unexpected argument '2'"},
               {{"hide-all", "0"}, "hide-all: unexpected argument '0'"},
               {{"watch-lock", "--force"}, "watch-lock: unknown option '--force'"},
               {{"help", "nope"}, "help: unknown command 'nope'"},
               {{"--version", "x"}, "unexpected argument 'x'"}};
  for (const auto& c : cases) {
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.named;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("quillmere-engine: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("quillmere-engine --help"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // One check after the loop covers every case, since any of them opening the store would have
  // left the folder behind.
  EXPECT_FALSE(fs::exists(tree / "data")) << "no store is opened for bad arguments";
}

TEST_F(EngineToolTest, VersionAndHelp) {
  const ToolRun version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("quillmere-engine ") + QUILLMERE_VERSION + "\n");

  const ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  // The doubled backslashes stand for single ones in the output: the help has to explain the
  // escapes that list prints, such as \n and \xHH.
  for (const char* part :
       {"hide-all [--force]", "recover [--restore]", "forget ITEM", "watch-lock", "\\n", "\\xHH",
        "$XDG_DATA_HOME/quillmere/engine/", "no extended attributes", "$XDG_CACHE_HOME/thumbnails/",
        "recently-used.xbel", "RecentDocuments", "shell histories", "search indexes", "backups"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"help", "hide"}, {"hide", "--help"}}) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: quillmere-engine hide [--force] ITEM\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--force   hide even when programs are using the folder"),
              std::string::npos);
  }
  EXPECT_FALSE(fs::exists(tree / "data"));
}

// The man page and the bash completion name every command the tool knows, and its options.
TEST_F(EngineToolTest, ManPageAndCompletionKnowEveryCommand) {
  const std::string help = Run({"--help"}).out;
  const std::string manPage = ReadFile(QUILLMERE_SOURCE_DIR "/resources/man/quillmere-engine.1");
  const std::string completion =
      ReadFile(QUILLMERE_SOURCE_DIR "/resources/completion/quillmere-engine");
  std::istringstream lines(help.substr(help.find("Commands:\n") + 10));
  std::vector<std::string> commands;
  for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  ASSERT_GE(commands.size(), 12u) << help;
  // troff writes a hyphen in a name as "\-".
  const auto troff = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
      text.replace(at, 1, "\\-");
    return text;
  };
  const std::size_t listAt = completion.find("commands=\"") + 10;
  std::istringstream listed(completion.substr(listAt, completion.find('"', listAt) - listAt));
  const std::vector<std::string> completed{std::istream_iterator<std::string>(listed), {}};
  EXPECT_EQ(completed, commands);
  for (const std::string& command : commands) {
    // A command's own paragraph: ".B name", ".BI name ..." or ".BR name ...".
    const std::regex paragraph("\n\\.B[IR]? " +
                               std::regex_replace(troff(command), std::regex(R"(\\)"), R"(\\)") +
                               "( |\n)");
    EXPECT_TRUE(std::regex_search(manPage, paragraph)) << command;
  }
  for (const std::string option :
       {"--force", "--restore", "--version", "--long", "--recovery-key", "--passphrase-fd"}) {
    EXPECT_NE(manPage.find(troff(option)), std::string::npos) << option;
    EXPECT_NE(completion.find(option), std::string::npos) << option;
  }
}

TEST_F(EngineToolTest, APathNamesTheListedFolder) {
  const fs::path folder = tree.MakeFolder("vault/private");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  // The link leads to the folder only while the folder is shown, so the step that uses it has to
  // follow one that unhides.
  fs::create_directory_symlink(folder, tree / "shortcut");

  // Each way of naming the folder, alternately hiding and showing it.
  const struct {
    std::vector<std::string> args;
    bool hiddenAfter;
  } steps[] = {{{"hide", folder.string()}, true},      // the listed path
               {{"unhide", "vault/private/"}, false},  // relative, trailing slash
               {{"hide", "--force", "./vault/../vault/private"}, true},
               {{"unhide", "0"}, false},                         // the index still works
               {{"hide", (tree / "shortcut").string()}, true}};  // the same folder (device, inode)
  // Each step starts from the state the previous one left. The unhide steps run while nothing
  // exists at the folder's path, so a path given there cannot be matched by looking at the disk.
  for (const auto& step : steps) {
    const ToolRun run = Run(step.args);
    EXPECT_EQ(run.status, 0) << step.args.back() << ": " << run.err;
    EXPECT_EQ(fs::exists(folder), !step.hiddenAfter) << step.args.back();
  }
  ASSERT_EQ(Run({"unhide", folder.string()}).status, 0);

  const fs::path other = tree.MakeFolder("other");
  // A folder that exists but is not listed and a path that does not exist get the same message,
  // and the existing one must be left alone.
  for (const std::string& notListed : {other.string(), (tree / "missing").string()}) {
    const ToolRun run = Run({"hide", notListed});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmere-engine: " + notListed + " is not a listed folder\n");
  }
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");
}

TEST_F(EngineToolTest, ListEscapesSoANameCannotForgeALine) {
  // Printed raw, the newline would split the record in two and the tab would add a column. The
  // backslash must be doubled as well, or a name containing backslash and n would look the same as
  // one containing a newline.
  const fs::path folder = tree.MakeFolder("two\nlines\tand\\back\x1b[1mslash");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  const ToolRun run = Run({"list"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "0\tVisible\t" + tree.root().string() + "/two\\nlines\\tand\\\\back\\x1b[1mslash\n");
  // The escaped name is shown, the real one still names the folder.
  EXPECT_EQ(Run({"hide", folder.string()}).status, 0);
  EXPECT_FALSE(fs::exists(folder));
}

// Characters that end a line without being control characters, and those that reorder the
// text shown around them, are written byte by byte: in list, in recover and in every reason.
TEST_F(EngineToolTest, LineSeparatorsAndBidirectionalControlsAreEscaped) {
  const struct {
    const char* character;
    const char* escaped;
  } cases[] = {
      {"\xE2\x80\xA8", "\\xe2\\x80\\xa8"},  // U+2028 line separator
      {"\xE2\x80\xA9", "\\xe2\\x80\\xa9"},  // U+2029 paragraph separator
      {"\xE2\x80\x8E", "\\xe2\\x80\\x8e"},  // U+200E left-to-right mark
      {"\xE2\x80\x8F", "\\xe2\\x80\\x8f"},  // U+200F right-to-left mark
      {"\xE2\x80\xAA", "\\xe2\\x80\\xaa"},  // U+202A left-to-right embedding
      {"\xE2\x80\xAB", "\\xe2\\x80\\xab"},  // U+202B right-to-left embedding
      {"\xE2\x80\xAC", "\\xe2\\x80\\xac"},  // U+202C pop directional formatting
      {"\xE2\x80\xAD", "\\xe2\\x80\\xad"},  // U+202D left-to-right override
      {"\xE2\x80\xAE", "\\xe2\\x80\\xae"},  // U+202E right-to-left override
      {"\xE2\x81\xA6", "\\xe2\\x81\\xa6"},  // U+2066 left-to-right isolate
      {"\xE2\x81\xA7", "\\xe2\\x81\\xa7"},  // U+2067 right-to-left isolate
      {"\xE2\x81\xA8", "\\xe2\\x81\\xa8"},  // U+2068 first strong isolate
      {"\xE2\x81\xA9", "\\xe2\\x81\\xa9"},  // U+2069 pop directional isolate
      {"\xD8\x9C", "\\xd8\\x9c"},           // U+061C arabic letter mark
  };
  // Their neighbours are text, copied as they are.
  const std::string plain = "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B";
  std::string expected;
  std::vector<std::string> escapedPaths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // With the right-to-left override, "gpj.exe" is displayed as "exe.jpg", so a raw name would
    // seem to end in another extension. The number keeps the folder names distinct.
    const std::string name = "f" + std::to_string(i) + "txt" + cases[i].character + "gpj.exe";
    const fs::path folder = tree.MakeFolder("home/" + name);
    ASSERT_EQ(Run({"add", folder.string()}).status, 0) << i;
    escapedPaths.push_back((tree / "home").string() + "/f" + std::to_string(i) + "txt" +
                           cases[i].escaped + "gpj.exe");
    // Folders are added in loop order to an empty list, so i is also the item's index in the
    // output.
    expected += std::to_string(i) + "\tVisible\t" + escapedPaths.back() + "\n";
  }
  // These characters sit right beside the escaped ones: U+2027 and U+202F around U+2028 to U+202E,
  // U+2065 and U+206A around U+2066 to U+2069, and U+061B before U+061C. An escape range one too
  // wide would change this line.
  const fs::path neighbours = tree.MakeFolder("home/" + plain);
  ASSERT_EQ(Run({"add", neighbours.string()}).status, 0);
  expected += std::to_string(std::size(cases)) + "\tVisible\t" + neighbours.string() + "\n";
  EXPECT_EQ(Run({"list"}).out, expected);

  // A reason that names the path.
  for (const auto& c : cases) {
    // Nothing exists at this path, so add refuses it and has to name it in the reason.
    const ToolRun refused = Run({"add", (tree / "gone").string() + c.character});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find((tree / "gone").string() + c.escaped), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find(c.character), std::string::npos) << refused.err;
    EXPECT_EQ(Lines(refused.err), 1) << refused.err;
  }

  // Recover reports hidden folders, so they must be hidden before its output can be checked.
  ASSERT_EQ(Run({"hide-all"}).status, 0);
  const ToolRun recovered = Run({"recover"});
  EXPECT_EQ(recovered.status, 0) << recovered.err;
  if (recovered.out.empty()) GTEST_SKIP() << "no marks here: recover finds nothing to print";
  // One line for each of the 14 cases and one for the folder with the neighbouring characters, 15
  // in all. A raw newline in the output would raise the count.
  EXPECT_EQ(Lines(recovered.out), static_cast<int>(std::size(cases)) + 1) << recovered.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NE(recovered.out.find(escapedPaths[i] + "\t"), std::string::npos) << recovered.out;
    EXPECT_EQ(recovered.out.find(cases[i].character), std::string::npos) << i;
  }
}

TEST_F(EngineToolTest, ForgetDropsTheRecordAndLeavesTheFolder) {
  const fs::path kept = tree.MakeFolder("vault/kept");
  const fs::path folder = tree.MakeFolder("vault/private");
  ASSERT_EQ(Run({"add", kept.string()}).status, 0);
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  ASSERT_EQ(Run({"hide", folder.string()}).status, 0);
  // The listed folder kept is still visible and has no leading dot, so the single dot entry must
  // be the hidden one. The size is asserted before dots[0] is read.
  const std::vector<std::string> dots = DotEntries(tree / "vault");
  ASSERT_EQ(dots.size(), 1u);
  const fs::path hidden = tree / "vault" / dots[0];

  const ToolRun run = Run({"forget", folder.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Once the record is gone the list can no longer lead to the folder, so this line has to give
  // its hidden location.
  EXPECT_EQ(run.out, "forgetting " + folder.string() + ", last known at " + hidden.string() + "\n");
  EXPECT_EQ(ModeOf(hidden), 0u) << "the folder stays hidden";
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + kept.string() + "\n");

  // One item is left after the first forget, so index 1 no longer exists, although it named the
  // forgotten folder before.
  const ToolRun missing = Run({"forget", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Lines(missing.err), 1) << missing.err;
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + kept.string() + "\n") << "nothing else dropped";
}

TEST_F(EngineToolTest, HideAllReportsEachRefusal) {
  const fs::path one = tree.MakeFolder("one"), two = tree.MakeFolder("two"),
                 gone = tree.MakeFolder("gone");
  // The missing folder is listed between the other two, so finding two hidden shows that hide-all
  // carries on after a refusal.
  for (const fs::path& folder : {one, gone, two})
    ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  fs::remove_all(gone);
  const ToolRun run = Run({"hide-all"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find(gone.string()), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(one));
  EXPECT_FALSE(fs::exists(two));
  // The missing folder was never hidden, so unhide-all has nothing to refuse.
  EXPECT_EQ(Run({"unhide-all"}).status, 0);
  EXPECT_EQ(Run({"hide", "0"}).status, 0);
  EXPECT_EQ(Run({"hide-all"}).status, 1) << "still the one refusal";
  EXPECT_EQ(Run({"unhide", "0"}).status, 0);
}

TEST_F(EngineToolTest, RecoverFindsAndRestoresWithoutTheStore) {
  // The two modes differ, so restoring both with one fixed mode would fail a snapshot that records
  // it.
  const fs::path one = tree.MakeFolder("home/one", 0750),
                 two = tree.MakeFolder("home/deep/two", 0700);
  const auto beforeOne = Snapshot(one), beforeTwo = Snapshot(two);
  for (const fs::path& folder : {one, two}) {
    ASSERT_EQ(Run({"add", folder.string()}).status, 0);
    ASSERT_EQ(Run({"hide", folder.string()}).status, 0);
  }
  // Run while the store still exists, to find out whether marks work here before the test depends
  // on them.
  const ToolRun listed = Run({"recover"});  // HOME is tree/home
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Empty output can mean a file system without extended attributes or a broken recover. Writing a
  // mark directly tells them apart: an error of "not supported" skips the test, and anything else,
  // success included, fails it.
  if (listed.out.empty()) {
    const fs::path probe = tree / "mark-probe";
    fs::create_directory(probe);
    const FolderHandle handle(::open(probe.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int error = WriteHiddenMark(
        handle.fd(), HiddenMark{.originalPath = "/probe", .storeId = "probe", .mode = 0700});
    if (error == ENOTSUP || error == EOPNOTSUPP)
      GTEST_SKIP() << "the file system of " << tree.root() << " keeps no extended attributes";
    FAIL() << "recover finds none of the folders the engine hid: " << listed.err;
  }
  // From here on the marks on the folders are the only record of their original paths.
  fs::remove_all(tree / "data");

  const ToolRun found = Run({"recover"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(Lines(found.out), 2) << found.out;
  // Each line holds the original path, a tab and the present path, which lies in the same parent
  // under a name starting with a dot.
  for (const fs::path& folder : {one, two})
    EXPECT_NE(found.out.find(folder.string() + "\t" + folder.parent_path().string() + "/."),
              std::string::npos)
        << found.out;

  // The original name of one is taken: it is refused, two is restored.
  fs::create_directory(one);
  // Status 1 reports the refused folder, yet two must still be restored: one refusal does not stop
  // the rest.
  const ToolRun partly = Run({"recover", "--restore", (tree / "home").string()});
  EXPECT_EQ(partly.status, 1);
  EXPECT_EQ(partly.out, "restored " + two.string() + "\n");
  EXPECT_EQ(Lines(partly.err), 1) << partly.err;
  EXPECT_NE(partly.err.find("is taken"), std::string::npos) << partly.err;
  EXPECT_EQ(Snapshot(two), beforeTwo);

  // This removes just the empty folder that took the name, since fs::remove fails on a folder with
  // content. The hidden one is then free to return.
  fs::remove(one);
  const ToolRun rest = Run({"recover", "--restore"});
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(rest.out, "restored " + one.string() + "\n");
  EXPECT_EQ(Snapshot(one), beforeOne);
  // Restored folders are put on a new list in the order they came back, so two is item 0 and one
  // is item 1.
  EXPECT_EQ(Run({"list"}).out,
            "0\tVisible\t" + two.string() + "\n1\tVisible\t" + one.string() + "\n");
}

// The one hidden folder directly in parent.
fs::path HiddenEntry(const fs::path& parent) {
  // Returns an empty path when there is no dot entry or more than one, rather than picking one of
  // several.
  const std::vector<std::string> dots = DotEntries(parent);
  return dots.size() == 1 ? parent / dots[0] : fs::path();
}

bool CarriesMark(const fs::path& path) {
  // A hidden folder has no permission bits, so opening it for reading would fail for an ordinary
  // user; O_PATH needs no permission on the folder itself. O_NOFOLLOW with O_DIRECTORY rejects a
  // symbolic link. An empty path fails to open and gives false.
  const FolderHandle folder(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  bool present = false;
  // The order matters: the handle is checked before use, and present is read only after the call
  // has set it and returned 0.
  return folder.valid() && HasHiddenMark(folder.fd(), present) == 0 && present;
}

// recover knows a listed folder by what it is, not by how its path is spelt: a folder the list
// has as hidden is never restored behind the list's back.
TEST_F(EngineToolTest, RecoverAndTheListAgreeWhateverThePathsSpelling) {
  const fs::path folder = tree.MakeFolder("home/p/x", 0750);
  const auto before = Snapshot(folder);
  fs::create_directory_symlink("p", tree / "home/link");
  const std::string root = tree.root().string();
  // A trailing slash, doubled slashes, and a way through a symbolic link to the parent: three
  // texts for one folder.
  const std::string spellings[] = {folder.string() + "/", "/" + root + "//home/p//x",
                                   (tree / "home/link/x").string()};
  for (const std::string& spelt : spellings) {
    ASSERT_EQ(Run({"add", spelt}).status, 0) << spelt;
    ASSERT_EQ(Run({"hide", "0"}).status, 0) << spelt;
    if (!CarriesMark(HiddenEntry(tree / "home/p")))
      GTEST_SKIP() << "the file system of " << tree.root() << " keeps no extended attributes";
    const ToolRun recover = Run({"recover", "--restore"});
    EXPECT_EQ(recover.status, 1) << spelt;
    EXPECT_NE(recover.err.find("the folder list has it as hidden"), std::string::npos)
        << spelt << ": " << recover.err;
    EXPECT_FALSE(fs::exists(folder)) << spelt << ": still hidden";
    // The first 9 characters are the index, a tab, "Hidden" and a tab, so the spelling of the path
    // in the list is not compared.
    EXPECT_EQ(Run({"list"}).out.substr(0, 9), "0\tHidden\t") << spelt;
    ASSERT_EQ(Run({"unhide", "0"}).status, 0) << spelt;
    EXPECT_EQ(Snapshot(folder), before) << spelt;
    // Empties the list so that the next spelling is added as item 0 again.
    ASSERT_EQ(Run({"remove", "0"}).status, 0) << spelt;
  }
}

// A folder the list has as hidden that was shown by other means (an older recover, by hand):
// hide-all looks at the disk and hides it again, and recover makes the list say Visible.
TEST_F(EngineToolTest, AFolderListedHiddenButShownIsSettled) {
  const fs::path folder = tree.MakeFolder("home/p/x", 0750);
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  // Expects item 0 to be visible when called. It hides the folder through the tool, then brings it
  // back with chmod and rename, which bypass the store, so the list goes on saying Hidden. A
  // failed assertion inside leaves only the lambda, not the test.
  const auto showByHand = [&] {
    ASSERT_EQ(Run({"hide", "0"}).status, 0);
    const fs::path hidden = HiddenEntry(tree / "home/p");
    ASSERT_FALSE(hidden.empty());
    ::chmod(hidden.c_str(), 0750);
    fs::rename(hidden, folder);
    ASSERT_EQ(Run({"list"}).out, "0\tHidden\t" + folder.string() + "\n");
  };
  showByHand();
  const ToolRun hideAll = Run({"hide-all"});
  EXPECT_EQ(hideAll.status, 0) << hideAll.err;
  EXPECT_FALSE(fs::exists(folder)) << "hide-all did not skip it";
  // Brings disk and list back into agreement, as the next showByHand starts by hiding a visible
  // folder.
  ASSERT_EQ(Run({"unhide", "0"}).status, 0);

  showByHand();
  const ToolRun recover = Run({"recover", "--restore"});
  EXPECT_EQ(recover.status, 0) << recover.err;
  EXPECT_EQ(recover.out, "listed as visible " + folder.string() + " (it was shown already)\n");
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");
  EXPECT_EQ(ModeOf(folder), 0750u);
}

// A copy of a hidden folder made with its attributes carries the same mark: it is named as a
// copy and never restored in the folder's place, wherever it sits and whichever is met first.
TEST_F(EngineToolTest, RecoverNamesACopyAndNeverRestoresIt) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "copying a folder without permission bits with cp needs root to read it";
  const fs::path folder = tree.MakeFolder("home/p/x", 0750);
  const auto before = Snapshot(folder);
  fs::create_directories(tree / "home/q");
  ASSERT_EQ(Run({"add", folder.string()}).status, 0);
  ASSERT_EQ(Run({"hide", "0"}).status, 0);
  const fs::path hidden = HiddenEntry(tree / "home/p");
  if (!CarriesMark(hidden))
    GTEST_SKIP() << "the file system of " << tree.root() << " keeps no extended attributes";
  // Without the list, recover has to tell the folder from its copies by what is on the disk.
  fs::remove_all(tree / "data");
  // One copy lies beside the hidden folder and one in another parent, and their names sort at
  // opposite ends of the hexadecimal digits.
  const fs::path copies[] = {tree / "home/p/.00000000000000000000",
                             tree / "home/q/.ffffffffffffffffffff"};
  for (const fs::path& copy : copies) {
    // The paths are put in single quotes for the shell, so they must not contain one themselves.
    const std::string cp =
        "cp -a --preserve=xattr '" + hidden.string() + "' '" + copy.string() + "'";
    ASSERT_EQ(std::system(cp.c_str()), 0) << cp;
    if (!CarriesMark(copy)) GTEST_SKIP() << "cp did not keep the extended attribute here";
  }

  // The real folder is still listed on standard output. The two copies go to the error output, one
  // line each, and make the status 1.
  const ToolRun listed = Run({"recover"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.out, folder.string() + "\t" + hidden.string() + "\n");
  EXPECT_EQ(Lines(listed.err), 2) << listed.err;
  for (const fs::path& copy : copies)
    EXPECT_NE(listed.err.find(copy.string() + " is a copy of " + folder.string()),
              std::string::npos)
        << listed.err;

  const ToolRun restore = Run({"recover", "--restore"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.out, "restored " + folder.string() + "\n");
  EXPECT_EQ(Lines(restore.err), 2) << restore.err;
  for (const fs::path& copy : copies) {
    EXPECT_NE(
        restore.err.find(copy.string() + " is a copy of " + folder.string() + ", not restored"),
        std::string::npos)
        << restore.err;
    // Restoring the original must leave the copies untouched, with no permission bits and with
    // their marks.
    EXPECT_EQ(ModeOf(copy), 0u) << "the copy stays hidden";
    EXPECT_TRUE(CarriesMark(copy));
  }
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(Run({"list"}).out, "0\tVisible\t" + folder.string() + "\n");
}

}  // namespace
}  // namespace quillmere::test
