// Trace removal for a folder of 10,000 files with 10,000 thumbnails in the cache and 1,000
// recent-file entries, as a ratio against a bare baseline measured in the same run: walking the
// folder and listing the thumbnail folders. Two ways are measured: reading every thumbnail's
// URI (the cleaner alone, after the folder is hidden), and names collected by a walk before
// hiding plus the cleaner with those names (the walk is timed too). Two mixes: every
// thumbnail and entry belongs to the folder, or one in ten does.
// Removing files costs what it costs whoever does it, so a second baseline adds unlinking the
// same thumbnails by their known names to the bare one: the cleaner's own overhead shows
// against it. A third mix, with no thumbnail of the folder, shows the cost of matching alone.
// Removed thumbnails are put back between samples by hard links, untimed.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileUri.h"
#include "Md5.h"
#include "RecentFiles.h"
#include "TraceCleaner.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmere;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000, kThumbnails = 10000, kXbelEntries = 900, kKdeEntries = 100;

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

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Be32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(0);
}

// A thumbnail-sized PNG (about 6 KB) whose text chunk names `uri`; the image data is filler.
std::string Thumbnail(const std::string& uri) {
  using namespace std::string_literals;
  return "\x89PNG\r\n\x1a\n"s + Chunk("IHDR", std::string(13, '\1')) +
         Chunk("tEXt", "Thumb::URI\0"s + uri) +
         Chunk("tEXt",
               "Thumb::MTime\0"s
               "1700000000") +
         Chunk("IDAT", std::string(6000, 'x')) + Chunk("IEND", "");
}

struct Fixture {
  fs::path root, folder, thumbs, pristine, xbel;
  std::string xbelText;
  std::vector<std::string> thumbnailNames, insideNames;
  std::vector<std::pair<std::string, std::string>> kdeFiles;
  XdgFolders xdg;

  // `insideEvery`: one thumbnail and one recent entry in that many belong to the folder.
  explicit Fixture(int insideEvery) {
    char pattern[] = "/tmp/quillmere-desktop-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    folder = root / "home/Private";
    xdg.home = (root / "home").string();
    xdg.cacheHome = (root / "cache").string();
    xdg.dataHome = (root / "data").string();
    thumbs = root / "cache/thumbnails/normal";
    pristine = root / "pristine";
    for (const char* dir : {"cache/thumbnails/normal", "cache/thumbnails/large",
                            "cache/thumbnails/fail/gnome-thumbnail-factory", "pristine",
                            "data/RecentDocuments", "home/Elsewhere"})
      fs::create_directories(root / dir);
    std::vector<std::string> insideUris, outsideUris;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path dir = folder / ("album " + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(dir);
      const fs::path file = dir / ("photo " + std::to_string(i) + ".jpg");
      Write(file, "jpeg");
      insideUris.push_back(FileUriOfPath(file.string()));
      outsideUris.push_back(FileUriOfPath((root / "home/Elsewhere" / file.filename()).string()));
    }
    auto uriOf = [&](int i) { return i % insideEvery == 0 ? insideUris[i] : outsideUris[i]; };
    for (int i = 0; i < kThumbnails; ++i) {
      const std::string uri = uriOf(i);
      const Md5DigestBytes digest = Md5Digest(uri.data(), uri.size(), 1);
      std::string name;
      for (const auto byte : digest)
        name += "0123456789abcdef"[byte >> 4], name += "0123456789abcdef"[byte & 15];
      name += ".png";
      Write(pristine / name, Thumbnail(uri));
      if (i % insideEvery == 0) insideNames.push_back(name);
      thumbnailNames.push_back(name);
    }
    xbelText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
        "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>";
    for (int i = 0; i < kXbelEntries; ++i) {
      xbelText += "\n  <bookmark href=\"" + uriOf(i * 7) +
                  "\" added=\"2024-03-01T10:00:00Z\" modified=\"2024-03-01T10:00:00Z\" "
                  "visited=\"2024-03-01T10:00:00Z\">\n    <info>\n      <metadata "
                  "owner=\"http://freedesktop.org\">\n        <mime:mime-type "
                  "type=\"image/jpeg\"/>\n        <bookmark:applications>\n          "
                  "<bookmark:application name=\"Viewer\" exec=\"&apos;viewer %u&apos;\" "
                  "modified=\"2024-03-01T10:00:00Z\" count=\"1\"/>\n        "
                  "</bookmark:applications>\n      </metadata>\n    </info>\n  </bookmark>";
    }
    xbelText += "\n</xbel>\n";
    xbel = root / "data/recently-used.xbel";
    for (int i = 0; i < kKdeEntries; ++i) {
      kdeFiles.emplace_back("photo " + std::to_string(i) + ".desktop",
                            "[Desktop Entry]\nType=Link\nURL[$e]=" + uriOf(i * 3) + "\n");
    }
    Restore();
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Puts back whatever the last clean removed.
  void Restore() {
    for (const std::string& name : thumbnailNames) {
      const fs::path target = thumbs / name;
      if (::link((pristine / name).c_str(), target.c_str()) != 0 && errno != EEXIST) std::abort();
    }
    Write(xbel, xbelText);
    for (const auto& [name, text] : kdeFiles) {
      const fs::path file = root / "data/RecentDocuments" / name;
      if (!fs::exists(file)) Write(file, text);
    }
  }
};

// The bare baseline: the folder's entries and the thumbnail folders' entries, nothing read.
std::size_t Walk(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return 0;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    ++count;
    if (entry->d_type == DT_DIR) count += Walk(path + "/" + entry->d_name);
  }
  ::closedir(dir);
  return count;
}

