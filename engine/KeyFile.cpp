#include "KeyFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "ErrnoText.h"
#include "FileIo.h"
#include "MakeDirs.h"
#include "Paths.h"
#include "RecoveryKeyText.h"
#include "UniqueFd.h"
#include "XdgBaseDirs.h"

namespace quillmere {

// The key file, every number little-endian:
//   offset size
//        0    8  magic "QMKEYS\r\n" (the line end shows a file mangled as text)
//        8    2  format version, 1
//       10    2  number of slots, 2
//       12   32  key check: a subkey of the master key (context "qmkcheck"), which tells whether
//                a master key held is this file's without unwrapping anything
//       44  106  passphrase slot: kind 1 (1 byte), algorithm crypto_pwhash_ALG_ARGON2ID13
//                (1 byte), opslimit (8), memlimit in bytes (8), salt (16), nonce (24), wrapped
//                master key (32 and a 16-byte tag)
//      150   73  recovery slot: kind 2 (1 byte), nonce (24), wrapped master key (48)
//      223   32  BLAKE2b-256 of the 223 bytes before it: tells a damaged file from a wrong secret
// Each slot's master key is sealed with XChaCha20-Poly1305; its associated data are the file's
// first 10 bytes and the slot's own bytes before the wrapped key, so that no parameter can be
// changed without the unwrapping failing. The passphrase's wrapping key is Argon2id's output;
// the recovery key's is its subkey under context "qmrecovr".
//
// The recovery copy (recovery.qmk, kept in another folder than the key file):
//        0    8  magic "QMRCVY\r\n"
//        8    2  format version, 1
//       10   32  the key file's key check
//       42   73  the key file's recovery slot, byte for byte; its associated data stay the key
//                file's first 10 bytes, so that the slot moves between the two unchanged and
//                a key file can be made anew from it without the recovery key
//      115   32  BLAKE2b-256 of the 115 bytes before it
// It holds nothing that opens without the recovery key, so it may sit where the key file would
// be too valuable to keep.
namespace {

constexpr std::string_view kMagic("QMKEYS\r\n", 8);
constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kSlotCount = 2;
constexpr unsigned char kPassphraseKind = 1;
constexpr unsigned char kRecoveryKind = 2;

constexpr std::size_t kBoundBytes = 10;  // magic and version: part of every slot's associated data
constexpr std::size_t kCheckOffset = 12;
constexpr std::size_t kCheckBytes = 32;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kWrappedBytes = kMasterKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;

constexpr std::size_t kPassphraseSlot = kCheckOffset + kCheckBytes;
constexpr std::size_t kPassphraseParams = 1 + 1 + 8 + 8 + kSaltBytes + kNonceBytes;
constexpr std::size_t kRecoverySlot = kPassphraseSlot + kPassphraseParams + kWrappedBytes;
constexpr std::size_t kRecoveryParams = 1 + kNonceBytes;
constexpr std::size_t kChecksumOffset = kRecoverySlot + kRecoveryParams + kWrappedBytes;
constexpr std::size_t kChecksumBytes = 32;
constexpr std::size_t kFileBytes = kChecksumOffset + kChecksumBytes;
static_assert(kFileBytes == 255);

constexpr std::string_view kCopyMagic("QMRCVY\r\n", 8);
constexpr std::uint16_t kCopyVersion = 1;
constexpr std::size_t kCopyCheckOffset = 10;
constexpr std::size_t kCopySlot = kCopyCheckOffset + kCheckBytes;
constexpr std::size_t kRecoverySlotBytes = kRecoveryParams + kWrappedBytes;
constexpr std::size_t kCopyChecksumOffset = kCopySlot + kRecoverySlotBytes;
constexpr std::size_t kCopyBytes = kCopyChecksumOffset + kChecksumBytes;
static_assert(kCopyBytes == 147);

// Bounds on the costs a file may ask for, so that a damaged one cannot hang or exhaust the
// machine; calibration stays well inside them.
constexpr std::uint64_t kMaxOps = 64;
constexpr std::uint64_t kMaxMem = std::uint64_t{4} << 30;
constexpr std::size_t kMiB = std::size_t{1} << 20;

constexpr char kCheckContext[crypto_kdf_CONTEXTBYTES + 1] = "qmkcheck";
constexpr char kRecoveryContext[crypto_kdf_CONTEXTBYTES + 1] = "qmrecovr";

void PutNumber(std::string& file, std::size_t offset, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    file[offset + i] = static_cast<char>((value >> (8 * i)) & 0xffu);
}

std::uint64_t GetNumber(const std::string& file, std::size_t offset, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(file[offset + i]);
  return value;
}

unsigned char* At(std::string& file, std::size_t offset) {
  return reinterpret_cast<unsigned char*>(file.data() + offset);
}
const unsigned char* At(const std::string& file, std::size_t offset) {
  return reinterpret_cast<const unsigned char*>(file.data() + offset);
}

bool CostAllowed(std::uint64_t ops, std::uint64_t mem) {
  return ops >= crypto_pwhash_argon2id_OPSLIMIT_MIN && ops <= kMaxOps &&
         mem >= crypto_pwhash_argon2id_MEMLIMIT_MIN && mem <= kMaxMem &&
         mem <= std::numeric_limits<std::size_t>::max();
}

void Checksum(const std::string& bytes, std::size_t length, unsigned char* out) {
  crypto_generichash(out, kChecksumBytes, At(bytes, 0), length, nullptr, 0);
}

// Why the bytes are no key file this program can read, or empty.
std::string Damage(const std::string& file) {
  if (file.size() < kCheckOffset) return "it is too short to be a key file";
  if (std::string_view(file).substr(0, kMagic.size()) != kMagic)
    return "it is not a Quillmere key file";
  const std::uint64_t version = GetNumber(file, kMagic.size(), 2);
  if (version != kVersion) {
    return "its format (version " + std::to_string(version) +
           ") is not one this version of Quillmere reads";
  }
  if (GetNumber(file, kBoundBytes, 2) != kSlotCount || file.size() != kFileBytes)
    return "it is cut short or has bytes too many";
  unsigned char sum[kChecksumBytes];
  Checksum(file, kChecksumOffset, sum);
  if (sodium_memcmp(sum, At(file, kChecksumOffset), kChecksumBytes) != 0)
    return "its checksum does not match: it is damaged";
  if (static_cast<unsigned char>(file[kPassphraseSlot]) != kPassphraseKind ||
      static_cast<unsigned char>(file[kPassphraseSlot + 1]) != crypto_pwhash_ALG_ARGON2ID13 ||
      static_cast<unsigned char>(file[kRecoverySlot]) != kRecoveryKind)
    return "its slots are not the ones this version of Quillmere reads";
  if (!CostAllowed(GetNumber(file, kPassphraseSlot + 2, 8),
                   GetNumber(file, kPassphraseSlot + 10, 8)))
    return "its passphrase cost is out of bounds";
  return {};
}

// Why the bytes are no recovery copy this program can read, or empty.
std::string CopyDamage(const std::string& copy) {
  if (copy.size() < kCopyCheckOffset) return "it is too short to be a recovery copy";
  if (std::string_view(copy).substr(0, kCopyMagic.size()) != kCopyMagic)
    return "it is not a Quillmere recovery copy";
  const std::uint64_t version = GetNumber(copy, kCopyMagic.size(), 2);
  if (version != kCopyVersion) {
    return "its format (version " + std::to_string(version) +
           ") is not one this version of Quillmere reads";
  }
  if (copy.size() != kCopyBytes) return "it is cut short or has bytes too many";
  unsigned char sum[kChecksumBytes];
  Checksum(copy, kCopyChecksumOffset, sum);
  if (sodium_memcmp(sum, At(copy, kCopyChecksumOffset), kChecksumBytes) != 0)
    return "its checksum does not match: it is damaged";
  if (static_cast<unsigned char>(copy[kCopySlot]) != kRecoveryKind)
    return "its slot is not one this version of Quillmere reads";
  return {};
}

// A key file's header, with both slots still empty.
std::string EmptyKeyFile() {
  std::string file(kFileBytes, '\0');
  file.replace(0, kMagic.size(), kMagic);
  PutNumber(file, kMagic.size(), kVersion, 2);
  PutNumber(file, kBoundBytes, kSlotCount, 2);
  return file;
}

// The recovery copy of a sealed key file.
std::string RecoveryCopyOf(const std::string& file) {
  std::string copy(kCopyBytes, '\0');
  copy.replace(0, kCopyMagic.size(), kCopyMagic);
  PutNumber(copy, kCopyMagic.size(), kCopyVersion, 2);
  std::memcpy(At(copy, kCopyCheckOffset), At(file, kCheckOffset), kCheckBytes);
  std::memcpy(At(copy, kCopySlot), At(file, kRecoverySlot), kRecoverySlotBytes);
  Checksum(copy, kCopyChecksumOffset, At(copy, kCopyChecksumOffset));
  return copy;
}

// A key file with the copy's key check and recovery slot; its passphrase slot is still empty.
std::string KeyFileFrom(const std::string& copy) {
  std::string file = EmptyKeyFile();
  std::memcpy(At(file, kCheckOffset), At(copy, kCopyCheckOffset), kCheckBytes);
  std::memcpy(At(file, kRecoverySlot), At(copy, kCopySlot), kRecoverySlotBytes);
  return file;
}

bool SameKeyCheck(const std::string& a, const std::string& b) {
  return sodium_memcmp(At(a, kCheckOffset), At(b, kCheckOffset), kCheckBytes) == 0;
}

bool SameRecoverySlot(const std::string& a, const std::string& b) {
  return sodium_memcmp(At(a, kRecoverySlot), At(b, kRecoverySlot), kRecoverySlotBytes) == 0;
}

PassphraseCost CostOf(const std::string& file) {
  return {GetNumber(file, kPassphraseSlot + 2, 8),
          static_cast<std::size_t>(GetNumber(file, kPassphraseSlot + 10, 8))};
}

std::string AssociatedData(const std::string& file, std::size_t slot, std::size_t params) {
  return file.substr(0, kBoundBytes) + file.substr(slot, params);
}

// Seals the master key into the slot at `slot`, whose parameters (nonce last) are in place.
void Seal(std::string& file, std::size_t slot, std::size_t params, const SecretBytes& master,
          const SecretBytes& wrappingKey) {
  const std::string ad = AssociatedData(file, slot, params);
  unsigned long long sealed = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      At(file, slot + params), &sealed, master.data(), master.size(), At(ad, 0), ad.size(), nullptr,
      At(file, slot + params - kNonceBytes), wrappingKey.data());
}

// The master key of the slot, or nothing when the wrapping key is not the one it was sealed with.
std::optional<SecretBytes> Open(const std::string& file, std::size_t slot, std::size_t params,
                                const SecretBytes& wrappingKey) {
  const std::string ad = AssociatedData(file, slot, params);
  SecretBytes master(kMasterKeyBytes);
  unsigned long long opened = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          master.data(), &opened, nullptr, At(file, slot + params), kWrappedBytes, At(ad, 0),
          ad.size(), At(file, slot + params - kNonceBytes), wrappingKey.data()) != 0 ||
      opened != kMasterKeyBytes)
    return std::nullopt;
  return master;
}

