#include "HiddenMark.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillmere {

namespace {

constexpr const char* kAttribute = "user.quillmere.hidden";
constexpr std::string_view kHeader = "quillmere-hidden-mark 1\n";

// The xattr calls refuse descriptors opened with O_PATH (the only kind a folder without
// permission bits can be opened as); the same folder is reached through /proc then.
std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

int GetAttribute(int fd, std::string& value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, kAttribute, nullptr, 0);
    if (size < 0 && errno == EBADF) size = ::getxattr(ProcPath(fd).c_str(), kAttribute, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    ssize_t got = ::fgetxattr(fd, kAttribute, value.data(), value.size());
    if (got < 0 && errno == EBADF)
      got = ::getxattr(ProcPath(fd).c_str(), kAttribute, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew in between; ask again
  }
}

int SetAttribute(int fd, const std::string& value) {
  int result = ::fsetxattr(fd, kAttribute, value.data(), value.size(), 0);
  if (result != 0 && errno == EBADF)
    result = ::setxattr(ProcPath(fd).c_str(), kAttribute, value.data(), value.size(), 0);
  return result == 0 ? 0 : errno;
}

int DropAttribute(int fd) {
  int result = ::fremovexattr(fd, kAttribute);
  if (result != 0 && errno == EBADF) result = ::removexattr(ProcPath(fd).c_str(), kAttribute);
  if (result == 0 || errno == ENODATA) return 0;
  return errno;
}

int SetBits(int fd, mode_t mode) {
  int result = ::fchmod(fd, mode);
  if (result != 0 && errno == EBADF) result = ::chmod(ProcPath(fd).c_str(), mode);
  return result == 0 ? 0 : errno;
}

// Reading a user attribute of a folder needs read permission on it, and changing one needs
// write permission, also for its owner. A hidden folder has no permission bits at all, so its
// owner lends himself the one bit needed for the call and gives the bits back exactly.
template <class Call>
int WithOwnerBit(int fd, mode_t bit, Call call) {
  int error = call();
  if (error != EACCES) return error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_uid != ::geteuid() || (st.st_mode & bit) != 0) return error;
  const mode_t mode = st.st_mode & 07777;
  if (const int lend = SetBits(fd, mode | bit)) return lend;
  error = call();
  if (const int back = SetBits(fd, mode); back != 0 && error == 0) error = back;
  return error;
}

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
  if (text.substr(0, key.size()) != key || text.size() <= key.size() || text[key.size()] != ' ')
    return false;
  text.remove_prefix(key.size() + 1);
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end == text.data() || *end != ':') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  if (length >= text.size() || text[length] != '\n') return false;
  bytes.assign(text.substr(0, length));
  text.remove_prefix(length + 1);
  return true;
}

}  // namespace

std::string EncodeHiddenMark(const HiddenMark& mark) {
  std::string out(kHeader);
  char mode[8];
  const auto [end, ec] = std::to_chars(mode, mode + sizeof mode, mark.mode & 07777, 8);
  out += "mode ";
  out.append(mode, end);
  out += '\n';
  PutField(out, "store", mark.storeId);
  PutField(out, "path", mark.originalPath);
  return out;
}

bool DecodeHiddenMark(std::string_view text, HiddenMark& mark) {
  if (text.substr(0, kHeader.size()) != kHeader) return false;
  text.remove_prefix(kHeader.size());
  constexpr std::string_view kMode = "mode ";
  const std::size_t lineEnd = text.find('\n');
  if (text.substr(0, kMode.size()) != kMode || lineEnd == std::string_view::npos) return false;
  const std::string mode(text.substr(kMode.size(), lineEnd - kMode.size()));
  text.remove_prefix(lineEnd + 1);
  std::string store, path;
  if (!TakeField(text, "store", store) ||
      !TakeField(text, "path", path) || !text.empty())
    return false;
  std::uint32_t bits = 0;
  const auto [end, ec] = std::from_chars(mode.data(), mode.data() + mode.size(), bits, 8);
  if (ec != std::errc() || end != mode.data() + mode.size() || mode.empty() || bits > 07777)
    return false;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  mark = HiddenMark{std::move(path), std::move(store), bits};
  return true;
}

int WriteHiddenMark(int folderFd, const HiddenMark& mark) {
  const std::string value = EncodeHiddenMark(mark);
  return WithOwnerBit(folderFd, S_IWUSR, [&] { return SetAttribute(folderFd, value); });
}

int HasHiddenMark(int folderFd, bool& present) {
  present = false;
  // Listing attribute names needs no permission on the folder, so an unmarked folder is
  // recognised without touching it.
  std::vector<char> names;
  for (;;) {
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

int ReadHiddenMark(int folderFd, HiddenMark& mark) {
  bool present = false;
  if (const int error = HasHiddenMark(folderFd, present)) return error;
  if (!present) return ENODATA;
  std::string value;
  if (const int error =
          WithOwnerBit(folderFd, S_IRUSR, [&] { return GetAttribute(folderFd, value); }))
    return error;
  return DecodeHiddenMark(value, mark) ? 0 : EBADMSG;
}

int RemoveHiddenMark(int folderFd) {
  bool present = false;
  if (const int error = HasHiddenMark(folderFd, present)) return error;
  if (!present) return 0;
  return WithOwnerBit(folderFd, S_IWUSR, [&] { return DropAttribute(folderFd); });
}

}  // namespace quillmere
