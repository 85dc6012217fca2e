// Holds a TCriticalSection for a scope.
#pragma once

#include "core/threads.h"

namespace core {

class TSectionGuard {
 public:
  explicit TSectionGuard(TCriticalSection* Section) : Section_(Section) { Section_->Enter(); }
  ~TSectionGuard() { Section_->Leave(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCriticalSection* Section_;
};

}  // namespace core
