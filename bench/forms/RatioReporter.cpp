/*
 * Collects benchmark results while they are printed to the console, then divides pairs of them and
 * checks each quotient against its target. ReportRuns fills figures_ as runs finish, and
 * PrintRatios only reads it, so it must be called after the benchmarks have run.
 * InitializeBenchmarks comes before both, passing Google Benchmark a command line extended by
 * WithInterleaving.
 */
#include "RatioReporter.h"

#include <cstdio>
#include <cstring>

namespace quillmere::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    // Other aggregates, such as the mean and the deviation, must not replace the median.
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    // The key leaves out suffixes such as the repetition count, so ratios can name the plain
    // function.
    Figures& kept = figures_[run.run_name.function_name];
    // The median of repetitions wins over any single repetition.
    if (kept.fromMedian && !median) continue;
    Figures next;
    next.fromMedian = median;
    // The multiplier is units per second: 12.5 ms / 1000 gives 0.0125 s.
    const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
    next.seconds = run.GetAdjustedRealTime() / unit;
    next.cpuSeconds = run.GetAdjustedCPUTime() / unit;
    for (const auto& [name, counter] : run.counters) next.counters[name] = counter.value;
    kept = next;
  }
}

bool RatioReporter::PrintRatios(const std::vector<Ratio>& ratios) const {
  bool allMet = true;
  std::printf("\n");
  for (const Ratio& ratio : ratios) {
    const auto measured = figures_.find(ratio.measured);
    const auto baseline = figures_.find(ratio.baseline);
    auto value = [&ratio](const Figures& f) {
      if (ratio.counter.empty()) return f.seconds;
      const auto found = f.counters.find(ratio.counter);
      return found == f.counters.end() ? 0.0 : found->second;
    };
    // A counter the baseline lacks reads as 0, so this also prevents a division by zero. One
    // unmeasured pair, as after a filter, makes the whole result false.
    if (measured == figures_.end() || baseline == figures_.end() || value(baseline->second) <= 0) {
      std::printf("%s: not measured in this run\n", ratio.title.c_str());
      allMet = false;
      continue;
    }
    const double a = value(measured->second);
    const double b = value(baseline->second);
    const double r = a / b;
    const bool met = r <= ratio.target;
    allMet = allMet && met;
    const char* unit = ratio.counter.empty() ? "ms" : ratio.counter.c_str();
    const double scale = ratio.counter.empty() ? 1e3 : 1.0;
    std::printf("%s: ratio %.2f (target <= %.2f, %s) = %s %.3f %s / %s %.3f %s\n",
                ratio.title.c_str(), r, ratio.target, met ? "met" : "MISSED",
                ratio.measured.c_str(), a * scale, unit, ratio.baseline.c_str(), b * scale, unit);
    // For information only: this ratio does not affect the result.
    if (ratio.counter.empty() && ratio.cpuToo && baseline->second.cpuSeconds > 0) {
      // The process's CPU time is less disturbed by other load on the machine.
      std::printf("    by CPU time: ratio %.2f = %.3f ms / %.3f ms\n",
                  measured->second.cpuSeconds / baseline->second.cpuSeconds,
                  measured->second.cpuSeconds * 1e3, baseline->second.cpuSeconds * 1e3);
    }
  }
  std::fflush(stdout);
  return allMet;
}

std::vector<char*> WithInterleaving(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool chosen = false;
  for (int i = 1; i < argc; ++i) {
    // 38 is the length of the flag's name, so any value given with it counts as a choice.
    if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) chosen = true;
  }
  // Static, because the returned pointers outlive this call.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!chosen) args.push_back(interleave);
  args.push_back(nullptr);
  return args;
}

bool InitializeBenchmarks(int argc, char** argv) {
  std::vector<char*> args = WithInterleaving(argc, argv);
  // Leaves out the closing null; Initialize then lowers the count to the arguments it did not
  // recognise.
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace quillmere::bench
