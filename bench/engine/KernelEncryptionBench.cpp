// Figures of the kernel's encryption of a folder, on a loop-mounted ext4 (4 KiB blocks, made
// with "-O encrypt"); needs root, for the mount and for dropping the caches:
//  - reading 1,000 small files (4 KiB each) and one 100 MiB file with the caches dropped, in an
//    unlocked encrypted folder against the same in a plain folder on the same file system;
//  - lock of an encrypted folder of 1,000 files that were just read (their inodes cached, as in
//    use), and unlock of it (adding the key; deriving the key from the master key is not in it).
// Each iteration measures encrypted and plain side by side; ratios use the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KernelEncryption.h"
#include "SecretBytes.h"
#include "SmallExt4.h"

namespace {

namespace fs = std::filesystem;
using quillmere::KernelEncryption;
using quillmere::SecretBytes;
using Clock = std::chrono::steady_clock;

constexpr int kSmallFiles = 1000;
constexpr std::size_t kSmallSize = 4096;
constexpr std::size_t kLargeSize = std::size_t{100} << 20;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

template <class F>
double Milliseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void DropCaches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "3", 1) != 1) std::abort();
  ::close(fd);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

// Reads the whole file; gives how many bytes it held.
std::size_t ReadBytes(const fs::path& path) {
  static std::vector<char> buffer(1 << 20);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
    total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void FillSmall(const fs::path& folder) {
  std::string bytes(kSmallSize, '\0');
  for (int i = 0; i < kSmallFiles; ++i) {
    randombytes_buf(bytes.data(), bytes.size());
    WriteBytes(folder / ("f" + std::to_string(i)), bytes);
  }
}

std::size_t ReadSmall(const fs::path& folder) {
  std::size_t total = 0;
  for (int i = 0; i < kSmallFiles; ++i) total += ReadBytes(folder / ("f" + std::to_string(i)));
  return total;
}

// One disk for every figure: an encrypted and a plain folder of the same files side by side,
// and a third, encrypted, folder to lock and unlock.
struct BenchDisk {
  char pattern[40] = "/var/tmp/quillmere-kernel-bench-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  std::unique_ptr<quillmere::test::SmallExt4> disk = std::make_unique<quillmere::test::SmallExt4>(
      root / "disk.img", root / "disk", 512, "-b 4096 -O encrypt");
  SecretBytes key{KernelEncryption::kKeySize};
  SecretBytes lockKey{KernelEncryption::kKeySize};
  fs::path encrypted = disk->root() / "encrypted", plain = disk->root() / "plain",
           locking = disk->root() / "locking";
  KernelEncryption kernel;

  BenchDisk() {
    if (!disk->why().empty()) return;
    randombytes_buf(key.data(), key.size());
    randombytes_buf(lockKey.data(), lockKey.size());
    for (const fs::path& folder : {encrypted, plain, locking}) fs::create_directory(folder);
    if (!kernel.EncryptEmpty(encrypted, key) || !kernel.EncryptEmpty(locking, lockKey))
      std::abort();
    std::string large(kLargeSize, '\0');
    randombytes_buf(large.data(), large.size());
    for (const fs::path& folder : {encrypted, plain}) {
      FillSmall(folder);
      WriteBytes(folder / "large", large);
    }
    FillSmall(locking);
    ::sync();
  }
  ~BenchDisk() {
    disk.reset();  // unmounted before its image goes
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static BenchDisk& Get() {
    static BenchDisk disk;
    return disk;
  }
};

void BM_ReadSmall_1000Files_Encrypted_vs_Plain(benchmark::State& state) {
  BenchDisk& bench = BenchDisk::Get();
  if (!bench.disk->why().empty()) return state.SkipWithError(bench.disk->why().c_str());
  std::vector<double> encryptedTimes, plainTimes;
  for (auto _ : state) {
    DropCaches();
    encryptedTimes.push_back(Milliseconds([&] { ReadSmall(bench.encrypted); }));
    DropCaches();
    plainTimes.push_back(Milliseconds([&] { ReadSmall(bench.plain); }));
  }
  state.counters["encrypted_ms"] = Median(encryptedTimes);
  state.counters["plain_ms"] = Median(plainTimes);
  state.counters["ratio"] = Median(encryptedTimes) / Median(plainTimes);
}
BENCHMARK(BM_ReadSmall_1000Files_Encrypted_vs_Plain)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ReadLarge_100MiB_Encrypted_vs_Plain(benchmark::State& state) {
  BenchDisk& bench = BenchDisk::Get();
  if (!bench.disk->why().empty()) return state.SkipWithError(bench.disk->why().c_str());
  std::vector<double> encryptedTimes, plainTimes;
  for (auto _ : state) {
    DropCaches();
    encryptedTimes.push_back(Milliseconds([&] { ReadBytes(bench.encrypted / "large"); }));
    DropCaches();
    plainTimes.push_back(Milliseconds([&] { ReadBytes(bench.plain / "large"); }));
  }
  state.counters["encrypted_ms"] = Median(encryptedTimes);
  state.counters["plain_ms"] = Median(plainTimes);
  state.counters["ratio"] = Median(encryptedTimes) / Median(plainTimes);
}
BENCHMARK(BM_ReadLarge_100MiB_Encrypted_vs_Plain)->Iterations(7)->Unit(benchmark::kMillisecond);

// Lock and unlock figures are times of their own: the limit is a number of milliseconds.
void BM_LockUnlock_1000Files(benchmark::State& state) {
  BenchDisk& bench = BenchDisk::Get();
  if (!bench.disk->why().empty()) return state.SkipWithError(bench.disk->why().c_str());
  std::vector<double> lockTimes, unlockTimes;
  for (auto _ : state) {
    ReadSmall(bench.locking);  // in use: every inode and page cached
    lockTimes.push_back(Milliseconds([&] {
      const auto report = bench.kernel.Lock(bench.locking);
      if (!report || !report->locked) std::abort();
    }));
    unlockTimes.push_back(Milliseconds([&] {
      if (!bench.kernel.Unlock(bench.locking, bench.lockKey)) std::abort();
    }));
  }
  state.counters["lock_ms"] = Median(lockTimes);
  state.counters["lock_max_ms"] = *std::max_element(lockTimes.begin(), lockTimes.end());
  state.counters["unlock_ms"] = Median(unlockTimes);
  state.counters["unlock_max_ms"] = *std::max_element(unlockTimes.begin(), unlockTimes.end());
}
BENCHMARK(BM_LockUnlock_1000Files)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
