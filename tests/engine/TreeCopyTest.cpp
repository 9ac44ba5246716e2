// The copy and check of a folder's tree that encrypting and decrypting rest on, over real files:
// every kind of entry comes back byte for byte with its bits, times, attributes, holes and hard
// links; what cannot be copied is refused by name; a stop, a full disk or a changed copy is
// told plainly and the original is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KernelEncryption.h"
#include "SmallExt4.h"
#include "TestFiles.h"
#include "TreeCopy.h"
#include "TreeEntries.h"
#include "UniqueFd.h"
#include "Unprivileged.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using test::BlocksOf;
using test::CopyAndVerify;
using test::Describe;
using test::Differences;
using test::kSparseSize;
using test::MakeEveryKind;
using test::OpenFolder;
using test::ReadFile;
using test::SetXattr;
using test::SmallExt4;
using test::TempTree;
using test::WriteFile;

class TreeCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    fs::create_directory(from_);
    fs::create_directory(to_);
  }

  // Both folders become the unprivileged user's, reachable by that user.
  void GiveFoldersToTheOwner() {
    const UnprivilegedUser user = TheUnprivilegedUser();
    ASSERT_EQ(::chown(from_.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chown(to_.c_str(), user.uid, user.gid), 0);
    ::chmod(tree_.root().c_str(), 0755);
  }

  // Every kind of entry, and a folder holding a file, both of which the owner took every bit
  // from.
  void MakeEveryKindWithClosedFolders() const {
    MakeEveryKind(from_);
    fs::create_directories(from_ / "closed" / "deeper");
    WriteFile(from_ / "closed" / "deeper" / "file", "x");
    ::chmod((from_ / "closed" / "deeper").c_str(), 0000);
    ::chmod((from_ / "closed").c_str(), 0000);
  }

  TempTree tree_;
  fs::path from_ = tree_ / "from";
  fs::path to_ = tree_ / "to";
};

TEST_F(TreeCopyTest, EveryKindOfEntryComesBackExactlyAndTheOriginalStaysAsItWas) {
  MakeEveryKind(from_);
  const auto before = Describe(from_);
  const UniqueFd source = OpenFolder(from_);

  const Result<TreeSize> size = MeasureTree(source.fd(), from_);
  ASSERT_TRUE(size) << size.reason();
  // a, b, c, deep.txt, empty, large.bin, sparse, link, dangling, three names of shared, locked,
  // readonly, inside.txt.
  EXPECT_EQ(size->entries, 15u);
  EXPECT_EQ(size->bytes, (std::uint64_t{20} << 20) + kSparseSize + 5 + 22 + 15 + 22);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  CopyControl control;
  control.progress = [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
  };
  const UniqueFd copy = OpenFolder(to_);
  const Outcome copied = CopyTree(source.fd(), copy.fd(), from_, control);
  ASSERT_TRUE(copied) << copied.reason();
  const Outcome same = VerifyTree(source.fd(), copy.fd(), from_, {});
  EXPECT_TRUE(same) << same.reason();

  EXPECT_EQ(Differences(before, Describe(to_)), "");
  EXPECT_EQ(Differences(before, Describe(from_)), "") << "the original changed";
  EXPECT_LT(BlocksOf(to_ / "sparse") * 512, off_t{1} << 20) << "the sparse file filled up";
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_LE(reports[i - 1].first, reports[i].first) << "progress went back";
  EXPECT_EQ(reports.back(), std::make_pair(size->bytes, size->bytes));
}

