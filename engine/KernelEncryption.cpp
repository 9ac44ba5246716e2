#include "KernelEncryption.h"

#include <fcntl.h>
#include <linux/fscrypt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "DirStream.h"
#include "ErrnoText.h"
#include "FileIo.h"
#include "MountTable.h"
#include "Paths.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

using Identifier = std::array<unsigned char, FSCRYPT_KEY_IDENTIFIER_SIZE>;

// The argument of FS_IOC_ADD_ENCRYPTION_KEY carries the raw key, so it lives in locked memory
// too. sodium_malloc aligns the block only when its size is a multiple of the alignment.
constexpr std::size_t kAddKeyArgSize = sizeof(fscrypt_add_key_arg) + KernelEncryption::kKeySize;
static_assert(kAddKeyArgSize % alignof(fscrypt_add_key_arg) == 0);

int OpenFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

std::string CannotOpen(const std::string& path, int error) {
  if (error == ELOOP) return path + " is a symbolic link, not a folder";
  if (error == ENOTDIR) return path + " is not a folder";
  return "could not open " + path + ": " + ErrnoText(error);
}

// What the kernel says about a folder's encryption.
enum class PolicyState {
  Unsupported,  // the file system has no encryption, or has it turned off
  Plain,        // not encrypted, and could be
  OurKind,      // encrypted with a v2 policy: `policy` holds it
  OtherKind,    // encrypted the older (v1) way or a newer one we do not know
};

struct FolderPolicy {
  PolicyState state = PolicyState::Plain;
  fscrypt_policy_v2 policy{};
};

Result<FolderPolicy> ReadPolicy(int fd) {
  fscrypt_get_policy_ex_arg arg{};
  arg.policy_size = sizeof(arg.policy);
  FolderPolicy found;
  if (::ioctl(fd, FS_IOC_GET_ENCRYPTION_POLICY_EX, &arg) == 0) {
    found.state =
        arg.policy.version == FSCRYPT_POLICY_V2 ? PolicyState::OurKind : PolicyState::OtherKind;
    if (found.state == PolicyState::OurKind) found.policy = arg.policy.v2;
    return found;
  }
  switch (errno) {
    case ENODATA:
      found.state = PolicyState::Plain;
      return found;
    case ENOTTY:
    case EOPNOTSUPP:
      found.state = PolicyState::Unsupported;
      return found;
    case EOVERFLOW:  // a policy larger than any we know
      found.state = PolicyState::OtherKind;
      return found;
    default:
      return Result<FolderPolicy>::FromErrno(errno);
  }
}

// The file system that holds the object behind `fd`.
MountEntry MountOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return MountOfDevice(st.st_dev).value_or(MountEntry{});
}

// Why the kernel cannot encrypt a folder in `path`, with what would help.
std::string NoKernelEncryption(const std::string& path, int fd) {
  const MountEntry mount = MountOf(fd);
  if (mount.type == "ext4") {
    // Kernels that refuse writes to a mounted disk let tune2fs change it only while unmounted.
    const std::string command = mount.source.rfind("/dev/", 0) == 0
                                    ? "with \"sudo tune2fs -O encrypt " + mount.source + "\""
                                    : "by running \"sudo tune2fs -O encrypt\" on the disk";
    return "the disk that holds " + path +
           " has the kernel's encryption turned off; root can turn it on once " + command +
           " (some kernels allow it only while the disk is not mounted), or the Debian package "
           "gocryptfs can encrypt folders there";
  }
  const std::string type = mount.type.empty() ? "" : " (" + mount.type + ")";
  return "the file system that holds " + path + type +
         " has no encryption of its own that Quillmere can use; the Debian package gocryptfs "
         "can encrypt folders there";
}

std::string CannotAsk(const std::string& path, int error) {
  return "could not ask the kernel about the encryption of " + path + ": " + ErrnoText(error);
}

// The policy of an encrypted folder of our kind, or why there is none.
Result<fscrypt_policy_v2> OurPolicy(const std::string& folder, int fd) {
  const Result<FolderPolicy> read = ReadPolicy(fd);
  if (!read) return Result<fscrypt_policy_v2>::Failed(CannotAsk(folder, read.error()));
  switch (read->state) {
    case PolicyState::OurKind:
      return read->policy;
    case PolicyState::Plain:
      return Result<fscrypt_policy_v2>::Failed(folder + " is not encrypted by the kernel");
    case PolicyState::OtherKind:
      return Result<fscrypt_policy_v2>::Failed(
          folder +
          " is encrypted by the kernel in a way Quillmere does not use (another "
          "program made it)");
    case PolicyState::Unsupported:
      break;
  }
  return Result<fscrypt_policy_v2>::Failed(NoKernelEncryption(folder, fd));
}

fscrypt_key_specifier SpecifierOf(const Identifier& identifier) {
  fscrypt_key_specifier specifier{};
  specifier.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
  std::memcpy(specifier.u.identifier, identifier.data(), identifier.size());
  return specifier;
}