Result<SecretBytes> PassphraseWrappingKey(const SecretBytes& passphrase, const unsigned char* salt,
                                          const PassphraseCost& cost) {
  SecretBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  if (crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(passphrase.data()),
                    passphrase.size(), salt, cost.opsLimit, cost.memLimit,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Result<SecretBytes>::Failed(
        "the passphrase could not be turned into a key: the system is out of memory");
  }
  return key;
}

SecretBytes Subkey(const SecretBytes& key, const char* context) {
  SecretBytes subkey(32);
  crypto_kdf_derive_from_key(subkey.data(), subkey.size(), 1, context, key.data());
  return subkey;
}

bool IsFilesMasterKey(const std::string& file, const SecretBytes& master) {
  const SecretBytes check = Subkey(master, kCheckContext);
  return sodium_memcmp(check.data(), At(file, kCheckOffset), kCheckBytes) == 0;
}

Outcome SealPassphraseSlot(std::string& file, const SecretBytes& master,
                           const SecretBytes& passphrase, const PassphraseCost& cost) {
  if (passphrase.empty()) return Outcome::Failed("the passphrase is empty");
  if (!CostAllowed(cost.opsLimit, cost.memLimit))
    return Outcome::Failed("the passphrase cost is out of bounds");
  file[kPassphraseSlot] = static_cast<char>(kPassphraseKind);
  file[kPassphraseSlot + 1] = static_cast<char>(crypto_pwhash_ALG_ARGON2ID13);
  PutNumber(file, kPassphraseSlot + 2, cost.opsLimit, 8);
  PutNumber(file, kPassphraseSlot + 10, cost.memLimit, 8);
  unsigned char* salt = At(file, kPassphraseSlot + 18);
  randombytes_buf(salt, kSaltBytes);
  randombytes_buf(salt + kSaltBytes, kNonceBytes);
  Result<SecretBytes> key = PassphraseWrappingKey(passphrase, salt, cost);
  if (!key) return key.failure();
  Seal(file, kPassphraseSlot, kPassphraseParams, master, *key);
  return Outcome::Ok();
}

