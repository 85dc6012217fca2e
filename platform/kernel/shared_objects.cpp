#include "platform/kernel/shared_objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {
namespace {

// Written last by the creator of a lock or an event, once it is set up.
constexpr uint32_t kReadyMark = 0x59445952u;
constexpr size_t kMaxNameBytes = 240;

std::atomic<uint64_t> EventWakeUps{0};

// Shared (not process-private) futex calls: the word lives in a mapping that
// other processes map too. The time-out is relative, measured on
// CLOCK_MONOTONIC by the kernel.
int FutexWait(std::atomic<uint32_t>* Word, uint32_t Expected, const timespec* Timeout) {
  return int(
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(Word), FUTEX_WAIT, Expected, Timeout, nullptr, 0));
}

void FutexWakeAll(std::atomic<uint32_t>* Word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(Word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

timespec ToTimespec(std::chrono::nanoseconds Span) {
  if (Span.count() < 0) Span = {};
  timespec result;
  result.tv_sec = time_t(Span.count() / 1000000000);
  result.tv_nsec = long(Span.count() % 1000000000);
  return result;
}

// Sleeps on Word while it holds Expected, until Deadline. False on time-out.
bool FutexWaitChange(std::atomic<uint32_t>& Word, uint32_t Expected, const TDeadline& Deadline,
                     TDeadline::TClock::time_point End, bool CountWakeUps) {
  while (Word.load(std::memory_order_acquire) == Expected) {
    timespec span{};
    const timespec* timeout = nullptr;
    if (!Deadline.Infinite()) {
      const auto left = End - TDeadline::TClock::now();
      if (left <= std::chrono::nanoseconds::zero()) return false;
      span = ToTimespec(left);
      timeout = &span;
    }
    FutexWait(&Word, Expected, timeout);
    if (CountWakeUps) EventWakeUps.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

// Waits, bounded, for the creator of the just opened Memory to mark it ready
// (the word is 0 until then). On time-out or for a word that holds something
// else: closes Memory with the reason and answers false.
bool WaitReady(TSharedMemory& Memory, std::atomic<uint32_t>& Ready) {
  const TDeadline deadline(kReadyTimeoutMs);
  FutexWaitChange(Ready, 0, deadline, deadline.NoLaterThan(TDeadline::TClock::time_point::max()), false);
  const uint32_t mark = Ready.load(std::memory_order_acquire);
  if (mark == kReadyMark) return true;
  return Memory.Refuse(mark == 0 ? "was not made ready by its creator within " +
                                       std::to_string(kReadyTimeoutMs) + " ms"
                                 : std::string("holds no lock or event"));
}

void MarkReady(std::atomic<uint32_t>& Ready) {
  Ready.store(kReadyMark, std::memory_order_release);
  FutexWakeAll(&Ready);
}

}  // namespace

std::string SharedMemoryFolder() {
  const char* folder = std::getenv("XYL_SHM_FOLDER");
  std::string result = folder && *folder ? folder : "/dev/shm";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool IsValidSharedName(std::string_view Name) {
  if (Name.empty() || Name.size() > kMaxNameBytes || Name == "." || Name == "..") return false;
  return Name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// ---------------------------------------------------------------------------
// TSharedMemory

bool TSharedMemory::Fail(const std::string& What, int Code) {
  Error_ = What + " \"" + Path_ + "\": " + std::strerror(Code);
  return false;
}

bool TSharedMemory::Create(const std::string& Name, size_t Size) {
  if (IsOpen()) return false;
  Creator_ = false;
  if (!IsValidSharedName(Name) || Size == 0) {
    Error_ = "Invalid shared object name or size";
    return false;
  }
  Path_ = SharedMemoryFolder() + "/" + Name;
  const int fd = ::open(Path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("Cannot create the shared object", errno);
  // Reserving the pages now turns a full folder into an error here; a mapping
  // past the folder's room would die of SIGBUS at its first touch instead.
  const int reserved = ::posix_fallocate(fd, 0, off_t(Size));
  if (reserved != 0) {
    ::close(fd);
    ::unlink(Path_.c_str());
    if (reserved == ENOSPC) {
      Error_ = "Not enough room in \"" + SharedMemoryFolder() + "\" for a shared object of " +
               std::to_string(Size) + " bytes";
      return false;
    }
    return Fail("Cannot reserve the shared object", reserved);
  }
  void* data = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapError = errno;
  ::close(fd);
  if (data == MAP_FAILED) {
    ::unlink(Path_.c_str());
    return Fail("Cannot map the shared object", mapError);
  }
  Data_ = static_cast<uint8_t*>(data);
  Size_ = Size;
  Creator_ = true;
  Error_.clear();
  return true;
}

bool TSharedMemory::Open(const std::string& Name, size_t MinSize) {
  if (IsOpen()) return false;
  Creator_ = false;
  if (!IsValidSharedName(Name)) {
    Error_ = "Invalid shared object name";
    return false;
  }
  Path_ = SharedMemoryFolder() + "/" + Name;
  const int fd = ::open(Path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail("Cannot open the shared object", errno);
  // The creator sizes the object right after making it; only that short
  // window shows a size of 0.
  const TDeadline deadline(kReadyTimeoutMs);
  struct stat info {};
  for (;;) {
    if (::fstat(fd, &info) != 0) {
      const int code = errno;
      ::close(fd);
      return Fail("Cannot read the size of the shared object", code);
    }
    if (info.st_size > 0 || deadline.Passed()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (info.st_size <= 0 || size_t(info.st_size) < MinSize) {
    ::close(fd);
    Error_ = "The shared object \"" + Path_ + "\" holds " + std::to_string(info.st_size) +
             " bytes, fewer than " + std::to_string(MinSize);
    return false;
  }
  const size_t size = size_t(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int mapError = errno;
  ::close(fd);
  if (data == MAP_FAILED) return Fail("Cannot map the shared object", mapError);
  Data_ = static_cast<uint8_t*>(data);
  Size_ = size;
  Error_.clear();
  return true;
}

bool TSharedMemory::Refuse(const std::string& What) {
  Close();
  Error_ = "The shared object \"" + Path_ + "\" " + What;
  return false;
}

void TSharedMemory::Close() { Release(true); }

void TSharedMemory::CloseLeavingMapped() { Release(false); }

void TSharedMemory::Release(bool Unmap) {
  if (!Data_) return;
  if (Unmap) ::munmap(Data_, Size_);
  if (Creator_) ::unlink(Path_.c_str());
  Data_ = nullptr;
  Size_ = 0;
}

// ---------------------------------------------------------------------------
// TSharedMutex

struct TSharedMutex::TShared {
  std::atomic<uint32_t> Ready;
  std::atomic<uint32_t> OwnerDied;
  pthread_mutex_t Mutex;
};

TSharedMutex::TShared* TSharedMutex::Shared() const { return reinterpret_cast<TShared*>(Memory_.Data()); }

bool TSharedMutex::Create(const std::string& Name) {
  if (!Memory_.Create(Name, sizeof(TShared))) return false;
  TShared* shared = Shared();
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  const int code = pthread_mutex_init(&shared->Mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (code != 0) return Memory_.Refuse(std::string("cannot hold a lock: ") + std::strerror(code));
  MarkReady(shared->Ready);
  return true;
}

bool TSharedMutex::Open(const std::string& Name) {
  return Memory_.Open(Name, sizeof(TShared)) && WaitReady(Memory_, Shared()->Ready);
}

void TSharedMutex::Close() {
  TShared* shared = Shared();
  // A robust mutex's lock word holds its owner's thread id (the kernel's
  // robust-futex contract).
  const bool held = shared && (uint32_t(__atomic_load_n(&shared->Mutex.__data.__lock, __ATOMIC_RELAXED)) &
                               FUTEX_TID_MASK) == uint32_t(::gettid());
  if (held)
    Memory_.CloseLeavingMapped();
  else
    Memory_.Close();
}

TWaitResult TSharedMutex::Lock(uint32_t TimeoutMs) {
  TShared* shared = Shared();
  if (!shared) return TWaitResult::Failed;
  int code;
  if (TimeoutMs == kInfinite) {
    code = pthread_mutex_lock(&shared->Mutex);
  } else {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t at = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + int64_t(TimeoutMs) * 1000000;
    const timespec deadline{time_t(at / 1000000000), long(at % 1000000000)};
    code = pthread_mutex_clocklock(&shared->Mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (code) {
    case 0:
      return shared->OwnerDied.load(std::memory_order_acquire) ? TWaitResult::Abandoned
                                                               : TWaitResult::Signaled;
    case EOWNERDEAD:
      // What the dead owner guarded may be half-changed: the mark tells every
      // later locker. Made consistent, the lock keeps excluding the others.
      shared->OwnerDied.store(1, std::memory_order_release);
      pthread_mutex_consistent(&shared->Mutex);
      return TWaitResult::Abandoned;
    case ETIMEDOUT:
    case EBUSY:
      return TWaitResult::TimedOut;
    default:
      return TWaitResult::Failed;
  }
}

bool TSharedMutex::Unlock() {
  TShared* shared = Shared();
  return shared && pthread_mutex_unlock(&shared->Mutex) == 0;
}

bool TSharedMutex::OwnerDied() const {
  const TShared* shared = Shared();
  return shared && shared->OwnerDied.load(std::memory_order_acquire) != 0;
}

// ---------------------------------------------------------------------------
// TSharedEvent

struct TSharedEvent::TShared {
  std::atomic<uint32_t> Ready;
  std::atomic<uint32_t> Count;
  std::atomic<uint32_t> Waiters;
};

TSharedEvent::TShared* TSharedEvent::Shared() const { return reinterpret_cast<TShared*>(Memory_.Data()); }

bool TSharedEvent::Create(const std::string& Name) {
  if (!Memory_.Create(Name, sizeof(TShared))) return false;
  MarkReady(Shared()->Ready);
  return true;
}

bool TSharedEvent::Open(const std::string& Name) {
  return Memory_.Open(Name, sizeof(TShared)) && WaitReady(Memory_, Shared()->Ready);
}

void TSharedEvent::Set() {
  TShared* shared = Shared();
  if (!shared) return;
  shared->Count.fetch_add(1, std::memory_order_seq_cst);
  // Pairs with the waiter's count-then-look: either it sees the new count or
  // this sees it waiting.
  if (shared->Waiters.load(std::memory_order_seq_cst) != 0) FutexWakeAll(&shared->Count);
}

uint32_t TSharedEvent::Generation() const {
  const TShared* shared = Shared();
  return shared ? shared->Count.load(std::memory_order_acquire) : 0;
}

bool TSharedEvent::Wait(uint32_t Seen, uint32_t TimeoutMs) const {
  TShared* shared = Shared();
  if (!shared) return false;
  const TDeadline deadline(TimeoutMs);
  const auto end = deadline.NoLaterThan(TDeadline::TClock::time_point::max());
  shared->Waiters.fetch_add(1, std::memory_order_seq_cst);
  const bool changed = FutexWaitChange(shared->Count, Seen, deadline, end, true);
  shared->Waiters.fetch_sub(1, std::memory_order_seq_cst);
  return changed;
}

uint64_t TSharedEvent::KernelWakeUps() { return EventWakeUps.load(std::memory_order_relaxed); }

}  // namespace platform
