// Stream tools an archive needs around its data: a pass-through stream, a
// stream that computes the CRC-32 of what passes through it, and
// TStreamUtil, which cuts byte ranges out of a stream in place while
// keeping a journal in a second stream, so that a later failure of the
// archive update can put every byte back.
//
// None locks; the streams given are borrowed and must outlive the tools.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"

namespace publish {

using core::TCommonException;

// Raised when a progress handler of TStreamUtil sets its abort flag.
XYL_DECLARE_EXCEPTION(EStreamUtilAbort, TCommonException);

// Passes every call to Target (not owned; may be changed between uses).
class TFilterStream : public core::TStream {
 public:
  explicit TFilterStream(core::TStream* Target) : Target(Target) {}

  core::TStream* Target;

  int64_t GetPosition() override { return Target->GetPosition(); }
  void SetPosition(int64_t Position) override { Target->SetPosition(Position); }
  int64_t GetSize() override { return Target->GetSize(); }
  void SetSize(int64_t NewSize) override { Target->SetSize(NewSize); }
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
};

// The standard ZIP CRC-32 (reflected polynomial 0xEDB88320, start value and
// final XOR 0xFFFFFFFF; the value of zlib's crc32) of every byte read from
// or written to Target.
class TCrc32Stream : public TFilterStream {
 public:
  explicit TCrc32Stream(core::TStream* Target) : TFilterStream(Target) {}

  // The bytes read are fed into the CRC.
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // The bytes Target takes are fed into the CRC.
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

  // The register back to 0xFFFFFFFF.
  virtual void Reset() { Register_ = 0xFFFFFFFFu; }
  // The register XOR 0xFFFFFFFF: the CRC of what passed since the reset.
  virtual uint32_t GetCrc() const { return Register_ ^ 0xFFFFFFFFu; }
  // Sets the register itself.
  virtual void SetCrc(uint32_t Register) { Register_ = Register; }

 protected:
  void Feed(const uint8_t* Data, int32_t Count);

 private:
  uint32_t Register_ = 0xFFFFFFFFu;
};

// The CRC-32 of a byte range, continued from Crc (0 to start).
uint32_t Crc32Of(uint32_t Crc, const uint8_t* Data, size_t Count);

// One journal record. A saved-bytes record (GroupStart false): Count bytes of
// a removed run that began at StreamPos in the target were copied to the
// rollback stream at JournalPos. A move record (GroupStart true): Count bytes
// that lay at StreamPos were written at JournalPos, their new position.
class TRollBackBlock : public core::TRefObject {
 public:
  TRollBackBlock(int32_t Count, int64_t StreamPos, int64_t JournalPos, bool GroupStart)
      : Count(Count), StreamPos(StreamPos), JournalPos(JournalPos), GroupStart(GroupStart) {}
  int32_t Count;
  int64_t StreamPos;
  int64_t JournalPos;
  bool GroupStart;
};

// A byte range of a stream.
struct TStreamBlock {
  int64_t Offset = 0;
  int64_t Size = 0;
};

class TStreamUtil : public core::TRefObject {
 public:
  static constexpr int32_t ChunkSize = 1048576;

  // Called with Done, Total and an abort flag; setting it makes the
  // operation raise EStreamUtilAbort (the journal still undoes what was done).
  using TProgress = std::function<void(int64_t Done, int64_t Total, bool& Abort)>;

  // Rollback may be nil: DeleteBlocks then keeps no journal.
  TStreamUtil(core::TStream* Target, core::TStream* Rollback) : Target(Target), Rollback(Rollback) {}

  core::TStream* Target;
  core::TStream* Rollback;
  TProgress OnProgress;
  TProgress OnRollbackProgress;  // its abort flag is not heeded: a rollback always runs whole
  int64_t Done = 0;
  int64_t Total = 0;

  // Cuts the blocks out of Target in place: afterwards it holds the bytes
  // outside them, in their order, and is shorter by the bytes they cover.
  // Blocks may come in any order; adjacent and overlapping ones merge, empty
  // ones are ignored. A block beyond the end of Target (or before its
  // start) raises EStreamError "size of blocks is large than stream" before
  // anything changes. Bytes before the first block are never touched; the
  // rest moves down in chunks of at most ChunkSize. The removed bytes are
  // saved to Rollback first (which is emptied), so that RollbackChanges can
  // undo any prefix of the work, also after a failed read or write here.
  // Total counts the bytes removed plus those moved, Done their progress.
  void DeleteBlocks(std::span<const TStreamBlock> Blocks);
  // Undoes the last DeleteBlocks, done whole or in part: the length comes
  // back, the moved bytes go back and the removed ones are put in their
  // places again. Raises the common exception "Rollback stream is not
  // created" without a rollback stream; stream errors pass on.
  void RollbackChanges();

  const std::vector<core::TRef<TRollBackBlock>>& Journal() const { return Journal_; }

 protected:
  void Dispose() override;

 private:
  void Report();
  void SaveRemoved(const TStreamBlock& Run);
  void Move(int64_t From, int64_t To, int32_t Count);
  int32_t WrittenPrefix(int64_t To, int32_t Count);
  void ReadExact(core::TStream* Stream, int64_t Position, int32_t Count, uint8_t* Into);
  void WriteExact(core::TStream* Stream, int64_t Position, int32_t Count, const uint8_t* From);

  std::vector<core::TRef<TRollBackBlock>> Journal_;
  std::vector<uint8_t> Buffer_;
  std::vector<uint8_t> Check_;
  int64_t FirstBlock_ = -1;
  int64_t OldSize_ = -1;
};

}  // namespace publish