void SealRecoverySlot(std::string& file, const SecretBytes& master,
                      const SecretBytes& recoveryKey) {
  file[kRecoverySlot] = static_cast<char>(kRecoveryKind);
  randombytes_buf(At(file, kRecoverySlot + 1), kNonceBytes);
  Seal(file, kRecoverySlot, kRecoveryParams, master, Subkey(recoveryKey, kRecoveryContext));
}

void SealChecksum(std::string& file) {
  Checksum(file, kChecksumOffset, At(file, kChecksumOffset));
}

// One copy of the file as found on disk.
struct Copy {
  enum class State { Missing, Refused, Read } state = State::Missing;
  std::string bytes;
  std::string why;  // for Refused
};

// Whether the folder may hold the key file: ours, and nobody else may put a file in it.
std::string FolderRefusal(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write in it";
  return {};
}

std::string FileRefusal(const struct stat& st, const std::string& path) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != ::geteuid())
    return "it belongs to another user: only a file of your own is used";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "other users may change it; make it yours alone (chmod 600 " + path + ")";
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    return "other users may read it; make it yours alone (chmod 600 " + path + ")";
  return {};
}

Copy ReadCopy(const std::string& path) {
  Copy copy;
  std::string folder, name;
  SplitPath(path, folder, name);
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT) return copy;
    copy.state = Copy::State::Refused;
    copy.why = folder + ": " + ErrnoText(errno);
    return copy;
  }
  struct stat st {};
  if (::fstat(dir.fd(), &st) != 0 || !FolderRefusal(st).empty()) {
    copy.state = Copy::State::Refused;
    copy.why = folder + ": " + (FolderRefusal(st).empty() ? ErrnoText(errno) : FolderRefusal(st));
    return copy;
  }
  // O_NONBLOCK: a FIFO in the file's place must not hold the program.
  const UniqueFd file(
      ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    if (errno == ENOENT) return copy;
    copy.state = Copy::State::Refused;
    copy.why =
        path + ": " + (errno == ELOOP ? std::string("it is a symbolic link") : ErrnoText(errno));
    return copy;
  }
  copy.state = Copy::State::Refused;
  if (::fstat(file.fd(), &st) != 0) {
    copy.why = path + ": " + ErrnoText(errno);
    return copy;
  }
  if (const std::string bad = FileRefusal(st, path); !bad.empty()) {
    copy.why = path + ": " + bad;
    return copy;
  }
  // A little more than a key file: anything longer is damaged, and is not read on.
  if (const int error = ReadAll(file.fd(), copy.bytes, 4 * kFileBytes);
      error != 0 && error != EFBIG) {
    copy.why = path + ": " + ErrnoText(error);
    return copy;
  }
  copy.state = Copy::State::Read;
  return copy;
}

