// TByteDynArray: a reference-counted array of bytes.
//
// Copies share the bytes (one atomic count, no copy); nil is the empty array and
// an array of length 0 never exists. Writing through one copy changes what
// every copy sees, so a holder that promises unchanged bytes (TByteString)
// never writes into an array once it has handed it out. Counting is
// thread-safe; the bytes themselves are not guarded.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace core {

class TByteDynArray {
 public:
  TByteDynArray() = default;
  // Length zero bytes; Length <= 0 gives nil.
  explicit TByteDynArray(int32_t Length);
  // A copy of Length bytes at Data; Length <= 0 gives nil.
  TByteDynArray(const void* Data, int32_t Length);
  TByteDynArray(const TByteDynArray& Other) noexcept;
  TByteDynArray(TByteDynArray&& Other) noexcept : Header_(Other.Header_) { Other.Header_ = nullptr; }
  TByteDynArray& operator=(TByteDynArray Other) noexcept {
    std::swap(Header_, Other.Header_);
    return *this;
  }
  ~TByteDynArray() { Release(); }

  int32_t Length() const { return Header_ ? Header_->Length : 0; }
  bool IsNil() const { return Header_ == nullptr; }
  // Null for nil.
  const uint8_t* Data() const { return Header_ ? Payload() : nullptr; }
  uint8_t* Data() { return Header_ ? Payload() : nullptr; }
  // Index must be within 0 .. Length - 1.
  uint8_t operator[](int32_t Index) const { return Payload()[Index]; }
  uint8_t& operator[](int32_t Index) { return Payload()[Index]; }

  // Makes this variable hold a new array of NewLength bytes that starts with
  // the old bytes (new bytes zero); other copies keep the old array.
  // NewLength <= 0 gives nil.
  void SetLength(int32_t NewLength);
  // True when both hold the same array (two nils included).
  bool SameArray(const TByteDynArray& Other) const { return Header_ == Other.Header_; }
  // How many variables share the array (0 for nil).
  int32_t RefCount() const { return Header_ ? Header_->RefCount.load(std::memory_order_acquire) : 0; }

 private:
  struct THeader {
    std::atomic<int32_t> RefCount;
    int32_t Length;
  };
  static THeader* Allocate(int32_t Length);
  uint8_t* Payload() const { return reinterpret_cast<uint8_t*>(Header_ + 1); }
  void Release();

  THeader* Header_ = nullptr;
};

}  // namespace core
