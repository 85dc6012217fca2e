#include "core/application.h"

#include <mutex>

#include "core/exceptions.h"
#include "core/ticks.h"

namespace core {

std::atomic<TApplication*> Application{nullptr};
std::atomic<int32_t> ExitCode{0};

namespace {

std::atomic<uint64_t> g_Serials{0};

// Guards the application pointer against its Dispose. A plain mutex: it is
// taken for every post from a worker.
std::mutex& ApplicationLock() {
  static std::mutex* lock = new std::mutex;  // outlives every static
  return *lock;
}

}  // namespace

TApplicationGuard::TApplicationGuard() {
  ApplicationLock().lock();
  App_ = Application.load();
}

TApplicationGuard::~TApplicationGuard() { ApplicationLock().unlock(); }

void TCallHandle::Dispose() {
  FreeAndNilObj(Obj);
  TRefObject::Dispose();
}

namespace {
// Checked before the list is made: a refused second application then leaves
// nothing half-made behind.
int32_t BucketsOfTheOnlyApplication() {
  XYL_ASSERT(Application.load() == nullptr, "TApplication: an application exists already");
  return 1024;
}
}  // namespace

TApplication::TApplication() : TPostEventListEx(BucketsOfTheOnlyApplication(), 1), Serial_(++g_Serials) {
  CallHandlerId_ = Add(TEventHandler::Of<&TApplication::HandleCall>(this));
  Application.store(this);
}

void TApplication::WaitForUsers() {
  {
    // Cleared under the guard's lock: no guard still holds this application.
    std::lock_guard<std::mutex> guard(ApplicationLock());
    if (Application.load() == this) Application.store(nullptr);
  }
  // A synchronous post still under way ends soon: a finalised application
  // refuses its wake-up.
  while (Users_.load() > 0) SleepMs(1);
}

void TApplication::Dispose() {
  RemoveItem(CallHandlerId_, TEventHandler::Of<&TApplication::HandleCall>(this));
  WaitForUsers();
  TPostEventListEx::Dispose();
}

void TApplication::Terminate() {
  if (Terminated_.exchange(true)) return;
  if (OnTerminate) OnTerminate(this);
}

TCallHandle* TApplication::PostCall(TCallHandle::TProc Proc, void* Param1, int32_t Param2, TRefObject* Obj) {
  TCallHandle* handle = core::Create<TCallHandle>(Proc, Param1, Param2, Obj);
  handle->_AddRef();  // the queue's reference
  // Post's answer, not the handle's count: the GUI thread may already have run
  // the call and dropped both references by the time Post returns.
  if (Post(CallHandlerId_, handle)) return handle;
  handle->Free();
  return nullptr;
}

void TApplication::HandleCall(TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  XYL_ASSERT(Sender == this && Id == CallHandlerId_, "TApplication: foreign call");
  auto* handle = dynamic_cast<TCallHandle*>(Data);
  XYL_ASSERT(handle, "TApplication: foreign call");
  // Two references: the caller has not cancelled it.
  if (handle->RefCount() < 2) return;
  // The caller's reference goes also when the call raises: the call has run.
  struct TRelease {
    TCallHandle* Handle;
    ~TRelease() {
      if (Handle->RefCount() >= 2) Handle->_Release();
    }
  } release{handle};
  if (handle->Proc) handle->Proc(handle->Param1, handle->Param2, handle->Obj);
}

}  // namespace core
