/*
 * Moves bytes between streams, strings and growable memory, and routes file opening through
 * replaceable hooks. The typed readers and writers go through ReadExact and WriteExact, which turn
 * a short transfer into an exception, then through ReadData and WriteData to the stream's own Read
 * and Write. The multi-byte forms are little-endian unless their name ends in BE. Memory streams
 * keep Position_ <= Size_ <= Data_.size(): the container's length serves as capacity, Size_ as the
 * stream's length. ReadFile and WriteFile call whatever InstallFileHooks stored last, so it has to
 * run before the first file is opened.
 */
#include "core/stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "core/hook_registry.h"

namespace core {

namespace {

constexpr int32_t CopyBufferSize = 32768;
constexpr int32_t StringChunkBytes = 2048;

}  // namespace

// --- TStream -----------------------------------------------------------------

bool TStream::ClampTransfer(size_t BufferLength, int32_t& Offset, int32_t& Count) {
  // A negative Offset moves to 0 without shortening Count.
  if (Offset < 0) Offset = 0;
  if (size_t(Offset) >= BufferLength || Count <= 0) return false;
  // Cuts Count to what lies behind Offset: a buffer of 10 with Offset 8 and Count 5 transfers 2.
  Count = int32_t(std::min<size_t>(size_t(Count), BufferLength - size_t(Offset)));
  return true;
}

// Negative for a stream that answers a negative size, which LoadFromStream and PrepareCopy take as
// "length unknown".
int64_t TStream::GetRemaining() { return GetSize() - GetPosition(); }

void TStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

int32_t TStream::WriteData(const void* Buffer, int32_t Count) {
  // Must come before the span is built: a negative Count converted to size_t would become a huge
  // length.
  if (Count <= 0) return 0;
  return Write(TConstByteSpan(static_cast<const uint8_t*>(Buffer), size_t(Count)), 0, Count);
}

int32_t TStream::ReadData(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  return Read(TByteSpan(static_cast<uint8_t*>(Buffer), size_t(Count)), 0, Count);
}

// Copies from the current position of both streams, through a stack buffer. A source that ends
// early is no error, the result is just smaller than Count; a short write throws, and by then
// Source has already moved past the whole block.
int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  uint8_t buffer[CopyBufferSize];
  int64_t written = 0;
  while (Count > 0) {
    const int32_t n = Source->ReadData(buffer, int32_t(std::min<int64_t>(Count, CopyBufferSize)));
    if (n <= 0) break;
    Count -= n;
    const int32_t w = WriteData(buffer, n);
    written += w;
    if (w != n) throw EStreamWriteError();
  }
  return written;
}

// Replaces the content with all of Source, from its beginning. On leaving, normally or by an
// exception, the guard puts Source back where it stood and then rewinds this stream.
void TStream::LoadFromStream(TStream* Source) {
  Clear();
  const int64_t remembered = Source->GetPosition();
  struct TRestore {
    TStream* Self;
    TStream* Source;
    int64_t Position;
    // Destructors are noexcept by default, so without noexcept(false) a failed restore would
    // terminate the program instead of reaching the caller.
    ~TRestore() noexcept(false) {
      // A failing restore must not replace an exception already in flight.
      try {
        Source->SetPosition(Position);
        Self->SetPosition(0);
      } catch (...) {
        // The exception caught here no longer counts as uncaught, so a nonzero count means another
        // one is unwinding the stack; throwing then would call std::terminate.
        if (!std::uncaught_exceptions()) throw;
      }
    }
  } restore{this, Source, remembered};
  Source->SetPosition(0);
  const int64_t size = Source->GetSize();
  if (size < 0) {
    // With no known length, the copy runs until a read delivers nothing.
    CopyFrom(Source, std::numeric_limits<int64_t>::max());
    return;
  }
  // Sizing first lets the copy fill room that is already there; the position stays at 0.
  SetSize(size);
  if (CopyFrom(Source, size) != size) throw EStreamError();
}

// The bytes delivered before a short read stay consumed. Count 0 succeeds, while a negative Count
// throws because ReadData answers 0.
void TStream::ReadExact(void* Buffer, int32_t Count) {
  if (ReadData(Buffer, Count) != Count) throw EStreamReadError();
}

void TStream::WriteExact(const void* Buffer, int32_t Count) {
  if (WriteData(Buffer, Count) != Count) throw EStreamWriteError();
}

uint8_t TStream::ReadByte() {
  uint8_t b;
  ReadExact(&b, 1);
  return b;
}

uint16_t TStream::ReadWord() {
  uint8_t b[2];
  ReadExact(b, 2);
  // Composed by shifts, so the host's byte order does not matter: bytes 34 12 (hex) give 0x1234,
  // and ReadWordBE gives 0x3412.
  return uint16_t(b[0] | b[1] << 8);
}

