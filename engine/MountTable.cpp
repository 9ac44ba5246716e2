#include "MountTable.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include "FileIo.h"
#include "UniqueFd.h"

namespace quillmere {

std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

namespace {

// "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS"
std::optional<MountEntry> ParseLine(std::string_view line) {
  std::string_view fields[5];
  std::size_t at = 0;
  for (auto& field : fields) {
    const std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) return std::nullopt;
    field = line.substr(at, space - at);
    at = space + 1;
  }
  const std::size_t dash = line.find(" - ", at - 1);
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view tail = line.substr(dash + 3);
  const std::size_t typeEnd = tail.find(' ');
  if (typeEnd == std::string_view::npos) return std::nullopt;
  const std::size_t sourceEnd = tail.find(' ', typeEnd + 1);
  return MountEntry{std::string(fields[2]), UnescapeMountField(fields[4]),
                    UnescapeMountField(tail.substr(0, typeEnd)),
                    UnescapeMountField(tail.substr(typeEnd + 1, sourceEnd - typeEnd - 1))};
}

}  // namespace

std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> entries;
  UniqueFd info(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!info || ReadAll(info.fd(), text, 16 << 20) != 0) return entries;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (auto entry = ParseLine(rest.substr(0, end))) entries.push_back(std::move(*entry));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return entries;
}

std::optional<MountEntry> MountAt(const std::string& path) {
  std::optional<MountEntry> top;
  for (MountEntry& entry : ReadMountTable())
    if (entry.mountPoint == path) top = std::move(entry);
  return top;
}

std::optional<MountEntry> MountOfDevice(dev_t device) {
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::optional<MountEntry> last;
  for (MountEntry& entry : ReadMountTable())
    if (entry.device == wanted) last = std::move(entry);
  return last;
}

}  // namespace quillmere
