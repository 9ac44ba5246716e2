// Figures of the real engine, each as a ratio against a baseline measured in the same run:
//  - hide + unhide of a folder holding 100,000 files against an empty folder (renames never
//    copy, so the ratio should stay near 1);
//  - the read path of a list refresh on 10,000 items against a plain vector walk, and its cost
//    per item;
//  - hide + unhide on a 10,000-item store against a 1-item store (the store's size must not
//    matter).
//  - hide + unhide of an empty folder against a bare baseline that makes the same renames,
//    fchmod calls and fsyncs with no store (what the journal, the checks and the mark cost),
//    and against the same baseline that also writes and removes the mark;
// Ratios use the median of the samples, which keeps a stray slow fsync from deciding them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HiddenMark.h"
#include "LinuxHidingEngine.h"

namespace {

namespace fs = std::filesystem;
using quillmere::LinuxHidingEngine;
using quillmere::VARIANT_BOOL;
using Clock = std::chrono::steady_clock;

std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

template <class F>
double Microseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A temporary tree removed at exit.
struct Tree {
  fs::path root;
  Tree() {
    char pattern[] = "/tmp/quillmere-engine-bench-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// An engine on its own store, with folders added under the tree.
struct Session {
  std::unique_ptr<LinuxHidingEngine> engine;
  explicit Session(const fs::path& store) : engine(std::make_unique<LinuxHidingEngine>(store)) {
    VARIANT_BOOL ok = 0;
    engine->SetCurrentHidingEngine(u"quillmere-bench", &ok);
    if (!ok) std::abort();
  }
  void Add(const fs::path& folder) {
    VARIANT_BOOL ok = 0;
    engine->AddItem(Wide(folder.string()), 0, &ok);
    if (!ok) std::abort();
  }
  void HideAndShow(std::int32_t index) {
    VARIANT_BOOL ok = 0;
    engine->SetItemState(index, 1, &ok);
    if (!ok) std::abort();
    engine->SetItemState(index, 0, &ok);
    if (!ok) std::abort();
  }
};

void BM_HideShow_100kFiles_vs_Empty(benchmark::State& state) {
  Tree tree;
  const fs::path empty = tree.root / "empty", full = tree.root / "full";
  fs::create_directories(empty);
  fs::create_directories(full);
  for (int i = 0; i < 100000; ++i) {
    const int fd = ::open((full / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) ::close(fd);
  }
  Session session(tree.root / "store");
  session.Add(empty);
  session.Add(full);
  std::vector<double> emptyTimes, fullTimes;
  for (auto _ : state) {
    emptyTimes.push_back(Microseconds([&] { session.HideAndShow(0); }));
    fullTimes.push_back(Microseconds([&] { session.HideAndShow(1); }));
  }
  state.counters["empty_us"] = Median(emptyTimes);
  state.counters["full_us"] = Median(fullTimes);
  state.counters["ratio"] = Median(fullTimes) / Median(emptyTimes);
}
BENCHMARK(BM_HideShow_100kFiles_vs_Empty)->Iterations(30)->Unit(benchmark::kMillisecond);

// The file-system steps of one hide and one unhide, as the engine takes them, with no store;
// withMark: also the hidden folder's mark, written and taken off again.
void BareHideAndShow(const fs::path& parent, const char* name, bool withMark) {
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int self = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* hidden = ".0123456789abcdef0123";
  if (withMark)
    quillmere::WriteHiddenMark(self, {(parent / name).string(), "0123456789abcdef", 0750});
  ::renameat2(dir, name, dir, hidden, RENAME_NOREPLACE);
  ::fsync(dir);
  ::fchmod(self, 0);
  ::fsync(self);
  ::fchmod(self, 0750);
  if (withMark) quillmere::RemoveHiddenMark(self);
  ::fsync(self);
  ::renameat2(dir, hidden, dir, name, RENAME_NOREPLACE);
  ::fsync(dir);
  ::close(self);
  ::close(dir);
}

void BM_HideShow_Empty_vs_Bare(benchmark::State& state) {
  Tree tree;
  const fs::path listed = tree.root / "listed", bare = tree.root / "bare";
  fs::create_directories(listed);
  fs::create_directories(bare);
  ::chmod(listed.c_str(), 0750);
  ::chmod(bare.c_str(), 0750);
  Session session(tree.root / "store");
  session.Add(listed);
  std::vector<double> engineTimes, bareTimes, markedTimes;
  for (auto _ : state) {
    engineTimes.push_back(Microseconds([&] { session.HideAndShow(0); }));
    bareTimes.push_back(Microseconds([&] { BareHideAndShow(tree.root, "bare", false); }));
    markedTimes.push_back(Microseconds([&] { BareHideAndShow(tree.root, "bare", true); }));
  }
  state.counters["engine_us"] = Median(engineTimes);
  state.counters["bare_us"] = Median(bareTimes);
  state.counters["bare_with_mark_us"] = Median(markedTimes);
  state.counters["ratio"] = Median(engineTimes) / Median(bareTimes);
  state.counters["ratio_to_marked"] = Median(engineTimes) / Median(markedTimes);
}
BENCHMARK(BM_HideShow_Empty_vs_Bare)->Iterations(40)->Unit(benchmark::kMillisecond);

// The 10,000-item store is built once and shared by the last two figures.
struct LargeStore {
  Tree tree;
  std::unique_ptr<Session> session;
  LargeStore() {
    session = std::make_unique<Session>(tree.root / "store");
    for (int i = 0; i < 10000; ++i) {
      const fs::path folder = tree.root / ("d" + std::to_string(i / 100)) / std::to_string(i);
      fs::create_directories(folder);
      session->Add(folder);
    }
  }
  static LargeStore& Get() {
    static LargeStore store;
    return store;
  }
};

void BM_RefreshRead_10kItems(benchmark::State& state) {
  LinuxHidingEngine& engine = *LargeStore::Get().session->engine;
  // Baseline: the same walk over a plain vector holding the same paths and states.
  std::vector<std::pair<std::u16string, VARIANT_BOOL>> plain;
  {
    std::int32_t count = 0;
    engine.get_ItemCount(&count);
    for (std::int32_t i = 0; i < count; ++i) {
      VARIANT_BOOL ok = 0, hidden = 0;
      std::u16string path;
      engine.GetItemFile(i, &path, &ok);
      engine.GetItemState(i, &hidden, &ok);
      plain.emplace_back(path, hidden);
    }
  }
  std::vector<double> engineTimes, plainTimes;
  std::int32_t items = 0;
  for (auto _ : state) {
    engineTimes.push_back(Microseconds([&] {
      engine.get_ItemCount(&items);
      for (std::int32_t i = 0; i < items; ++i) {
        VARIANT_BOOL ok = 0, hidden = 0;
        std::u16string path;
        engine.GetItemFile(i, &path, &ok);
        engine.GetItemState(i, &hidden, &ok);
        benchmark::DoNotOptimize(path);
        benchmark::DoNotOptimize(hidden);
      }
    }));
    plainTimes.push_back(Microseconds([&] {
      const auto count = static_cast<std::int32_t>(plain.size());
      benchmark::DoNotOptimize(count);
      for (std::int32_t i = 0; i < count; ++i) {
        std::u16string path = plain[static_cast<std::size_t>(i)].first;
        VARIANT_BOOL hidden = plain[static_cast<std::size_t>(i)].second;
        benchmark::DoNotOptimize(path);
        benchmark::DoNotOptimize(hidden);
      }
    }));
  }
  state.counters["items"] = items;
  state.counters["us_per_item"] = Median(engineTimes) / items;
  state.counters["baseline_us_per_item"] = Median(plainTimes) / items;
  state.counters["ratio"] = Median(engineTimes) / Median(plainTimes);
}
BENCHMARK(BM_RefreshRead_10kItems)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_SetItemState_10kItems_vs_1Item(benchmark::State& state) {
  LargeStore& large = LargeStore::Get();
  const fs::path smallFolder = large.tree.root / "alone";
  fs::create_directories(smallFolder);
  Session small(large.tree.root / "small-store");
  small.Add(smallFolder);
  std::vector<double> largeTimes, smallTimes;
  for (auto _ : state) {
    largeTimes.push_back(Microseconds([&] { large.session->HideAndShow(9999); }));
    smallTimes.push_back(Microseconds([&] { small.HideAndShow(0); }));
  }
  state.counters["store_1_us"] = Median(smallTimes);
  state.counters["store_10k_us"] = Median(largeTimes);
  state.counters["ratio"] = Median(largeTimes) / Median(smallTimes);
}
BENCHMARK(BM_SetItemState_10kItems_vs_1Item)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
