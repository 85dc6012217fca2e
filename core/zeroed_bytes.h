// A zero-filled byte buffer taken from calloc, for large pixel buffers that
// a file may only claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace core {

// A zero-filled byte buffer taken from calloc, which maps fresh pages for
// large blocks without writing them: the buffers of a big image that a file
// only claims cost address space, not memory, until rows really arrive.
class TZeroedBytes {
 public:
  // Replaces the content with Size zero bytes; std::bad_alloc when the
  // memory cannot be had.
  void Reset(size_t Size) {
    Data_.reset();
    Size_ = 0;
    if (Size == 0) return;
    Data_.reset(static_cast<uint8_t*>(std::calloc(Size, 1)));
    if (!Data_) throw std::bad_alloc();
    Size_ = Size;
  }
  void clear() { Reset(0); }
  uint8_t* data() const { return Data_.get(); }
  size_t size() const { return Size_; }
  bool empty() const { return Size_ == 0; }

 private:
  struct TFree {
    void operator()(uint8_t* P) const noexcept { std::free(P); }
  };
  std::unique_ptr<uint8_t, TFree> Data_;
  size_t Size_ = 0;
};

}  // namespace core
