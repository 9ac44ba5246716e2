// Start-up and peak memory of the real program under an X server.
//
// Start-up is the time from spawning a program until its first top-level window is mapped (the
// X server's MapNotify). For Quillmere that window is the start-up gate's dialog: with no
// password stored the set-password dialog, which FormShow opens before the main window reaches
// the screen. By then the whole start-up has run: the application object, every form, the engine
// session and the list. The baseline is a minimal Qt Widgets program that maps one window.
//
// The installed program is measured too: `cmake --install` of this build into a temporary prefix,
// started from its bin/ folder with no ini/ beside it, as a user's menu starts it.
//
// Peak memory is the peak resident size (ru_maxrss of the reaped child), once the first window
// has been mapped and painted; the program is then killed. Quillmere over a store of 10,000
// folders is compared with Quillmere over an empty store. The list is filled only once the user
// is in, so the main window's peak is measured too: the set-password dialog is closed as its
// close box would (no password set, the program then opens), and the peak is taken once the main
// window with its rows has been mapped and painted.
//
// Each also reports cpu_ms_to_map, the CPU time all the program's threads had used when the
// window was mapped: the ratio of those is much less disturbed by other load on the machine.
// It is read from the threads still running then: a thread that has ended by the mapping (the
// program's font warm-up) is not counted, so for the CPU the program uses in all, count its
// instructions (valgrind --tool=callgrind follows every thread).
//
// The stores live on the temporary folder's file system (a disk, as a user's home would be);
// the folders they list are on /dev/shm where available.
//
// An Xvfb server is started for the run unless QUILLMERE_BENCH_DISPLAY names a display to use.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ApplicationId.h"
#include "BenchFolders.h"
#include "RatioReporter.h"

namespace {

namespace fs = std::filesystem;
namespace bench = quillmere::bench;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 10000;
// Long enough for the first paint after mapping to be part of the peak.
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr auto kMapTimeout = std::chrono::seconds(30);

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::system_category().message(errno));
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns a program with stdin from /dev/null and both outputs to `log`. Extra descriptors
// without FD_CLOEXEC are inherited.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  auto args = CStrings(argv);
  auto vars = CStrings(env);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    throw SystemFailure("cannot start " + argv[0]);
  }
  return pid;
}

// The CPU time, in seconds, that all threads of a running process have used so far.
double CpuSeconds(pid_t pid) {
  std::error_code error;
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long runNanoseconds = 0;
    if (schedstat >> runNanoseconds) total += static_cast<double>(runNanoseconds) * 1e-9;
  }
  return total;
}

// Kills a child and returns its peak resident size in KiB.
long KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return usage.ru_maxrss;
}

// An X server for the run: the one named by QUILLMERE_BENCH_DISPLAY, or an Xvfb of our own.
class XServer {
 public:
  explicit XServer(const fs::path& log) {
    if (const char* given = std::getenv("QUILLMERE_BENCH_DISPLAY"); given && *given) {
      name_ = given;
    } else {
      StartXvfb(log);
    }
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open X display " + name_);
    // Every top-level window's mapping is reported on the root window.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }

  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }

  const std::string& name() const { return name_; }

  // Asks a window to close, as a window manager does for its close box.
  void RequestClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  void DiscardEvents() {
    XSync(display_, False);
    XEvent event;
    while (XPending(display_) > 0) XNextEvent(display_, &event);
  }

  // Waits until a top-level window is mapped; false when `pid` ended first or on time-out.
  bool WaitForMap(pid_t pid, Clock::time_point deadline, Window* mapped = nullptr) {
    const int fd = ConnectionNumber(display_);
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
          if (mapped != nullptr) *mapped = event.xmap.window;
          return true;
        }
      }
      pollfd wait{fd, POLLIN, 0};
      ::poll(&wait, 1, 20);
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    }
    return false;
  }

 private:
  void StartXvfb(const fs::path& log) {
    int ready[2];
    if (::pipe(ready) != 0) throw SystemFailure("pipe");
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                   "1280x1024x24", "-nolisten", "tcp"},
                  {"PATH=/usr/bin:/bin"}, log);
    ::close(ready[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (::poll(&wait, 1, 100) <= 0) continue;
      char chunk[32];
      const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
      if (got <= 0) break;
      number.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
      throw std::runtime_error("Xvfb did not start; see " + log.string());
    }
    name_ = ":" + number.substr(0, number.find('\n'));
  }

  std::string name_;
  pid_t xvfb_ = -1;
  Display* display_ = nullptr;
};

