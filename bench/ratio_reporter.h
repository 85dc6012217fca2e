// A console reporter that also prints, after the usual table, the time of each
// "<name>/xyl" benchmark divided by that of "<name>/<reference>" for the
// given reference names (PrintRatios), or of any two named benchmarks
// (PrintRatio), so a run compares our code with plain library calls made on
// the same machine at the same moment.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit TRatioReporter(std::vector<std::string> References = {}) : References_(std::move(References)) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    // The median of repetitions when there are any, else the single run.
    for (const Run& run : Runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        Times_[name] = run.GetAdjustedRealTime();
        Medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !run.error_occurred && !Medians_.count(name)) {
        Times_[name] = run.GetAdjustedRealTime();
        for (const char* counter : {"bytes_per_second", "items_per_second"}) {
          const auto it = run.counters.find(counter);
          if (it != run.counters.end()) Rates_[name] = it->second.value;
        }
      }
    }
    ConsoleReporter::ReportRuns(Runs);
  }

  // Real time per iteration, and bytes or items per second, by benchmark name.
  const std::map<std::string, double>& Times() const { return Times_; }
  const std::map<std::string, double>& Rates() const { return Rates_; }

  // The time of Ours over that of Reference, under Label (Ours when empty).
  void PrintRatio(const std::string& Ours, const std::string& Reference, const std::string& Label = {}) const {
    const auto a = Times_.find(Ours), b = Times_.find(Reference);
    if (a == Times_.end() || b == Times_.end() || b->second <= 0) return;
    std::printf("ratio %-44s %s / %s = %.2f\n", (Label.empty() ? Ours : Label).c_str(), Ours.c_str(),
                Reference.c_str(), a->second / b->second);
  }

  void PrintRatios() const {
    std::printf("\n%-36s %10s\n", "ours / reference (time)", "ratio");
    for (const auto& [name, time] : Times_) {
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos || name.substr(slash + 1) != "xyl") continue;
      const std::string base = name.substr(0, slash);
      for (const std::string& reference : References_) {
        const auto it = Times_.find(base + "/" + reference);
        if (it != Times_.end())
          std::printf("%-36s %10.2f  (%s)\n", base.c_str(), time / it->second, reference.c_str());
      }
    }
  }

 private:
  std::vector<std::string> References_;
  std::map<std::string, double> Times_, Rates_;
  std::set<std::string> Medians_;
};

}  // namespace bench
