// Pack methods: the write-only streams through which an archive entry is
// packed, found by method name ("Store", "Deflate"; compared without case).
//
// A pack stream writes to Dest (not owned; it must outlive the stream).
// GetPosition/GetSize count the bytes taken; SetPosition/SetSize only set
// those counters. Reading raises EPackError "Invalid Operation".
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/zlib_stream.h"

namespace core {

XYL_DECLARE_EXCEPTION(EPackError, TCommonException);

class TPackStream : public TStream {
 public:
  TStreamProgress OnProgress;

  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t Position) override { Position_ = Position; }
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t NewSize) override { Size_ = NewSize; }

 protected:
  virtual void DoProgress();
  // Counts Count more bytes taken.
  void Advance(int64_t Count);

  int64_t Position_ = 0;
  int64_t Size_ = 0;
};

// Makes a pack stream of one method over Dest; Level -1 .. 5 (method-specific).
using TPackStreamClass = TRef<TPackStream> (*)(TStream* Dest, int8_t Level);

// Stores the bytes unchanged at Dest's position at creation + Position.
class TStoreStream : public TPackStream {
 public:
  // Level is ignored.
  TStoreStream(TStream* Dest, int8_t Level);
  static TRef<TPackStream> Create(TStream* Dest, int8_t Level);

  // Answers the count Dest took.
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

 private:
  TStream* Dest_;
  int64_t StartPos_;
};

// Adds or replaces a method of the process-wide registry.
void RegisterPackMethod(const UString& Name, TPackStreamClass Class);
// The method's class, or null for an unknown name.
TPackStreamClass FindPackMethod(const UString& Name);
// FindPackMethod(Name), then the class's creator; null for an unknown name.
TRef<TPackStream> CreatePackStream(const UString& Name, TStream* Dest, int8_t Level);

}  // namespace core
