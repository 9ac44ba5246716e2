// The busy-folder scan of all of /proc against an in-process `ls -l /proc/*/fd` over the same
// processes (those of the current user): every fd entry's link read and, as `ls -l` does,
// its status. A stricter baseline reads the links alone. The scan also reads each process's
// working folder and memory map, so it must stay close to these.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "BusyFolderScan.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The machine may be shared: CPU time is reported beside wall time, as it does not count
// the time spent waiting for a core.
double CpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

struct Samples {
  std::vector<double> wall, cpu;
};

template <class F>
double Microseconds(F&& f, Samples* samples = nullptr) {
  const double cpuStart = CpuMicroseconds();
  const auto start = Clock::now();
  f();
  const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (samples) {
    samples->wall.push_back(wall);
    samples->cpu.push_back(CpuMicroseconds() - cpuStart);
  }
  return wall;
}

// Reads the link (and with `withStatus`, the status) of every fd entry of every process of
// `uid`; gives the number of links.
std::size_t ListFds(uid_t uid, bool withStatus, std::size_t& processes) {
  std::size_t links = 0;
  processes = 0;
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = ::fdopendir(::dup(proc));
  char target[PATH_MAX];
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const int pidFd = ::openat(proc, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pidFd < 0) continue;
    struct stat st {};
    if (::fstat(pidFd, &st) == 0 && st.st_uid == uid) {
      ++processes;
      const int fdDir = ::openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (DIR* fds = fdDir >= 0 ? ::fdopendir(fdDir) : nullptr) {
        while (const dirent* fd = ::readdir(fds)) {
          if (fd->d_name[0] == '.') continue;
          struct stat link {};
          if (withStatus) ::fstatat(fdDir, fd->d_name, &link, AT_SYMLINK_NOFOLLOW);
          if (::readlinkat(fdDir, fd->d_name, target, sizeof target) > 0) ++links;
        }
        ::closedir(fds);
      }
    }
    ::close(pidFd);
  }
  ::closedir(listing);
  ::close(proc);
  return links;
}

void BM_BusyFolderScan_vs_ListFds(benchmark::State& state) {
  char pattern[] = "/tmp/quillmere-busy-bench-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const quillmere::BusyFolderScan scan(folder);
  Samples scanTimes, listTimes, linksTimes;
  std::size_t processes = 0, links = 0;
  for (auto _ : state) {
    Microseconds([&] { links = ListFds(::getuid(), true, processes); }, &listTimes);
    Microseconds([&] { links = ListFds(::getuid(), false, processes); }, &linksTimes);
    Microseconds([&] { benchmark::DoNotOptimize(scan.Run()); }, &scanTimes);
  }
  ::rmdir(folder.c_str());
  state.counters["processes"] = static_cast<double>(processes);
  state.counters["fd_links"] = static_cast<double>(links);
  state.counters["scan_ms"] = Median(scanTimes.wall) / 1000;
  state.counters["ls_l_fds_ms"] = Median(listTimes.wall) / 1000;
  state.counters["readlink_fds_ms"] = Median(linksTimes.wall) / 1000;
  state.counters["ratio"] = Median(scanTimes.wall) / Median(listTimes.wall);
  state.counters["ratio_vs_readlink_only"] = Median(scanTimes.wall) / Median(linksTimes.wall);
  state.counters["cpu_ratio"] = Median(scanTimes.cpu) / Median(listTimes.cpu);
  state.counters["cpu_ratio_vs_readlink_only"] = Median(scanTimes.cpu) / Median(linksTimes.cpu);
}
BENCHMARK(BM_BusyFolderScan_vs_ListFds)->Iterations(101)->Unit(benchmark::kMillisecond);

}  // namespace
