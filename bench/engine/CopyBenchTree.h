// What the copy benchmarks share: the tree they copy (1,000 files of random bytes, 200 MiB),
// the child processes of their baselines, and the median of their rounds.
#pragma once

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UniqueFd.h"

extern char** environ;

namespace quillmere::bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kFolders = 10;
inline constexpr int kFilesPerFolder = 100;
inline constexpr std::size_t kFileSize = std::size_t{200} << 10;  // 1,000 of them: 200 MiB

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

inline double Millis(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program (by its full path) to its end; a failure ends the benchmark.
inline void Run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// kFolders folders of kFilesPerFolder files of random bytes under root, on disk when it returns.
inline void WriteRandomTree(const std::filesystem::path& root) {
  std::vector<char> bytes(kFileSize);
  for (int f = 0; f < kFolders; ++f) {
    const std::filesystem::path folder = root / ("folder-" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      randombytes_buf(bytes.data(), bytes.size());
      UniqueFd out(::open((folder / ("file-" + std::to_string(i))).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (::write(out.fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    }
  }
  ::sync();
}

}  // namespace quillmere::bench