std::size_t Baseline(const Fixture& f) {
  std::size_t count = Walk(f.folder.string());
  for (const char* dir : {"normal", "large", "x-large", "xx-large", "fail"})
    count += Walk(f.xdg.cacheHome + "/thumbnails/" + dir);
  return count;
}

void Run(benchmark::State& state, int insideEvery) {
  Fixture f(insideEvery);
  TraceCleaner cleaner(f.xdg);
  Samples baseline, unlinks, byContent, byNames;
  int removed = 0;
  for (auto _ : state) {
    Microseconds([&] { benchmark::DoNotOptimize(Baseline(f)); }, &baseline);
    Microseconds(
        [&] {
          benchmark::DoNotOptimize(Baseline(f));
          const int dir = ::open(f.thumbs.c_str(), O_RDONLY | O_DIRECTORY);
          for (const std::string& name : f.insideNames) ::unlinkat(dir, name.c_str(), 0);
          ::close(dir);
        },
        &unlinks);
    f.Restore();
    Microseconds(
        [&] {
          const TraceCleanResult result = cleaner.Clean(f.folder.string());
          removed = result.thumbnailsRemoved + result.recentEntriesRemoved;
          if (!result.problems.empty()) {
            std::fprintf(stderr, "%s\n", result.problems[0].c_str());
            std::abort();
          }
        },
        &byContent);
    f.Restore();
    Microseconds(
        [&] {
          const ThumbnailNames names = CollectThumbnailNames(f.folder.string());
          const TraceCleanResult result =
              cleaner.Clean({f.folder.string()}, {&names, /*readEveryThumbnail=*/false});
          if (result.thumbnailsRemoved + result.recentEntriesRemoved != removed) {
            std::fprintf(stderr, "%d vs %d\n",
                         result.thumbnailsRemoved + result.recentEntriesRemoved, removed);
            std::abort();
          }
        },
        &byNames);
    f.Restore();
  }
  // Where the time goes: the walk that collects names, and the GTK list alone: read when it
  // holds nothing of the folder, cleaned when it does.
  std::vector<double> walk, gtk, gtkClean, sweep;
  const FolderMatcher matcher(f.folder.string());
  for (int i = 0; i < 5; ++i) {
    walk.push_back(
        Microseconds([&] { benchmark::DoNotOptimize(CollectThumbnailNames(f.folder.string())); }));
    const ThumbnailNames names = CollectThumbnailNames(f.folder.string());
    sweep.push_back(Microseconds([&] { cleaner.Clean({f.folder.string()}, {&names, false}); }));
    f.Restore();
    gtk.push_back(Microseconds([&] {
      CleanXbelFile(f.xdg.dataHome, "recently-used.xbel", [](std::string_view) { return false; });
    }));
    gtkClean.push_back(Microseconds([&] {
      CleanXbelFile(f.xdg.dataHome, "recently-used.xbel",
                    [&](std::string_view href) { return matcher.MatchesUri(href); });
    }));
    f.Restore();
  }
  state.counters["names_walk_ms"] = Median(walk) / 1000;
  state.counters["names_clean_ms"] = Median(sweep) / 1000;
  state.counters["gtk_list_read_ms"] = Median(gtk) / 1000;
  state.counters["gtk_list_clean_ms"] = Median(gtkClean) / 1000;
  state.counters["removed"] = removed;
  state.counters["baseline_ms"] = Median(baseline.wall) / 1000;
  state.counters["baseline_unlinks_ms"] = Median(unlinks.wall) / 1000;
  state.counters["content_ms"] = Median(byContent.wall) / 1000;
  state.counters["names_ms"] = Median(byNames.wall) / 1000;
  state.counters["ratio_content"] = Median(byContent.wall) / Median(baseline.wall);
  state.counters["ratio_names"] = Median(byNames.wall) / Median(baseline.wall);
  state.counters["ratio_names_vs_unlinks"] = Median(byNames.wall) / Median(unlinks.wall);
  state.counters["cpu_ratio_content"] = Median(byContent.cpu) / Median(baseline.cpu);
  state.counters["cpu_ratio_names"] = Median(byNames.cpu) / Median(baseline.cpu);
  state.counters["cpu_ratio_names_vs_unlinks"] = Median(byNames.cpu) / Median(unlinks.cpu);
}

void BM_TraceClean_10kFiles_AllInside(benchmark::State& state) {
  Run(state, 1);
}
void BM_TraceClean_10kFiles_TenthInside(benchmark::State& state) {
  Run(state, 10);
}
void BM_TraceClean_10kFiles_NoneInside(benchmark::State& state) {
  Run(state, kThumbnails * 10);
}
BENCHMARK(BM_TraceClean_10kFiles_AllInside)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceClean_10kFiles_TenthInside)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceClean_10kFiles_NoneInside)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
