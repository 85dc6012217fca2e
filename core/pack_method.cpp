#include "core/pack_method.h"

#include <mutex>
#include <utility>
#include <vector>

#include "core/deflate_stream.h"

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

bool SameMethodName(const UString& A, const UString& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

struct TRegistry {
  std::mutex Mutex;
  std::vector<std::pair<UString, TPackStreamClass>> Methods;
};

// Made on first use with the two methods of the system, so that it exists
// before anything can ask for a method.
TRegistry& Registry() {
  static TRegistry* registry = [] {
    auto* r = new TRegistry;
    r->Methods.emplace_back(u"Store", TStoreStream::Create);
    r->Methods.emplace_back(u"Deflate", TDeflateStream::Create);
    return r;
  }();
  return *registry;
}

}  // namespace

void RegisterPackMethod(const UString& Name, TPackStreamClass Class) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  for (auto& [name, cls] : r.Methods)
    if (SameMethodName(name, Name)) {
      cls = Class;
      return;
    }
  r.Methods.emplace_back(Name, Class);
}

TPackStreamClass FindPackMethod(const UString& Name) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  for (const auto& [name, cls] : r.Methods)
    if (SameMethodName(name, Name)) return cls;
  return nullptr;
}

TRef<TPackStream> CreatePackStream(const UString& Name, TStream* Dest, int8_t Level) {
  const TPackStreamClass cls = FindPackMethod(Name);
  return cls ? cls(Dest, Level) : nullptr;
}

}  // namespace core
