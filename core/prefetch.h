// Cache hints for the frame walks: ask for memory that will be written soon,
// so its misses overlap the work before it. A hint only: a prefetch never
// faults, so the range may hold anything (or nothing mapped) by then.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

constexpr uintptr_t kPrefetchLine = 64;

// Every 64-byte cache line that [From, From + Bytes) touches, for writing.
inline void PrefetchForWrite(uintptr_t From, size_t Bytes) {
  const uintptr_t end = From + Bytes;
  for (uintptr_t at = From & ~(kPrefetchLine - 1); at < end; at += kPrefetchLine)
    __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
}

// The most lines Bytes (> 0) can touch, from the worst start in a line.
constexpr size_t MaxLinesTouched(size_t Bytes) { return (Bytes + 2 * (kPrefetchLine - 1)) / kPrefetchLine; }

// The same for a size known when compiling: MaxLinesTouched(Bytes) lines
// from From's, so at times one line past the range's end as well. A fixed
// count of lines, which optimised builds unroll into straight-line hints
// without the loop's end test per line.
template <size_t Bytes>
inline void PrefetchForWrite(uintptr_t From) {
  static_assert(Bytes > 0);
  const uintptr_t first = From & ~(kPrefetchLine - 1);
  for (size_t i = 0; i < MaxLinesTouched(Bytes); ++i)
    __builtin_prefetch(reinterpret_cast<const void*>(first + i * kPrefetchLine), 1);
}

}  // namespace core