TEST_F(TreeCopyTest, TheOwnerCopiesVerifiesAndRemovesATreeWithoutRootsPowers) {
  ASSERT_NO_FATAL_FAILURE(GiveFoldersToTheOwner());
  // A folder the owner took every bit from, holding a file: the removal must still empty it.
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              MakeEveryKindWithClosedFolders();
              ::chmod(from_.c_str(), 0500);
              const auto before = Describe(from_);
              if (std::string failed = CopyAndVerify(from_, to_); !failed.empty()) return failed;
              if (std::string changed = Differences(before, Describe(from_)); !changed.empty())
                return "the original changed: " + changed;
              if (std::string lost = Differences(before, Describe(to_)); !lost.empty())
                return "the copy differs: " + lost;
              const UniqueFd copy = OpenFolder(to_);
              if (Outcome removed = RemoveTreeContents(copy.fd()); !removed)
                return "remove: " + removed.reason();
              if (!fs::is_empty(to_)) return "the copy was not emptied";
              return {};
            }),
            "");
}

TEST_F(TreeCopyTest, RemovingNeverFollowsALinkOut) {
  WriteFile(tree_ / "outside" / "keep.txt", "not in the folder\n");
  fs::create_directories(to_ / "sub");
  fs::create_directory_symlink(tree_ / "outside", to_ / "sub" / "out");
  fs::create_symlink(tree_ / "outside" / "keep.txt", to_ / "file-link");
  const UniqueFd folder = OpenFolder(to_);
  const Outcome removed = RemoveTreeContents(folder.fd());
  ASSERT_TRUE(removed) << removed.reason();
  EXPECT_TRUE(fs::is_empty(to_));
  EXPECT_EQ(ReadFile(tree_ / "outside" / "keep.txt"), "not in the folder\n");
}

struct SpecialEntry {
  const char* kind;
  std::function<int(const fs::path&)> make;  // errno or 0
  const char* words;
};

TEST_F(TreeCopyTest, ASocketFifoOrDeviceIsRefusedByNameAndNothingIsCopied) {
  const std::vector<SpecialEntry> cases = {
      {"socket",
       [](const fs::path& at) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
         const int result =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ? errno : 0;
         ::close(fd);
         return result;
       },
       "is a socket; move it out of the folder first"},
      {"fifo", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) ? errno : 0; },
       "is a FIFO (a named pipe); move it out of the folder first"},
      {"device",
       [](const fs::path& at) {
         return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) ? errno : 0;
       },
       "is a device; move it out of the folder first"},
  };
  for (const SpecialEntry& entry : cases) {
    SCOPED_TRACE(entry.kind);
    TempTree tree;
    const fs::path from = tree / "from", to = tree / "to";
    fs::create_directories(from / "sub");
    fs::create_directory(to);
    WriteFile(from / "aaa-before.txt", "copied first if anything were\n");
    const fs::path special = from / "sub" / "the-entry";
    if (const int error = entry.make(special); error != 0) {
      if (error == EPERM && std::string(entry.kind) == "device") {
        std::cout << "skipped the device: making one needs root\n";
        continue;
      }
      FAIL() << "cannot make the " << entry.kind << ": " << std::strerror(error);
    }
    const auto before = Describe(from);
    const UniqueFd source = OpenFolder(from), copy = OpenFolder(to);
    const std::string expected = special.string() + " " + entry.words;

    const Result<TreeSize> size = MeasureTree(source.fd(), from);
    EXPECT_FALSE(size);
    EXPECT_EQ(size.reason(), expected);
    const Outcome copied = CopyTree(source.fd(), copy.fd(), from, {});
    EXPECT_FALSE(copied);
    EXPECT_EQ(copied.reason(), expected);
    EXPECT_TRUE(fs::is_empty(to)) << "the refused copy began";
    EXPECT_EQ(Differences(before, Describe(from)), "");
  }
}

