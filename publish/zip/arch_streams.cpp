/*
 * Passes stream calls through with or without a running CRC, and cuts byte ranges out of a stream
 * so that the cut can be undone. DeleteBlocks first turns the blocks into sorted, separate runs,
 * saves their bytes to Rollback, then moves the kept bytes down and shortens the target last. Both
 * phases append records to Journal_, and RollbackChanges reads those records to reverse the work.
 * Journal_, OldSize_ and FirstBlock_ therefore describe one deletion at a time and are reset when
 * the next one starts.
 */
#include "publish/zip/arch_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace publish {

using core::TByteSpan;
using core::TConstByteSpan;
using core::TStream;

// --- TFilterStream, TCrc32Stream -----------------------------------------------------

int32_t TFilterStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  return Target->Read(Buffer, Offset, Count);
}

int32_t TFilterStream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  return Target->Write(Buffer, Offset, Count);
}

uint32_t Crc32Of(uint32_t Crc, const uint8_t* Data, size_t Count) {
  // zlib takes at most a uInt per call.
  while (Count > 0) {
    const size_t step = std::min<size_t>(Count, 1u << 30);
    Crc = uint32_t(crc32(uLong(Crc), Data, uInt(step)));
    Data += step;
    Count -= step;
  }
  return Crc;
}

void TCrc32Stream::Feed(const uint8_t* Data, int32_t Count) {
  // zlib's crc32 takes and returns the finished value, while Register_ holds it inverted, so it is
  // flipped on the way in and out. A fresh register 0xFFFFFFFF goes in as 0, zlib's start value.
  if (Count > 0) Register_ = Crc32Of(Register_ ^ 0xFFFFFFFFu, Data, size_t(Count)) ^ 0xFFFFFFFFu;
}

int32_t TCrc32Stream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  const int32_t done = Target->Read(Buffer, Offset, Count);
  // Only the bytes really transferred count. A negative answer feeds nothing, yet goes back to the
  // caller unchanged.
  Feed(Buffer.data() + Offset, std::clamp(done, 0, Count));
  return done;
}

int32_t TCrc32Stream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  const int32_t done = Target->Write(Buffer, Offset, Count);
  Feed(Buffer.data() + Offset, std::clamp(done, 0, Count));
  return done;
}

// --- TStreamUtil ---------------------------------------------------------------------

namespace {

const char* const BlocksTooLarge = "size of blocks is large than stream";

// Sorted, merged, non-empty runs; raises when one lies outside 0 .. Size.
std::vector<TStreamBlock> MergedRuns(std::span<const TStreamBlock> Blocks, int64_t Size) {
  std::vector<TStreamBlock> runs;
  for (const TStreamBlock& b : Blocks) {
    if (b.Size <= 0) continue;
    // The last test subtracts instead of adding Offset and Size, so a huge Size cannot overflow.
    // With a stream of 100 bytes, a block at 90 of 20 bytes fails because 20 > 10.
    if (b.Offset < 0 || b.Offset > Size || b.Size > Size - b.Offset) throw core::EStreamError(BlocksTooLarge);
    runs.push_back(b);
  }
  std::sort(runs.begin(), runs.end(), [](const TStreamBlock& A, const TStreamBlock& B) { return A.Offset < B.Offset; });
  std::vector<TStreamBlock> merged;
  for (const TStreamBlock& b : runs) {
    // The <= also joins runs that merely touch, so any two merged runs have kept bytes between
    // them.
    if (!merged.empty() && b.Offset <= merged.back().Offset + merged.back().Size) {
      TStreamBlock& last = merged.back();
      // The larger end wins, so a block inside the previous one does not shorten it. Runs at 10 of
      // 5 bytes and at 12 of 10 bytes give max(15, 22) - 10 = 12 bytes at 10.
      last.Size = std::max(last.Offset + last.Size, b.Offset + b.Size) - last.Offset;
    } else {
      merged.push_back(b);
    }
  }
  return merged;
}

}  // namespace

void TStreamUtil::Dispose() {
  Journal_.clear();
  core::TRefObject::Dispose();
}

void TStreamUtil::Report() {
  if (!OnProgress) return;
  bool abort = false;
  OnProgress(Done, Total, abort);
  if (abort) throw EStreamUtilAbort("User aborted");
}

void TStreamUtil::ReadExact(TStream* Stream, int64_t Position, int32_t Count, uint8_t* Into) {
  Stream->SetPosition(Position);
  if (Stream->Read(TByteSpan(Into, size_t(Count)), 0, Count) != Count)
    throw core::EStreamReadError("Stream read error");
}

void TStreamUtil::WriteExact(TStream* Stream, int64_t Position, int32_t Count, const uint8_t* From) {
  Stream->SetPosition(Position);
  if (Stream->Write(TConstByteSpan(From, size_t(Count)), 0, Count) != Count)
    throw core::EStreamWriteError("Stream write error");
}

void TStreamUtil::SaveRemoved(const TStreamBlock& Run) {
  for (int64_t at = Run.Offset, end = Run.Offset + Run.Size; at < end;) {
    const int32_t n = int32_t(std::min<int64_t>(end - at, ChunkSize));
    ReadExact(Target, at, n, Buffer_.data());
    // Each chunk is appended at the current end of Rollback, and its record is added only after
    // the copy succeeded.
    const int64_t journalPos = Rollback->GetSize();
    WriteExact(Rollback, journalPos, n, Buffer_.data());
    Journal_.push_back(core::New<TRollBackBlock>(n, at, journalPos, false));
    at += n;
    Done += n;
    Report();
  }
}

