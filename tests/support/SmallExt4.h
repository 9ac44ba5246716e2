// A small ext4 file system with 1 KiB blocks in an image file, loop-mounted at a folder: an
// extended attribute there holds less than one block, and the disk is soon full. `why()` says
// why there is none (not root, no mkfs.ext4, no loop devices); tests skip with it.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmere::test {

class SmallExt4 {
 public:
  // `mkfsOptions` come after mkfs.ext4's own "-q -F -b 1024".
  SmallExt4(std::filesystem::path image, std::filesystem::path at, int megabytes,
            const std::string& mkfsOptions = {})
      : image_(std::move(image)), at_(std::move(at)) {
    if (::geteuid() != 0) {
      why_ = "mounting a file system image needs root";
      return;
    }
    std::filesystem::create_directories(at_);
    const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image_.string() +
                             "' && mkfs.ext4 -q -F -b 1024 " + mkfsOptions + " '" +
                             image_.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      why_ = "mkfs.ext4 could not make a file system image (is e2fsprogs installed?)";
      return;
    }
    const std::string mount =
        "mount -o loop '" + image_.string() + "' '" + at_.string() + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) {
      why_ = "the image could not be loop-mounted (no loop devices here?)";
      return;
    }
    mounted_ = true;
  }
  ~SmallExt4() {
    if (!mounted_) return;
    // Hidden folders have no permission bits: give them back so that the image can go.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(at_, ec);
         it != std::filesystem::end(it); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    if (::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallExt4(const SmallExt4&) = delete;
  SmallExt4& operator=(const SmallExt4&) = delete;

  const std::string& why() const { return why_; }
  const std::filesystem::path& root() const { return at_; }

  // Fills the disk with one file until it refuses more, then frees `spareKiB` of it.
  void LeaveSpare(int spareKiB) const {
    const std::filesystem::path filler = at_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "x", 1) > 0) {
    }
    struct stat st {};
    ::fstat(fd, &st);
    ::ftruncate(fd, std::max<off_t>(0, st.st_size - off_t{1024} * spareKiB));
    ::fsync(fd);
    ::close(fd);
  }
  void Free() const { ::unlink((at_ / "filler").c_str()); }

 private:
  std::filesystem::path image_, at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace quillmere::test
