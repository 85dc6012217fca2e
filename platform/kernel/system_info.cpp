#include "platform/kernel/system_info.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// Every lock and release of a kernel mutex asks for the caller's id, so it is
// read once per thread; a forked child's thread has a new id and reads again.
thread_local uint32_t t_ThreadId = 0;
const int g_ForkHandler = pthread_atfork(nullptr, nullptr, [] { t_ThreadId = 0; });

}  // namespace

uint32_t OnlineProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? uint32_t(count) : 0;
}

uint32_t CurrentThreadId() {
  (void)g_ForkHandler;
  if (t_ThreadId == 0) t_ThreadId = uint32_t(syscall(SYS_gettid));
  return t_ThreadId;
}

}  // namespace platform
