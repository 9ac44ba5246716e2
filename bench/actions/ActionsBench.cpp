// Hide All through the actions layer, as the window runs it and as quillmere-engine runs it:
// - the window's Hide All of 1,000 folders against the tool's hide-all of the same folders
//   (the tool as a whole process, from start to exit);
// - the longest the window's event loop waited during that Hide All, as a timer that measures
//   its own lateness sees it;
// - hide-all + unhide-all of 100 folders against hide + unhide of one folder, whole processes;
// - hide + unhide of one folder by quillmere-engine against two bare processes that make the same
//   renames, changes of bits, marks and flushes.
// QUILLMERE_BENCH_TOOL=PATH runs another quillmere-engine for the tool's figures.
// The window is never shown (showing it would run the password gate); its progress window is,
// on the offscreen platform unless told otherwise.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Application.h"
#include "ApplicationId.h"
#include "BenchFolders.h"
#include "FolderActions.h"
#include "FolderListView.h"
#include "LinuxHidingEngine.h"
#include "RatioReporter.h"
#include "Unit1.h"

extern char** environ;

namespace {

namespace bench = quillmere::bench;
namespace fs = std::filesystem;
using quillmere::FolderAction;
using quillmere::FolderCommandRun;

constexpr int kManyFolders = 1000;
constexpr int kSomeFolders = 100;
constexpr double kStallTargetMs = 50;
constexpr mode_t kBareMode = 0750;

// Runs `program` with `args` and the environment `env`, its output on /dev/null; gives its exit
// status.
int Spawn(std::string program, const std::vector<std::string>& args, std::vector<std::string> env) {
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The quillmere-engine the tool's figures run: this build's, or QUILLMERE_BENCH_TOOL (an older
// build, say, to compare with in the same run).
std::string ToolPath() {
  const char* other = std::getenv("QUILLMERE_BENCH_TOOL");
  return other && *other ? other : QUILLMERE_ENGINE_TOOL;
}

// A user's folders and store under one root; the tool run there sees them through the XDG
// variables, the window through the store folder it is given.
struct UserRoot {
  fs::path root;
  std::vector<std::string> folders;

  UserRoot(const fs::path& where, int count) : root(where) {
    for (const char* sub : {"home", "cache", "config", "runtime"})
      fs::create_directories(root / sub);
    folders = bench::MakeFolderTree(root / "home", count);
    bench::FillStore(Store(), quillmere::kQuillmereApplicationId, folders);
  }
  fs::path Store() const { return root / "data/quillmere/engine"; }

  // Runs quillmere-engine with `args` as this user; gives its exit status.
  int Tool(const std::vector<std::string>& args) const {
    return Spawn(ToolPath(), args,
                 {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                  "XDG_CACHE_HOME=" + (root / "cache").string(),
                  "XDG_CONFIG_HOME=" + (root / "config").string(),
                  "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "PATH=/usr/bin:/bin"});
  }

  void ToolOrThrow(const std::vector<std::string>& args) const {
    if (Tool(args) != 0) throw std::runtime_error("quillmere-engine " + args.front() + " failed");
  }
};

struct Fixture {
  bench::ScratchFolder scratch{"quillmere-actions-bench"};
  std::optional<UserRoot> many, some, one;
  fs::path bare;  // the folder the bare program hides and shows
  std::unique_ptr<quillmere::TForm1> form;
  double longestStallMs = 0;

  Fixture() {
    bench::Note("creating " + std::to_string(kManyFolders) + " folders");
    many.emplace(scratch.path() / "many", kManyFolders);
    some.emplace(scratch.path() / "some", kSomeFolders);
    one.emplace(scratch.path() / "one", 1);
    bare = scratch.path() / "bare" / "folder";
    fs::create_directories(bare);
    ::chmod(bare.c_str(), kBareMode);
    // The window's own process works as the user of `many`: its trace clean looks there.
    for (const auto& [name, sub] : {std::pair{"HOME", "home"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_CACHE_HOME", "cache"},
                                    {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_RUNTIME_DIR", "runtime"}})
      qputenv(name, (many->root / sub).c_str());
    form = std::make_unique<quillmere::TForm1>(
        std::make_unique<quillmere::LinuxHidingEngine>(many->Store()));
    form->Unlock();
    if (form->hidelist->topLevelItemCount() != kManyFolders)
      throw std::runtime_error("the window does not list every folder");
  }

  // Every folder of `many` visible again, through the window's own engine session.
  void ShowAll() {
    auto& engine = form->hf->Engine();
    const auto listed = quillmere::ReadListedFolders(engine);
    FolderCommandRun run(engine, FolderAction::UnHide, quillmere::FoldersToShow(listed.folders));
    run.RunAll(false);
    if (run.CountOf(quillmere::FolderResult::Done) != run.Outcomes().size())
      throw std::runtime_error("cannot show the folders again");
  }

  bool AllHidden() {
    auto& engine = form->hf->Engine();
    const auto listed = quillmere::ReadListedFolders(engine);
    return std::all_of(listed.folders.begin(), listed.folders.end(),
                       [](const quillmere::SeenFolder& f) { return f.hidden; }) &&
           static_cast<int>(listed.folders.size()) == kManyFolders;
  }
};

std::optional<Fixture>& TheFixture() {
  static std::optional<Fixture> fixture;
  return fixture;
}

Fixture* GetFixture(benchmark::State& state) {
  auto& fixture = TheFixture();
  try {
    if (!fixture) fixture.emplace();
    return &*fixture;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
  b->Iterations(1);
}

// The window's Hide All, from the click until the rebuilt list; a timer that should fire every
// 5 ms notes how late the event loop let it fire.
void BM_Window_HideAll_1000(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    try {
      f->ShowAll();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    tick.start(5);
    clock.start();
    state.ResumeTiming();
    f->form->menuhideall->trigger();
    state.PauseTiming();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    tick.stop();
    // The lateness: the longest gap beyond the timer's own interval.
    f->longestStallMs = std::max(f->longestStallMs, static_cast<double>(longest) / 1e6 - 5.0);
    if (!f->AllHidden()) state.SkipWithError("Hide All left folders visible");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Window_HideAll_1000)->Apply(Configure);

// The tool's hide-all of the same folders, as a whole process.
void BM_Tool_HideAll_1000(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    try {
      f->ShowAll();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.ResumeTiming();
    const int status = f->many->Tool({"hide-all"});
    state.PauseTiming();
    if (status != 0 || !f->AllHidden()) state.SkipWithError("hide-all left folders visible");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Tool_HideAll_1000)->Apply(Configure);

void BM_Tool_HideAllUnhideAll_100(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    if (f->some->Tool({"hide-all"}) != 0 || f->some->Tool({"unhide-all"}) != 0) {
      state.SkipWithError("hide-all or unhide-all failed");
      break;
    }
  }
}
BENCHMARK(BM_Tool_HideAllUnhideAll_100)->Apply(Configure);

void BM_Tool_HideUnhide_1(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    if (f->one->Tool({"hide", "0"}) != 0 || f->one->Tool({"unhide", "0"}) != 0) {
      state.SkipWithError("hide or unhide failed");
      break;
    }
  }
}
BENCHMARK(BM_Tool_HideUnhide_1)->Apply(Configure);

// The same calls on the file system as hide + unhide of one folder, by two bare processes.
void BM_Bare_HideUnhide_1(benchmark::State& state) {
  Fixture* f = GetFixture(state);
  if (f == nullptr) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(kBareMode));
  for (auto _ : state) {
    if (Spawn(QUILLMERE_BARE_HIDE_UNHIDE, {"hide", f->bare.string(), mode}, {}) != 0 ||
        Spawn(QUILLMERE_BARE_HIDE_UNHIDE, {"unhide", f->bare.string(), mode}, {}) != 0) {
      state.SkipWithError("the bare hide or unhide failed");
      break;
    }
  }
}
BENCHMARK(BM_Bare_HideUnhide_1)->Apply(Configure);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!bench::InitializeBenchmarks(argc, argv)) return 1;
  bool met = true;
  {
    quillmere::TApplication application;
    application.SetTitle(QStringLiteral("Quillmere"));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    met = reporter.PrintRatios({
        {"Window Hide All of 1,000 folders / quillmere-engine hide-all of the same folders",
         "BM_Window_HideAll_1000", "BM_Tool_HideAll_1000", 1.3, "", false},
        {"hide-all + unhide-all of 100 folders / hide + unhide of 1 folder, whole processes",
         "BM_Tool_HideAllUnhideAll_100", "BM_Tool_HideUnhide_1", 2.5, "", false},
        {"quillmere-engine hide + unhide of 1 folder / bare processes making the same calls",
         "BM_Tool_HideUnhide_1", "BM_Bare_HideUnhide_1", 2.5, "", false},
    });
    if (auto& fixture = TheFixture()) {
      const bool stallMet = fixture->longestStallMs <= kStallTargetMs;
      std::printf(
          "Longest stall of the window's event loop during Hide All of 1,000 folders: "
          "%.1f ms (target <= %.0f ms, %s)\n",
          fixture->longestStallMs, kStallTargetMs, stallMet ? "met" : "MISSED");
      met = met && stallMet;
    }
    TheFixture().reset();  // the window goes before the application object
  }
  benchmark::Shutdown();
  return met ? 0 : 2;
}
