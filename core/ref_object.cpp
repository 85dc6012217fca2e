#include "core/ref_object.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/exceptions.h"
#include "core/type_name.h"

extern char** environ;

namespace core {

std::atomic<bool> LeakReportOff{false};
std::atomic<bool> KeepInstanceChain{false};

namespace {

// The live-instance chain. A plain mutex: the system's own locks are objects
// themselves and cannot guard the chain they are linked into.
struct TInstanceChain {
  std::mutex Lock;
  TRefObject* First = nullptr;
  TRefObject* Last = nullptr;
  size_t Count = 0;
};

TInstanceChain& Chain() {
  // Never destroyed: objects may be released by other static destructors.
  static TInstanceChain* chain = new TInstanceChain;
  return *chain;
}

// operator new records each allocation here until the root constructor claims
// it, which tells heap objects (with their size) from embedded ones. A list,
// not a single slot: a new-expression's arguments are evaluated after its
// allocation and may create objects of their own.
struct TPendingAllocation {
  void* Memory;
  size_t Size;
};
// A fixed array covers any realistic nesting of new-expressions without
// allocating. Deeper nesting spills into a vector that is kept for the
// thread's life; the list stays trivially destructible, so reaching it costs a
// plain thread-local access on every allocation.
struct TPendingList {
  static constexpr size_t kInline = 16;
  TPendingAllocation Inline[kInline];
  size_t Count;
  std::vector<TPendingAllocation>* Spill;

  void Push(void* Memory, size_t Size) {
    if (Count < kInline) {
      Inline[Count++] = {Memory, Size};
      return;
    }
    if (!Spill) Spill = new std::vector<TPendingAllocation>;
    Spill->push_back({Memory, Size});
  }
  // The allocation that holds Object: the root lies inside its object, and
  // not at its start when another base comes first. Live allocations never
  // overlap, so at most one holds it.
  static bool Holds(const TPendingAllocation& Allocation, const void* Object) {
    const auto* start = static_cast<const char*>(Allocation.Memory);
    const auto* at = static_cast<const char*>(Object);
    return at >= start && at < start + Allocation.Size;
  }
  size_t Claim(const void* Object) {
    if (Spill) {
      for (size_t i = Spill->size(); i-- > 0;) {
        if (Holds((*Spill)[i], Object)) {
          const size_t size = (*Spill)[i].Size;
          Spill->erase(Spill->begin() + ptrdiff_t(i));
          return size;
        }
      }
    }
    for (size_t i = Count; i-- > 0;) {
      if (Holds(Inline[i], Object)) {
        const size_t size = Inline[i].Size;
        Inline[i] = Inline[--Count];
        return size;
      }
    }
    return 0;
  }
};
thread_local TPendingList t_Pending{};

size_t ClaimAllocation(const void* Object) { return t_Pending.Claim(Object); }

void OpenWithDesktopViewer(const std::string& Path) {
  // Read at the report, not at start-up: the report runs after main returns.
  const char* chosen = std::getenv("XYL_LEAK_VIEWER");
  const std::string program = chosen ? chosen : "xdg-open";
  if (program.empty()) return;
  // Fire and forget; a missing viewer just means none.
  const char* argv[] = {program.c_str(), Path.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    waitpid(pid, nullptr, WNOHANG);
  }
}

TLeakReportViewer& Viewer() {
  static TLeakReportViewer viewer = OpenWithDesktopViewer;
  return viewer;
}

}  // namespace

class TLeakWalker {
 public:
  static void Link(TRefObject* Object) {
    TInstanceChain& chain = Chain();
    std::lock_guard<std::mutex> guard(chain.Lock);
    if (chain.Last) {
      Object->PrevInstance_ = chain.Last;
      chain.Last->NextInstance_ = Object;
    } else {
      if (chain.First) AssertionFailure("Unknown ClassLeaks Engine Error", __FILE_NAME__, __LINE__);
      chain.First = Object;
    }
    chain.Last = Object;
    Object->NextInstance_ = nullptr;
    ++chain.Count;
  }

  static void Unlink(TRefObject* Object) {
    TInstanceChain& chain = Chain();
    std::lock_guard<std::mutex> guard(chain.Lock);
    const auto duplicate = [&] {
      AssertionFailure("Possible duplicate " + Object->ClassName() + ".Free ", __FILE_NAME__, __LINE__);
    };
    if (chain.First == Object)
      chain.First = Object->NextInstance_;
    else if (!Object->PrevInstance_)
      duplicate();
    else
      Object->PrevInstance_->NextInstance_ = Object->NextInstance_;

    if (chain.Last == Object)
      chain.Last = Object->PrevInstance_;
    else if (!Object->NextInstance_)
      duplicate();
    else
      Object->NextInstance_->PrevInstance_ = Object->PrevInstance_;

    Object->PrevInstance_ = Object->NextInstance_ = nullptr;
    Object->Linked_.store(0, std::memory_order_relaxed);
    --chain.Count;
    if ((chain.First == nullptr) != (chain.Last == nullptr)) AssertionFailure("", __FILE_NAME__, __LINE__);
  }