struct Launch {
  double secondsToMap;
  double cpuSecondsToMap;
  long peakRssKib;
};

struct Fixture {
  bench::ScratchFolder scratch{"quillmere-startup-bench"};
  bench::ScratchFolder disk{"quillmere-startup-bench", true};
  fs::path log = scratch.path() / "programs.log";
  XServer x{log};
  fs::path quillmere;        // a copy of the program in a fresh application folder
  fs::path installed;        // the program installed into a temporary prefix
  fs::path emptyData;        // XDG_DATA_HOME with an empty store
  fs::path tenThousandData;  // XDG_DATA_HOME with a store of kItems folders

  Fixture() {
    // A fresh application folder as the install makes it: ini/ and help/ beside the program,
    // no password stored yet.
    const fs::path app = scratch.path() / "app";
    fs::create_directories(app / "ini");
    fs::create_directories(app / "help");
    quillmere = app / "quillmere";
    fs::copy_file(QUILLMERE_EXE, quillmere);
    installed = Install(scratch.path() / "prefix") / "bin" / "quillmere";
    fs::create_directories(scratch.path() / "home");
    fs::create_directories(scratch.path() / "runtime");
    fs::permissions(scratch.path() / "runtime", fs::perms::owner_all);
    emptyData = disk.path() / "data-empty";
    tenThousandData = disk.path() / "data-10k";
    fs::create_directories(emptyData);

    bench::Note("creating " + std::to_string(kItems) + " folders");
    const auto folders = bench::MakeFolderTree(scratch.path() / "tree", kItems);
    // Filled in memory, where its 10,000 synchronous commits are quick, then copied to the disk
    // once the engine has closed it.
    const fs::path filled = scratch.path() / "data-10k";
    bench::FillStore(filled / "quillmere" / "engine", quillmere::kQuillmereApplicationId, folders);
    fs::copy(filled, tenThousandData, fs::copy_options::recursive);
    fs::permissions(tenThousandData / "quillmere" / "engine", fs::perms::owner_all);
    bench::Note("X display " + x.name() + "; program output in " + log.string());
    // A first start of each loads the libraries and fonts into the page cache and creates the
    // empty store, so that no repetition pays for that alone.
    for (const char* which : {"empty", "10k", "minimal", "installed"}) {
      const std::string w = which;
      if (w == "minimal") {
        Run(MINIMAL_WINDOW_EXE, emptyData);
      } else if (w == "installed") {
        Run(installed, emptyData);
      } else {
        Run(quillmere, w == "empty" ? emptyData : tenThousandData);
      }
    }
  }

  // Installs the build into `prefix` and returns the prefix.
  fs::path Install(const fs::path& prefix) {
    const pid_t pid =
        Spawn({CMAKE_COMMAND, "--install", QUILLMERE_BUILD_DIR, "--prefix", prefix.string()},
              {"PATH=/usr/bin:/bin"}, log);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("cmake --install failed; see " + log.string());
    }
    return prefix;
  }

  std::vector<std::string> Environment(const fs::path& dataHome) const {
    const fs::path home = scratch.path() / "home";
    return {"DISPLAY=" + x.name(),
            "HOME=" + home.string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (scratch.path() / "runtime").string(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "QT_QPA_PLATFORM=xcb"};
  }

  // `pastGate`: closes the first window (the set-password dialog) and measures until the next
  // window (the main window) is mapped.
  Launch Run(const fs::path& program, const fs::path& dataHome, bool pastGate = false) {
    x.DiscardEvents();
    const auto start = Clock::now();
    const pid_t pid = Spawn({program.string()}, Environment(dataHome), log);
    Window first = 0;
    bool mapped = x.WaitForMap(pid, start + kMapTimeout, &first);
    if (mapped && pastGate) {
      // The dialog's first paint, before it is closed.
      std::this_thread::sleep_for(kSettle);
      x.RequestClose(first);
      mapped = x.WaitForMap(pid, Clock::now() + kMapTimeout);
    }
    const auto end = Clock::now();
    const double cpu = mapped ? CpuSeconds(pid) : 0;
    if (mapped) std::this_thread::sleep_for(kSettle);
    const long peak = KillAndReap(pid);
    if (!mapped) {
      throw std::runtime_error(program.string() + " mapped no window; see " + log.string());
    }
    return {std::chrono::duration<double>(end - start).count(), cpu, peak};
  }
};

std::optional<Fixture>& TheFixture() {
  static std::optional<Fixture> fixture;
  return fixture;
}

