// The writing end of a one-way byte pipe over a shared block: a ring buffer
// behind a 14-byte header, little-endian:
//
//   offset 0   int32  read position (0 .. capacity-1), advanced by the reader
//   offset 4   int32  write position (0 .. capacity-1), advanced by the writer
//   offset 8   int32  fill count: bytes written and not yet read (0 .. capacity)
//   offset 12  byte   closed flag: non-zero once either side closed
//   offset 13  byte   not used
//   offset 14         the ring, capacity bytes
//
// The reading end creates the block (capacity + 14 bytes, header zeroed) and
// hands the writer "<capacity>:<block name>"; inside the lock it takes bytes
// from the read position, lowers the fill count, advances and wraps the read
// position, and sets the closed flag when it stops reading. Header fields are
// read and changed only inside the lock; the writer copies ring bytes outside
// it, where the fill count keeps the reader away.
//
// A header that breaks these ranges (a peer that went wrong) counts as a
// closed channel, as does a peer that died holding the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "publish/encoder/shared_monitor.h"

namespace publish {

constexpr int32_t kChannelReadPos = 0;
constexpr int32_t kChannelWritePos = 4;
constexpr int32_t kChannelFillCount = 8;
constexpr int32_t kChannelClosed = 12;
constexpr int32_t kChannelHeaderSize = 14;

class TChannelMonitor : public TSharedMonitorEx {
 public:
  // Stores the capacity; the owner also clears the closed flag and the read
  // and write positions (the fill count is left alone).
  void SetCapacity(int32_t Capacity);
  int32_t Capacity() const { return Capacity_; }

 private:
  int32_t Capacity_ = 0;
};

class TSharedChannel : public core::TRefObject {
 public:
  // Address: the decimal capacity, ":", the block's name. Nil when there is no ":" or
  // it stands first, the capacity is not a 32-bit integer or below 1, the name
  // is empty, or the block cannot be opened or holds fewer than capacity + 14
  // bytes. This side never creates the block. The caller owns the result.
  static core::TRef<TSharedChannel> Open(const core::UString& Address);

  // Writes Count bytes of Buffer from Start (Buffer holds LastIndex + 1
  // bytes; a range past it is an assertion failure), waiting for room as
  // long as it takes. Answers the bytes written: fewer than Count when the
  // channel was closed meanwhile (or its peer died), 0 without a monitor.
  int32_t Write(const uint8_t* Buffer, int32_t LastIndex, int32_t Start, int32_t Count);
  // The 4 bytes of Value, lowest first; true when all 4 were written.
  bool WriteInteger(int32_t Value);
  // True without a monitor, once the closed flag is set, once a peer died
  // holding the lock, or for a header out of range: whenever Write would end.
  bool IsClosed();
  // Sets the closed flag (inside the lock). Nothing without a monitor.
  void Close();
  // The owner learnt that the reader is gone (it ended without closing and
  // without holding the lock, so nothing on the block tells): from now on
  // the channel counts as closed here, and a Write waiting for room ends.
  // Any thread, while the channel is open.
  void Abandon();
  bool Abandoned() const { return Abandoned_.load(); }

  TChannelMonitor* Monitor() const { return Monitor_; }

 protected:
  void Dispose() override;

 private:
  // Entered: true when the writer must stop (closed, dead peer, bad header).
  bool Ended() const;

  TChannelMonitor* Monitor_ = nullptr;  // owned
  std::atomic<bool> Abandoned_{false};
};

}  // namespace publish
