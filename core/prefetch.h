// Cache hints for the frame walks: ask for memory that will be written soon,
// so its misses overlap the work before it. A hint only: a prefetch never
// faults, so the range may hold anything (or nothing mapped) by then.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// Every 64-byte cache line that [From, From + Bytes) touches, for writing.
inline void PrefetchForWrite(uintptr_t From, size_t Bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t end = From + Bytes;
  for (uintptr_t at = From & ~(kLine - 1); at < end; at += kLine)
    __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
}

}  // namespace core
