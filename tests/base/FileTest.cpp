// Descriptors, directory streams, paths, MakeDirs and the atomic write on real temporary trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "DirStream.h"
#include "FileIo.h"
#include "MakeDirs.h"
#include "Paths.h"
#include "TestFiles.h"
#include "UniqueFd.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::ReadFile;
using test::TempTree;
using test::WriteFile;

// Exercises the low-level file helpers against the real file system and checks what they leave
// behind as well as what they return. Folder listings reveal forgotten temporaries, and the
// descriptor helpers reveal leaks and early closes. Cases that depend on a refused permission run
// through RunUnprivileged, since root would not be refused; their callback returns an empty text
// when the expected error came, and they use a tree open to other users.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The iterator's own descriptor is counted too, so only the difference between two calls means
// anything.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// This tells only whether the number is in use. A number closed and then given out again would
// count as open, so nothing may be opened between the close and the check.
bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// A tree the unprivileged user can walk into.
class WalkableTree : public TempTree {
 public:
  WalkableTree() { ::chmod(root().c_str(), 0755); }
};

TEST(UniqueFd, ClosesOnResetAndMoveButNotAfterRelease) {
  UniqueFd first(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int held = first.fd();
  ASSERT_TRUE(first.valid());
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.fd(), held);
  // The new descriptor is opened while the old one is still open, so it gets another number, and
  // the check on the old number cannot be misled by reuse.
  second = UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_FALSE(IsOpen(held)) << "move-assigning over a descriptor closes it";
  const int kept = second.release();
  EXPECT_FALSE(second.valid());
  EXPECT_TRUE(IsOpen(kept)) << "released means the caller owns it";
  // Takes the released descriptor back, so that the test itself leaves none open.
  UniqueFd again(kept);
  again.reset();
  EXPECT_FALSE(IsOpen(kept));
}