// The bytes of Buffer_ that a failed write placed at To, from their start:
// a write that fails leaves a prefix of what it was given, and the bytes
// after that prefix still lie at their old place.
int32_t TStreamUtil::WrittenPrefix(int64_t To, int32_t Count) {
  try {
    Check_.resize(size_t(Count));
    Target->SetPosition(To);
    const int32_t got = std::max(0, Target->Read(TByteSpan(Check_), 0, Count));
    // Bytes that match by chance beyond the real prefix do no harm: undoing the move copies the
    // same values back.
    int32_t same = 0;
    while (same < got && Check_[size_t(same)] == Buffer_[size_t(same)]) ++same;
    return same;
  } catch (const core::TCommonException&) {
    return 0;
  }
}

void TStreamUtil::Move(int64_t From, int64_t To, int32_t Count) {
  // The whole chunk is in memory before the write starts, because source and destination overlap
  // when the gap is smaller than the chunk.
  ReadExact(Target, From, Count, Buffer_.data());
  Target->SetPosition(To);
  int32_t written = 0;
  try {
    written = Target->Write(TConstByteSpan(Buffer_.data(), size_t(Count)), 0, Count);
  } catch (...) {
    // A write that raises gives no count, so the bytes that arrived are found by comparison and
    // journaled before the error passes on.
    written = WrittenPrefix(To, Count);
    if (written > 0) Journal_.push_back(core::New<TRollBackBlock>(written, From, To, true));
    throw;
  }
  written = std::clamp(written, 0, Count);
  // A short write is journaled for the part that was written, and only then raised as an error.
  // Reporting comes last for the same reason: an abort from the handler finds the move already
  // recorded.
  if (written > 0) Journal_.push_back(core::New<TRollBackBlock>(written, From, To, true));
  if (written != Count) throw core::EStreamWriteError("Stream write error");
  Done += Count;
  Report();
}

void TStreamUtil::DeleteBlocks(std::span<const TStreamBlock> Blocks) {
  Journal_.clear();
  // -1 means there is nothing to undo. It stays so when MergedRuns raises or no run is left, and
  // RollbackChanges then returns at once.
  FirstBlock_ = -1;
  OldSize_ = Target->GetSize();
  const std::vector<TStreamBlock> runs = MergedRuns(Blocks, OldSize_);
  if (runs.empty()) return;
  FirstBlock_ = runs.front().Offset;
  int64_t removed = 0;
  for (const TStreamBlock& r : runs) removed += r.Size;
  // Example: 100 bytes without 5 at 10 and 10 at 30 gives removed 15, moved 100 - 10 - 15 = 75 and
  // Total 90.
  const int64_t moved = OldSize_ - FirstBlock_ - removed;
  Total = removed + moved;
  Done = 0;
  Report();
  Buffer_.resize(ChunkSize);
  struct TReleaseBuffers {
    TStreamUtil* Self;
    ~TReleaseBuffers() {
      // Swapping with an empty vector gives the memory back, which clear() would not do. The
      // destructor runs on an exception too.
      std::vector<uint8_t>().swap(Self->Buffer_);
      std::vector<uint8_t>().swap(Self->Check_);
    }
  } release{this};

  // Every removed byte goes to the journal before the target changes.
  if (Rollback) {
    Rollback->SetSize(0);
    for (const TStreamBlock& r : runs) SaveRemoved(r);
  } else {
    Done += removed;
  }
  // Then each kept run behind a removed one moves down, front first: a write
  // lands only on removed bytes or on bytes that moved already.
  int64_t gap = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    // In the example above, bytes 15 to 30 move down by 5 to 10, then bytes 40 to 100 move down by
    // 15 to 25, and the new length is 85.
    gap += runs[i].Size;
    const int64_t keptStart = runs[i].Offset + runs[i].Size;
    const int64_t keptEnd = i + 1 < runs.size() ? runs[i + 1].Offset : OldSize_;
    for (int64_t at = keptStart; at < keptEnd;) {
      const int32_t n = int32_t(std::min<int64_t>(keptEnd - at, ChunkSize));
      Move(at, at - gap, n);
      at += n;
    }
  }
  Target->SetSize(OldSize_ - removed);
}

void TStreamUtil::RollbackChanges() {
  if (!Rollback) throw core::TCommonException("Rollback stream is not created");
  if (FirstBlock_ < 0) return;
  Done = 0;
  Total = 0;
  for (const auto& b : Journal_) Total += b->Count;
  auto report = [this] {
    bool ignored = false;
    if (OnRollbackProgress) OnRollbackProgress(Done, Total, ignored);
  };
  report();
  std::vector<uint8_t> buffer(ChunkSize);
  // The old length must be back first, since the last moves return bytes to places beyond the
  // shortened end.
  if (Target->GetSize() != OldSize_) Target->SetSize(OldSize_);
  // The moves are undone last first, so that each finds its bytes where it
  // put them; the removed bytes go back after them, into the places the
  // moves had taken.
  for (auto it = Journal_.rbegin(); it != Journal_.rend(); ++it) {
    const TRollBackBlock& b = **it;
    if (!b.GroupStart) continue;
    // In the same example 25 goes back to 40 before 10 goes back to 15. The other way round,
    // writing 15 to 30 would destroy the bytes at 25 to 30 that still belong to the later move.
    ReadExact(Target, b.JournalPos, b.Count, buffer.data());
    WriteExact(Target, b.StreamPos, b.Count, buffer.data());
    Done += b.Count;
    report();
  }
  for (const auto& block : Journal_) {
    const TRollBackBlock& b = *block;
    if (b.GroupStart) continue;
    ReadExact(Rollback, b.JournalPos, b.Count, buffer.data());
    WriteExact(Target, b.StreamPos, b.Count, buffer.data());
    Done += b.Count;
    report();
  }
  // Reached only when every record was undone. After a stream error the journal stays as it was.
  Journal_.clear();
  FirstBlock_ = -1;
}

}  // namespace publish
