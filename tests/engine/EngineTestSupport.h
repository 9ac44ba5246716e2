// Temporary folder trees and snapshots of their contents for the engine tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LinuxHidingEngine.h"
#include "OleTypes.h"

namespace quillmere::test {

namespace fs = std::filesystem;

// Reduces the engine's answers, a result code plus a value written through a pointer, to one plain
// value a test can assert on. Callers wrap an engine they own in EngineCalls, which passes paths
// through Wide and reports a failed call as false, -1 or a marker text. Wide turns each char into
// one char16_t without decoding, so its input must be ASCII.
inline std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

inline mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

inline void WriteFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry under a folder with its kind, permission bits and bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  entries["."] = "dir " + std::to_string(ModeOf(root));
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    const mode_t mode = ModeOf(entry.path());
    if (entry.is_symlink())
      entries[relative] = "link " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[relative] = "dir " + std::to_string(mode);
    else
      entries[relative] = "file " + std::to_string(mode) + " " + ReadFile(entry.path());
  }
  return entries;
}

// Names starting with a dot directly inside folder: where hidden folders go.
inline std::vector<std::string> DotEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The iterator skips "." and "..", so a leading dot here means a real entry; the order of the
    // names is unspecified.
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// A folder tree under /tmp, removed (permissions given back first) at the end.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/quillmere-engine-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::end(it);
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

  // A folder holding a few files and a sub-folder with distinct permission bits.
  fs::path MakeFolder(const std::string& name, mode_t mode = 0750) const {
    const fs::path folder = root_ / name;
    fs::create_directories(folder / "sub");
    WriteFile(folder / "notes.txt", "private notes\n", 0640);
    WriteFile(folder / "sub" / "data.bin", std::string("\0\x01\xff binary", 10), 0600);
    ::chmod((folder / "sub").c_str(), 0710);
    ::chmod(folder.c_str(), mode);
    return folder;
  }

 private:
  fs::path root_;
};

// Thin helpers over the engine's out-values.
struct EngineCalls {
  // Held by reference, so the engine must outlive this struct.
  LinuxHidingEngine& engine;

  bool Open(const std::u16string& id = u"quillmere-test") {
    // Starts as 0, so a call that succeeds without setting it still counts as a failure.
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.SetCurrentHidingEngine(id, &ok)) && ok;
  }
  bool Add(const std::string& path, VARIANT_BOOL state = 0) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.AddItem(Wide(path), state, &ok)) && ok;
  }
  bool SetState(int index, VARIANT_BOOL state) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.SetItemState(index, state, &ok)) && ok;
  }
  bool Remove(int index) {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.RemoveAt(index, &ok)) && ok;
  }
  int Count() {
    std::int32_t count = -1;
    return SUCCEEDED(engine.get_ItemCount(&count)) ? count : -1;
  }
  // -1 when the state cannot be read.
  int State(int index) {
    VARIANT_BOOL ok = 0, state = 0;
    if (FAILED(engine.GetItemState(index, &state, &ok)) || !ok) return -1;
    return state;
  }
  std::u16string Path(int index) {
    VARIANT_BOOL ok = 0;
    std::u16string path;
    if (FAILED(engine.GetItemFile(index, &path, &ok)) || !ok) return u"<unreadable>";
    return path;
  }
  bool Enable() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.EnableHiding(&ok)) && ok;
  }
  bool Disable() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.DisableHiding(&ok)) && ok;
  }
  bool UnhideAll() {
    VARIANT_BOOL ok = 0;
    return SUCCEEDED(engine.UnhideAllFiles(&ok)) && ok;
  }
};

}  // namespace quillmere::test
