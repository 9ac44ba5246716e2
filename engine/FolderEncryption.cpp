#include "FolderEncryption.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <utility>

#include "EngineStepHook.h"
#include "ErrnoText.h"
#include "FolderKey.h"
#include "FolderOps.h"
#include "GocryptfsEncryption.h"
#include "KernelEncryption.h"
#include "LentBits.h"
#include "Paths.h"
#include "ProcessFiles.h"
#include "RefusalTexts.h"
#include "UniqueFd.h"

extern char** environ;

namespace quillmere {

namespace {

// Room kept free beyond the copy itself: its folders and the file system's own needs.
constexpr std::uint64_t kMarginBytes = 16ull << 20;

std::string NameOf(const std::string& path) {
  std::string parent, name;
  SplitPath(path, parent, name);
  return name;
}

std::string MiB(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

Outcome Fail(const char* verb, const StoredItem& item, const std::string& why) {
  return Outcome::Failed(std::string("could not ") + verb + " " + item.path + ": " + why);
}

// The item's parent folder, checked to be the one on record.
struct Parent {
  FolderHandle dir;
  std::string path;
  std::string name;  // the item's name in it
};

Outcome OpenParent(const StoredItem& item, const char* verb, Parent& parent) {
  SplitPath(item.RealPath(), parent.path, parent.name);
  Result<FolderHandle> opened = OpenFolderNoSymlinks(parent.path);
  if (!opened) {
    if (opened.error() == ELOOP) return Fail(verb, item, refusal::LeadsElsewhere(item.path));
    return Fail(verb, item, "could not open " + parent.path + ": " + ErrnoText(opened.error()));
  }
  parent.dir = std::move(opened).value();
  struct stat st {};
  if (const int error = StatHandle(parent.dir.fd(), st))
    return Fail(verb, item, refusal::CannotLookAt(parent.path, error));
  if (item.parent.known() && IdentityOf(st) != item.parent)
    return Fail(verb, item, refusal::LeadsElsewhere(item.path));
  return Outcome::Ok();
}

// A folder entry opened for reading its contents; through a mount on it, if any.
UniqueFd OpenContents(int dirFd, const std::string& name) {
  return UniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The identity of the folder under the name itself, not of a file system mounted on it.
Identity UnderlyingIdentity(int dirFd, const std::string& name) {
  const EntryInfo entry = ProbeEntry(dirFd, name);
  if (!entry.exists() || entry.isMountRoot) return {};
  return entry.identity();
}

// Runs fusermount3 to detach a FUSE mount that files still hold open: the folder under it can
// be renamed then, and the daemon ends once the last file closes.
Outcome DetachLazily(const std::string& path) {
  const char* program = "/usr/bin/fusermount3";
  std::vector<std::string> args = {program, "-u", "-z", "-q", path};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int error = ::posix_spawn(&child, program, nullptr, nullptr, argv.data(), environ))
    return Outcome::Failed("could not run " + std::string(program) + ": " + ErrnoText(error));
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Outcome::Failed("could not detach the encrypted folder " + path);
  return Outcome::Ok();
}

// Whether a gocryptfs daemon still serves a mount made at `path` (detached or not).
bool DaemonServes(const std::string& path) {
  bool found = false;
  ForEachProcess([&](const ProcessEntry& process) {
    const std::vector<std::string> arguments = process.CommandLine();
    found = !arguments.empty() && NameOf(arguments.front()) == "gocryptfs" &&
            std::find(arguments.begin(), arguments.end(), path) != arguments.end();
    return !found;
  });
  return found;
}

// The files that processes (those this user may look into) hold open for writing under
// `path`, and their current folders there: what they write after the copy would go to the
// old folder, which is then removed.
std::vector<std::string> WritersUnder(const std::string& path) {
  constexpr std::size_t kMostNamed = 3;
  std::vector<std::string> names;
  const std::string inside = path + "/";
  const auto under = [&](const std::string& file) {
    return !file.empty() && (file == path || file.compare(0, inside.size(), inside) == 0);
  };
  const auto note = [&](const std::string& file) {
    if (names.size() < kMostNamed && std::find(names.begin(), names.end(), file) == names.end())
      names.push_back(file);
    return names.size() < kMostNamed;
  };
  ForEachProcess([&](const ProcessEntry& process) {
    if (const std::string folder = process.CurrentFolder(); under(folder) && !note(folder))
      return false;
    bool more = true;
    process.ForEachOpenFile([&](const OpenFile& file) {
      // A file read from loses nothing when the folder moves.
      if (under(file.target()) && (file.Flags().value_or(O_RDONLY) & O_ACCMODE) != O_RDONLY)
        more = note(file.target());
      return more;
    });
    return more;
  });
  return names;
}

// Refused while a program writes in the folder at `path`.
std::string WritersReason(const std::string& path) {
  const std::vector<std::string> writers = WritersUnder(path);
  if (writers.empty()) return {};
  std::string named;
  for (const std::string& writer : writers) named += (named.empty() ? "" : ", ") + writer;
  return "programs write in it or work in it (" + named + "); close them and try again";
}

}  // namespace

std::uint64_t RandomKeyId() {
  std::uint64_t value = 0;
  while (value == 0) {
    if (::getrandom(&value, sizeof value, 0) != sizeof value && errno != EINTR) value = 0;
  }
  // Kept in a signed column: the top bit stays clear.
  return value & 0x7FFFFFFFFFFFFFFFull ? value & 0x7FFFFFFFFFFFFFFFull : 1;
}

FolderEncryption::FolderEncryption(EngineStore& store)
    : store_(store),
      underWayPath_(std::filesystem::path(store.databasePath()).replace_extension(".encrypting")) {}

namespace {

// Held (flock) by the process that encrypts or decrypts a folder of the list, for as long as
// it does; the kernel lets go of it when the process ends, however it ends.
UniqueFd OpenUnderWay(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

// Besides, the byte at the item's id is locked (an open file description lock, which lasts
// as long as the flock): the journal of another item, left by a killed process, is settled
// while this one is copied, rather than taken for one under way.
struct flock ItemByte(std::int64_t id, short type) {
  struct flock byte {};
  byte.l_type = type;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(id);
  byte.l_len = 1;
  return byte;
}

}  // namespace

Outcome FolderEncryption::NotUnderWayElsewhere(const StoredItem& item) const {
  if (item.crypt.step == CryptStep::None) return Outcome::Ok();
  const UniqueFd fd = OpenUnderWay(underWayPath_);
  if (!fd || ::flock(fd.fd(), LOCK_SH | LOCK_NB) == 0) return Outcome::Ok();
  struct flock byte = ItemByte(item.id, F_WRLCK);
  if (::fcntl(fd.fd(), F_OFD_GETLK, &byte) == 0 && byte.l_type == F_UNLCK) return Outcome::Ok();
  return Outcome::Failed(item.path +
                         " is being encrypted or decrypted by another Quillmere program right "
                         "now; try again when it is done");
}

std::unique_ptr<EncryptionBackend> FolderEncryption::BackendNamed(const std::string& name) {
  if (name == "kernel") return std::make_unique<KernelEncryption>();
  if (name == "gocryptfs") return std::make_unique<GocryptfsEncryption>();
  return nullptr;
}

Result<std::unique_ptr<EncryptionBackend>> FolderEncryption::ChooseBackend(
    const std::string& parent) {
  auto kernel = std::make_unique<KernelEncryption>();
  const Outcome kernelServes = kernel->CanServe(parent);
  if (kernelServes) return std::unique_ptr<EncryptionBackend>(std::move(kernel));
  auto gocryptfs = std::make_unique<GocryptfsEncryption>();
  const Outcome fuseServes = gocryptfs->CanServe(parent);
  if (fuseServes) return std::unique_ptr<EncryptionBackend>(std::move(gocryptfs));
  return Failure{"no encryption can serve its disk: " + kernelServes.reason() + "; and " +
                 fuseServes.reason()};
}

void FolderEncryption::Journal(StoredItem& item, const StoredItem& next, bool closing) {
  store_.UpdateItem(next, closing, next.self != item.self || next.parent != item.parent);
  item = next;
}

Result<EncryptionPlan> FolderEncryption::Plan(const StoredItem& item) {
  const char* verb = "encrypt";
  if (item.encrypted()) return Fail(verb, item, "it is encrypted already").failure();
  if (item.placed || item.pending != PendingStep::None)
    return Fail(verb, item, "it is hidden; show it first").failure();
  if (item.crypt.step != CryptStep::None)
    return Fail(verb, item, "an earlier encrypt or decrypt of it is not settled yet").failure();
  Parent parent;
  if (Outcome opened = OpenParent(item, verb, parent); !opened) return opened.failure();
  const EntryInfo entry = ProbeEntry(parent.dir.fd(), parent.name);
  if (!entry.exists()) return Fail(verb, item, "it does not exist").failure();
  if (entry.isMountRoot)
    return Fail(verb, item, "it is a mount point; only a folder inside one disk can be encrypted")
        .failure();
  if (entry.isSymlink || !entry.isDirectory || entry.identity() != item.self)
    return Fail(verb, item, refusal::LeadsElsewhere(item.path)).failure();
  Result<std::unique_ptr<EncryptionBackend>> backend = ChooseBackend(parent.path);
  if (!backend) return Fail(verb, item, backend.reason()).failure();

  const UniqueFd folder = OpenContents(parent.dir.fd(), parent.name);
  if (!folder) return Fail(verb, item, "could not read it: " + ErrnoText(errno)).failure();
  const Result<TreeSize> size = MeasureTree(folder.fd(), item.path);
  if (!size) return Fail(verb, item, size.reason()).failure();
  struct statvfs vfs {};
  if (::fstatvfs(parent.dir.fd(), &vfs) != 0)
    return Fail(verb, item, "could not ask how much room its disk has: " + ErrnoText(errno))
        .failure();
  EncryptionPlan plan;
  plan.backend = (*backend)->Name();
  plan.bytes = size->bytes;
  plan.entries = size->entries;
  plan.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Encrypted files take a little more room than plain ones (gocryptfs adds a header and a tag
  // per block): a sixteenth more, and the margin.
  const std::uint64_t needed = plan.bytes + plan.bytes / 16 + kMarginBytes;
  if (plan.freeBytes < needed)
    return Fail(verb, item,
                "its disk has not enough room for the copy: it needs about " + MiB(needed) +
                    " and " + MiB(plan.freeBytes) + " are free; it was left as it is")
        .failure();
  return plan;
}

Outcome FolderEncryption::Encrypt(StoredItem& item, const SecretBytes& master,
                                  const CopyControl& control, const ListLockControl& list) {
  return Copy(item, true, master, control, list);
}

Outcome FolderEncryption::Decrypt(StoredItem& item, const SecretBytes& master,
                                  const CopyControl& control, const ListLockControl& list) {
  return Copy(item, false, master, control, list);
}

Outcome FolderEncryption::Copy(StoredItem& item, bool encrypting, const SecretBytes& master,
                               const CopyControl& control, const ListLockControl& list) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  const UniqueFd underWay = OpenUnderWay(underWayPath_);
  if (!underWay)
    return Fail(verb, item, "could not make " + underWayPath_ + ": " + ErrnoText(errno));
  if (::flock(underWay.fd(), LOCK_EX | LOCK_NB) != 0)
    return Fail(verb, item,
                "another Quillmere program is encrypting or decrypting a folder of this list; "
                "try again when it is done");
  if (struct flock byte = ItemByte(item.id, F_WRLCK);
      ::fcntl(underWay.fd(), F_OFD_SETLK, &byte) != 0)
    return Fail(verb, item, "could not mark it as under way: " + ErrnoText(errno));
  const std::string prefix = encrypting ? "encrypt:" : "decrypt:";
  const auto step = [&](const char* name) { EngineStepDone((prefix + name).c_str()); };

  std::unique_ptr<EncryptionBackend> target;  // what the new folder is encrypted with
  std::unique_ptr<EncryptionBackend> source;  // what the folder is encrypted with now
  if (encrypting) {
    Result<EncryptionPlan> plan = Plan(item);
    if (!plan) return plan.failure();
    target = BackendNamed(plan->backend);
  } else {
    if (!item.encrypted()) return Fail(verb, item, "it is not encrypted");
    if (item.placed || item.pending != PendingStep::None)
      return Fail(verb, item, "it is hidden; show it first");
    if (item.crypt.step != CryptStep::None)
      return Fail(verb, item, "an earlier encrypt or decrypt of it is not settled yet");
    source = BackendNamed(item.backend);
    if (!source) return Fail(verb, item, "its encryption \"" + item.backend + "\" is unknown");
    if (Outcome unlocked = Unlock(item, master); !unlocked)
      return Fail(verb, item, unlocked.reason());
  }
  Parent parent;
  if (Outcome opened = OpenParent(item, verb, parent); !opened) return opened;
  const int dirFd = parent.dir.fd();
  if (!encrypting) {
    Result<TreeSize> size(TreeSize{});
    {
      const UniqueFd folder = OpenContents(dirFd, parent.name);
      if (!folder) return Fail(verb, item, "could not read it: " + ErrnoText(errno));
      size = MeasureTree(folder.fd(), item.path);
    }
    if (!size) return Fail(verb, item, size.reason());
    struct statvfs vfs {};
    if (::fstatvfs(dirFd, &vfs) == 0 &&
        static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < size->bytes + kMarginBytes)
      return Fail(verb, item,
                  "its disk has not enough room for the copy: it needs about " +
                      MiB(size->bytes + kMarginBytes) + "; it was left as it is");
  }

  StoredItem next = item;
  next.crypt = CryptJournal{encrypting ? CryptStep::EncryptCopy : CryptStep::DecryptCopy,
                            MakeHiddenName(),
                            {},
                            target ? target->Name() : std::string(),
                            target ? RandomKeyId() : 0,
                            {}};
  Journal(item, next);
  step("journaled");
  const std::string besidePath = JoinPath(parent.path, item.crypt.name);
  // Given up before the exchange: the new folder goes, the list is as it was.
  const auto undo = [&](const std::string& why) {
    const Outcome removed =
        RemoveBeside(dirFd, parent.path, item.crypt.name, item.crypt.id, item.crypt.backend,
                     encrypting ? item.crypt.cipher.str() : std::string());
    // A copy that stays (still mounted, as a program holds a file in it) stays on record, so
    // that the next settle takes it away rather than leave it open and forgotten.
    if (!removed)
      return Fail(verb, item,
                  why + "; it was left as it is, but " + removed.reason() +
                      "; it is removed the next time the list is opened");
    StoredItem back = item;
    back.crypt = {};
    Journal(item, back, true);
    return Fail(verb, item, why + "; it was left as it is");
  };

  if (::mkdirat(dirFd, item.crypt.name.c_str(), 0700) != 0) {
    const int error = errno;
    return undo("could not make a folder beside it: " + ErrnoText(error));
  }
  next = item;
  next.crypt.id = UnderlyingIdentity(dirFd, item.crypt.name);
  if (!next.crypt.id.known()) return undo("could not look at the folder made beside it");
  SecretBytes targetKey;
  if (target) {
    Result<SecretBytes> key = DeriveFolderKey(master, next.crypt.keyId, target->KeySize());
    if (!key) return undo(key.reason());
    targetKey = std::move(key).value();
    if (target->Name() == "gocryptfs")
      next.crypt.cipher = NameOf(GocryptfsEncryption::CipherFolderOf(besidePath, targetKey));
  } else if (item.backend == "gocryptfs") {
    Result<SecretBytes> key = DeriveFolderKey(master, item.keyId, source->KeySize());
    if (!key) return undo(key.reason());
    next.crypt.cipher = NameOf(GocryptfsEncryption::CipherFolderOf(item.RealPath(), *key));
  }
  Journal(item, next);
  step("made");
  if (target) {
    if (Outcome made = target->EncryptEmpty(besidePath, targetKey); !made)
      return undo(made.reason());
  }

  const std::string folderPath = JoinPath(parent.path, parent.name);
  if (std::string writers = WritersReason(folderPath); !writers.empty()) return undo(writers);

  // The folders are closed before an undo: an open one keeps a gocryptfs folder mounted.
  std::string copyFailure;
  if (list.release) list.release();
  {
    const UniqueFd from = OpenContents(dirFd, parent.name);
    const UniqueFd to = from ? OpenContents(dirFd, item.crypt.name) : UniqueFd();
    // Opened by name: each must still be the folder on record, or another program could have
    // its own folder copied in place of this one, or be handed the plain files. A gocryptfs
    // folder is checked at the exchange instead, as its mount hides the folder under it.
    const auto isOnRecord = [](int fd, const Identity& id) {
      struct stat st {};
      return StatHandle(fd, st) == 0 && IdentityOf(st) == id;
    };
    CopyRecord record;
    if (!from || !to) {
      copyFailure = "could not open the folders to copy: " + ErrnoText(errno);
    } else if ((!source || source->Name() != "gocryptfs") && !isOnRecord(from.fd(), item.self)) {
      copyFailure = "another program moved it meanwhile";
    } else if ((!target || target->Name() != "gocryptfs") && !isOnRecord(to.fd(), item.crypt.id)) {
      copyFailure = "another program moved the copy meanwhile";
    } else if (Outcome copied = CopyTree(from.fd(), to.fd(), item.path, control, &record);
               !copied) {
      copyFailure = copied.reason();
    } else {
      step("copied");
      // The record of what was read spares the check reading the folder a second time.
      if (Outcome verified = VerifyTree(from.fd(), to.fd(), item.path, control, &record); !verified)
        copyFailure = "the copy is not the same: " + verified.reason();
    }
  }
  if (list.retake && !list.retake() && copyFailure.empty())
    copyFailure = "another program held the folder list too long";
  if (!copyFailure.empty()) return undo(copyFailure);
  step("verified");

  next = item;
  next.crypt.step = encrypting ? CryptStep::EncryptExchange : CryptStep::DecryptExchange;
  Journal(item, next);
  step("exchange-journaled");
  // Checked again: a program may have begun to write in it during the copy.
  if (std::string writers = WritersReason(folderPath); !writers.empty()) return undo(writers);
  // A gocryptfs folder is a mount point, which cannot be renamed: unmounted first.
  if (target && target->Name() == "gocryptfs") {
    Result<LockReport> locked = target->Lock(besidePath);
    if (!locked || !locked->locked) return undo("the new encrypted folder could not be closed");
  }
  if (source && source->Name() == "gocryptfs") {
    Result<LockReport> locked = source->Lock(item.RealPath());
    if (!locked || !locked->locked)
      return undo(locked ? "files in it are open; close them and try again" : locked.reason());
  }
  const auto remount = [&] {
    if (source && source->Name() == "gocryptfs") (void)Unlock(item, master);
  };
  if (UnderlyingIdentity(dirFd, parent.name) != item.self ||
      UnderlyingIdentity(dirFd, item.crypt.name) != item.crypt.id) {
    Outcome failed = undo("another program moved it or the copy meanwhile");
    remount();
    return failed;
  }
  if (::renameat2(dirFd, parent.name.c_str(), dirFd, item.crypt.name.c_str(), RENAME_EXCHANGE) !=
      0) {
    const int error = errno;
    Outcome failed = undo("could not put the copy in its place: " + ErrnoText(error));
    remount();
    return failed;
  }
  step("exchanged");
  SyncFolder(dirFd);
  return FinishExchanged(item, dirFd, parent.path, &master);
}

Outcome FolderEncryption::FinishExchanged(StoredItem& item, int dirFd, const std::string& parent,
                                          const SecretBytes* master) {
  const bool encrypting = item.crypt.step == CryptStep::EncryptExchange;
  const char* verb = encrypting ? "encrypt" : "decrypt";
  const std::string prefix = encrypting ? "encrypt:" : "decrypt:";
  const std::string name = NameOf(item.RealPath());
  StoredItem next = item;
  next.self = item.crypt.id;
  next.crypt.id = item.self;  // the old folder, beside it now
  if (const EntryInfo entry = ProbeEntry(dirFd, name); entry.exists()) next.mode = entry.mode;
  if (encrypting) {
    next.backend = item.crypt.backend;
    next.keyId = item.crypt.keyId;
    next.crypt.step = CryptStep::EncryptRemoveOld;
    next.crypt.backend.clear();  // the old folder is plain
    next.crypt.keyId = 0;
    next.crypt.cipher.clear();  // the cipher folder now belongs to the folder itself
  } else {
    next.backend.clear();
    next.keyId = 0;
    next.crypt.step = CryptStep::DecryptRemoveOld;
    next.crypt.backend = item.backend;  // the old encrypted folder, and its cipher folder
    next.crypt.keyId = item.keyId;
  }
  Journal(item, next);
  EngineStepDone((prefix + "recorded").c_str());

  std::string unlockFailure;
  if (encrypting && item.backend == "gocryptfs") {
    // Mounted again at the folder's own path; the cipher folder's name comes from the key.
    if (master == nullptr)
      unlockFailure = "it stays locked until it is shown with the passphrase";
    else if (Outcome unlocked = Unlock(item, *master); !unlocked)
      unlockFailure = unlocked.reason();
  }
  Outcome removed = RemoveBeside(dirFd, parent, item.crypt.name, item.crypt.id, item.crypt.backend,
                                 item.crypt.cipher);
  if (!removed) return Fail(verb, item, "the copy is in place, but " + removed.reason());
  EngineStepDone((prefix + "removed").c_str());
  next = item;
  next.crypt = {};
  Journal(item, next, true);
  EngineStepDone((prefix + "done").c_str());
  if (!unlockFailure.empty())
    return Fail(verb, item, "it is encrypted, but could not be unlocked: " + unlockFailure);
  return Outcome::Ok();
}

Outcome FolderEncryption::RemoveBeside(int dirFd, const std::string& parent,
                                       const std::string& name, const Identity& id,
                                       const std::string& backend, const std::string& cipher) {
  if (name.empty()) return Outcome::Ok();
  const std::string path = JoinPath(parent, name);
  if (!id.known()) {
    // Its identity was not on record yet: ours is still empty then, and anything with
    // entries under that name belongs to another program, and stays.
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0) SyncFolder(dirFd);
    return Outcome::Ok();
  }
  if (std::unique_ptr<EncryptionBackend> encryption = BackendNamed(backend)) {
    // Its key out of the kernel's keyring, or its daemon ended, before it goes.
    if (ProbeEntry(dirFd, name).exists()) {
      Result<LockReport> locked = encryption->Lock(path);
      if (backend == "gocryptfs" && (!locked || !locked->locked))
        return Outcome::Failed(path + " could not be unmounted, so it was left in place");
    }
  }
  const EntryInfo entry = ProbeEntry(dirFd, name);
  // Something else under the name is another program's, and stays; ours is not there to
  // remove, and a journal that waited for it would keep the folder from being hidden again.
  const bool ours =
      entry.exists() && !entry.isSymlink && entry.isDirectory && entry.identity() == id;
  if (ours) {
    {
      const UniqueFd folder = OpenContents(dirFd, name);
      if (!folder) return Outcome::Failed("could not open " + path + ": " + ErrnoText(errno));
      if (Outcome emptied = RemoveTreeContents(folder.fd()); !emptied)
        return Outcome::Failed("could not remove " + path + ": " + emptied.reason());
    }
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return Outcome::Failed("could not remove " + path + ": " + ErrnoText(errno));
  }
  if (!cipher.empty()) {
    const EntryInfo held = ProbeEntry(dirFd, cipher);
    if (held.exists() && held.isDirectory && !held.isSymlink) {
      const UniqueFd folder = OpenContents(dirFd, cipher);
      if (folder) (void)RemoveTreeContents(folder.fd());
      if (::unlinkat(dirFd, cipher.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return Outcome::Failed("could not remove " + JoinPath(parent, cipher) + ": " +
                               ErrnoText(errno));
    }
  }
  SyncFolder(dirFd);
  return Outcome::Ok();
}

Outcome FolderEncryption::Settle(StoredItem& item, const SecretBytes* master) {
  if (item.crypt.step == CryptStep::None) return Outcome::Ok();
  if (Outcome free = NotUnderWayElsewhere(item); !free) return free;
  const bool encrypting = item.crypt.step <= CryptStep::EncryptRemoveOld;
  const char* verb = encrypting ? "finish encrypting" : "finish decrypting";
  Parent parent;
  if (Outcome opened = OpenParent(item, verb, parent); !opened) return opened;
  const int dirFd = parent.dir.fd();
  switch (item.crypt.step) {
    case CryptStep::EncryptExchange:
    case CryptStep::DecryptExchange:
      if (UnderlyingIdentity(dirFd, parent.name) == item.crypt.id && item.crypt.id.known())
        return FinishExchanged(item, dirFd, parent.path, master);
      [[fallthrough]];
    case CryptStep::EncryptCopy:
    case CryptStep::DecryptCopy: {
      // Not exchanged: the folder at the path is the old one, whole; the copy goes.
      Outcome removed =
          RemoveBeside(dirFd, parent.path, item.crypt.name, item.crypt.id, item.crypt.backend,
                       encrypting ? item.crypt.cipher.str() : std::string());
      // The folder is whole where it was, so it may still be hidden and shown meanwhile; the
      // copy stays on record until it can go.
      if (!removed) return Outcome::Ok();
      break;
    }
    case CryptStep::EncryptRemoveOld:
    case CryptStep::DecryptRemoveOld: {
      Outcome removed = RemoveBeside(dirFd, parent.path, item.crypt.name, item.crypt.id,
                                     item.crypt.backend, item.crypt.cipher);
      if (!removed) return Fail(verb, item, removed.reason());
      break;
    }
    case CryptStep::None:
      break;
  }
  StoredItem next = item;
  next.crypt = {};
  Journal(item, next);
  return Outcome::Ok();
}

Result<LockReport> FolderEncryption::Lock(StoredItem& item) {
  std::unique_ptr<EncryptionBackend> backend = BackendNamed(item.backend);
  if (!backend) return Failure{"its encryption \"" + item.backend + "\" is unknown"};
  Result<LockReport> report = backend->Lock(item.RealPath());
  if (!report) return report;
  if (report->filesBusy && item.backend == "gocryptfs") {
    // Detached, so that the folder under it can be hidden; the open files stay readable
    // through the daemon until they are closed.
    if (Outcome detached = DetachLazily(item.RealPath()); !detached) return detached.failure();
  }
  item.lockPending = report->filesBusy;
  return report;
}

Outcome FolderEncryption::Unlock(const StoredItem& item, const SecretBytes& master) {
  std::unique_ptr<EncryptionBackend> backend = BackendNamed(item.backend);
  if (!backend) return Outcome::Failed("its encryption \"" + item.backend + "\" is unknown");
  Result<SecretBytes> key = DeriveFolderKey(master, item.keyId, backend->KeySize());
  if (!key) return key.failure();
  return backend->Unlock(item.RealPath(), *key);
}

bool FolderEncryption::FinishLock(StoredItem& item) {
  if (!item.lockPending) return true;
  bool finished = false;
  if (item.backend == "gocryptfs") {
    finished = !DaemonServes(item.RealPath());
  } else if (item.backend == "kernel") {
    if (!item.placed) {
      Result<LockReport> report = KernelEncryption().Lock(item.RealPath());
      finished = report && report->locked;
    } else {
      // Hidden without permission bits: the owner is lent read access for the moment the lock
      // needs, on record first so that a killed process leaves them to be given back.
      Parent parent;
      if (!OpenParent(item, "lock", parent)) return false;
      Result<FolderHandle> opened = OpenEntryFolder(parent.dir.fd(), item.hiddenName);
      if (!opened) return false;
      FolderHandle folder = std::move(opened).value();
      struct stat st {};
      if (StatHandle(folder.fd(), st) != 0 || IdentityOf(st) != item.self) return false;
      const mode_t own = st.st_mode & 07777;
      const bool lend = ::geteuid() != 0;
      std::int64_t record = 0;
      if (lend) {
        LentBits lent;
        if (DescribeLend(folder.fd(), own, 0500, lent) != 0) return false;
        record = store_.RecordLentBits(lent);
        if (ChangeMode(folder.fd(), own | 0500) != 0) {
          store_.DropLentBits(record);
          return false;
        }
        EngineStepDone("lock:lent");
      }
      // Even a bare handle keeps the folder in use, and the lock waiting: closed meanwhile.
      folder.reset();
      Result<LockReport> report = KernelEncryption().Lock(JoinPath(parent.path, item.hiddenName));
      finished = report && report->locked;
      if (lend) {
        Result<FolderHandle> again = OpenEntryFolder(parent.dir.fd(), item.hiddenName);
        // Given back only to the same folder; a record left behind gives them back next time.
        if (again && StatHandle(again->fd(), st) == 0 && IdentityOf(st) == item.self &&
            ChangeMode(again->fd(), own) == 0)
          store_.DropLentBits(record);
      }
    }
  }
  if (finished) {
    StoredItem next = item;
    next.lockPending = false;
    store_.UpdateItem(next, false, false);
    item = next;
  }
  return finished;
}

}  // namespace quillmere