// What the key file and its backup came to.
struct KeyFiles {
  std::vector<std::string> sound;   // main first, without repeating one that is the same
  std::string refusal;              // a main file that must not be used: nothing else is tried
  std::vector<std::string> faults;  // why each of the others is not sound
  bool anyThere = false;
};

KeyFiles FindKeyFiles(const KeyFileLocation& location) {
  KeyFiles found;
  for (const std::string* path : {&location.main, &location.backup}) {
    Copy copy = ReadCopy(*path);
    if (copy.state == Copy::State::Missing) {
      found.faults.push_back(*path + ": it is missing");
      continue;
    }
    found.anyThere = true;
    if (copy.state == Copy::State::Refused) {
      // The backup is only wanted when the main file fails; a refused main file is never
      // passed over.
      if (path == &location.main) {
        found.refusal = copy.why;
        found.sound.clear();
        return found;
      }
      found.faults.push_back(copy.why);
      continue;
    }
    if (const std::string damage = Damage(copy.bytes); !damage.empty()) {
      found.faults.push_back(*path + ": " + damage);
      continue;
    }
    if (std::find(found.sound.begin(), found.sound.end(), copy.bytes) == found.sound.end())
      found.sound.push_back(std::move(copy.bytes));
  }
  return found;
}

// The recovery copy as found on disk.
struct RecoveryCopy {
  enum class State { NoneKept, Missing, Unusable, Read } state = State::NoneKept;
  std::string bytes;
  std::string why;  // for Unusable
};