TEST_F(TreeCopyTest, AMountPointInsideIsRefusedAndNeverEmptied) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system inside the tree needs root";
  struct Case {
    const char* kind;
    std::function<int(const fs::path&)> mount;
  };
  const fs::path elsewhere = tree_ / "elsewhere";
  fs::create_directory(elsewhere);
  const std::vector<Case> cases = {
      // Another file system: another device number.
      {"tmpfs",
       [](const fs::path& at) { return ::mount("none", at.c_str(), "tmpfs", 0, nullptr); }},
      // The same file system bound again: the same device number, only the mount tells.
      {"bind", [&](const fs::path& at) {
         return ::mount(elsewhere.c_str(), at.c_str(), nullptr, MS_BIND, nullptr);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path point = from_ / "sub" / "mounted";
    fs::create_directories(point);
    ASSERT_EQ(c.mount(point), 0) << std::strerror(errno);
    WriteFile(point / "on-the-mount.txt", "keep me\n");
    const UniqueFd source = OpenFolder(from_), copy = OpenFolder(to_);

    const Result<TreeSize> size = MeasureTree(source.fd(), "Private");
    EXPECT_EQ(size.reason(),
              "Private holds a mount point at Private/sub/mounted; unmount it first");
    EXPECT_EQ(CopyTree(source.fd(), copy.fd(), "Private", {}).reason(), size.reason());
    EXPECT_TRUE(fs::is_empty(to_));
    const Outcome removed = RemoveTreeContents(source.fd());
    EXPECT_FALSE(removed);
    EXPECT_NE(removed.reason().find("sub/mounted"), std::string::npos) << removed.reason();
    EXPECT_EQ(ReadFile(point / "on-the-mount.txt"), "keep me\n") << "emptied through the mount";

    ::umount2(point.c_str(), MNT_DETACH);
    fs::remove_all(from_ / "sub");
  }
}

TEST_F(TreeCopyTest, AStopMidFileEndsTheCopyAndLeavesTheOriginalWhole) {
  std::string large(size_t{40} << 20, '\0');
  randombytes_buf(large.data(), large.size());
  WriteFile(from_ / "a-large.bin", large);
  WriteFile(from_ / "b-small.txt", "after the large one\n");
  const auto before = Describe(from_);

  std::atomic<bool> stop{false};
  CopyControl control;
  control.stop = &stop;
  std::uint64_t stoppedAt = 0;
  control.progress = [&](std::uint64_t done, std::uint64_t) {
    if (done > 0 && !stop) {
      stop = true;
      stoppedAt = done;
    }
  };
  const UniqueFd source = OpenFolder(from_), copy = OpenFolder(to_);
  const Outcome copied = CopyTree(source.fd(), copy.fd(), from_, control);
  EXPECT_FALSE(copied);
  EXPECT_EQ(copied.reason(), "stopped");
  EXPECT_LT(stoppedAt, large.size()) << "the stop came only after the whole file";
  EXPECT_LT(fs::file_size(to_ / "a-large.bin"), large.size());
  EXPECT_FALSE(fs::exists(to_ / "b-small.txt")) << "it went on after the stop";
  EXPECT_EQ(Differences(before, Describe(from_)), "");

  // Verify stops too, and the partial copy is the caller's to remove.
  EXPECT_EQ(VerifyTree(source.fd(), copy.fd(), from_, control).reason(), "stopped");
  ASSERT_TRUE(RemoveTreeContents(copy.fd()));
  EXPECT_TRUE(fs::is_empty(to_));
}

struct CopyChange {
  const char* what;
  std::function<void(const fs::path&)> change;
  std::string words;  // after the entry's path
};

TEST_F(TreeCopyTest, VerifyNamesTheFirstDifferenceOfAChangedCopy) {
  auto keepTimes = [](const fs::path& path, const std::function<void()>& change) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    change();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  const std::vector<CopyChange> cases = {
      {"a byte",
       [&](const fs::path& copy) {
         keepTimes(copy / "sub" / "data.bin", [&] {
           // Flipped, not set: the data is random, so a set byte may already have the value.
           UniqueFd fd(::open((copy / "sub" / "data.bin").c_str(), O_RDWR | O_CLOEXEC));
           unsigned char byte = 0;
           ASSERT_EQ(::pread(fd.fd(), &byte, 1, 5000), 1);
           byte ^= 0xFF;
           ASSERT_EQ(::pwrite(fd.fd(), &byte, 1, 5000), 1);
         });
       },
       "sub/data.bin differs from its copy"},
      {"a missing file", [](const fs::path& copy) { fs::remove(copy / "sub" / "data.bin"); },
       "sub/data.bin is missing from the copy"},
      {"an added file", [](const fs::path& copy) { WriteFile(copy / "sub" / "extra", "x"); },
       "sub/extra is in the copy but not in the folder"},
      {"a mode", [](const fs::path& copy) { ::chmod((copy / "sub" / "data.bin").c_str(), 0644); },
       "sub/data.bin has other permission bits in the copy"},
      {"a folder's mode", [](const fs::path& copy) { ::chmod((copy / "sub").c_str(), 0700); },
       "sub has other permission bits in the copy"},
      {"an attribute",
       [](const fs::path& copy) { SetXattr(copy / "sub" / "data.bin", "user.tag", "red"); },
       "sub/data.bin has other extended attributes in the copy"},
      {"a folder's attribute",
       [](const fs::path& copy) { ::removexattr((copy / "sub").c_str(), "user.folder"); },
       "sub has other extended attributes in the copy"},
      {"a shorter file",
       [](const fs::path& copy) { fs::resize_file(copy / "sub" / "data.bin", 100); },
       "sub/data.bin has another size in the copy"},
      {"a link's target",
       [](const fs::path& copy) {
         fs::remove(copy / "link");
         fs::create_symlink("sub/elsewhere", copy / "link");
       },
       "link points elsewhere in the copy"},
      {"a file made a folder",
       [](const fs::path& copy) {
         fs::remove(copy / "notes.txt");
         fs::create_directory(copy / "notes.txt");
       },
       "notes.txt is a file but its copy is a folder"},
      {"a hard link broken",
       [](const fs::path& copy) {
         fs::remove(copy / "twin");
         fs::copy_file(copy / "notes.txt", copy / "twin");
         ::chmod((copy / "twin").c_str(), 0640);
       },
       "twin is no longer a hard link in the copy"},
  };
  for (const CopyChange& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const fs::path from = tree / "from", to = tree / "to";
    std::string data(8192, '\0');
    randombytes_buf(data.data(), data.size());
    WriteFile(from / "sub" / "data.bin", data, 0600);
    WriteFile(from / "notes.txt", "notes\n", 0640);
    fs::create_hard_link(from / "notes.txt", from / "twin");
    fs::create_symlink("sub/data.bin", from / "link");
    SetXattr(from / "sub" / "data.bin", "user.tag", "blue");
    SetXattr(from / "sub", "user.folder", "yes");
    fs::create_directory(to);
    ASSERT_EQ(CopyAndVerify(from, to), "");

    c.change(to);
    const UniqueFd source = OpenFolder(from), copy = OpenFolder(to);
    const Outcome same = VerifyTree(source.fd(), copy.fd(), "Private", {});
    EXPECT_FALSE(same);
    EXPECT_EQ(same.reason(), "Private/" + c.words);
  }
}

TEST_F(TreeCopyTest, AFullDiskFailsPlainlyAndTheOriginalStaysWhole) {
  SmallExt4 disk(tree_ / "disk.img", tree_ / "disk", 8);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  for (int i = 0; i < 20; ++i) WriteFile(from_ / ("small-" + std::to_string(i)), "small\n");
  std::string large(size_t{12} << 20, '\0');
  randombytes_buf(large.data(), large.size());
  WriteFile(from_ / "sub" / "large.bin", large);
  SetXattr(from_ / "sub" / "large.bin", "user.tag", "kept");
  const auto before = Describe(from_);
  const fs::path to = disk.root() / "copy";
  fs::create_directory(to);

  const UniqueFd source = OpenFolder(from_), copy = OpenFolder(to);
  const Outcome copied = CopyTree(source.fd(), copy.fd(), from_, {});
  EXPECT_FALSE(copied);
  EXPECT_EQ(copied.reason(), "not enough room on the disk for the copy");
  EXPECT_EQ(copied.error(), ENOSPC);
  EXPECT_EQ(Differences(before, Describe(from_)), "");

  // What was copied stays for the caller, who can remove it and have the room back.
  EXPECT_TRUE(fs::exists(to / "small-0"));
  ASSERT_TRUE(RemoveTreeContents(copy.fd()));
  EXPECT_TRUE(fs::is_empty(to));
}

TEST_F(TreeCopyTest, ACopyIntoAKernelEncryptedFolderComesBackExactly) {
  SmallExt4 disk(tree_ / "disk.img", tree_ / "disk", 96, "-O encrypt");
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const UnprivilegedUser user = TheUnprivilegedUser();
  const fs::path encrypted = disk.root() / "Private";
  const fs::path back = disk.root() / "back";
  for (const fs::path& folder : {from_, encrypted, back}) {
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
  }
  ::chmod(tree_.root().c_str(), 0755);
  ::chmod(disk.root().c_str(), 0755);
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              SecretBytes key(KernelEncryption::kKeySize);
              randombytes_buf(key.data(), key.size());
              KernelEncryption kernel;
              if (Outcome done = kernel.EncryptEmpty(encrypted, key); !done) return done.reason();
              MakeEveryKind(from_);
              const auto before = Describe(from_);
              if (std::string failed = CopyAndVerify(from_, encrypted); !failed.empty())
                return "in: " + failed;
              if (BlocksOf(encrypted / "sparse") * 512 >= off_t{1} << 20)
                return "the sparse file filled up in the encrypted folder";
              if (std::string failed = CopyAndVerify(encrypted, back); !failed.empty())
                return "out: " + failed;
              if (std::string lost = Differences(before, Describe(back)); !lost.empty())
                return "the round trip differs: " + lost;
              const Result<LockReport> locked = kernel.Lock(encrypted);
              return locked ? "" : locked.reason();
            }),
            "");
}

