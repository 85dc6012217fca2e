// Unpack streams: read-only streams that take an archive entry's stored
// bytes from the archive stream and deliver its unpacked bytes, and the
// process-wide registry that finds their classes by method name ("Restore"
// for stored data, "Inflate" for raw deflate; names compare without case).
//
// An unpack stream borrows its source (the archive stream, which other
// readers may move between reads: each read puts it back where this entry's
// data continues). It delivers at most Size bytes, whatever the stored data
// holds, so no entry runs into the next one or inflates past its size.
// Seeking backwards restarts from the entry's start: read forwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "core/zlib_stream.h"

namespace publish {

using core::TCommonException;

using core::UString;

XYL_DECLARE_EXCEPTION(EUnpackError, TCommonException);

class TUnpackStream : public core::TStream {
 public:
  // Source: the archive stream positioned where the entry's data begins.
  // Size: the unpacked size (at least 0).
  TUnpackStream(core::TStream* Source, int64_t Size);

  core::TStreamProgress OnProgress;  // after each read

  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t) override {}
  // EUnpackError "Cannot write to read-only stream".
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

 protected:
  virtual void DoProgress();
  // Count cut to the bytes left before Size.
  int32_t CapCount(int32_t Count) const;

  core::TStream* Source_;
  int64_t Size_;
  int64_t Position_ = 0;  // bytes delivered
  int64_t Start_;         // where the entry's data begins in Source
};

// How the archive makes the stream of a method: the class's creator.
using TUnpackStreamClass = core::TRef<TUnpackStream> (*)(core::TStream* Source, int64_t Size);

// Stored data, delivered as it lies.
class TRestoreStream : public TUnpackStream {
 public:
  TRestoreStream(core::TStream* Source, int64_t Size) : TUnpackStream(Source, Size) {}
  static core::TRef<TUnpackStream> Create(core::TStream* Source, int64_t Size);

  int64_t GetPosition() override { return Position_; }
  // Only moves the count of bytes delivered (clamped to 0 .. Size).
  void SetPosition(int64_t Position) override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
};

struct TInflateState;

// Raw deflate data (window bits -15), read from Source in blocks of 1 MiB.
// Corrupt data raises EZDecompressionError with zlib's message; data that
// ends early gives short reads and then 0.
class TInflateStream : public TUnpackStream {
 public:
  static constexpr int32_t InputBufferSize = 1048576;

  TInflateStream(core::TStream* Source, int64_t Size);
  ~TInflateStream() override;
  static core::TRef<TUnpackStream> Create(core::TStream* Source, int64_t Size);

  int64_t GetPosition() override { return Position_; }
  // Backwards starts over at the entry's start; then reads and drops bytes
  // up to Position (or to where the data ends).
  void SetPosition(int64_t Position) override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;

 protected:
  void Dispose() override;

 private:
  void Restart();

  std::unique_ptr<TInflateState> State_;
  std::unique_ptr<uint8_t[]> Input_;
  int64_t SourceRead_ = 0;  // compressed bytes taken from Source so far
  bool Ended_ = false;
};

// Adds (or replaces) a method of the registry.
void RegisterUnpackMethod(const UString& Name, TUnpackStreamClass Class);
// The class registered under Name (compared without case); nil when none.
TUnpackStreamClass FindUnpackMethod(const UString& Name);

}  // namespace publish
