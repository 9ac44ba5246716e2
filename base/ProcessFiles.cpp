#include "ProcessFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "DirStream.h"
#include "FileIo.h"
#include "UniqueFd.h"

namespace quillmere {

namespace {

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// The target of the link `name` in `dir`; empty when there is none to read.
std::string LinkTarget(int dir, const char* name) {
  char target[PATH_MAX];
  const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The whole of the small /proc file `name` in `dir`; nothing when it cannot be read.
std::optional<std::string> ProcFile(int dir, const std::string& name) {
  const UniqueFd file(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  if (ReadAll(file.fd(), text) != 0) return std::nullopt;
  return text;
}

}  // namespace

std::optional<unsigned long> OpenFile::Flags() const {
  const std::optional<std::string> info = ProcFile(processDir_, "fdinfo/" + fdName_);
  if (!info) return std::nullopt;
  // Lines of "key:\tvalue"; the flags are in octal.
  for (std::size_t line = 0; line < info->size();) {
    if (info->compare(line, 6, "flags:") == 0) {
      const char* digits = info->c_str() + line + 6;
      char* end = nullptr;
      const unsigned long flags = std::strtoul(digits, &end, 8);
      if (end == digits) return std::nullopt;
      return flags;
    }
    const std::size_t next = info->find('\n', line);
    if (next == std::string::npos) break;
    line = next + 1;
  }
  return std::nullopt;
}

std::string ProcessEntry::CurrentFolder() const {
  return LinkTarget(dir_, "cwd");
}

std::vector<std::string> ProcessEntry::CommandLine() const {
  std::vector<std::string> arguments;
  const std::optional<std::string> text = ProcFile(dir_, "cmdline");
  if (!text) return arguments;
  // Each argument ends in a NUL; a program that rewrote its arguments may leave the last open.
  for (std::size_t start = 0; start < text->size();) {
    std::size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    arguments.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

void ProcessEntry::ForEachOpenFile(const std::function<bool(const OpenFile&)>& visit) const {
  const UniqueFd fdFolder(::openat(dir_, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirStream fds(fdFolder.fd());
  if (!fds) return;
  while (const dirent* fd = fds.Next()) {
    if (fd->d_name[0] == '.') continue;
    std::string target = LinkTarget(fdFolder.fd(), fd->d_name);
    if (target.empty()) continue;  // closed since the folder was read
    if (!visit(OpenFile(dir_, fd->d_name, std::move(target)))) return;
  }
}

bool ForEachProcess(const std::function<bool(const ProcessEntry&)>& visit) {
  const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DirStream processes(proc.fd());
  if (!processes) return false;
  while (const dirent* process = processes.Next()) {
    if (!IsNumber(process->d_name)) continue;
    const UniqueFd dir(::openat(proc.fd(), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) continue;  // ended, or hidden from this user
    if (!visit(ProcessEntry(static_cast<pid_t>(std::atol(process->d_name)), dir.fd()))) break;
  }
  return true;
}

}  // namespace quillmere
