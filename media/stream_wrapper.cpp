/*
 * Each function takes one process-wide lock, forwards to the stream, and turns a null stream into
 * a 0 result. The function table at the end gives C-style callers the same path: its lambdas cast
 * the opaque pointer back and call the functions above, so they lock too. The lock spans a single
 * call, not a Seek and the Read after it.
 */
#include "media/stream_wrapper.h"

#include <algorithm>
#include <mutex>

#include "core/exceptions.h"
#include "media/mp3_shift_stream.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "platform/kernel/file_io.h"

namespace media {
namespace {

// Never destroyed: converters may still close streams during static teardown.
std::recursive_mutex& WrapperLock() {
  // Recursive because OpenShifted calls Open while already holding it; a plain mutex would
  // deadlock there.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr int64_t kMaxRead64 = 104857600;  // 100 MiB

// The pointer must have been a core::TStream* when it became void*, since this cast adjusts
// nothing.
core::TStream* AsStream(void* Stream) { return static_cast<core::TStream*>(Stream); }

}  // namespace

namespace StreamWrapper {

core::TRef<core::TStream> Open(const core::UString& FileName) {
  std::lock_guard guard(WrapperLock());
  // A device under a sound's name would feed the decoders data without end.
  platform::TFileFacts facts;
  if (!platform::GetFileFacts(os::ToNativePath(FileName), facts) || facts.IsSpecial) return nullptr;
  try {
    return core::New<os::TFileStream>(FileName, kGenericRead, kFileShareRead, kOpenExisting);
  } catch (const std::exception&) {
    return nullptr;
  }
}

core::TRef<core::TStream> OpenShifted(const core::UString& FileName, int32_t Shift) {
  std::lock_guard guard(WrapperLock());
  core::TRef<core::TStream> inner = Open(FileName);
  if (!inner) return nullptr;
  return core::New<TMp3ShiftStream>(inner.Get(), Shift);
}

int64_t GetPosition(core::TStream* Stream) {
  std::lock_guard guard(WrapperLock());
  return Stream ? Stream->GetPosition() : 0;
}

int64_t GetSize(core::TStream* Stream) {
  std::lock_guard guard(WrapperLock());
  return Stream ? Stream->GetSize() : 0;
}

int64_t Seek(core::TStream* Stream, int64_t Offset, int32_t Origin) {
  std::lock_guard guard(WrapperLock());
  XYL_ASSERT(Origin >= 0 && Origin <= 2, "Invalid seek origin");
  if (!Stream) return 0;
  int64_t target = Offset;
  if (Origin == 1) target = Stream->GetPosition() + Offset;
  // Offset counts backwards here, unlike fseek: size 1000 with Offset 128 gives 872. An Offset
  // above the size goes negative and is clamped to 0 below.
  if (Origin == 2) target = Stream->GetSize() - Offset;
  Stream->SetPosition(std::max<int64_t>(target, 0));
  return Stream->GetPosition();
}

int32_t Read(core::TStream* Stream, void* Buffer, int32_t Count) {
  std::lock_guard guard(WrapperLock());
  if (!Stream || Count <= 0) return 0;
  return Stream->ReadData(Buffer, Count);
}

}  // namespace StreamWrapper

// Entries are matched to the struct's fields by order alone; GetPosition and GetSize share a type,
// so swapping them would still compile.
const TStreamFunctionTable StreamFunctionTable = {
    [](void* S, void* B, uint32_t N) {
      // Without the cap, a count such as 0x80000000 would turn negative and Read would return 0.
      return StreamWrapper::Read(AsStream(S), B, int32_t(std::min<uint32_t>(N, INT32_MAX)));
    },
    [](void* S) { return StreamWrapper::GetPosition(AsStream(S)); },
    [](void* S, int32_t O, int32_t W) { return StreamWrapper::Seek(AsStream(S), O, W); },
    [](void* S) { return StreamWrapper::GetSize(AsStream(S)); },
    [](void* S, void* B, int64_t N) -> int64_t {
      // Counts within this limit also fit the int32_t cast below.
      XYL_ASSERT(N <= kMaxRead64, "Too many");
      return StreamWrapper::Read(AsStream(S), B, int32_t(N));
    },
    [](void* S) { return StreamWrapper::GetPosition(AsStream(S)); },
    [](void* S, int64_t O, int32_t W) { return StreamWrapper::Seek(AsStream(S), O, W); },
    [](void* S) { return StreamWrapper::GetSize(AsStream(S)); },
};

}  // namespace media
