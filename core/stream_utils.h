// Streams that wrap another TStream: a window of it (TPartialStream), a block
// cache in memory over a slow one (TCachedReadStream) and a cipher over it
// (TCryptStream).
//
// Each holds Source and frees it in Dispose only when created as its owner;
// a wrapper must not outlive a source it does not own. None locks: the
// wrapped stream must not be used by another thread while a wrapper works.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/md5.h"
#include "core/stream.h"

namespace core {

// Called with the stream after each chunk it moved.
using TChunkNotify = std::function<void(TStream* Sender)>;

// Bytes Start .. Start+Length-1 of Source. The window keeps no position of
// its own: it is Source's position minus Start.
class TPartialStream : public TStream {
 public:
  static constexpr int32_t DefaultChunkSize = 32768;

  // Raises EStreamError "Missing Source Stream" when Source is null and
  // "Insufficient Source Size" when Source is shorter than Start + Length;
  // when owned, Source is freed on any failure here. Moves Source to Start.
  TPartialStream(TStream* Source, int64_t Start, int64_t Length, bool OwnsSource);

  // With a handler the chunk size is ChunkSize clamped to 256 .. 1048576;
  // without one (empty function) it is 32768.
  void SetChunkNotify(TChunkNotify Handler, int32_t ChunkSize);

  int64_t GetPosition() override { return Source_->GetPosition() - Start_; }
  // EStreamError "Incorrect Position" outside 0 .. Length.
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return Length_; }
  // Always EStreamError "Stream Cannot be resized".
  void SetSize(int64_t NewSize) override;
  // Both stop at the window's end: a window never grows.
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Copies into Source at its position, bounded by the window like Write; a
  // short write raises EStreamWriteError.
  int64_t CopyFrom(TStream* Other, int64_t Count) override;

  TStream* Source() const { return Source_; }
  int32_t ChunkSize() const { return ChunkSize_; }

 protected:
  void Dispose() override;

 private:
  template <class TTransfer>
  int32_t Transfer(int32_t Offset, int32_t Count, TTransfer Move);
  void Notify();

  TStream* Source_;
  bool OwnsSource_;
  int64_t Start_;
  int64_t Length_;
  TChunkNotify ChunkNotify_;
  int32_t ChunkSize_ = DefaultChunkSize;
  std::vector<uint8_t> Buffer_;
};

// Reads Source block by block into memory and serves reads from there; for
// reading only. Positions are 64-bit and run over all of Source, however
// large. The cache holds at most BlockCount blocks (the least recently used
// one makes room), so its memory is bounded by BlockCount x BlockSize
// whatever is read or sought; the memory part of the base class is that
// cache, and Write and CopyFrom move nothing into it.
class TCachedReadStream : public TMemoryStream {
 public:
  static constexpr int32_t DefaultBlockCount = 64;

  // Source must be assigned and BlockSize at least 1 (assertions); blocks
  // are at least 64 bytes. BlockCount (at least 1) is lowered so that the
  // cache stays within a memory stream's limit.
  TCachedReadStream(TStream* Source, bool OwnsSource, int32_t BlockSize,
                    int32_t BlockCount = DefaultBlockCount);

  int64_t GetPosition() override { return Position64_; }
  // Beyond Source's size moves to its end; below 0 to 0.
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return Source_->GetSize(); }
  void SetSize(int64_t NewSize) override;
  // Drops every cached block and moves to 0; Source stays.
  void Clear() override;
  // Loads the blocks the range needs, then copies from memory; stops at
  // Source's end.
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Read-only: nothing is written, the answer is 0.
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;

  int32_t BlockSize() const { return BlockSize_; }
  int32_t BlockCount() const { return int32_t(Slots_.size()); }
  // Bytes of block Block, from its start, that the cache holds (0 when the
  // block is not cached).
  int32_t BlockFill(int64_t Block) const;

 protected:
  void Dispose() override;

 private:
  struct TSlot {
    int64_t Block = -1;  // -1: free
    int32_t Fill = 0;
    uint64_t LastUse = 0;
  };
  // The slot holding at least Needed bytes of Block, loaded when missing.
  TSlot& Load(int64_t Block, int32_t Needed);
  uint8_t* SlotMemory(const TSlot& Slot);

  TStream* Source_;
  bool OwnsSource_;
  int32_t BlockSize_;
  std::vector<TSlot> Slots_;
  uint64_t Clock_ = 0;
  int64_t Position64_ = 0;
};

// Enciphers what is written to Source and deciphers what is read from it.
// The cipher is a keystream over the byte position: byte P is combined with
// byte P mod 16 of MD5(MD5(Key) || P div 16 as 8 little-endian bytes). So
// the size never changes, and reading and writing may begin anywhere. It
// hides content from casual reading; it is no protection against a
// determined attacker.
class TCryptStream : public TStream {
 public:
  // Source assigned and Key not empty (assertions).
  TCryptStream(TStream* Source, bool OwnsSource, const std::string& Key);

  int64_t GetPosition() override { return Source_->GetPosition(); }
  void SetPosition(int64_t Position) override { Source_->SetPosition(Position); }
  int64_t GetSize() override { return Source_->GetSize(); }
  void SetSize(int64_t NewSize) override { Source_->SetSize(NewSize); }
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

  // Combines Count bytes at Data, which lie at stream position Position
  // (>= 0), with the keystream (enciphering and deciphering are the same
  // operation). The bytes do not depend on how a run is cut into calls. The
  // keystream of a long run (from 128 KiB) is shared with up to 7 helper
  // threads, which the first such call starts and which stay for the life of
  // the process; the call returns when all of it is done.
  void Apply(uint8_t* Data, int32_t Count, int64_t Position);

 protected:
  void Dispose() override;

 private:
  // Makes Keystream_ that of key block Block (kept for the next call).
  void KeyBlock(int64_t Block);
  // Count bytes (at most to the end of their key block) at Position.
  void XorPartOfBlock(uint8_t* Data, int32_t Count, int64_t Position);

  TStream* Source_;
  bool OwnsSource_;
  TMD5Digest KeyDigest_;
  int64_t CachedBlock_ = -1;
  TMD5Digest Keystream_;
};

}  // namespace core
