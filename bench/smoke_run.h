// Whether this process is part of CI's smoke run (XYL_BENCH_SMOKE set by
// ./bench.sh --smoke). A benchmark then makes and measures smaller material so
// the run shows in seconds that every benchmark and every check still runs;
// its numbers mean nothing. Without the variable every size stays the full
// run's. Read once per process; safe from any thread.
#pragma once

#include <cstdlib>

namespace bench {

inline bool SmokeRun() {
  static const bool smoke = std::getenv("XYL_BENCH_SMOKE") != nullptr;
  return smoke;
}

}  // namespace bench