TEST(DirStream, ListsAFolderAndLeavesItsDescriptorOpen) {
  TempTree tree;
  WriteFile(tree / "a", "1");
  WriteFile(tree / "b", "2");
  const UniqueFd folder(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::set<std::string> seen;
  {
    DirStream stream(folder.fd());
    ASSERT_TRUE(stream.valid());
    while (const dirent* entry = stream.Next()) seen.insert(entry->d_name);
    // A null entry means either the end or an error, and only errno tells which. It is checked
    // before the stream is destroyed, as closing could change it.
    EXPECT_EQ(errno, 0) << "the end of the listing is no error";
  }
  // The dot entries are handed out like any other, so a caller that walks a tree must skip them.
  EXPECT_EQ(seen, (std::set<std::string>{".", "..", "a", "b"}));
  EXPECT_TRUE(IsOpen(folder.fd())) << "the stream closes its duplicate only";
}

TEST(DirStream, FailsWithoutLeavingADescriptorOpen) {
  TempTree tree;
  WriteFile(tree / "file", "not a folder");
  const UniqueFd file(::open((tree / "file").c_str(), O_RDONLY | O_CLOEXEC));
  const struct {
    const char* what;
    int fd;
    int error;
  } cases[] = {{"a file", file.fd(), ENOTDIR}, {"no descriptor", -1, EBADF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = OpenDescriptors();
    const DirStream stream(c.fd);
    // Copied at once, because the checks and the descriptor count that follow may overwrite errno.
    const int error = errno;
    EXPECT_FALSE(stream.valid());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(OpenDescriptors(), before) << "the duplicate made for fdopendir leaked";
  }
}

TEST(DirStream, TellsAnEmptyFolderFromOneWithAnythingInIt) {
  TempTree tree;
  fs::create_directories(tree / "empty");
  fs::create_directories(tree / "hidden-only");
  WriteFile(tree / "hidden-only/.dot", "");
  fs::create_directories(tree / "folder-only/inner");
  WriteFile(tree / "file", "not a folder");
  const struct {
    const char* name;
    int error;
  } cases[] = {{"empty", 0}, {"hidden-only", ENOTEMPTY}, {"folder-only", ENOTEMPTY}};
  for (const auto& c : cases) {
    const UniqueFd folder(::open((tree / c.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(FolderEmptyError(folder.fd()), c.error) << c.name;
  }
  const UniqueFd file(::open((tree / "file").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(FolderEmptyError(file.fd()), ENOTDIR);
  EXPECT_EQ(FolderEmptyError(-1), EBADF);
}

TEST(Paths, JoinAndSplit) {
  // A trailing slash is dropped before the split, and the split is at the last slash alone, so
  // "/a//b" keeps "/a/" as its parent. A bare name has "." as parent, and the root is its own
  // parent with an empty name.
  const struct {
    std::string path, parent, name;
  } cases[] = {
      {"/a/b", "/a", "b"}, {"/a", "/", "a"},      {"/a/b/", "/a", "b"},
      {"b", ".", "b"},     {"/a//b", "/a/", "b"}, {"/", "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string parent, name;
    SplitPath(c.path, parent, name);
    EXPECT_EQ(parent, c.parent);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ParentOf(c.path), c.parent);
  }
  EXPECT_EQ(JoinPath("/", "a"), "/a");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

TEST(Paths, ChangeModeReachesAFolderThroughABareHandle) {
  TempTree tree;
  const fs::path folder = tree / "folder";
  fs::create_directory(folder);
  // An O_PATH descriptor is refused by plain fchmod, so ChangeMode must reach the folder in
  // another way. The same handle has to go on working once the mode is 0, as the second change
  // shows.
  const UniqueFd bare(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(bare.valid());
  EXPECT_EQ(ChangeMode(bare.fd(), 0), 0);
  EXPECT_EQ(ModeOf(folder), 0u);
  EXPECT_EQ(ChangeMode(bare.fd(), 0750), 0);
  EXPECT_EQ(ModeOf(folder), 0750u);
  EXPECT_NE(ChangeMode(-1, 0700), 0) << "no descriptor, no change";
}

TEST(MakeDirs, MakesWhatIsMissingAndLeavesTheRest) {
  WalkableTree tree;
  // The mask belongs to the whole process. It is fixed so that the modes below do not depend on
  // the caller's, and put back at the end.
  const mode_t umask = ::umask(022);
  fs::create_directory(tree / "old");
  ::chmod((tree / "old").c_str(), 0751);
  WriteFile(tree / "file", "in the way");
  // The rows build on each other: the second repeats the first, to show that folders already there
  // are no error. A plain file gives ENOTDIR whether it stands in the middle of the path or at its
  // end.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {(tree / "old/new/deeper").string(), 0},
      {(tree / "old/new/deeper").string(), 0},  // all there already
      {(tree / "slash//twice/").string(), 0},
      {(tree / "file/below").string(), ENOTDIR},
      {(tree / "file").string(), ENOTDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MakeDirs(c.path, 0700), c.error);
    if (c.error == 0) {
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
  EXPECT_EQ(ModeOf(tree / "old"), 0751u) << "a folder that was there keeps its mode";
  // Folders made on the way get the same mode as the last one.
  EXPECT_EQ(ModeOf(tree / "old/new"), 0700u);
  EXPECT_EQ(ModeOf(tree / "old/new/deeper"), 0700u);
  EXPECT_EQ(ReadFile(tree / "file"), "in the way");

  // A folder the user may not write to: the error of the step that failed, nothing made.
  fs::create_directory(tree / "closed");
  ::chmod((tree / "closed").c_str(), 0555);
  // Mode 0555 lets the user enter the folder but make nothing in it, so the very first step, a,
  // already fails.
  const std::string inside = (tree / "closed/a/b").string();
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const int error = MakeDirs(inside, 0700);
              return error == EACCES ? "" : "got errno " + std::to_string(error);
            }),
            "");
  EXPECT_TRUE(Names(tree / "closed").empty());
  ::umask(umask);
}

TEST(AtomicWrite, ReplacesTheFileKeepingItsModeOrTakingTheOneGiven) {
  TempTree tree;
  const fs::path file = tree / "settings.ini";
  // The mode differs from the 0600 a new file gets, so keeping it can be told from falling back to
  // the default.
  WriteFile(file, "old", 0640);
  EXPECT_EQ(WriteFileAtomically(file, "new content"), 0);
  EXPECT_EQ(ReadFile(file), "new content");
  EXPECT_EQ(ModeOf(file), 0640u) << "the old file's mode is kept";

  EXPECT_EQ(WriteFileAtomically(file, "given", 0604), 0);
  EXPECT_EQ(ModeOf(file), 0604u);

  const fs::path fresh = tree / "fresh";
  EXPECT_EQ(WriteFileAtomically(fresh, ""), 0);
  EXPECT_EQ(ReadFile(fresh), "");
  EXPECT_EQ(ModeOf(fresh), 0600u) << "a new file is the user's alone";
  EXPECT_EQ(Names(tree.root()), (std::set<std::string>{"settings.ini", "fresh"}))
      << "a temporary file was left";
}

TEST(AtomicWrite, ANewFileIsMadeOnlyWhereNothingIs) {
  TempTree tree;
  const fs::path file = tree / "keys";
  EXPECT_EQ(CreateFileAtomically(file, "first", 0600), 0);
  EXPECT_EQ(ReadFile(file), "first");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(CreateFileAtomically(file, "second", 0600), EEXIST);
  EXPECT_EQ(ReadFile(file), "first") << "a file that was there is never replaced";
  EXPECT_EQ(Names(tree.root()), (std::set<std::string>{"keys"})) << "a temporary file was left";
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
  WalkableTree tree;
  // The rename fails once the temporary is written: a folder stands in the file's place.
  const fs::path folder = tree / "taken";
  fs::create_directory(folder);
  // Renaming a file over a folder gives EISDIR, and that error has to survive the removal of the
  // temporary.
  EXPECT_EQ(WriteFileAtomically(folder, "bytes"), EISDIR);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Names(tree.root()), (std::set<std::string>{"taken"})) << "a temporary file was left";

  // No temporary can be made in a folder the user may not write to; the file stays.
  const fs::path locked = tree / "locked";
  fs::create_directory(locked);
  // The file itself is writable by everyone, so writing straight into it would succeed. The
  // expected EACCES therefore also shows that there is no fall back to writing in place.
  WriteFile(locked / "file", "old", 0666);
  ::chmod(locked.c_str(), 0555);
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              const int error = WriteFileAtomically(locked / "file", "new");
              return error == EACCES ? "" : "got errno " + std::to_string(error);
            }),
            "");
  EXPECT_EQ(ReadFile(locked / "file"), "old");
  EXPECT_EQ(Names(locked), (std::set<std::string>{"file"}));

  // A temporary that was made and then discarded leaves nothing behind.
  {
    // Leaving the block without completing the write must remove the temporary; that it exists
    // inside the block shows there was something to remove.
    AtomicFile discarded((tree / "never").string());
    ASSERT_EQ(discarded.error(), 0);
    EXPECT_TRUE(fs::exists(discarded.temporaryPath()));
  }
  EXPECT_EQ(Names(tree.root()), (std::set<std::string>{"taken", "locked"}));
}

TEST(WholeFile, ReadsAndWritesAllBytes) {
  TempTree tree;
  std::string bytes(200000, '\0');
  // The pattern runs through all 256 byte values, zero included, before it repeats, so text
  // handling that stops at a zero byte, or a piece lost or misplaced, would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const fs::path path = tree / "big";
  {
    const UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(WriteAll(out.fd(), bytes), 0);
    // Written at offset 0 after the full content: only the first four bytes change, and the length
    // stays 200000.
    ASSERT_EQ(WriteAllAt(out.fd(), "head", 0), 0);
  }
  const UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string read;
  ASSERT_EQ(ReadAll(in.fd(), read), 0);
  EXPECT_EQ(read.substr(0, 4), "head");
  EXPECT_EQ(read.substr(4), bytes.substr(4));

  // The first read left the offset at the end, where nothing is left to read. From the start, the
  // 200000 bytes exceed the limit of 1000.
  ASSERT_EQ(::lseek(in.fd(), 0, SEEK_SET), 0);
  EXPECT_EQ(ReadAll(in.fd(), read, 1000), EFBIG) << "a file over the limit is refused";
  EXPECT_EQ(ReadAll(-1, read), EBADF);
  EXPECT_EQ(WriteAll(in.fd(), "x"), EBADF) << "a descriptor open for reading only";
}

}  // namespace
}  // namespace quillmere