Identifier IdentifierOf(const fscrypt_policy_v2& policy) {
  Identifier identifier{};
  std::memcpy(identifier.data(), policy.master_key_identifier, identifier.size());
  return identifier;
}

std::string KeyRefused(int error) {
  if (error == EDQUOT)
    return "the kernel holds as many keys for this user as it allows (see "
           "/proc/sys/kernel/keys/maxkeys); lock another encrypted folder first";
  return "the kernel did not take the key: " + ErrnoText(error);
}

// Adds `key` to the keyring of the file system that holds `fd`; gives the identifier the
// kernel derived from it. The raw key is copied only into locked memory.
Result<Identifier> AddKey(int fd, const SecretBytes& key) {
  SecretBytes buffer(kAddKeyArgSize);
  auto* arg = reinterpret_cast<fscrypt_add_key_arg*>(buffer.data());
  arg->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
  arg->raw_size = static_cast<__u32>(key.size());
  std::memcpy(arg->raw, key.data(), key.size());
  if (::ioctl(fd, FS_IOC_ADD_ENCRYPTION_KEY, arg) != 0) return Result<Identifier>::FromErrno(errno);
  Identifier identifier{};
  std::memcpy(identifier.data(), arg->key_spec.u.identifier, identifier.size());
  return identifier;
}

// Removes this user's claim on the key; gives the removal's status flags, or errno.
Result<__u32> RemoveKey(int fd, const Identifier& identifier) {
  fscrypt_remove_key_arg arg{};
  arg.key_spec = SpecifierOf(identifier);
  if (::ioctl(fd, FS_IOC_REMOVE_ENCRYPTION_KEY, &arg) != 0) return Result<__u32>::FromErrno(errno);
  return arg.removal_status_flags;
}

Result<fscrypt_get_key_status_arg> KeyStatus(int fd, const Identifier& identifier) {
  fscrypt_get_key_status_arg arg{};
  arg.key_spec = SpecifierOf(identifier);
  if (::ioctl(fd, FS_IOC_GET_ENCRYPTION_KEY_STATUS, &arg) != 0)
    return Result<fscrypt_get_key_status_arg>::FromErrno(errno);
  return arg;
}

Outcome CheckKeySize(const SecretBytes& key) {
  if (key.size() == KernelEncryption::kKeySize) return Outcome::Ok();
  return Outcome::Failed("the key has " + std::to_string(key.size()) +
                         " bytes; the kernel's encryption takes " +
                         std::to_string(KernelEncryption::kKeySize));
}

std::string CannotEncrypt(const std::string& folder, int error) {
  switch (error) {
    case ENOTEMPTY:
      return folder + " is not empty: the kernel encrypts only an empty folder";
    case EEXIST:
      return folder + " is already encrypted";
    case EACCES:
    case EPERM:
      return folder + " belongs to another user: only its owner can encrypt it";
    case ENOPKG:
    case EINVAL:
      return "this kernel cannot encrypt with AES-256-XTS and AES-256-CTS (" + ErrnoText(error) +
             ")";
    default:
      return "could not encrypt " + folder + ": " + ErrnoText(error);
  }
}

}  // namespace

Outcome KernelEncryption::CanServe(const std::string& parent) const {
  const UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Outcome::Failed(CannotOpen(parent, errno));
  const Result<FolderPolicy> read = ReadPolicy(fd.fd());
  if (!read) return Outcome::Failed(CannotAsk(parent, read.error()));
  switch (read->state) {
    case PolicyState::Plain:
      return Outcome::Ok();
    case PolicyState::Unsupported:
      return Outcome::Failed(NoKernelEncryption(parent, fd.fd()));
    case PolicyState::OurKind:
    case PolicyState::OtherKind:
      break;
  }
  // Whatever is made in there takes the parent's key; it cannot have one of its own.
  return Outcome::Failed(parent +
                         " is itself encrypted by the kernel, so a folder in it cannot have a "
                         "key of its own");
}