// A file changed in the last moments before the copy is read again by the check, whose times
// alone might not show a change right after; the record is relied on for files at rest, as
// most are when a folder is encrypted.
void LetRest() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// With the record of the copy the check reads only the copy; the folder's owner, with a file
// and folders it took its own bits from, still gets every kind of entry proven and back.
TEST_F(TreeCopyTest, TheCopysRecordProvesEveryKindForTheOwner) {
  ASSERT_NO_FATAL_FAILURE(GiveFoldersToTheOwner());
  EXPECT_EQ(RunUnprivileged([&]() -> std::string {
              MakeEveryKindWithClosedFolders();
              const auto before = Describe(from_);
              LetRest();
              const UniqueFd source = OpenFolder(from_), copy = OpenFolder(to_);
              CopyRecord record;
              if (Outcome copied = CopyTree(source.fd(), copy.fd(), from_, {}, &record); !copied)
                return "copy: " + copied.reason();
              if (Outcome same = VerifyTree(source.fd(), copy.fd(), from_, {}, &record); !same)
                return "verify: " + same.reason();
              if (std::string changed = Differences(before, Describe(from_)); !changed.empty())
                return "the original changed: " + changed;
              if (std::string lost = Differences(before, Describe(to_)); !lost.empty())
                return "the copy differs: " + lost;
              return {};
            }),
            "");
}

