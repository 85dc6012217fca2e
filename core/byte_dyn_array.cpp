#include "core/byte_dyn_array.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace core {

TByteDynArray::THeader* TByteDynArray::Allocate(int32_t Length) {
  void* memory = ::operator new(sizeof(THeader) + size_t(Length));
  return new (memory) THeader{{1}, Length};
}

TByteDynArray::TByteDynArray(int32_t Length) {
  if (Length <= 0) return;
  Header_ = Allocate(Length);
  std::memset(Payload(), 0, size_t(Length));
}

TByteDynArray::TByteDynArray(const void* Data, int32_t Length) {
  if (Length <= 0) return;
  Header_ = Allocate(Length);
  std::memcpy(Payload(), Data, size_t(Length));
}

TByteDynArray::TByteDynArray(const TByteDynArray& Other) noexcept : Header_(Other.Header_) {
  if (Header_) Header_->RefCount.fetch_add(1, std::memory_order_relaxed);
}

void TByteDynArray::Release() {
  if (Header_ && Header_->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    Header_->~THeader();
    ::operator delete(Header_);
  }
  Header_ = nullptr;
}

void TByteDynArray::SetLength(int32_t NewLength) {
  if (NewLength <= 0) {
    Release();
    return;
  }
  if (NewLength == Length() && RefCount() == 1) return;
  TByteDynArray resized(NewLength);
  const int32_t kept = std::min(Length(), NewLength);
  if (kept > 0) std::memcpy(resized.Payload(), Payload(), size_t(kept));
  *this = std::move(resized);
}

}  // namespace core