  static size_t CountOf(const std::string& Name) {
    TInstanceChain& chain = Chain();
    std::lock_guard<std::mutex> guard(chain.Lock);
    size_t count = 0;
    for (TRefObject* object = chain.First; object; object = object->NextInstance_)
      if (object->Linked_.load(std::memory_order_acquire) == 2 && object->ClassName() == Name) ++count;
    return count;
  }

  struct TClassInfo {
    std::string Name;
    int32_t Count;
    int64_t InstanceSize;
  };

  static std::string BuildReport() {
    constexpr size_t kMaxClasses = 128;
    std::vector<TClassInfo> table;
    bool overflow = false;
    {
      TInstanceChain& chain = Chain();
      std::lock_guard<std::mutex> guard(chain.Lock);
      for (TRefObject* object = chain.First; object; object = object->NextInstance_) {
        const std::string name = object->ClassName();
        TClassInfo* hit = nullptr;
        for (TClassInfo& info : table)
          if (info.Name == name) {
            hit = &info;
            break;
          }
        if (hit)
          ++hit->Count;
        else if (table.size() < kMaxClasses)
          table.push_back({name, 1, int64_t(object->InstanceSize())});
        else
          overflow = true;
      }
    }
    std::string text;
    for (auto info = table.rbegin(); info != table.rend(); ++info) {
      text += info->Name + ": " + std::to_string(info->Count) + " (" +
              std::to_string(int64_t(info->Count) * info->InstanceSize) + " bytes)\r\n";
    }
    if (overflow) text += "...";
    return text;
  }
};

void* TRefObject::operator new(size_t Size) {
  // Zero-filled, as every field of a new instance starts out cleared. Not
  // calloc (nor malloc + memset, which compilers turn into calloc): glibc's
  // calloc bypasses its per-thread cache and costs several times as much for
  // the small objects made here.
  void* memory = ::operator new(Size);
  std::memset(memory, 0, Size);
  t_Pending.Push(memory, Size);
  return memory;
}

void TRefObject::operator delete(void* Memory) {
  // A constructor that threw leaves its allocation unclaimed.
  ClaimAllocation(Memory);
  ::operator delete(Memory);
}

void* TRefObject::AdoptInstanceMemory(void* Memory, size_t Size) {
  std::memset(Memory, 0, Size);
  t_Pending.Push(Memory, Size);
  return Memory;
}

void TRefObject::ForgetInstanceMemory(void* Memory) { ClaimAllocation(Memory); }

TRefObject::TRefObject() : TRefObject(TDeferCreate{}) { Create(); }

TRefObject::TRefObject(TDeferCreate) {
  InstanceSize_ = ClaimAllocation(this);
  // The chain serves only the leak report: programs that switched the report
  // off keep their objects out of it and skip its lock.
  if (!LeakReportOff.load(std::memory_order_relaxed) || KeepInstanceChain.load(std::memory_order_relaxed)) {
    TLeakWalker::Link(this);
    Linked_.store(1, std::memory_order_relaxed);
  }
}

void TRefObject::Create() {
  RefCount_.store(1, std::memory_order_release);
  Flags_ |= flagCreated;
}

TRefObject::~TRefObject() {
  // Objects released through Destroy are unlinked already; an embedded object
  // ends with its owner and leaves the chain here.
  if (Linked_) {
    try {
      TLeakWalker::Unlink(this);
    } catch (...) {
    }
  }
}

void TRefObject::AfterConstruction() {
  if (RefCount() > 0) {
    Flags_ |= flagConstructed;
    // Its class is written now: a count by name may read it (see Linked_).
    if (Linked_.load(std::memory_order_relaxed) == 1) Linked_.store(2, std::memory_order_release);
  }
  else
    AssertionFailure("No Inherited Create call at " + ClassName(), __FILE_NAME__, __LINE__);
}

std::string TRefObject::ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

int32_t TRefObject::QueryInterface(const TGuid& Iid, void** Out) {
  if (Iid == IID_IUnknown) {
    _AddRef();
    *Out = this;
    return S_OK;
  }
  *Out = nullptr;
  return E_NOINTERFACE;
}

void TRefObject::Dispose() { Flags_ |= flagDisposed; }

int32_t TRefObject::_AddRef() { return RefCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

bool TRefObject::TryAddRef() {
  int32_t count = RefCount_.load(std::memory_order_acquire);
  while (count > 0)
    if (RefCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  return false;
}

int32_t TRefObject::_Release() {
  const int32_t count = RefCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // Destroy takes the last reference itself.
    RefCount_.store(1, std::memory_order_relaxed);
    Destroy();
  }
  return count;
}

void TRefObject::Destroy() {
  // Only the thread that drops the last reference touches the rest of the
  // object: other threads may be dropping theirs at the same moment.
  const int32_t count = RefCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count > 0) return;
  if (count == 0 && HoldDepth_ != 0) {
    // A walk holds the object: the end of its hold disposes it.
    Flags_ |= flagReleasedInHold;
    return;
  }
  // A reference taken and dropped again while the object disposes of itself
  // (a handler reached from its Dispose holding it for a call): the disposal
  // under way goes on; disposing again would free its parts twice.
  if (count == 0 && DestroyDepth_ != 0) return;
  const bool outermost = DestroyDepth_ == 0;
  ++DestroyDepth_;
  try {
    DisposeLastReference(count);
  } catch (...) {
    --DestroyDepth_;
    throw;
  }
  --DestroyDepth_;
  if (outermost) FreeInstance();
}

bool TRefObject::EndReleasedHold() {
  Flags_ &= uint8_t(~flagReleasedInHold);
  // Taken again meanwhile: its owners release it later.
  if (RefCount() != 0) return true;
  // The last release that the hold put off.
  RefCount_.store(1, std::memory_order_relaxed);
  Destroy();
  return false;
}

void TRefObject::DisposeLastReference(int32_t Count) {
  if (Count < 0 && (Flags_ & flagConstructed))
    AssertionFailure("Dupliacte free or _release at " + ClassName(), __FILE_NAME__, __LINE__);

  try {
    Dispose();
  } catch (...) {
    AssertionFailure("Unhandled Exception at \"" + ClassName() + "\" Disposing", __FILE_NAME__, __LINE__);
  }
  if (!(Flags_ & flagCreated))
    AssertionFailure("Error: inherited " + ClassName() + ".Create not called!", __FILE_NAME__, __LINE__);
  if (!(Flags_ & flagDisposed))
    AssertionFailure("Error: inherited " + ClassName() + ".Dispose not called!", __FILE_NAME__, __LINE__);
}

void TRefObject::FreeInstance() {
  // An object that still has owners keeps its memory.
  if (RefCount() != 0) return;
  if (Linked_) TLeakWalker::Unlink(this);
  if (InstanceSize_ != 0) delete this;
}

std::string BuildLeakReportText() { return TLeakWalker::BuildReport(); }

bool WriteLeakReport() {
  const std::string text = BuildLeakReportText();
  if (text.empty()) return false;
  const char* path = "memleaks.txt";
  // The current folder is anybody's: a link planted under the report's name
  // is not followed (nor written through), and a FIFO or device there neither
  // blocks the process's end nor receives the report.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    return false;
  }
  const std::string content = "Memory Leaks\r\n\r\n" + text;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) return false;
  if (Viewer()) Viewer()(path);
  return true;
}

