// Helpers of tests that run gocryptfs: whether and where it is mounted, its daemon, and a
// /dev/fuse that the unprivileged user may open.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "ErrnoText.h"
#include "GocryptfsEncryption.h"
#include "TestFiles.h"
#include "Unprivileged.h"

namespace quillmere::test {

// Whether /proc/self/mountinfo lists a gocryptfs mount at `path`.
inline bool Mounted(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    for (std::size_t at; (at = point.find("\\040")) != std::string::npos;)
      point.replace(at, 4, " ");
    if (point == path && line.find(" - fuse.gocryptfs ") != std::string::npos) return true;
  }
  return false;
}

// The gocryptfs daemon serving `cipher`, found by its command line; 0 when none.
inline pid_t DaemonOf(const std::string& cipher) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadFile(entry.path() / "cmdline");
    if (cmdline.find("gocryptfs") == 0 || cmdline.find("/gocryptfs") != std::string::npos) {
      if (cmdline.find(std::string(1, '\0') + cipher + std::string(1, '\0')) != std::string::npos)
        return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

// What a part of a test found wrong, as text: empty when it passed.
class Findings {
 public:
  void Expect(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Whether the unprivileged user may use FUSE, as CanServe sees it.
// Whether the unprivileged user may use FUSE, as CanServe sees it.
inline bool UnprivilegedMayUseFuse() {
  return RunUnprivileged([] { return GocryptfsEncryption().CanServe("/tmp").reason(); }).empty();
}

// Debian's udev gives /dev/fuse to everyone (0666); a container may keep it root's. As root the
// test can give this test program alone what a user's machine has: a mount namespace of its own
// (nothing mounted in it reaches the system's) with a /dev/fuse open to all. What it gives
// back is a note for the log when that could not be done.
class OwnFuseDevice {
 public:
  std::string Open() {
    if (::unshare(CLONE_NEWNS) != 0) return "cannot make a mount namespace: " + Errno();
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "cannot make mounts private: " + Errno();
    char pattern[] = "/tmp/quillmere-fuse-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return "cannot make a folder: " + Errno();
    folder_ = pattern;
    node_ = folder_ + "/fuse";
    struct stat st {};
    if (::stat("/dev/fuse", &st) != 0) return "no /dev/fuse: " + Errno();
    if (::mknod(node_.c_str(), S_IFCHR | 0666, st.st_rdev) != 0 ||
        ::chmod(node_.c_str(), 0666) != 0)
      return "cannot make a device node: " + Errno();
    if (::mount(node_.c_str(), "/dev/fuse", nullptr, MS_BIND, nullptr) != 0)
      return "cannot put the device node in place: " + Errno();
    mounted_ = true;
    return {};
  }
  ~OwnFuseDevice() {
    if (mounted_) ::umount2("/dev/fuse", MNT_DETACH);
    if (!node_.empty()) ::unlink(node_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

 private:
  static std::string Errno() { return ErrnoText(errno); }
  std::string folder_, node_;
  bool mounted_ = false;
};

// For a test suite's SetUpTestSuite: an OwnFuseDevice when this program needs one (as root,
// where an unprivileged user may not use /dev/fuse), else none; the note goes to the log.
inline std::unique_ptr<OwnFuseDevice> OwnFuseDeviceForSuite() {
  if (::geteuid() != 0 || UnprivilegedMayUseFuse()) return nullptr;
  auto device = std::make_unique<OwnFuseDevice>();
  const std::string note = device->Open();
  if (!note.empty()) std::cout << "[ NOTE     ] " << note << "\n";
  return device;
}

// Every file's bytes and every name under `root`, to look for plain text in.
inline std::string EverythingUnder(const fs::path& root) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    all += entry.path().filename().string() + "\n";
    if (entry.is_regular_file() && !entry.is_symlink()) all += ReadFile(entry.path());
    if (entry.is_symlink()) all += fs::read_symlink(entry.path()).string();
  }
  return all;
}

}  // namespace quillmere::test