RecoveryCopy ReadRecoveryCopy(const KeyFileLocation& location) {
  RecoveryCopy found;
  if (location.recoveryCopy.empty()) return found;
  Copy copy = ReadCopy(location.recoveryCopy);
  if (copy.state == Copy::State::Missing) {
    found.state = RecoveryCopy::State::Missing;
  } else if (copy.state == Copy::State::Refused) {
    found.state = RecoveryCopy::State::Unusable;
    found.why = copy.why;
  } else if (const std::string damage = CopyDamage(copy.bytes); !damage.empty()) {
    found.state = RecoveryCopy::State::Unusable;
    found.why = location.recoveryCopy + ": " + damage;
  } else {
    found.state = RecoveryCopy::State::Read;
    found.bytes = std::move(copy.bytes);
  }
  return found;
}

// Why no key file serves, when neither the key file nor its backup is sound, and what is left
// to do.
std::string NoKeyFile(const KeyFileLocation& location, const KeyFiles& found,
                      const RecoveryCopy& copy) {
  std::string why;
  if (!found.anyThere) {
    why = "there is no key file (" + location.main + ") and no backup of it";
  } else {
    std::string joined;
    for (const std::string& fault : found.faults) joined += (joined.empty() ? "" : "; ") + fault;
    why = "the key file and its backup cannot be used (" + joined + ")";
  }
  if (copy.state == RecoveryCopy::State::Read) {
    return why + ": the recovery key still opens your encrypted folders through its copy (" +
           location.recoveryCopy + "). Unlock with the recovery key, then set a new passphrase";
  }
  if (copy.state == RecoveryCopy::State::Unusable)
    why += ", and the recovery copy cannot be used either (" + copy.why + ")";
  return why +
         ": without one of them no encrypted folder can be opened, not even with the recovery "
         "key. Put back a copy of the key file";
}

// The sound copies of the key file, main first; none is a failure that says why.
Result<std::vector<std::string>> SoundCopies(const KeyFileLocation& location) {
  KeyFiles found = FindKeyFiles(location);
  if (!found.refusal.empty()) return Result<std::vector<std::string>>::Failed(found.refusal);
  if (found.sound.empty()) {
    return Result<std::vector<std::string>>::Failed(
        NoKeyFile(location, found, ReadRecoveryCopy(location)));
  }
  return std::move(found.sound);
}

// Makes `folder` when it is missing; closes a folder of ours that others may look into; refuses
// one that is not ours alone to write in.
Outcome PrepareFolder(const std::string& folder) {
  if (const int error = MakeDirs(folder, 0700); error != 0)
    return Outcome::Failed(folder + ": " + ErrnoText(error));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return Outcome::Failed(folder + ": " + ErrnoText(errno));
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) == 0)
    st.st_mode &= ~static_cast<mode_t>(077);
  if (const std::string bad = FolderRefusal(st); !bad.empty())
    return Outcome::Failed(folder + ": " + bad);
  return Outcome::Ok();
}

// creating: the main file must be new, so that of two programs setting the first passphrase at
// once only one master key is ever kept; the other fails with EEXIST before writing anything.
Outcome WriteBoth(const KeyFileLocation& location, const std::string& file, bool creating = false) {
  if (Outcome prepared = PrepareFolder(ParentOf(location.main)); !prepared) return prepared;
  if (const int error = creating ? CreateFileAtomically(location.main, file, 0600)
                                 : WriteFileAtomically(location.main, file, 0600);
      error != 0) {
    return Failure{location.main + ": " + ErrnoText(error), false, error};
  }
  // Second, so that a crash leaves at least one sound copy: the old or the new main file, or the
  // backup of the old one.
  if (const int error = WriteFileAtomically(location.backup, file, 0600); error != 0) {
    return Outcome::Failed("the key file was written, but its backup could not be: " +
                           location.backup + ": " + ErrnoText(error));
  }
  return Outcome::Ok();
}

Outcome WriteRecoveryCopy(const KeyFileLocation& location, const std::string& file) {
  if (location.recoveryCopy.empty()) return Outcome::Ok();
  if (Outcome prepared = PrepareFolder(ParentOf(location.recoveryCopy)); !prepared)
    return Outcome::Failed("the recovery copy could not be written: " + prepared.reason());
  if (const int error = WriteFileAtomically(location.recoveryCopy, RecoveryCopyOf(file), 0600);
      error != 0) {
    return Outcome::Failed("the recovery copy could not be written: " + location.recoveryCopy +
                           ": " + ErrnoText(error));
  }
  return Outcome::Ok();
}