// Runs `program`, or the Fixture's program named by `which` when `program` is empty.
void Measure(benchmark::State& state, const fs::path& program, const fs::path Fixture::*data,
             const fs::path Fixture::*which = &Fixture::quillmere, bool pastGate = false) {
  auto& fixture = TheFixture();
  try {
    if (!fixture) fixture.emplace();
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
      const Launch launch =
          fixture->Run(program.empty() ? (*fixture).*which : program, (*fixture).*data, pastGate);
      state.SetIterationTime(launch.secondsToMap);
      peak = std::max(peak, launch.peakRssKib);
      cpu += launch.cpuSecondsToMap;
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peak);
    state.counters["cpu_ms_to_map"] =
        benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_StartUp_Quillmere_EmptyEngine(benchmark::State& state) {
  Measure(state, {}, &Fixture::emptyData);
}

void BM_StartUp_Quillmere_10kItems(benchmark::State& state) {
  Measure(state, {}, &Fixture::tenThousandData);
}

// The main window on the screen, past the set-password dialog: with 10,000 rows, and with none.
void BM_MainWindow_Quillmere_10kItems(benchmark::State& state) {
  Measure(state, {}, &Fixture::tenThousandData, &Fixture::quillmere, true);
}

void BM_MainWindow_Quillmere_EmptyEngine(benchmark::State& state) {
  Measure(state, {}, &Fixture::emptyData, &Fixture::quillmere, true);
}

void BM_StartUp_InstalledQuillmere_EmptyEngine(benchmark::State& state) {
  Measure(state, {}, &Fixture::emptyData, &Fixture::installed);
}

void BM_StartUp_MinimalQtWindow(benchmark::State& state) {
  Measure(state, MINIMAL_WINDOW_EXE, &Fixture::emptyData);
}

void BM_StartUp_MinimalQtWindowWithText(benchmark::State& state) {
  Measure(state, MINIMAL_TEXT_WINDOW_EXE, &Fixture::emptyData);
}

void Configure(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)->UseManualTime()->Unit(
      benchmark::kMillisecond);
}
BENCHMARK(BM_StartUp_Quillmere_EmptyEngine)->Apply(Configure);
BENCHMARK(BM_StartUp_Quillmere_10kItems)->Apply(Configure);
BENCHMARK(BM_StartUp_InstalledQuillmere_EmptyEngine)->Apply(Configure);
BENCHMARK(BM_MainWindow_Quillmere_10kItems)->Apply(Configure);
BENCHMARK(BM_MainWindow_Quillmere_EmptyEngine)->Apply(Configure);
BENCHMARK(BM_StartUp_MinimalQtWindow)->Apply(Configure);
BENCHMARK(BM_StartUp_MinimalQtWindowWithText)->Apply(Configure);

}  // namespace

int main(int argc, char** argv) {
  if (!bench::InitializeBenchmarks(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.PrintRatios({
      {"Start-up to the first window, empty engine / minimal Qt Widgets program",
       "BM_StartUp_Quillmere_EmptyEngine", "BM_StartUp_MinimalQtWindow", 1.3, ""},
      {"  the same by CPU time used until the mapping", "BM_StartUp_Quillmere_EmptyEngine",
       "BM_StartUp_MinimalQtWindow", 1.3, "cpu_ms_to_map"},
      {"Start-up to the first window, empty engine / minimal window showing one line of text",
       "BM_StartUp_Quillmere_EmptyEngine", "BM_StartUp_MinimalQtWindowWithText", 1.2, ""},
      {"  the same by CPU time used until the mapping", "BM_StartUp_Quillmere_EmptyEngine",
       "BM_StartUp_MinimalQtWindowWithText", 1.2, "cpu_ms_to_map"},
      {"Start-up to the first window, installed program / minimal window showing one line of text",
       "BM_StartUp_InstalledQuillmere_EmptyEngine", "BM_StartUp_MinimalQtWindowWithText", 1.3, ""},
      {"Peak memory, 10,000 items / empty engine", "BM_StartUp_Quillmere_10kItems",
       "BM_StartUp_Quillmere_EmptyEngine", 1.5, "peak_rss_kib"},
      {"Peak memory, main window on the screen with 10,000 rows / with an empty list",
       "BM_MainWindow_Quillmere_10kItems", "BM_MainWindow_Quillmere_EmptyEngine", 1.2,
       "peak_rss_kib"},
  });
  TheFixture().reset();
  benchmark::Shutdown();
  return met ? 0 : 2;
}
