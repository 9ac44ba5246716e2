// Temporary trees, file contents and snapshots for the desktop helper tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quillmere::test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& path, const std::string& bytes, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

// Every entry under a folder (links not followed) with its kind and bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(fs::symlink_status(root))) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      entries[relative] = "link " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[relative] = "dir";
    else
      entries[relative] =
          "file " + std::to_string(ModeOf(entry.path())) + " " + ReadFile(entry.path());
  }
  return entries;
}

// A folder tree under /tmp, removed at the end.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/quillmere-desktop-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const fs::path& root() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

 private:
  fs::path root_;
};

// An XBEL list as GLib writes it, built from its entries so that tests can say which remain.
struct Xbel {
  static std::string Head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\"\n"
           "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
           "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
           ">";
  }
  static std::string Entry(const std::string& href, const std::string& title = "") {
    return "\n  <bookmark href=\"" + href +
           "\" added=\"2024-03-01T10:00:00.000000Z\" modified=\"2024-03-01T10:00:00.000000Z\" "
           "visited=\"2024-03-01T10:00:00.000000Z\">\n" +
           (title.empty() ? "" : "    <title>" + title + "</title>\n") +
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"image/jpeg\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"Image Viewer\" exec=\"&apos;eog %u&apos;\" "
           "modified=\"2024-03-01T10:00:00.000000Z\" count=\"1\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>";
  }
  static std::string Tail() { return "\n</xbel>"; }
};

}  // namespace quillmere::test