// Moves a damaged key file out of the way of a new one, keeping it under a free name beside it.
Outcome SetAside(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Outcome::Ok();
  for (int n = 1; n <= 100; ++n) {
    const std::string aside = path + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return Outcome::Ok();
    if (errno != EEXIST) return Outcome::Failed(path + ": " + ErrnoText(errno));
  }
  return Outcome::Failed(path + ": there are too many damaged copies beside it; remove them");
}

// The first sound copy whose key check is the master key's.
Result<std::string> CopyOf(const KeyFileLocation& location, const SecretBytes& master) {
  if (master.size() != kMasterKeyBytes)
    return Result<std::string>::Failed("the master key has the wrong size");
  Result<std::vector<std::string>> copies = SoundCopies(location);
  if (!copies) return copies.failure();
  for (const std::string& file : *copies) {
    if (IsFilesMasterKey(file, master)) return file;
  }
  return Result<std::string>::Failed("the master key held is not the one in the key file");
}

}  // namespace

KeyFileLocation KeyFileLocation::InFolder(const std::string& folder) {
  return {JoinPath(folder, "keys.qmk"), JoinPath(folder, "keys.qmk.backup"), {}};
}

KeyFileLocation KeyFileLocation::InFolders(const std::string& folder,
                                           const std::string& recoveryFolder) {
  KeyFileLocation location = InFolder(folder);
  location.recoveryCopy = JoinPath(recoveryFolder, "recovery.qmk");
  return location;
}

KeyFileLocation KeyFileLocation::Default() {
  const XdgBaseDirs dirs = XdgBaseDirs::FromEnvironment();
  return InFolders(JoinPath(dirs.dataHome.empty() ? "/.local/share" : dirs.dataHome, "quillmere"),
                   JoinPath(dirs.configHome.empty() ? "/.config" : dirs.configHome, "quillmere"));
}

PassphraseCost CheapestPassphraseCost() {
  return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

double TimeOneDerivation(const PassphraseCost& cost) {
  if (sodium_init() < 0) return std::numeric_limits<double>::infinity();
  SecretBytes passphrase(16);
  randombytes_buf(passphrase.data(), passphrase.size());
  unsigned char salt[kSaltBytes];
  randombytes_buf(salt, sizeof salt);
  const auto start = std::chrono::steady_clock::now();
  const Result<SecretBytes> key = PassphraseWrappingKey(passphrase, salt, cost);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return key ? took.count() : std::numeric_limits<double>::infinity();
}

PassphraseCost CalibratePassphraseCost(const DerivationTimer& timer, std::size_t memoryCeiling) {
  if (memoryCeiling == 0) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const double eighth = pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) / 8 : 0;
    memoryCeiling = std::size_t{1} << 30;
    if (eighth > 0 && eighth < double(memoryCeiling)) memoryCeiling = std::size_t(eighth);
  }
  // Below 8 MiB the memory no longer makes guessing dear; the passes go down first.
  const std::size_t floor = std::min<std::size_t>(8 * kMiB, memoryCeiling);
  memoryCeiling = std::clamp<std::size_t>(memoryCeiling, floor, static_cast<std::size_t>(kMaxMem));
  constexpr double kLow = 0.5, kHigh = 1.0, kAim = 0.7;
  constexpr std::uint64_t kMaxPasses = 32;

  PassphraseCost cost{3, std::min(64 * kMiB, memoryCeiling)};
  PassphraseCost best = cost;
  double bestMiss = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 8; ++round) {
    const double seconds = timer(cost);
    if (seconds >= kLow && seconds <= kHigh) return cost;
    const double miss = std::isfinite(seconds) ? std::fabs(std::log(seconds / kAim)) : bestMiss;
    if (miss < bestMiss) {
      bestMiss = miss;
      best = cost;
    }
    // The time grows with memory times passes. Memory first: it is what costs a guesser most.
    const double scale = std::isfinite(seconds) && seconds > 0 ? kAim / seconds : 0.25;
    const double work = double(cost.memLimit) * double(cost.opsLimit) * scale;
    const double memory = double(cost.memLimit) * scale;
    PassphraseCost next = cost;
    if (memory > double(memoryCeiling)) {
      next.memLimit = memoryCeiling;
      next.opsLimit = std::min<std::uint64_t>(
          kMaxPasses, std::uint64_t(std::llround(work / double(memoryCeiling))));
    } else if (memory < double(floor)) {
      next.memLimit = floor;
      next.opsLimit = std::uint64_t(std::llround(work / double(floor)));
    } else {
      next.memLimit = std::max(kMiB, std::size_t(memory) / kMiB * kMiB);
    }
    next.opsLimit = std::max<std::uint64_t>(next.opsLimit, crypto_pwhash_argon2id_OPSLIMIT_MIN);
    next.memLimit = std::max<std::size_t>(next.memLimit, crypto_pwhash_argon2id_MEMLIMIT_MIN);
    if (next == cost) break;  // at a bound: nothing left to change
    cost = next;
  }
  return best;
}

