#include "platform/kernel/system_info.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t OnlineProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? uint32_t(count) : 0;
}

uint32_t CurrentThreadId() { return uint32_t(syscall(SYS_gettid)); }

}  // namespace platform
