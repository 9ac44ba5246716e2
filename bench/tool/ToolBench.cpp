// Whole quillmere-engine processes, each against the sqlite3 command line doing the nearest thing
// in the same run:
//  - `quillmere-engine --version` against `sqlite3 -version`: what starting the tool costs;
//  - `quillmere-engine list` of 10,000 folders against sqlite3 printing the same rows from the
//    same store (the store is filled once; nothing is hidden).
// Each figure is the median of interleaved repetitions, by wall time and by the CPU time the child
// process used (less disturbed by other load on the machine). Output goes to /dev/null.
// QUILLMERE_BENCH_OTHER_TOOL=PATH measures another quillmere-engine too (an older build, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFolders.h"
#include "RatioReporter.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using Clock = std::chrono::steady_clock;

// The list benchmarks' names (List10k) and the ratio titles in main spell this number out as text,
// so a change here has to be made there too.
constexpr int kFolders = 10000;

// The store the tool opens for XDG_DATA_HOME=data: the desktop program's own list.
struct Fixture {
  // Members are initialised from top to bottom: data is built from scratch and store from data, so
  // this order has to stay.
  bench::ScratchFolder scratch{"quillmere-tool-bench"};
  fs::path data = scratch.path() / "data";
  fs::path store = data / "quillmere/engine/quillmere-desktop.sqlite";
  Fixture() {
    bench::Note("filling a store with " + std::to_string(kFolders) + " folders");
    const std::vector<std::string> folders =
        bench::MakeFolderTree(scratch.path() / "folders", kFolders);
    bench::FillStore(data / "quillmere/engine", u"quillmere-desktop", folders);
  }
};

// The static pointer starts out empty and is filled by Store(). Handing out the pointer itself
// lets main release the fixture at a chosen moment.
std::unique_ptr<Fixture>& TheFixture() {
  static std::unique_ptr<Fixture> fixture;
  return fixture;
}
// Builds the fixture at the first call, so a run filtered down to the version benchmarks does not
// pay for creating 10,000 folders.
Fixture& Store() {
  if (!TheFixture()) TheFixture() = std::make_unique<Fixture>();
  return *TheFixture();
}

// What one child process took: wall time from before the fork until it was reaped, and its user
// plus system CPU time.
struct ChildRun {
  double seconds = 0;
  double cpuSeconds = 0;
};

// Runs `argv` with standard output on /dev/null and the store's folders in its environment.
ChildRun RunProcess(const std::vector<std::string>& args, const fs::path& dataHome) {
  // The pointers refer to the strings in `args`, which outlive the call. execv takes non-const
  // pointers, hence the cast, and needs the closing nullptr to find the end of the list.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string data = dataHome.string();
  // The clock starts before the fork, so the wall time covers fork, exec, the program's own run
  // and the wait for its end.
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // Set in the child only, so the benchmark's own environment stays as it was. An empty path
    // leaves the variable as inherited. If execv returns at all it has failed, and _exit ends the
    // child without running the parent's exit handlers or flushing its copied buffers.
    if (!data.empty()) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up all
  // children reaped so far. A failed exec arrives here as exit status 127 and is thrown like any
  // other non-zero exit or death by signal.
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args.front() + " failed");
  ChildRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // 1 s and 250000 µs give 1.25.
  auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  return run;
}

