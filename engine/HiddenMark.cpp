#include "HiddenMark.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "EngineStepHook.h"
#include "ErrnoText.h"
#include "Paths.h"
#include "RefusalTexts.h"

namespace quillmere {

namespace {

constexpr const char* kAttribute = "user.quillmere.hidden";
constexpr std::string_view kHeaderV1 = "quillmere-hidden-mark 1\n";
constexpr std::string_view kHeader = "quillmere-hidden-mark 2\n";
constexpr std::string_view kHeaderEncrypted = "quillmere-hidden-mark 3\n";

// The xattr calls refuse descriptors opened with O_PATH (the only kind a folder without
// permission bits can be opened as); the same folder is reached through /proc then.
int GetAttribute(int fd, std::string& value) {
  for (;;) {
    // Asks for the size, then fetches. If 120 bytes were announced and the value has grown to 150,
    // the fetch gives ERANGE and the next round makes room for 150.
    ssize_t size = ::fgetxattr(fd, kAttribute, nullptr, 0);
    if (size < 0 && errno == EBADF) size = ::getxattr(ProcPath(fd).c_str(), kAttribute, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    ssize_t got = ::fgetxattr(fd, kAttribute, value.data(), value.size());
    if (got < 0 && errno == EBADF)
      got = ::getxattr(ProcPath(fd).c_str(), kAttribute, value.data(), value.size());
    if (got >= 0) {
      // The value may have shrunk since its size was asked.
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew in between; ask again
  }
}

int SetAttribute(int fd, const std::string& value) {
  // Flags of 0 create the attribute or replace one that is there.
  int result = ::fsetxattr(fd, kAttribute, value.data(), value.size(), 0);
  if (result != 0 && errno == EBADF)
    result = ::setxattr(ProcPath(fd).c_str(), kAttribute, value.data(), value.size(), 0);
  return result == 0 ? 0 : errno;
}

int DropAttribute(int fd) {
  int result = ::fremovexattr(fd, kAttribute);
  if (result != 0 && errno == EBADF) result = ::removexattr(ProcPath(fd).c_str(), kAttribute);
  // An attribute that is already gone counts as removed.
  if (result == 0 || errno == ENODATA) return 0;
  return errno;
}

// Reading a user attribute of a folder needs read permission on it, and changing one needs
// write permission, also for its owner. A hidden folder has no permission bits at all, so its
// owner lends himself the one bit needed for the call and gives the bits back exactly.
template <class Call>
int WithOwnerBit(int fd, mode_t bit, const LendGuard& guard, Call call) {
  int error = call();
  if (error != EACCES) return error;
  ListHold held;
  if (guard.hold && !(held = guard.hold())) return EBUSY;
  // Looked at again under the guard: the bits may have changed while it was awaited.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_uid != ::geteuid()) return error;
  if ((st.st_mode & bit) != 0) return call();
  const mode_t mode = st.st_mode & 07777;
  // On record before it is lent: a process killed in the moment leaves the record behind.
  std::int64_t record = 0;
  if (guard.record) {
    if (const int unrecorded = guard.record(fd, mode, bit, record)) return unrecorded;
    EngineStepDone("lend:recorded");
  }
  const auto returned = [&] {
    if (guard.returned && record != 0) guard.returned(record);
  };
  if (const int lend = ChangeMode(fd, mode | bit)) {
    returned();  // a change of mode that fails changes nothing
    return lend;
  }
  EngineStepDone("lend:lent");
  error = call();
  if (const int back = ChangeMode(fd, mode)) {
    // The record stays, for the next session to give the bit back.
    return error == 0 ? back : error;
  }
  EngineStepDone("lend:returned");
  returned();
  return error;
}

// The length is counted in bytes and written before the value, so a name may itself hold colons or
// line breaks. The key name with the value Photos gives "name 6:Photos" and a line break.
void PutField(std::string& out, std::string_view key, std::string_view bytes) {
  out.append(key);
  out += ' ';
  out += std::to_string(bytes.size());
  out += ':';
  out.append(bytes);
  out += '\n';
}

// Reads "key LENGTH:BYTES\n" from the front of text.
bool TakeField(std::string_view& text, std::string_view key, std::string& bytes) {
  // The space after the key is checked too, so a longer key with the same beginning does not
  // match. A failure further down leaves text partly consumed; callers give up on false.
  if (text.size() <= key.size() || text.substr(0, key.size()) != key || text[key.size()] != ' ')
    return false;
  text.remove_prefix(key.size() + 1);
  const char* const last = text.data() + text.size();
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), last, length);
  // The digits may run to the very end of the text: nothing past it is looked at.
  if (ec != std::errc() || end == text.data() || end == last || *end != ':') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  // The length must leave room for the closing line break: "3:abc" with nothing after it has
  // length 3 and 3 bytes left, and is refused before text[length] is read.
  if (length >= text.size() || text[length] != '\n') return false;
  bytes.assign(text.substr(0, length));
  text.remove_prefix(length + 1);
  return true;
}

bool TakeNumber(std::string_view& text, char stop, std::uint64_t& value) {
  const char* const last = text.data() + text.size();
  // For an unsigned value from_chars takes no sign or leading space, and a number too large for 64
  // bits comes back as an error.
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc() || end == text.data() || end == last || *end != stop) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// Reads "key DEVICE:INODE\n" from the front of text.
bool TakeIdentity(std::string_view& text, std::string_view key, Identity& id) {
  if (text.size() <= key.size() || text.substr(0, key.size()) != key || text[key.size()] != ' ')
    return false;
  text.remove_prefix(key.size() + 1);
  // The device must be taken first, as each call moves text past its number: "2049:131" gives
  // device 2049 and inode 131.
  return TakeNumber(text, ':', id.device) && TakeNumber(text, '\n', id.inode);
}

void PutIdentity(std::string& out, std::string_view key, const Identity& id) {
  out.append(key);
  out += ' ';
  out += std::to_string(id.device);
  out += ':';
  out += std::to_string(id.inode);
  out += '\n';
}

bool TakeMode(std::string_view& text, std::uint32_t& bits) {
  constexpr std::string_view kMode = "mode ";
  const std::size_t lineEnd = text.find('\n');
  if (text.substr(0, kMode.size()) != kMode || lineEnd == std::string_view::npos) return false;
  const std::string_view mode = text.substr(kMode.size(), lineEnd - kMode.size());
  text.remove_prefix(lineEnd + 1);
  // Read as octal, and the whole line must be digits: "755" gives 0755, while "789" stops at the 8
  // and is refused.
  const auto [end, ec] = std::from_chars(mode.data(), mode.data() + mode.size(), bits, 8);
  return !mode.empty() && ec == std::errc() && end == mode.data() + mode.size() && bits <= 07777;
}

bool IsFolderName(const std::string& name) {
  // The name must stay a single entry of its parent, so separators and the dot names are refused.
  // The explicit length of 2 brings the zero byte into the search.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

bool IsAbsolutePath(const std::string& path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

bool DecodeFirstVersion(std::string_view text, HiddenMark& mark) {
  std::uint32_t bits = 0;
  std::string store, path;
  // The path is required in this form because the name comes from it: /data/Photos gives Photos.
  // Parent and folder identities are not recorded here and stay unknown.
  if (!TakeMode(text, bits) || !TakeField(text, "store", store) || !TakeField(text, "path", path) ||
      !text.empty() || !IsAbsolutePath(path))
    return false;
  mark = HiddenMark{std::move(path), std::move(store), bits, {}, {}, {}};
  mark.originalName = MarkedName(mark);
  return IsFolderName(mark.originalName);
}

}  // namespace

std::string MarkedName(const HiddenMark& mark) {
  // A recorded name wins over the one taken from the path.
  if (!mark.originalName.empty()) return mark.originalName;
  std::string parent, name;
  SplitPath(mark.originalPath, parent, name);
  return name;
}

std::string EncodeHiddenMark(const HiddenMark& mark, bool withPath) {
  std::string out(mark.encrypted ? kHeaderEncrypted : kHeader);
  char mode[8];
  const auto [end, ec] = std::to_chars(mode, mode + sizeof mode, mark.mode & 07777, 8);
  out += "mode ";
  out.append(mode, end);
  out += '\n';
  PutField(out, "store", mark.storeId);
  if (!mark.encrypted) PutField(out, "name", MarkedName(mark));
  PutIdentity(out, "parent", mark.parent);
  PutIdentity(out, "folder", mark.self);
  if (withPath && !mark.encrypted && !mark.originalPath.empty())
    PutField(out, "path", mark.originalPath);
  return out;
}

bool DecodeHiddenMark(std::string_view text, HiddenMark& mark) {
  if (text.substr(0, kHeaderV1.size()) == kHeaderV1)
    return DecodeFirstVersion(text.substr(kHeaderV1.size()), mark);
  if (text.substr(0, kHeaderEncrypted.size()) == kHeaderEncrypted) {
    text.remove_prefix(kHeaderEncrypted.size());
    HiddenMark read;
    read.encrypted = true;
    if (!TakeMode(text, read.mode) || !TakeField(text, "store", read.storeId) ||
        !TakeIdentity(text, "parent", read.parent) || !TakeIdentity(text, "folder", read.self) ||
        !text.empty())
      return false;
    mark = std::move(read);
    return true;
  }
  if (text.substr(0, kHeader.size()) != kHeader) return false;
  text.remove_prefix(kHeader.size());
  HiddenMark read;
  if (!TakeMode(text, read.mode) || !TakeField(text, "store", read.storeId) ||
      !TakeField(text, "name", read.originalName) || !TakeIdentity(text, "parent", read.parent) ||
      !TakeIdentity(text, "folder", read.self))
    return false;
  if (!text.empty() &&
      (!TakeField(text, "path", read.originalPath) || !IsAbsolutePath(read.originalPath)))
    return false;
  if (!text.empty() || !IsFolderName(read.originalName)) return false;
  mark = std::move(read);
  return true;
}

int WriteHiddenMark(int folderFd, const HiddenMark& mark, const LendGuard& guard) {
  int error = 0;
  for (const bool withPath : {true, false}) {
    const std::string value = EncodeHiddenMark(mark, withPath);
    error = WithOwnerBit(folderFd, S_IWUSR, guard, [&] { return SetAttribute(folderFd, value); });
    // A long path makes the mark larger than one block of the file system (ENOSPC on ext4,
    // E2BIG elsewhere); recovery needs no path, so the mark is kept without it.
    if ((error != ENOSPC && error != E2BIG && error != ERANGE) || mark.originalPath.empty()) break;
  }
  // Some file systems report an oversized value as ERANGE; callers get one code for it, which
  // MarkErrorText can explain.
  return error == ERANGE ? E2BIG : error;
}

int HasHiddenMark(int folderFd, bool& present) {
  present = false;
  // Listing attribute names needs no permission on the folder, so an unmarked folder is
  // recognised without touching it.
  std::vector<char> names(256);
  // Most folders carry a few short names: one call reads them without asking their size first.
  ssize_t first = ::flistxattr(folderFd, names.data(), names.size());
  if (first < 0 && errno == EBADF)
    first = ::listxattr(ProcPath(folderFd).c_str(), names.data(), names.size());
  if (first >= 0) {
    names.resize(static_cast<std::size_t>(first));
  } else if (errno != ERANGE) {
    return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
  }
  while (first < 0) {
    ssize_t size = ::flistxattr(folderFd, nullptr, 0);
    if (size < 0 && errno == EBADF) size = ::listxattr(ProcPath(folderFd).c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    names.resize(static_cast<std::size_t>(size));
    ssize_t got = ::flistxattr(folderFd, names.data(), names.size());
    if (got < 0 && errno == EBADF)
      got = ::listxattr(ProcPath(folderFd).c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view name(names.data() + at);
    if (name == kAttribute) present = true;
    at += name.size() + 1;
  }
  return 0;
}

int ReadHiddenMark(int folderFd, HiddenMark& mark, const LendGuard& guard) {
  bool present = false;
  if (const int error = HasHiddenMark(folderFd, present)) return error;
  if (!present) return ENODATA;
  std::string value;
  if (const int error =
          WithOwnerBit(folderFd, S_IRUSR, guard, [&] { return GetAttribute(folderFd, value); }))
    return error;
  // EBADMSG tells a mark that is there but cannot be understood from ENODATA, where there is none.
  return DecodeHiddenMark(value, mark) ? 0 : EBADMSG;
}

int RemoveHiddenMark(int folderFd, const LendGuard& guard) {
  bool present = false;
  if (const int error = HasHiddenMark(folderFd, present)) return error;
  // A folder without a mark is a success, and its permission bits are not changed.
  if (!present) return 0;
  return WithOwnerBit(folderFd, S_IWUSR, guard, [&] { return DropAttribute(folderFd); });
}

std::string MarkErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return "the file system has no room for its mark (the disk is full, or the folder's "
             "extended attributes fill the space the file system gives them)";
    case E2BIG:
      return "its mark is larger than the file system allows an extended attribute to be";
    case EBUSY:
      return refusal::kListInUse;
    default: {
      return ErrnoText(error);
    }
  }
}

}  // namespace quillmere