// A file of the folder written to while it is copied: the copy holds some of the old bytes
// and some of the new, and the check must not pass it, whatever the change.
TEST_F(TreeCopyTest, AFileChangedWhileItIsCopiedIsCaughtByTheCheck) {
  struct SourceChange {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<SourceChange> cases = {
      {"a write into what was copied",
       [](const fs::path& file) {
         UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
         ::pwrite(fd.fd(), "changed", 7, 0);
       }},
      {"a write with its times put back",
       [](const fs::path& file) {
         struct stat st {};
         ::stat(file.c_str(), &st);
         UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
         ::pwrite(fd.fd(), "changed", 7, 0);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::futimens(fd.fd(), times);
       }},
      {"an append",
       [](const fs::path& file) {
         UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
         ::write(fd.fd(), "more", 4);
       }},
      {"a new attribute", [](const fs::path& file) { SetXattr(file, "user.late", "1"); }},
      {"its bits", [](const fs::path& file) { ::chmod(file.c_str(), 0640); }},
  };
  std::string large(size_t{20} << 20, '\0');
  randombytes_buf(large.data(), large.size());
  for (const SourceChange& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const fs::path from = tree / "from", to = tree / "to";
    WriteFile(from / "a-large.bin", large, 0600);
    WriteFile(from / "b-small.txt", "copied after it\n");
    fs::create_directory(to);
    bool changed = false;
    CopyControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t) {
      if (done == 0 || changed) return;
      changed = true;
      c.change(from / "a-large.bin");
    };
    const UniqueFd source = OpenFolder(from), copy = OpenFolder(to);
    CopyRecord record;
    const Outcome copied = CopyTree(source.fd(), copy.fd(), "Private", control, &record);
    ASSERT_TRUE(copied) << copied.reason();
    ASSERT_TRUE(changed) << "no progress was shown during the large file";
    const Outcome same = VerifyTree(source.fd(), copy.fd(), "Private", {}, &record);
    EXPECT_FALSE(same);
    EXPECT_EQ(same.reason(), "Private/a-large.bin changed while it was copied");
  }
}

