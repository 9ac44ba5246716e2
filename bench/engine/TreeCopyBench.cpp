// Copying a folder of 1,000 files and 200 MiB the way encrypting one does (copy, flush to disk,
// verify by hash) against `cp -a` and `sync -f` of the same tree into the same file system, as
// a ratio of the medians of the two, run alternately so that the machine's other load falls on
// both alike. Here both copies are plain to plain: encryption is not part of the figure.
// The folders are made under QUILLMERE_BENCH_DIR, or /var/tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CopyBenchTree.h"
#include "TreeCopy.h"
#include "UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using quillmere::UniqueFd;
using namespace quillmere::bench;

UniqueFd OpenFolder(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

class Tree {
 public:
  Tree() {
    const char* base = std::getenv("QUILLMERE_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/quillmere-bench-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    WriteRandomTree(source());
    // A folder is encrypted well after its files were written; the check reads again a file
    // changed moments before the copy, which is not the case measured here.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  ~Tree() { fs::remove_all(root_); }

  fs::path source() const { return root_ / "source"; }
  fs::path copy() const { return root_ / "copy"; }

 private:
  fs::path root_;
};

void BM_TreeCopy_1000Files_200MiB(benchmark::State& state) {
  if (sodium_init() < 0) std::abort();
  Tree tree;
  const UniqueFd source = OpenFolder(tree.source());
  std::vector<double> ours, copying, cp;
  for (auto _ : state) {
    for (const bool baseline : {false, true}) {
      fs::create_directory(tree.copy());
      const auto start = Clock::now();
      if (baseline) {
        Run({"/bin/cp", "-a", "--", tree.source().string() + "/.", tree.copy().string()});
        Run({"/bin/sync", "-f", tree.copy().string()});
        cp.push_back(Millis(start));
      } else {
        const UniqueFd copy = OpenFolder(tree.copy());
        quillmere::CopyRecord record;
        if (!quillmere::CopyTree(source.fd(), copy.fd(), "bench", {}, &record)) std::abort();
        copying.push_back(Millis(start));
        if (!quillmere::VerifyTree(source.fd(), copy.fd(), "bench", {}, &record)) std::abort();
        ours.push_back(Millis(start));
      }
      fs::remove_all(tree.copy());
      ::sync();
    }
  }
  state.counters["copy_sync_verify_ms"] = Median(ours);
  state.counters["of_it_copy_sync_ms"] = Median(copying);
  state.counters["cp_a_sync_ms"] = Median(cp);
  state.counters["ratio"] = Median(ours) / Median(cp);
}
BENCHMARK(BM_TreeCopy_1000Files_200MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
