// A console reporter that also prints, after the usual table, the time of each
// "<name>/xyl" benchmark divided by that of "<name>/<reference>" for the
// given reference names, so a run compares our code with plain library
// calls made on the same machine at the same moment.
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
  explicit TRatioReporter(std::vector<std::string> References) : References_(std::move(References)) {}

  void ReportRuns(const std::vector<Run>& Runs) override {
    // The median of repetitions when there are any, else the single run.
    for (const Run& run : Runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        Times_[name] = run.GetAdjustedRealTime();
        Medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !Medians_.count(name)) {
        Times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(Runs);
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
  std::map<std::string, double> Times_;
  std::set<std::string> Medians_;
};

}  // namespace bench