bool LeakReportInThisBuild() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

void SetLeakReportForBuild() {
  if (!LeakReportInThisBuild()) LeakReportOff = true;
}

void SetLeakReportViewer(TLeakReportViewer NewViewer) { Viewer() = std::move(NewViewer); }

size_t LiveInstanceCount() {
  TInstanceChain& chain = Chain();
  std::lock_guard<std::mutex> guard(chain.Lock);
  return chain.Count;
}

size_t LiveInstanceCountOf(const std::string& Name) { return TLeakWalker::CountOf(Name); }

namespace {

struct TProcessEndReleases {
  std::mutex Lock;
  std::vector<std::function<void()>> Releases;
};
TProcessEndReleases& ProcessEndReleases() {
  // Never destroyed: it is read after every other static has ended.
  static TProcessEndReleases* releases = new TProcessEndReleases;
  return *releases;
}

}  // namespace

void ReleaseAtProcessEnd(std::function<void()> Release) {
  if (!Release) return;
  TProcessEndReleases& all = ProcessEndReleases();
  std::lock_guard<std::mutex> guard(all.Lock);
  all.Releases.push_back(std::move(Release));
}

void RunProcessEndReleases() {
  TProcessEndReleases& all = ProcessEndReleases();
  for (;;) {
    std::function<void()> release;
    {
      std::lock_guard<std::mutex> guard(all.Lock);
      if (all.Releases.empty()) return;
      release = std::move(all.Releases.back());
      all.Releases.pop_back();
    }
    // Outside the lock: a release may free objects whose units hand in
    // releases of their own.
    release();
  }
}

namespace {
// The report is written when the process ends, after main returns and after
// every other static's end: the process-wide tables of the libraries (made by
// a unit's start, or on first use) release their objects in their own
// destructors, and what they held is no leak. Made before every ordinary
// static (the lowest priority a program may use), so it ends after them all,
// whatever order the linker put the units in.
struct TLeakReportAtExit {
  ~TLeakReportAtExit() {
    if (LeakReportOff.load()) return;
    RunProcessEndReleases();
    WriteLeakReport();
  }
};
__attribute__((init_priority(101))) TLeakReportAtExit g_LeakReportAtExit;
}  // namespace

}  // namespace core
