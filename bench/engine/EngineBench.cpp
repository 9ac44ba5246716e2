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
//  - hide-all + unhide-all of 1,000 folders through the engine's batch against a bare program
//    that makes the same renames and fchmod calls with one syncfs per pass;
//  - hide-all + unhide-all of 100 folders through the batch against one SetItemState at a time;
//  - the heap a session holds with a list of 10,000 folders read (its items and SQLite's
//    cache) against the same paths held once each as plain strings.
// Ratios use the median of the samples, which keeps a stray slow fsync from deciding them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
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

// CPU time of the whole process, every thread's: beside wall time it shows how much of a pass
// waited for the disk.
double CpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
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

// Bytes of the heap in use now.
double HeapInUse() {
  return static_cast<double>(::mallinfo2().uordblks);
}

void BM_ListMemory_10kItems_vs_Paths(benchmark::State& state) {
  LargeStore& large = LargeStore::Get();
  std::vector<double> sessionBytes, pathBytes;
  for (auto _ : state) {
    const double before = HeapInUse();
    {
      Session fresh(large.tree.root / "store");
      std::int32_t count = 0;
      fresh.engine->get_ItemCount(&count);
      if (count != 10000) std::abort();
      sessionBytes.push_back(HeapInUse() - before);
    }
    const double start = HeapInUse();
    std::vector<std::string> paths;
    paths.reserve(10000);
    for (int i = 0; i < 10000; ++i)
      paths.push_back(
          (large.tree.root / ("d" + std::to_string(i / 100)) / std::to_string(i)).string());
    benchmark::DoNotOptimize(paths.data());
    pathBytes.push_back(HeapInUse() - start);
  }
  state.counters["session_kib"] = Median(sessionBytes) / 1024;
  state.counters["paths_kib"] = Median(pathBytes) / 1024;
  state.counters["ratio"] = Median(sessionBytes) / Median(pathBytes);
}
BENCHMARK(BM_ListMemory_10kItems_vs_Paths)->Iterations(5)->Unit(benchmark::kMillisecond);

// count folders made under parent, listed (when session is given) and visible.
std::vector<std::string> MakeFolders(const fs::path& parent, int count, Session* session) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(i));
    fs::create_directories(parent / names.back());
    ::chmod((parent / names.back()).c_str(), 0750);
    if (session) session->Add(parent / names.back());
  }
  return names;
}

void SetAll(Session& session, int count, VARIANT_BOOL newState) {
  std::vector<std::int32_t> indexes(static_cast<std::size_t>(count));
  std::iota(indexes.begin(), indexes.end(), 0);
  for (const auto& answer : session.engine->SetItemStates(indexes, newState, nullptr))
    if (!answer.done) std::abort();
}

// The renames and fchmod calls of hiding and showing every folder, with one syncfs per pass;
// withMarks: also each folder's mark, written before its rename and taken off after.
void BareHideAllShowAll(const fs::path& parent, const std::vector<std::string>& names,
                        bool withMarks) {
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<int> selves;
  for (const std::string& name : names)
    selves.push_back(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto hidden = [](std::size_t i) { return ".0123456789abcdef" + std::to_string(10000 + i); };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (withMarks)
      quillmere::WriteHiddenMark(selves[i],
                                 {(parent / names[i]).string(), "0123456789abcdef", 0750});
    ::renameat2(dir, names[i].c_str(), dir, hidden(i).c_str(), RENAME_NOREPLACE);
    ::fchmod(selves[i], 0);
  }
  ::syncfs(dir);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ::renameat2(dir, hidden(i).c_str(), dir, names[i].c_str(), RENAME_NOREPLACE);
    ::fchmod(selves[i], 0750);
    if (withMarks) quillmere::RemoveHiddenMark(selves[i]);
  }
  ::syncfs(dir);
  for (const int self : selves) ::close(self);
  ::close(dir);
}

void BM_HideAllShowAll_1000_Batch_vs_Bare(benchmark::State& state) {
  constexpr int kFolders = 1000;
  Tree tree;
  Session session(tree.root / "store");
  MakeFolders(tree.root / "listed", kFolders, &session);
  const auto bareNames = MakeFolders(tree.root / "bare", kFolders, nullptr);
  std::vector<double> engineTimes, hideTimes, cpuTimes, bareTimes, markedTimes;
  for (auto _ : state) {
    double hiding = 0;
    const double cpuStart = CpuMicroseconds();
    engineTimes.push_back(Microseconds([&] {
      hiding = Microseconds([&] { SetAll(session, kFolders, 1); });
      SetAll(session, kFolders, 0);
    }));
    cpuTimes.push_back(CpuMicroseconds() - cpuStart);
    hideTimes.push_back(hiding);
    bareTimes.push_back(
        Microseconds([&] { BareHideAllShowAll(tree.root / "bare", bareNames, false); }));
    markedTimes.push_back(
        Microseconds([&] { BareHideAllShowAll(tree.root / "bare", bareNames, true); }));
  }
  state.counters["engine_ms"] = Median(engineTimes) / 1000;
  state.counters["engine_hide_ms"] = Median(hideTimes) / 1000;
  state.counters["engine_cpu_ms"] = Median(cpuTimes) / 1000;
  state.counters["bare_ms"] = Median(bareTimes) / 1000;
  state.counters["bare_with_marks_ms"] = Median(markedTimes) / 1000;
  state.counters["ratio"] = Median(engineTimes) / Median(bareTimes);
  state.counters["ratio_to_marked"] = Median(engineTimes) / Median(markedTimes);
}
BENCHMARK(BM_HideAllShowAll_1000_Batch_vs_Bare)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_HideAllShowAll_100_Batch_vs_OneAtATime(benchmark::State& state) {
  constexpr int kFolders = 100;
  Tree tree;
  Session batched(tree.root / "store-batched");
  MakeFolders(tree.root / "batched", kFolders, &batched);
  Session single(tree.root / "store-single");
  MakeFolders(tree.root / "single", kFolders, &single);
  std::vector<double> batchTimes, singleTimes;
  for (auto _ : state) {
    batchTimes.push_back(Microseconds([&] {
      SetAll(batched, kFolders, 1);
      SetAll(batched, kFolders, 0);
    }));
    singleTimes.push_back(Microseconds([&] {
      for (VARIANT_BOOL newState : {VARIANT_BOOL(1), VARIANT_BOOL(0)}) {
        for (std::int32_t i = 0; i < kFolders; ++i) {
          VARIANT_BOOL ok = 0;
          single.engine->SetItemState(i, newState, &ok);
          if (!ok) std::abort();
        }
      }
    }));
  }
  state.counters["batch_ms"] = Median(batchTimes) / 1000;
  state.counters["one_at_a_time_ms"] = Median(singleTimes) / 1000;
  state.counters["ratio"] = Median(batchTimes) / Median(singleTimes);
}
BENCHMARK(BM_HideAllShowAll_100_Batch_vs_OneAtATime)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
