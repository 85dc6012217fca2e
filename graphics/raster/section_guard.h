// Holds a TCriticalSection for one scope, also when an exception passes.
#pragma once

#include "core/threads.h"

namespace raster {

class TSectionGuard {
 public:
  explicit TSectionGuard(core::TCriticalSection* Section) : Section_(Section) { Section_->Enter(); }
  ~TSectionGuard() { Section_->Leave(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  core::TCriticalSection* Section_;
};

}  // namespace raster
