/*
 * Prepares what the benchmarks run on: scratch folders removed with their owner, a repeatable tree
 * of folders, and an engine store filled from a list of paths. MakeFolderTree returns its paths in
 * creation order, and FillStore adds them in the order given. Set-up that fails throws instead of
 * leaving a benchmark to measure a partial fixture.
 */
#include "BenchFolders.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#include "LinuxHidingEngine.h"
#include "WideText.h"

namespace quillmere::bench {

namespace fs = std::filesystem;

namespace {

fs::path ScratchBase(bool onDisk) {
  // A request for disk wins over the environment variable, whose value counts only if it is an
  // absolute path.
  if (onDisk) return fs::temp_directory_path();
  if (const char* chosen = std::getenv("QUILLMERE_BENCH_TMP"); chosen && *chosen == '/') {
    return chosen;
  }
  std::error_code error;
  // The error_code overload gives false for a missing folder instead of throwing; creating entries
  // needs both write and search permission.
  if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK | X_OK) == 0) {
    return "/dev/shm";
  }
  return fs::temp_directory_path();
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix, bool onDisk) {
  std::string pattern = (ScratchBase(onDisk) / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern holds the real path only after success.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> MakeFolderTree(const fs::path& root, int count) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.";
  // The fixed seed repeats the same names on each run with the same standard library.
  std::mt19937 random(20240601u);
  // sizeof counts the closing NUL: 66 letters give 67, so the last index is 65.
  std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
  std::uniform_int_distribution<int> length(6, 18);
  // A hundred parent folders, as a user's private folders are spread over a few places.
  const int groups = std::max(1, std::min(count, 100));
  std::vector<std::string> folders;
  folders.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    std::string name;
    for (int n = length(random); n > 0; --n) name += kLetters[letter(random)];
    if (name.front() == '.' || name.front() == ' ') name.front() = 'X';
    name += '-' + std::to_string(i);  // unique within its group
    // With count 250 there are 100 groups, and folder 205 goes into "Group 5".
    const fs::path folder = root / ("Group " + std::to_string(i % groups)) / name;
    fs::create_directories(folder);
    folders.push_back(folder.string());
  }
  return folders;
}

void FillStore(const fs::path& storeFolder, const std::u16string& applicationId,
               const std::vector<std::string>& folders) {
  LinuxHidingEngine engine(storeFolder);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The call can succeed while ok stays false, so both are checked.
  if (FAILED(engine.SetCurrentHidingEngine(applicationId, &ok)) || !ok) {
    throw std::runtime_error("cannot open the store: " + engine.LastFailureReason());
  }
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& folder : folders) {
    if (FAILED(engine.AddItem(Utf8ToUtf16(folder).value(), VARIANT_FALSE, &ok)) || !ok) {
      throw std::runtime_error("cannot add " + folder + ": " + engine.LastFailureReason());
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  char text[128];
  std::snprintf(text, sizeof text, "added %zu folders to the store in %.1f s", folders.size(),
                took.count());
  Note(text);
}

void Note(const std::string& text) {
  std::fprintf(stderr, "[set-up] %s\n", text.c_str());
}

}  // namespace quillmere::bench
