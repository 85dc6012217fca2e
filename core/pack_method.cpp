#include "core/pack_method.h"

#include <mutex>

#include "core/deflate_stream.h"
#include "core/string_list.h"

namespace core {

// --- TPackStream ---------------------------------------------------------------

int32_t TPackStream::Read(TByteSpan, int32_t, int32_t) { throw EPackError("Invalid Operation"); }

void TPackStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

void TPackStream::Advance(int64_t Count) {
  Position_ += Count;
  Size_ = std::max(Size_, Position_);
}

// --- TStoreStream ----------------------------------------------------------------

TStoreStream::TStoreStream(TStream* Dest, int8_t) : Dest_(Dest), StartPos_(Dest->GetPosition()) {}

TRef<TPackStream> TStoreStream::Create(TStream* Dest, int8_t Level) { return New<TStoreStream>(Dest, Level); }

int32_t TStoreStream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (Dest_->GetPosition() != StartPos_ + Position_) Dest_->SetPosition(StartPos_ + Position_);
  const int32_t n = Dest_->Write(Buffer, Offset, Count);
  Advance(n);
  DoProgress();
  return n;
}

// --- Registry ----------------------------------------------------------------------

namespace {

void* ClassSlot(TPackStreamClass Class) { return reinterpret_cast<void*>(Class); }

// Method name -> class, compared without case. The classes are kept in the
// list's object slots (code addresses, never freed by the list).
struct TRegistry {
  std::mutex Mutex;
  TRef<TStringList> Methods = New<TStringList>();

  TRegistry() {
    Methods->SetIgnoreCase(true);
    Methods->AddObject(u"Store", ClassSlot(TStoreStream::Create));
    Methods->AddObject(u"Deflate", ClassSlot(TDeflateStream::Create));
  }
};

// Made on first use with the two methods of the system, so that it exists
// before anything can ask for a method; released at process end.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterPackMethod(const UString& Name, TPackStreamClass Class) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  const int32_t i = r.Methods->IndexOf(Name);
  if (i >= 0)
    r.Methods->SetObject(i, ClassSlot(Class));
  else
    r.Methods->AddObject(Name, ClassSlot(Class));
}

TPackStreamClass FindPackMethod(const UString& Name) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  const int32_t i = r.Methods->IndexOf(Name);
  return i < 0 ? nullptr : reinterpret_cast<TPackStreamClass>(r.Methods->GetObject(i));
}

TRef<TPackStream> CreatePackStream(const UString& Name, TStream* Dest, int8_t Level) {
  const TPackStreamClass cls = FindPackMethod(Name);
  return cls ? cls(Dest, Level) : nullptr;
}

}  // namespace core
