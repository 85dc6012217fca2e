// Counts the heap allocations of the calling thread while armed, through the
// sanitizer runtime's allocator hooks: for tests that a piece of work run per
// frame allocates nothing. Only AddressSanitizer and ThreadSanitizer builds
// have the hooks; there XYL_COUNTS_ALLOCATIONS is 1 (else 0, and nothing here).
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XYL_COUNTS_ALLOCATIONS 1

#include <cstddef>
#include <cstdint>

// The sanitizer runtime's (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));

namespace test_support {

namespace allocation_count_detail {
inline thread_local bool tArmed = false;
inline thread_local int64_t tCount = 0;
inline void OnMalloc(const volatile void*, size_t) {
  if (tArmed) ++tCount;
}
inline void OnFree(const volatile void*) {}
}  // namespace allocation_count_detail

// Installs the hooks once per process; false when the runtime has no room
// left for them (a test should then fail, not pass by counting nothing).
inline bool InstallAllocationHooks() {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(&allocation_count_detail::OnMalloc,
                                                &allocation_count_detail::OnFree) != 0;
  return installed;
}

// Arm starts the count of this thread's allocations at 0, Disarm stops it;
// Count is what was counted. Not for use from two places of one thread at once.
inline void ArmAllocationCount() {
  allocation_count_detail::tCount = 0;
  allocation_count_detail::tArmed = true;
}
inline void DisarmAllocationCount() { allocation_count_detail::tArmed = false; }
inline int64_t AllocationCount() { return allocation_count_detail::tCount; }

}  // namespace test_support

#else
#define XYL_COUNTS_ALLOCATIONS 0
#endif
