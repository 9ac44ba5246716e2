// Figures of the gocryptfs backend, each as a ratio against a baseline in the same run:
//  - reading 1,000 small files (4 KiB each) in an unlocked gocryptfs folder against the same
//    files in a plain folder on the same file system, warm (in the page cache) and cold (each
//    file's cached pages dropped first with POSIX_FADV_DONTNEED, the encrypted files' too, so
//    no root and no system-wide cache drop is needed);
//  - the same for one 100 MiB file;
//  - unlock and lock of a folder of 1,000 files: their times, and unlock against lock.
// The folders are made under QUILLMERE_BENCH_DIR, or /var/tmp. Ratios use the median of the
// samples.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GocryptfsEncryption.h"

namespace {

namespace fs = std::filesystem;
using quillmere::GocryptfsEncryption;
using quillmere::SecretBytes;
using Clock = std::chrono::steady_clock;

constexpr int kSmallFiles = 1000;
constexpr std::size_t kSmallSize = 4096;
constexpr std::size_t kLargeSize = 100u << 20;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void WriteBytes(const fs::path& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(block.size(), size - done);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
}

// Reads a file to its end; with cold, drops its cached pages first.
std::size_t ReadAll(const fs::path& path, bool cold) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  if (cold) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  static std::vector<char> buffer(1 << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

// Drops the cached pages of every file under `root`.
void DropCached(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

double Millis(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A plain folder and an unlocked gocryptfs folder side by side, holding the same files.
class Folders {
 public:
  Folders() {
    const char* base = std::getenv("QUILLMERE_BENCH_DIR");
    std::string pattern =
        std::string(base != nullptr ? base : "/var/tmp") + "/quillmere-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    plain_ = root_ / "plain";
    encrypted_ = root_ / "encrypted";
    fs::create_directory(plain_);
    fs::create_directory(encrypted_);
    key_ = SecretBytes(32);
    randombytes_buf(key_.data(), key_.size());
    const quillmere::Outcome made = backend_.EncryptEmpty(encrypted_, key_);
    if (!made) {
      error_ = made.reason();
      return;
    }
    for (const fs::path& folder : {plain_, encrypted_}) {
      fs::create_directory(folder / "small");
      for (int i = 0; i < kSmallFiles; ++i)
        WriteBytes(folder / "small" / ("file-" + std::to_string(i)), kSmallSize);
      WriteBytes(folder / "large", kLargeSize);
    }
  }
  ~Folders() {
    (void)backend_.Lock(encrypted_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const std::string& error() const { return error_; }
  const fs::path& plain() const { return plain_; }
  const fs::path& encrypted() const { return encrypted_; }
  fs::path cipher() const { return GocryptfsEncryption::CipherFolderOf(encrypted_, key_); }
  GocryptfsEncryption& backend() { return backend_; }
  const SecretBytes& key() const { return key_; }

 private:
  fs::path root_, plain_, encrypted_;
  GocryptfsEncryption backend_;
  SecretBytes key_;
  std::string error_;
};

// One set of folders for the whole run (making 100 MiB twice takes a while), locked and
// removed at the end.
std::unique_ptr<Folders> theFolders;

Folders* TheFolders(benchmark::State& state) {
  if (!GocryptfsEncryption().CanServe("/var/tmp").ok()) {
    state.SkipWithError(GocryptfsEncryption().CanServe("/var/tmp").reason().c_str());
    return nullptr;
  }
  if (!theFolders) theFolders = std::make_unique<Folders>();
  if (!theFolders->error().empty()) {
    state.SkipWithError(theFolders->error().c_str());
    return nullptr;
  }
  return theFolders.get();
}

std::size_t ReadSmall(const fs::path& folder, bool cold) {
  std::size_t total = 0;
  for (int i = 0; i < kSmallFiles; ++i)
    total += ReadAll(folder / "small" / ("file-" + std::to_string(i)), cold);
  return total;
}

// Arg: 0 warm, 1 cold. Plain and encrypted alternate, so that the machine's other load falls on
// both alike.
void Reading(benchmark::State& state, bool large) {
  Folders* folders = TheFolders(state);
  if (folders == nullptr) return;
  const bool cold = state.range(0) == 1;
  std::vector<double> plainTimes, encryptedTimes;
  for (auto _ : state) {
    for (const bool encrypted : {false, true}) {
      const fs::path folder = encrypted ? folders->encrypted() : folders->plain();
      if (cold && encrypted) DropCached(folders->cipher());
      if (!cold) (void)(large ? ReadAll(folder / "large", false) : ReadSmall(folder, false));
      const auto start = Clock::now();
      const std::size_t bytes = large ? ReadAll(folder / "large", cold) : ReadSmall(folder, cold);
      (encrypted ? encryptedTimes : plainTimes).push_back(Millis(start));
      if (bytes != (large ? kLargeSize : kSmallFiles * kSmallSize)) std::abort();
    }
  }
  state.counters["plain_ms"] = Median(plainTimes);
  state.counters["gocryptfs_ms"] = Median(encryptedTimes);
  state.counters["ratio"] = Median(encryptedTimes) / Median(plainTimes);
}

void BM_Gocryptfs_Read1000SmallFiles_vs_Plain(benchmark::State& state) {
  Reading(state, false);
}
BENCHMARK(BM_Gocryptfs_Read1000SmallFiles_vs_Plain)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

void BM_Gocryptfs_Read100MiB_vs_Plain(benchmark::State& state) {
  Reading(state, true);
}
BENCHMARK(BM_Gocryptfs_Read100MiB_vs_Plain)
    ->ArgName("cold")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

void BM_Gocryptfs_UnlockLock_1000Files(benchmark::State& state) {
  Folders* folders = TheFolders(state);
  if (folders == nullptr) return;
  std::vector<double> unlockTimes, lockTimes;
  for (auto _ : state) {
    auto start = Clock::now();
    const quillmere::Result<quillmere::LockReport> locked =
        folders->backend().Lock(folders->encrypted());
    lockTimes.push_back(Millis(start));
    if (!locked || !locked->locked) {
      state.SkipWithError(("lock failed: " + locked.reason()).c_str());
      return;
    }
    start = Clock::now();
    const quillmere::Outcome unlocked =
        folders->backend().Unlock(folders->encrypted(), folders->key());
    unlockTimes.push_back(Millis(start));
    if (!unlocked) {
      state.SkipWithError(("unlock failed: " + unlocked.reason()).c_str());
      return;
    }
  }
  state.counters["unlock_ms"] = Median(unlockTimes);
  state.counters["lock_ms"] = Median(lockTimes);
  state.counters["unlock_to_lock"] = Median(unlockTimes) / Median(lockTimes);
}
BENCHMARK(BM_Gocryptfs_UnlockLock_1000Files)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  theFolders.reset();
  benchmark::Shutdown();
  return 0;
}