uint16_t TStream::ReadWordBE() {
  uint8_t b[2];
  ReadExact(b, 2);
  return uint16_t(b[0] << 8 | b[1]);
}

int16_t TStream::ReadSmallIntBE() { return int16_t(ReadWordBE()); }

uint32_t TStream::ReadCardinal() {
  uint8_t b[4];
  ReadExact(b, 4);
  return core::ReadUInt32(b, 0);
}

int32_t TStream::ReadInteger() { return int32_t(ReadCardinal()); }

int32_t TStream::ReadIntegerBE() {
  uint8_t b[4];
  ReadExact(b, 4);
  return int32_t(ReadUInt32BE(b, 0));
}

int64_t TStream::ReadInt64() {
  uint8_t b[8];
  ReadExact(b, 8);
  return int64_t(uint64_t(core::ReadUInt32(b, 0)) | uint64_t(core::ReadUInt32(b, 4)) << 32);
}

float TStream::ReadSingle() {
  const uint32_t bits = ReadCardinal();
  float f;
  // Copying the bits reinterprets them without breaking the aliasing rules a pointer cast would.
  std::memcpy(&f, &bits, 4);
  return f;
}

void TStream::ReadGUID(TGuid& G) {
  // Filled in a local first, so G keeps its old value when a read throws. The 16 bytes are three
  // little-endian fields, then D4 as it stands.
  TGuid g;
  g.D1 = uint32_t(ReadInteger());
  g.D2 = ReadWord();
  g.D3 = ReadWord();
  ReadExact(g.D4, 8);
  G = g;
}

void TStream::WriteByte(uint8_t Value) { WriteExact(&Value, 1); }

void TStream::WriteWord(uint16_t Value) {
  const uint8_t b[2] = {uint8_t(Value), uint8_t(Value >> 8)};
  WriteExact(b, 2);
}

void TStream::WriteCardinal(uint32_t Value) {
  uint8_t b[4];
  WriteInt32(b, 0, int32_t(Value));
  WriteExact(b, 4);
}

void TStream::WriteInteger(int32_t Value) { WriteCardinal(uint32_t(Value)); }

void TStream::WriteInt64(int64_t Value) {
  uint8_t b[8];
  WriteInt32(b, 0, int32_t(uint64_t(Value)));
  // The low half goes first, as ReadInt64 expects. For -2 the halves are 0xFFFFFFFE and
  // 0xFFFFFFFF.
  WriteInt32(b, 4, int32_t(uint64_t(Value) >> 32));
  WriteExact(b, 8);
}

void TStream::WriteSingle(float Value) {
  uint32_t bits;
  std::memcpy(&bits, &Value, 4);
  WriteCardinal(bits);
}

void TStream::WriteGUID(const TGuid& G) {
  WriteCardinal(G.D1);
  WriteWord(G.D2);
  WriteWord(G.D3);
  WriteExact(G.D4, 8);
}

namespace {

// The 0-based start and the count of S[Start .. Start+Count-1] (1-based),
// clamped to a string of Length units.
bool ClampStringRange(size_t Length, int32_t Start, int32_t Count, size_t& First, size_t& N) {
  // A Start below 1 counts as 1 and leaves Count whole. Length 10, Start 8, Count 5 give First 7
  // and N 3. N is not set when the answer is false.
  First = size_t(std::max(Start, 1) - 1);
  if (First >= Length || Count <= 0) return false;
  N = std::min(size_t(Count), Length - First);
  return true;
}

}  // namespace

// A range outside the string writes nothing and raises nothing. When a chunk fails, the earlier
// ones are already in the stream.
void TStream::WriteAnsiString(const std::string& S, int32_t Start, int32_t Count) {
  size_t first, n;
  if (!ClampStringRange(S.size(), Start, Count, first, n)) return;
  uint8_t chunk[StringChunkBytes];
  while (n > 0) {
    const size_t k = std::min<size_t>(n, StringChunkBytes);
    std::memcpy(chunk, S.data() + first, k);
    WriteExact(chunk, int32_t(k));
    first += k;
    n -= k;
  }
}

void TStream::WriteUnicodeString(const UString& S, int32_t Start, int32_t Count) {
  size_t first, n;
  if (!ClampStringRange(S.size(), Start, Count, first, n)) return;
  uint8_t chunk[StringChunkBytes];
  while (n > 0) {
    // Half as many units as bytes, since each unit fills two bytes of the chunk, low byte first.
    const size_t k = std::min<size_t>(n, StringChunkBytes / 2);
    for (size_t i = 0; i < k; ++i) {
      const char16_t u = S[first + i];
      chunk[2 * i] = uint8_t(u);
      chunk[2 * i + 1] = uint8_t(u >> 8);
    }
    WriteExact(chunk, int32_t(2 * k));
    first += k;
    n -= k;
  }
}