Outcome KernelEncryption::EncryptEmpty(const std::string& folder, const SecretBytes& key) {
  if (Outcome size = CheckKeySize(key); !size) return size;
  const UniqueFd fd(OpenFolder(folder));
  if (!fd) return Outcome::Failed(CannotOpen(folder, errno));
  const Result<FolderPolicy> read = ReadPolicy(fd.fd());
  if (!read) return Outcome::Failed(CannotAsk(folder, read.error()));
  if (read->state == PolicyState::Unsupported)
    return Outcome::Failed(NoKernelEncryption(folder, fd.fd()));
  if (read->state != PolicyState::Plain) return Outcome::Failed(CannotEncrypt(folder, EEXIST));
  if (const int error = FolderEmptyError(fd.fd()); error != 0)
    return Outcome::Failed(error == ENOTEMPTY ? CannotEncrypt(folder, error)
                                              : CannotOpen(folder, error));

  const Result<Identifier> added = AddKey(fd.fd(), key);
  if (!added) return Outcome::Failed(KeyRefused(added.error()));
  fscrypt_policy_v2 policy{};
  policy.version = FSCRYPT_POLICY_V2;
  policy.contents_encryption_mode = FSCRYPT_MODE_AES_256_XTS;
  policy.filenames_encryption_mode = FSCRYPT_MODE_AES_256_CTS;
  policy.flags = FSCRYPT_POLICY_FLAGS_PAD_32;
  std::memcpy(policy.master_key_identifier, added->data(), added->size());
  if (::ioctl(fd.fd(), FS_IOC_SET_ENCRYPTION_POLICY, &policy) != 0) {
    const int error = errno;
    (void)RemoveKey(fd.fd(), *added);
    return Outcome::Failed(CannotEncrypt(folder, error));
  }
  // The policy must last before anything is written in: after a crash the folder must never
  // hold in plain text what was meant to be encrypted.
  if (::fsync(fd.fd()) != 0)
    return Outcome::Failed("could not flush the encryption of " + folder + ": " + ErrnoText(errno));
  return Outcome::Ok();
}

Outcome KernelEncryption::Unlock(const std::string& folder, const SecretBytes& key) {
  if (Outcome size = CheckKeySize(key); !size) return size;
  const UniqueFd fd(OpenFolder(folder));
  if (!fd) return Outcome::Failed(CannotOpen(folder, errno));
  const Result<fscrypt_policy_v2> policy = OurPolicy(folder, fd.fd());
  if (!policy) return policy.failure();
  const Result<Identifier> added = AddKey(fd.fd(), key);
  if (!added) return Outcome::Failed(KeyRefused(added.error()));
  if (*added != IdentifierOf(*policy)) {
    // The kernel named the key by its hash, so a wrong key is a different key: take it out
    // again and the folder is as locked as before. (A key that another unlocked folder uses
    // would be taken out with it; each folder's key is its own, so none does.)
    (void)RemoveKey(fd.fd(), *added);
    return Outcome::Failed("the key does not open " + folder + "; it stays locked");
  }
  return Outcome::Ok();
}

Result<LockReport> KernelEncryption::Lock(const std::string& folder) {
  Identifier identifier{};
  struct stat folderStat {};
  {
    const UniqueFd fd(OpenFolder(folder));
    if (!fd) return Result<LockReport>::Failed(CannotOpen(folder, errno));
    const Result<fscrypt_policy_v2> policy = OurPolicy(folder, fd.fd());
    if (!policy) return policy.failure();
    identifier = IdentifierOf(*policy);
    if (::fstat(fd.fd(), &folderStat) != 0)
      return Result<LockReport>::Failed(CannotOpen(folder, errno));
  }
  // The removal goes through the parent: a descriptor open on the folder itself would be one
  // of the files that keep the key in use.
  const std::string parent = ParentOf(folder);
  UniqueFd through(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat parentStat {};
  if (!through || ::fstat(through.fd(), &parentStat) != 0 || parentStat.st_dev != folderStat.st_dev)
    through.reset(OpenFolder(folder));  // a mount point: the folder is its file system's root
  if (!through) return Result<LockReport>::Failed(CannotOpen(folder, errno));

  LockReport report;
  const Result<__u32> removed = RemoveKey(through.fd(), identifier);
  if (!removed) {
    if (removed.error() != ENOKEY)
      return Result<LockReport>::Failed("could not lock " + folder + ": " +
                                        ErrnoText(removed.error()));
    // No key of ours: either none is there (locked already) or only other users added it.
    const Result<fscrypt_get_key_status_arg> status = KeyStatus(through.fd(), identifier);
    if (!status) return Result<LockReport>::Failed(CannotAsk(folder, status.error()));
    report.otherUsers = status->status != FSCRYPT_KEY_STATUS_ABSENT;
    report.locked = !report.otherUsers;
    return report;
  }
  report.filesBusy = (*removed & FSCRYPT_KEY_REMOVAL_STATUS_FLAG_FILES_BUSY) != 0;
  report.otherUsers = (*removed & FSCRYPT_KEY_REMOVAL_STATUS_FLAG_OTHER_USERS) != 0;
  report.locked = !report.filesBusy && !report.otherUsers;
  return report;
}

Result<bool> KernelEncryption::IsLocked(const std::string& folder) const {
  const UniqueFd fd(OpenFolder(folder));
  if (!fd) return Result<bool>::Failed(CannotOpen(folder, errno));
  const Result<fscrypt_policy_v2> policy = OurPolicy(folder, fd.fd());
  if (!policy) return policy.failure();
  const Result<fscrypt_get_key_status_arg> status = KeyStatus(fd.fd(), IdentifierOf(*policy));
  if (!status) return Result<bool>::Failed(CannotAsk(folder, status.error()));
  return status->status == FSCRYPT_KEY_STATUS_ABSENT;
}

}  // namespace quillmere
