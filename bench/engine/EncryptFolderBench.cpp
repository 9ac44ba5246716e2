// Encrypting a folder of 1,000 files and 200 MiB through the engine (an encrypted folder made
// beside it, the copy flushed and verified by hash, exchanged in, the old one removed) against
// `cp -a` and `sync -f` of the same tree into the same file system: the kernel's encryption on
// a loop-mounted ext4 (4 KiB blocks, "-O encrypt"), so it needs root. Run alternately, so that
// the machine's other load falls on both alike; the ratio is of the medians. Between runs the
// folder is decrypted again, untimed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CopyBenchTree.h"
#include "LinuxHidingEngine.h"
#include "SecretBytes.h"
#include "SmallExt4.h"
#include "UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using quillmere::LinuxHidingEngine;
using quillmere::SecretBytes;
using quillmere::UniqueFd;
using namespace quillmere::bench;

// The disk, unmounted and removed whichever way the benchmark ends.
struct BenchDisk {
  char pattern[40] = "/var/tmp/quillmere-encrypt-bench-XXXXXX";
  fs::path root = ::mkdtemp(pattern);
  std::unique_ptr<quillmere::test::SmallExt4> disk = std::make_unique<quillmere::test::SmallExt4>(
      root / "disk.img", root / "disk", 1024, "-b 4096 -O encrypt");
  ~BenchDisk() {
    disk.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void Stop(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
}

void BM_EncryptFolder_1000Files_200MiB(benchmark::State& state) {
  if (sodium_init() < 0) std::abort();
  BenchDisk bench;
  const auto& disk = bench.disk;
  if (!disk->why().empty()) {
    state.SkipWithError(disk->why().c_str());
    return;
  }
  const fs::path folder = disk->root() / "Private", copy = disk->root() / "copy";
  WriteRandomTree(folder);
  SecretBytes master(32);
  randombytes_buf(master.data(), master.size());
  std::vector<double> encrypting, cp;
  {
    LinuxHidingEngine engine(disk->root() / "store");
    quillmere::VARIANT_BOOL ok = 0;
    engine.SetCurrentHidingEngine(u"quillmere-bench", &ok);
    const std::string path = folder.string();  // ASCII: a mkdtemp name under /var/tmp
    engine.AddItem(std::u16string(path.begin(), path.end()), 0, &ok);
    if (!ok) return Stop(state, "add: " + engine.LastFailureReason());
    engine.UseMasterKey(std::move(master));
    std::int32_t count = 0;
    engine.get_ItemCount(&count);
    for (auto _ : state) {
      for (const bool baseline : {false, true}) {
        const auto start = Clock::now();
        if (baseline) {
          fs::create_directory(copy);
          Run({"/bin/cp", "-a", "--", folder.string() + "/.", copy.string()});
          Run({"/bin/sync", "-f", copy.string()});
          cp.push_back(Millis(start));
          fs::remove_all(copy);
        } else {
          const quillmere::Outcome encrypted = engine.EncryptAt(0, nullptr, nullptr);
          if (!encrypted) return Stop(state, encrypted.reason());
          encrypting.push_back(Millis(start));
          const quillmere::Outcome decrypted = engine.DecryptAt(0, nullptr, nullptr);
          if (!decrypted) return Stop(state, decrypted.reason());
        }
        ::sync();
      }
    }
  }
  state.counters["encrypt_ms"] = Median(encrypting);
  state.counters["cp_a_sync_ms"] = Median(cp);
  state.counters["ratio"] = Median(encrypting) / Median(cp);
}
BENCHMARK(BM_EncryptFolder_1000Files_200MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
