// A folder tree with every kind of entry a copy of it must keep, and a description of a tree
// that shows whatever a copy lost: for the tests of copying folders and of encrypting them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "TestFiles.h"
#include "TreeCopy.h"
#include "UniqueFd.h"

namespace quillmere::test {

inline UniqueFd OpenFolder(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

inline std::string Xattrs(const fs::path& path) {
  char names[4096];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  std::map<std::string, std::string> values;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
    values[names + at] = std::string(value, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  }
  std::string text;
  for (const auto& [name, value] : values) text += " " + name + "=" + value;
  return text;
}

// Everything about every entry under root that a copy must keep (the root's own too, as "."):
// kind, bits, size, bytes, link target, modification time to the nanosecond, user attributes,
// and which names share a file. Reading gives unreadable entries the owner's bits for a moment.
inline std::map<std::string, std::string> Describe(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::map<ino_t, std::set<std::string>> names;
  auto describe = [&](const fs::path& path, const std::string& name) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    std::string text = std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      entries[name] = "link " + fs::read_symlink(path).string();
      return;
    }
    text += " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + Xattrs(path);
    if (S_ISDIR(st.st_mode)) {
      entries[name] = "dir " + text;
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      entries[name] = "special " + text;
      return;
    }
    ::chmod(path.c_str(), (st.st_mode & 07777) | 0400);
    text += " size " + std::to_string(st.st_size) + " bytes " + ReadFile(path);
    ::chmod(path.c_str(), st.st_mode & 07777);
    if (st.st_nlink > 1) names[st.st_ino].insert(name);
    entries[name] = "file " + text;
  };
  describe(root, ".");
  // A folder without the owner's bits is left out here; VerifyTree looks into it.
  for (auto it =
           fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::end(it); ++it)
    describe(it->path(), it->path().lexically_relative(root).string());
  for (const auto& [inode, sharing] : names) {
    std::string group;
    for (const std::string& name : sharing) group += " " + name;
    for (const std::string& name : sharing) entries[name] += " one file with" + group;
  }
  return entries;
}

inline blkcnt_t BlocksOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_blocks;
}

inline void SetXattr(const fs::path& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << path << ": " << std::strerror(errno);
}

inline void SetMtime(const fs::path& path, long nanoseconds) {
  const struct timespec times[2] = {{1600000000, 5}, {1700000000, nanoseconds}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline constexpr off_t kSparseSize = off_t{64} << 20;

// A folder with every kind of entry a copy must keep, made by whoever runs it.
inline void MakeEveryKind(const fs::path& root) {
  fs::create_directories(root / "a" / "b" / "c");
  WriteFile(root / "a" / "b" / "deep.txt", "deep\n", 0640);
  WriteFile(root / "empty", "", 0644);
  std::string large(size_t{20} << 20, '\0');
  randombytes_buf(large.data(), large.size());
  WriteFile(root / "a" / "large.bin", large, 0600);
  // Data at the start and in the middle, holes around it and at the end.
  {
    UniqueFd sparse(::open((root / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::pwrite(sparse.fd(), "head", 4, 0);
    ::pwrite(sparse.fd(), "middle", 6, off_t{32} << 20);
    ::ftruncate(sparse.fd(), kSparseSize);
  }
  fs::create_symlink("a/b/deep.txt", root / "link");
  fs::create_symlink("../nowhere/at/all", root / "a" / "dangling");
  WriteFile(root / "shared", "one file, three names\n", 0644);
  fs::create_hard_link(root / "shared", root / "a" / "shared-again");
  fs::create_hard_link(root / "shared", root / "a" / "b" / "shared-third");
  SetXattr(root / "a" / "b" / "deep.txt", "user.tag", "blue");
  SetXattr(root / "a" / "b" / "deep.txt", "user.empty", "");
  SetXattr(root / "a", "user.folder", std::string("\0binary\xff", 8));
  SetXattr(root, "user.root", "top");
  WriteFile(root / "locked", "no bits at all\n", 0000);
  WriteFile(root / "readonly" / "inside.txt", "in a read-only folder\n", 0444);
  SetMtime(root / "a" / "b" / "deep.txt", 123456789);
  SetMtime(root / "link", 42);
  SetMtime(root / "readonly" / "inside.txt", 987654321);
  ::chmod((root / "readonly").c_str(), 0555);
  ::chmod((root / "a" / "b" / "c").c_str(), 0700);
  SetMtime(root / "readonly", 111);
  SetMtime(root / "a" / "b", 222);
  SetMtime(root / "a", 333);
  ::chmod(root.c_str(), 0750);
  SetMtime(root, 444);
}

// Copies and verifies `from` into the empty `to`; the words of the first failure, or empty.
inline std::string CopyAndVerify(const fs::path& from, const fs::path& to) {
  const UniqueFd source = OpenFolder(from), copy = OpenFolder(to);
  if (!source || !copy) return "cannot open the folders";
  if (Outcome copied = CopyTree(source.fd(), copy.fd(), from, {}); !copied)
    return "copy: " + copied.reason();
  if (Outcome same = VerifyTree(source.fd(), copy.fd(), from, {}); !same)
    return "verify: " + same.reason();
  return {};
}

// What differs between two descriptions, or empty.
inline std::string Differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
  std::string text;
  for (const auto& [name, value] : a) {
    const auto other = b.find(name);
    if (other == b.end())
      text += name + " missing; ";
    else if (other->second != value)
      text += name + ": " + value.substr(0, 80) + " became " + other->second.substr(0, 80) + "; ";
  }
  for (const auto& [name, value] : b)
    if (!a.count(name)) text += name + " added; ";
  return text;
}

}  // namespace quillmere::test