// The record spares reading the folder, never the copy: a copy changed after it was made is
// caught as without the record, a byte changed behind its unchanged times too.
TEST_F(TreeCopyTest, WithTheCopysRecordAChangedCopyIsStillCaught) {
  const std::vector<CopyChange> cases = {
      {"a byte, its times put back",
       [](const fs::path& copy) {
         const fs::path file = copy / "data.bin";
         struct stat st {};
         ::stat(file.c_str(), &st);
         // Flipped, not set: the data is random, so a set byte may already have the value.
         UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
         unsigned char byte = 0;
         ASSERT_EQ(::pread(fd.fd(), &byte, 1, 5000), 1);
         byte ^= 0xFF;
         ASSERT_EQ(::pwrite(fd.fd(), &byte, 1, 5000), 1);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ::futimens(fd.fd(), times);
       },
       "data.bin differs from its copy"},
      {"an attribute", [](const fs::path& copy) { SetXattr(copy / "data.bin", "user.tag", "red"); },
       "data.bin has other extended attributes in the copy"},
      {"a shorter file", [](const fs::path& copy) { fs::resize_file(copy / "data.bin", 100); },
       "data.bin has another size in the copy"},
  };
  auto folder = [&](std::size_t i, const char* side) { return tree_ / (side + std::to_string(i)); };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string data(8192, '\0');
    randombytes_buf(data.data(), data.size());
    WriteFile(folder(i, "from") / "data.bin", data, 0600);
    SetXattr(folder(i, "from") / "data.bin", "user.tag", "blue");
    fs::create_directory(folder(i, "to"));
  }
  LetRest();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CopyChange& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path to = folder(i, "to");
    const UniqueFd source = OpenFolder(folder(i, "from")), copy = OpenFolder(to);
    CopyRecord record;
    const Outcome copied = CopyTree(source.fd(), copy.fd(), "Private", {}, &record);
    ASSERT_TRUE(copied) << copied.reason();

    c.change(to);
    const Outcome same = VerifyTree(source.fd(), copy.fd(), "Private", {}, &record);
    EXPECT_FALSE(same);
    EXPECT_EQ(same.reason(), "Private/" + c.words);
  }
}

}  // namespace
}  // namespace quillmere