bool KeyFileExists(const KeyFileLocation& location) {
  struct stat st {};
  return ::lstat(location.main.c_str(), &st) == 0 || ::lstat(location.backup.c_str(), &st) == 0;
}

bool RecoveryCopyExists(const KeyFileLocation& location) {
  struct stat st {};
  return !location.recoveryCopy.empty() && ::lstat(location.recoveryCopy.c_str(), &st) == 0;
}

Result<NewKeys> CreateKeyFile(const KeyFileLocation& location, const SecretBytes& passphrase,
                              const PassphraseCost& cost) {
  if (sodium_init() < 0) return Result<NewKeys>::Failed("the cryptography library cannot start");
  if (KeyFileExists(location)) {
    return Result<NewKeys>::Failed(
        "there is a key file already (" + location.main +
        "): a new one would make every folder encrypted under it unreadable");
  }
  if (RecoveryCopyExists(location)) {
    return Result<NewKeys>::Failed(
        "the key file is missing, but its recovery copy is there (" + location.recoveryCopy +
        "): unlock with the recovery key and set a new passphrase. A new key file would make "
        "every folder encrypted so far unreadable");
  }
  NewKeys keys{SecretBytes(kMasterKeyBytes), SecretBytes(kRecoveryKeyBytes)};
  randombytes_buf(keys.master.data(), keys.master.size());
  randombytes_buf(keys.recoveryKey.data(), keys.recoveryKey.size());

  std::string file = EmptyKeyFile();
  const SecretBytes check = Subkey(keys.master, kCheckContext);
  std::memcpy(At(file, kCheckOffset), check.data(), kCheckBytes);
  if (Outcome sealed = SealPassphraseSlot(file, keys.master, passphrase, cost); !sealed)
    return sealed.failure();
  SealRecoverySlot(file, keys.master, keys.recoveryKey);
  SealChecksum(file);
  Outcome written = WriteBoth(location, file, true);
  if (!written && written.error() == EEXIST) {
    // Another program set the first passphrase meanwhile: its key file stays, untouched.
    return Result<NewKeys>::Failed("a passphrase was set by another Quillmere program meanwhile (" +
                                   location.main + "): use that one");
  }
  if (written) written = WriteRecoveryCopy(location, file);
  if (!written) {
    // None was there before: a half-made set would hold a key nobody was given.
    ::unlink(location.main.c_str());
    ::unlink(location.backup.c_str());
    if (!location.recoveryCopy.empty()) ::unlink(location.recoveryCopy.c_str());
    return written.failure();
  }
  return keys;
}

Result<SecretBytes> UnlockWithPassphrase(const KeyFileLocation& location,
                                         const SecretBytes& passphrase) {
  if (sodium_init() < 0)
    return Result<SecretBytes>::Failed("the cryptography library cannot start");
  if (passphrase.empty()) return Result<SecretBytes>::Failed("the passphrase is empty");
  Result<std::vector<std::string>> copies = SoundCopies(location);
  if (!copies) return copies.failure();
  for (const std::string& file : *copies) {
    Result<SecretBytes> key =
        PassphraseWrappingKey(passphrase, At(file, kPassphraseSlot + 18), CostOf(file));
    if (!key) return key.failure();
    std::optional<SecretBytes> master = Open(file, kPassphraseSlot, kPassphraseParams, *key);
    if (master && IsFilesMasterKey(file, *master)) return std::move(*master);
  }
  return Result<SecretBytes>::Failed("the passphrase is wrong");
}