// Runs the command once per iteration and reports the time RunProcess measured, which requires the
// benchmark to be registered with UseManualTime().
void Measure(benchmark::State& state, const std::vector<std::string>& args, bool needsStore) {
  // Fetched before the loop, so that filling the store is never part of an iteration.
  const fs::path data = needsStore ? Store().data : fs::path();
  double cpu = 0;
  for (auto _ : state) {
    try {
      const ChildRun run = RunProcess(args, data);
      state.SetIterationTime(run.seconds);
      cpu += run.cpuSeconds;
    } catch (const std::exception& error) {
      // One failed run ends this benchmark with the error's text, and no CPU counter is set for
      // it.
      state.SkipWithError(error.what());
      return;
    }
  }
  // The mean CPU time per child in milliseconds: 10 iterations using 0.25 s together give 25. The
  // ratios in main refer to the counter by this name.
  state.counters["child_cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

// An unset variable and an empty one both come back as an empty string, which callers take as "no
// other tool".
std::string OtherTool() {
  const char* other = std::getenv("QUILLMERE_BENCH_OTHER_TOOL");
  return other ? other : "";
}

// row_number() counts from 1, so subtracting 1 makes the first row 0. The state is turned into a
// word, so sqlite3 does a comparable amount of formatting.
const std::string kListQuery =
    "SELECT (row_number() OVER (ORDER BY id)) - 1, "
    "CASE state WHEN 0 THEN 'Visible' ELSE 'Hidden' END, path FROM items ORDER BY id";

void BM_Version_Tool(benchmark::State& state) {
  Measure(state, {QUILLMERE_ENGINE_TOOL, "--version"}, false);
}
void BM_Version_Sqlite3(benchmark::State& state) {
  Measure(state, {QUILLMERE_SQLITE3, "-version"}, false);
}
void BM_Version_OtherTool(benchmark::State& state) {
  if (OtherTool().empty()) return state.SkipWithError("QUILLMERE_BENCH_OTHER_TOOL is not set");
  Measure(state, {OtherTool(), "--version"}, false);
}
void BM_List10k_Tool(benchmark::State& state) {
  Measure(state, {QUILLMERE_ENGINE_TOOL, "list"}, true);
}
void BM_List10k_Sqlite3(benchmark::State& state) {
  // The database is named on the command line, so the store has to exist before the arguments are
  // built; the call to Store() here sees to that.
  Measure(state,
          {QUILLMERE_SQLITE3, "-readonly", "-separator", "\t", Store().store.string(), kListQuery},
          true);
}
void BM_List10k_OtherTool(benchmark::State& state) {
  if (OtherTool().empty()) return state.SkipWithError("QUILLMERE_BENCH_OTHER_TOOL is not set");
  Measure(state, {OtherTool(), "list"}, true);
}

// For runs of a few milliseconds: 50 iterations in 9 repetitions start 450 processes. The fixed
// count replaces the library's own search for one, and manual time is needed because the work
// happens in a child.
void Quick(benchmark::internal::Benchmark* b) {
  b->Iterations(50)->Repetitions(9)->ReportAggregatesOnly(true)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}
// Listing takes longer, so 10 iterations in 9 repetitions, 90 processes, have to do.
void Slow(benchmark::internal::Benchmark* b) {
  b->Iterations(10)->Repetitions(9)->ReportAggregatesOnly(true)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}
// The function names double as the benchmark names that main looks up in its ratios; renaming one
// means changing the strings there.
BENCHMARK(BM_Version_Tool)->Apply(Quick);
BENCHMARK(BM_Version_Sqlite3)->Apply(Quick);
BENCHMARK(BM_Version_OtherTool)->Apply(Quick);
BENCHMARK(BM_List10k_Tool)->Apply(Slow);
BENCHMARK(BM_List10k_Sqlite3)->Apply(Slow);
BENCHMARK(BM_List10k_OtherTool)->Apply(Slow);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InitializeBenchmarks(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<bench::Ratio> ratios = {
      {"quillmere-engine --version / sqlite3 -version", "BM_Version_Tool", "BM_Version_Sqlite3",
       1.3, ""},
      {"  the same by the child's CPU time", "BM_Version_Tool", "BM_Version_Sqlite3", 1.3,
       "child_cpu_ms"},
      {"quillmere-engine list / sqlite3 printing the same rows, 10,000 folders", "BM_List10k_Tool",
       "BM_List10k_Sqlite3", 1.5, ""},
      {"  the same by the child's CPU time", "BM_List10k_Tool", "BM_List10k_Sqlite3", 1.5,
       "child_cpu_ms"},
  };
  // Without the variable these benchmarks were skipped and have no figures to compare, so their
  // rows are left out.
  if (!OtherTool().empty()) {
    ratios.push_back({"other quillmere-engine --version / sqlite3 -version", "BM_Version_OtherTool",
                      "BM_Version_Sqlite3", 1.3, ""});
    ratios.push_back({"  the same by the child's CPU time", "BM_Version_OtherTool",
                      "BM_Version_Sqlite3", 1.3, "child_cpu_ms"});
    ratios.push_back({"other quillmere-engine list / sqlite3, 10,000 folders",
                      "BM_List10k_OtherTool", "BM_List10k_Sqlite3", 1.5, ""});
    ratios.push_back({"  the same by the child's CPU time", "BM_List10k_OtherTool",
                      "BM_List10k_Sqlite3", 1.5, "child_cpu_ms"});
  }
  const bool met = reporter.PrintRatios(ratios);
  // Releases the fixture here instead of leaving it to the destruction of statics after main.
  TheFixture().reset();
  benchmark::Shutdown();
  // Exit status 2 tells a missed ratio apart from 1, a failed start-up.
  return met ? 0 : 2;
}