// Overwrites characters in place and does not lengthen S, so the caller sizes it beforehand.
// Answers the characters read; the first short read ends the loop.
int32_t TStream::ReadAnsiChars(std::string& S, int32_t Start, int32_t Count) {
  size_t first, n;
  if (!ClampStringRange(S.size(), Start, Count, first, n)) return 0;
  int32_t total = 0;
  while (n > 0) {
    const int32_t ask = int32_t(std::min<size_t>(n, StringChunkBytes));
    const int32_t got = ReadData(S.data() + first, ask);
    if (got <= 0) break;
    total += got;
    first += size_t(got);
    n -= size_t(got);
    if (got < ask) break;
  }
  return total;
}

int32_t TStream::ReadUnicodeChars(UString& S, int32_t Start, int32_t Count) {
  size_t first, n;
  if (!ClampStringRange(S.size(), Start, Count, first, n)) return 0;
  constexpr size_t ChunkUnits = 512;  // 1024 bytes a read
  uint8_t chunk[2 * ChunkUnits];
  int32_t total = 0;
  while (n > 0) {
    const int32_t ask = int32_t(2 * std::min(n, ChunkUnits));
    const int32_t got = ReadData(chunk, ask);
    if (got <= 0) break;
    // Counts whole units only, and the total answered is in units, not bytes: 6 bytes read count
    // as 3.
    const size_t units = size_t(got) / 2;
    for (size_t i = 0; i < units; ++i) S[first + i] = char16_t(chunk[2 * i] | chunk[2 * i + 1] << 8);
    total += int32_t(units);
    first += units;
    n -= units;
    if (got < ask) break;
  }
  return total;
}

// --- Memory-backed streams ------------------------------------------------------

