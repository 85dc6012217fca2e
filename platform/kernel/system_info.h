// Process and machine facts: processor count, thread ids.
#pragma once

#include <cstdint>

namespace platform {

// Online processors as the system reports them (0 when it cannot tell).
uint32_t OnlineProcessorCount();
// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

}  // namespace platform
