/*
 * Serves extraction by pull: a caller's Read asks for unpacked bytes, and the stream seeks its
 * borrowed source to where this entry goes on, reads, and adds what it delivered to Position_.
 * That count drives both the cap at Size_ and the progress reports. The inflating stream also
 * counts the compressed bytes it took, because the two positions advance separately. A locked
 * table maps method names to the functions that create these streams.
 */
#include "publish/zip/unpack_streams.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/case_folding.h"

namespace publish {

using core::TByteSpan;
using core::TConstByteSpan;
using core::TStream;

// --- TUnpackStream -------------------------------------------------------------------

TUnpackStream::TUnpackStream(TStream* Source, int64_t Size)
    : Source_(Source), Size_(std::max<int64_t>(Size, 0)), Start_(Source ? Source->GetPosition() : 0) {}

int32_t TUnpackStream::Write(TConstByteSpan, int32_t, int32_t) {
  throw EUnpackError("Cannot write to read-only stream");
}

void TUnpackStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

// With Size_ 10, Position_ 8 and Count 4 this gives 2, and at the end it gives 0. Count must not
// be negative, since clamp needs its upper bound at or above 0.
int32_t TUnpackStream::CapCount(int32_t Count) const {
  return int32_t(std::clamp<int64_t>(Size_ - Position_, 0, Count));
}

// --- TRestoreStream ------------------------------------------------------------------

core::TRef<TUnpackStream> TRestoreStream::Create(TStream* Source, int64_t Size) {
  return core::New<TRestoreStream>(Source, Size);
}

void TRestoreStream::SetPosition(int64_t Position) { Position_ = std::clamp<int64_t>(Position, 0, Size_); }

int32_t TRestoreStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  Count = CapCount(Count);
  if (Count == 0) return 0;
  if (Source_->GetPosition() != Start_ + Position_) Source_->SetPosition(Start_ + Position_);
  // A negative count from the source becomes 0, so a failed read never moves Position_ back.
  const int32_t done = std::max(0, Source_->Read(Buffer, Offset, Count));
  Position_ += done;
  DoProgress();
  return done;
}

// --- TInflateStream ------------------------------------------------------------------

struct TInflateState {
  z_stream Z{};
};

TInflateStream::TInflateStream(TStream* Source, int64_t Size)
    : TUnpackStream(Source, Size), State_(std::make_unique<TInflateState>()),
      // Not zero-filled: one stream per entry would clear 1 MiB for each small file.
      Input_(std::make_unique_for_overwrite<uint8_t[]>(InputBufferSize)) {
  // Both allocators have to be in place before inflateInit2_, which already allocates through
  // them.
  State_->Z.zalloc = core::ZAlloc;
  State_->Z.zfree = core::ZFree;
  core::CheckDecompression(inflateInit2_(&State_->Z, -15, core::ZLibVersionText(), int(sizeof(z_stream))));
}

// Defined here, where TInflateState is complete, because unique_ptr needs the full type to delete
// it.
TInflateStream::~TInflateStream() = default;

core::TRef<TUnpackStream> TInflateStream::Create(TStream* Source, int64_t Size) {
  return core::New<TInflateStream>(Source, Size);
}

void TInflateStream::Dispose() {
  // The test lets a second call pass. zlib frees its own memory through the z_stream, so
  // inflateEnd comes before the state goes.
  if (State_) {
    inflateEnd(&State_->Z);
    State_.reset();
  }
  Input_.reset();
  TUnpackStream::Dispose();
}

void TInflateStream::Restart() {
  core::CheckDecompression(inflateReset(&State_->Z));
  // Input still in the buffer belongs to the old place; with avail_in 0 the next Read fetches
  // afresh from Start_.
  State_->Z.avail_in = 0;
  SourceRead_ = 0;
  Position_ = 0;
  Ended_ = false;
}

int32_t TInflateStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  Count = CapCount(Count);
  if (Count == 0 || Ended_) return 0;
  z_stream& z = State_->Z;
  // Input is taken in large blocks, so the source runs ahead of the bytes inflated: it continues
  // at SourceRead_, not at Position_.
  if (Source_->GetPosition() != Start_ + SourceRead_) Source_->SetPosition(Start_ + SourceRead_);
  z.next_out = Buffer.data() + Offset;
  z.avail_out = uInt(Count);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      const int32_t got = Source_->Read(TByteSpan(Input_.get(), InputBufferSize), 0, InputBufferSize);
      if (got > 0) {
        SourceRead_ += got;
        z.next_in = Input_.get();
        z.avail_in = uInt(got);
      }
    }
    // With the stored data at its end zlib may still hold bits it took
    // earlier (the rest of a long match, the end-of-block code): it is asked
    // once more, and only when it can make no progress does the entry end early.
    const int code = inflate(&z, Z_SYNC_FLUSH);
    if (code == Z_BUF_ERROR && z.avail_in == 0) break;
    if (code == Z_STREAM_END) {
      Ended_ = true;
      break;
    }
    if (code < 0 && code != Z_BUF_ERROR)
      throw core::EZDecompressionError(z.msg ? z.msg : zError(code));
  }
  const int32_t done = Count - int32_t(z.avail_out);
  Position_ += done;
  DoProgress();
  return done;
}

void TInflateStream::SetPosition(int64_t Position) {
  Position = std::clamp<int64_t>(Position, 0, Size_);
  if (Position == Position_) return;
  if (Position < Position_) Restart();
  // Skipping inflates into one scratch buffer of at most 1 MiB. Going from 0 to 2500000 takes
  // reads of 1048576, 1048576 and 402848 bytes, each of which moves Position_ and reports
  // progress.
  std::vector<uint8_t> drop(size_t(std::min<int64_t>(Position - Position_, InputBufferSize)));
  while (Position_ < Position) {
    const int32_t n = int32_t(std::min<int64_t>(Position - Position_, int64_t(drop.size())));
    if (Read(TByteSpan(drop), 0, n) <= 0) break;
  }
}

// --- The registry --------------------------------------------------------------------

namespace {

struct TUnpackClassWrapper {
  UString Name;
  TUnpackStreamClass Class;
};

struct TUnpackRegistry {
  std::mutex Lock;
  std::vector<TUnpackClassWrapper> Entries{{u"ReStore", &TRestoreStream::Create},
                                           {u"Inflate", &TInflateStream::Create}};
};

TUnpackRegistry& Registry() {
  // Built on the first call, so a registration made while other static objects are being
  // initialised finds it ready.
  static TUnpackRegistry registry;
  return registry;
}

}  // namespace

void RegisterUnpackMethod(const UString& Name, TUnpackStreamClass Class) {
  TUnpackRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  for (TUnpackClassWrapper& e : r.Entries)
    if (core::SameText(e.Name, Name)) {
      e.Class = Class;
      return;
    }
  r.Entries.push_back({Name, Class});
}

TUnpackStreamClass FindUnpackMethod(const UString& Name) {
  TUnpackRegistry& r = Registry();
  std::lock_guard guard(r.Lock);
  for (const TUnpackClassWrapper& e : r.Entries)
    if (core::SameText(e.Name, Name)) return e.Class;
  // Callers have to test for null before they call the creator.
  return nullptr;
}

}  // namespace publish
