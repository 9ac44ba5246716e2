// A console reporter that also keeps each benchmark's figures, so that a program can print its
// ratios against the baselines measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quillmere::bench {

struct Ratio {
  std::string title;
  std::string measured;  // benchmark name
  std::string baseline;  // benchmark name
  double target;         // the ratio must not exceed it
  std::string counter;   // empty: real time per iteration; otherwise this user counter
  bool cpuToo = false;   // also print the ratio of CPU times
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // Prints one line per ratio; returns false when a ratio misses its target or lacks a figure.
  bool PrintRatios(const std::vector<Ratio>& ratios) const;

 private:
  struct Figures {
    double seconds = 0;     // real time per iteration
    double cpuSeconds = 0;  // CPU time of the benchmark's thread per iteration
    std::map<std::string, double> counters;
    bool fromMedian = false;
  };
  std::map<std::string, Figures> figures_;
};

// Turns on random interleaving of repetitions unless the command line chose otherwise, so that
// a measured program and its baseline see the same machine conditions.
std::vector<char*> WithInterleaving(int argc, char** argv);

// Google Benchmark's start-up with interleaved runs (see WithInterleaving); false after
// reporting an argument it does not know.
bool InitializeBenchmarks(int argc, char** argv);

}  // namespace quillmere::bench