namespace {

// The capacity the memory streams grow to for NewSize bytes, from Capacity:
// fine steps while small, doubling once past 256 bytes.
int64_t GrownCapacity(int64_t Capacity, int64_t NewSize) {
  // From 0 for 100 bytes the steps are 16, 32, 48, 112. The 64-bit arithmetic keeps the doubling
  // from overflowing at int32_t sizes.
  while (Capacity < NewSize) {
    if (Capacity <= 32)
      Capacity += 16;
    else if (Capacity <= 256)
      Capacity += 64;
    else
      Capacity *= 2;
  }
  return Capacity;
}

// Resizes a byte container; false instead of an exception when memory runs out.
template <class TContainer>
bool TryResize(TContainer& Data, int64_t NewLength) {
  try {
    Data.resize(size_t(NewLength));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

// Takes over the given bytes as the content, with the position at the start. The limit is checked
// before the length is narrowed to int32_t.
template <class TContainer>
TBufferStream<TContainer>::TBufferStream(TContainer Data) : Data_(std::move(Data)) {
  if (Data_.size() > size_t(MaxMemoryStreamSize)) throw EStreamError("Memory stream size out of range");
  Size_ = int32_t(Data_.size());
}

// Raises Size_ as well as the capacity, so the bytes up to NewSize count as content at once and
// the caller has to fill them. Size_ does not shrink here, and on false nothing has changed.
template <class TContainer>
bool TBufferStream<TContainer>::Grow(int64_t NewSize) {
  if (NewSize > MaxMemoryStreamSize) return false;
  const int64_t capacity = int64_t(Data_.size());
  if (capacity < NewSize && !TryResize(Data_, GrownCapacity(capacity, NewSize))) return false;
  Size_ = int32_t(std::max<int64_t>(Size_, NewSize));
  return true;
}

template <class TContainer>
void TBufferStream<TContainer>::SetPosition(int64_t Position) {
  // Clamped to 0..Size_, so a later write cannot leave a gap behind the end.
  Position_ = Position <= 0 ? 0 : int32_t(std::min<int64_t>(Position, Size_));
}

template <class TContainer>
void TBufferStream<TContainer>::SetSize(int64_t NewSize) {
  if (NewSize <= 0) {
    Clear();
    return;
  }
  if (NewSize > MaxMemoryStreamSize) throw EStreamError("Memory stream size out of range");
  // Grows to exactly NewSize, without the spare room Grow adds. A smaller size keeps the container
  // as it is and only lowers Size_; a failure throws before Size_ or Position_ changes.
  if (int64_t(Data_.size()) < NewSize && !TryResize(Data_, NewSize))
    throw EStreamError("Out of memory for the memory stream");
  Size_ = int32_t(NewSize);
  Position_ = std::min(Position_, Size_);
}

template <class TContainer>
void TBufferStream<TContainer>::Clear() {
  // Swapping with an empty temporary gives the memory back, whereas clear() on a vector would keep
  // its capacity.
  TContainer().swap(Data_);
  Size_ = 0;
  Position_ = 0;
}

template <class TContainer>
void TBufferStream<TContainer>::Dispose() {
  Clear();
  TStream::Dispose();
}

template <class TContainer>
int32_t TBufferStream<TContainer>::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  const int32_t n = std::min(Count, Size_ - Position_);
  if (n <= 0) return 0;
  std::memcpy(Buffer.data() + Offset, Data_.data() + Position_, size_t(n));
  Position_ += n;
  return n;
}

template <class TContainer>
int32_t TBufferStream<TContainer>::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  // Summed in 64 bits, as position plus count may exceed int32_t. When growing fails nothing is
  // written and 0 is answered, which WriteExact turns into an exception.
  if (int64_t(Position_) + Count > Size_ && !Grow(int64_t(Position_) + Count)) return 0;
  std::memcpy(Data_.data() + Position_, Buffer.data() + Offset, size_t(Count));
  Position_ += Count;
  Size_ = std::max(Size_, Position_);
  return Count;
}

// Readies the buffer for a bulk copy and answers how many bytes to fetch, or -1 when Source
// doesn't know its size. With a source of 100 bytes at position 90, a Count of 50 becomes 10.
// Position_ stays, so the caller advances it after the read.
template <class TContainer>
int64_t TBufferStream<TContainer>::PrepareCopy(TStream* Source, int64_t Count) {
  const int64_t sourceSize = Source->GetSize();
  if (sourceSize < 0) return -1;
  Count = std::max<int64_t>(0, std::min(Count, sourceSize - Source->GetPosition()));
  if (!Grow(int64_t(Position_) + Count)) throw EStreamReadError();
  return Count;
}

// The member definitions live in this .cpp, so a further container type needs its own
// instantiation here to link.
template class TBufferStream<std::vector<uint8_t>>;
template class TBufferStream<std::string>;

int64_t TMemoryStream::CopyFrom(TStream* Source, int64_t Count) {
  const int64_t n = PrepareCopy(Source, Count);
  if (n < 0) return TStream::CopyFrom(Source, Count);
  // Reads straight into the buffer with no block between. One Read has to deliver all n bytes,
  // unlike the loop in TStream::CopyFrom that takes over when the size is unknown.
  if (Source->Read(TByteSpan(Data_.data() + Position_, size_t(n)), 0, int32_t(n)) != n)
    throw EStreamReadError();
  Position_ += int32_t(n);
  return n;
}

TStringStream::TStringStream(std::string Text) : TBufferStream(std::move(Text)) {}

void TStringStream::SetSize(int64_t NewSize) {
  if (NewSize <= 0 || NewSize > Size_) {
    TBufferStream::SetSize(NewSize);
    return;
  }
  Size_ = int32_t(NewSize);
  Position_ = std::min(Position_, Size_);
}

int64_t TStringStream::CopyFrom(TStream* Source, int64_t Count) {
  const int64_t n = PrepareCopy(Source, Count);
  if (n < 0) return TStream::CopyFrom(Source, Count);
  // Start is 1-based, hence Position_ + 1. PrepareCopy has already lengthened Data_, so the
  // clamping in ReadAnsiChars does not cut n.
  if (Source->ReadAnsiChars(Data_, Position_ + 1, int32_t(n)) != n) throw EStreamReadError();
  Position_ += int32_t(n);
  return n;
}

// --- File hooks ----------------------------------------------------------------

namespace {

TRef<TStream> UnassignedReadFile(const UString&) {
  XYL_ASSERT(false, "krStream.ReadFile not Assigned: link the file-stream unit (os/file_stream)");
  return nullptr;
}

TRef<TStream> UnassignedWriteFile(const UString&, bool) {
  XYL_ASSERT(false, "krStream.WriteFile not Assigned: link the file-stream unit (os/file_stream)");
  return nullptr;
}

std::atomic<TReadFileHook> g_ReadFile{UnassignedReadFile};
std::atomic<TWriteFileHook> g_WriteFile{UnassignedWriteFile};

}  // namespace

TRef<TStream> ReadFile(const UString& FileName) { return g_ReadFile.load()(FileName); }

TRef<TStream> WriteFile(const UString& FileName, bool Recreate) {
  return g_WriteFile.load()(FileName, Recreate);
}

XYL_DECLARE_HOOK(g_FileHooksHook, "core::InstallFileHooks");
void InstallFileHooks(TReadFileHook Read, TWriteFileHook Write) {
  // Only a full pair counts as installed for the start-up check. A null argument puts that one
  // hook back to its asserting default, and a mark made earlier is not withdrawn here.
  if (Read && Write) g_FileHooksHook.MarkInstalled();
  g_ReadFile = Read ? Read : UnassignedReadFile;
  g_WriteFile = Write ? Write : UnassignedWriteFile;
}

}  // namespace core