Result<SecretBytes> UnlockWithRecoveryKey(const KeyFileLocation& location,
                                          const SecretBytes& recoveryKey) {
  if (sodium_init() < 0)
    return Result<SecretBytes>::Failed("the cryptography library cannot start");
  if (recoveryKey.size() != kRecoveryKeyBytes)
    return Result<SecretBytes>::Failed("the recovery key has the wrong size");
  const KeyFiles found = FindKeyFiles(location);
  if (!found.refusal.empty()) return Result<SecretBytes>::Failed(found.refusal);
  const SecretBytes key = Subkey(recoveryKey, kRecoveryContext);
  for (const std::string& file : found.sound) {
    std::optional<SecretBytes> master = Open(file, kRecoverySlot, kRecoveryParams, key);
    if (master && IsFilesMasterKey(file, *master)) return std::move(*master);
  }
  const RecoveryCopy copy = ReadRecoveryCopy(location);
  if (copy.state == RecoveryCopy::State::Read) {
    const std::string file = KeyFileFrom(copy.bytes);
    // Beside a sound key file only a copy of its own master key counts, and only when it holds
    // another wrapping (left by a crash while the recovery key was replaced).
    const bool worthTrying =
        found.sound.empty() ||
        std::any_of(found.sound.begin(), found.sound.end(), [&](const std::string& sound) {
          return SameKeyCheck(sound, file) && !SameRecoverySlot(sound, file);
        });
    if (worthTrying) {
      std::optional<SecretBytes> master = Open(file, kRecoverySlot, kRecoveryParams, key);
      if (master && IsFilesMasterKey(file, *master)) return std::move(*master);
    }
  }
  if (found.sound.empty() && copy.state != RecoveryCopy::State::Read)
    return Result<SecretBytes>::Failed(NoKeyFile(location, found, copy));
  return Result<SecretBytes>::Failed(
      "the recovery key is wrong: it is not the one of this key file, or it was replaced by a "
      "newer one");
}

Outcome ChangePassphrase(const KeyFileLocation& location, const SecretBytes& master,
                         const SecretBytes& newPassphrase, std::optional<PassphraseCost> cost) {
  if (sodium_init() < 0) return Outcome::Failed("the cryptography library cannot start");
  if (master.size() != kMasterKeyBytes) return Outcome::Failed("the master key has the wrong size");
  const KeyFiles found = FindKeyFiles(location);
  if (!found.refusal.empty()) return Outcome::Failed(found.refusal);
  std::string file;
  const bool fromCopy = found.sound.empty();
  if (fromCopy) {
    // Both key files are lost: the recovery copy's wrapping goes into a new one, so that the
    // recovery key the user wrote down keeps serving.
    const RecoveryCopy copy = ReadRecoveryCopy(location);
    if (copy.state != RecoveryCopy::State::Read)
      return Outcome::Failed(NoKeyFile(location, found, copy));
    file = KeyFileFrom(copy.bytes);
    if (!IsFilesMasterKey(file, master))
      return Outcome::Failed("the master key held is not the one in the recovery copy");
  } else {
    const auto match =
        std::find_if(found.sound.begin(), found.sound.end(),
                     [&](const std::string& f) { return IsFilesMasterKey(f, master); });
    if (match == found.sound.end())
      return Outcome::Failed("the master key held is not the one in the key file");
    file = *match;
  }
  const PassphraseCost newCost =
      cost ? *cost : (fromCopy ? CalibratePassphraseCost() : CostOf(file));
  if (Outcome sealed = SealPassphraseSlot(file, master, newPassphrase, newCost); !sealed)
    return sealed;
  SealChecksum(file);
  if (fromCopy) {
    for (const std::string* path : {&location.main, &location.backup}) {
      if (Outcome aside = SetAside(*path); !aside) return aside;
    }
  }
  return WriteBoth(location, file);
}

Result<SecretBytes> ReplaceRecoveryKey(const KeyFileLocation& location, const SecretBytes& master) {
  if (sodium_init() < 0)
    return Result<SecretBytes>::Failed("the cryptography library cannot start");
  Result<std::string> before = CopyOf(location, master);
  if (!before) return before.failure();
  std::string file = *before;
  SecretBytes recoveryKey(kRecoveryKeyBytes);
  randombytes_buf(recoveryKey.data(), recoveryKey.size());
  SealRecoverySlot(file, master, recoveryKey);
  SealChecksum(file);
  Outcome written = WriteBoth(location, file);
  if (written) written = WriteRecoveryCopy(location, file);
  if (!written) {
    // The new key is never shown: the old one must go on opening every copy.
    const Outcome back = WriteBoth(location, *before);
    return Result<SecretBytes>::Failed(
        "the recovery key was not replaced: " + written.reason() +
        (back ? ". The old recovery key still serves"
              : ". The key file could not be put back either (" + back.reason() +
                    "): make a new recovery key once this is mended"));
  }
  return recoveryKey;
}

}  // namespace quillmere
