// The records of the ZIP format: reading the central directory (or
// rebuilding it from the local headers), and writing the directory.
#include <algorithm>
#include <cstring>

#include "core/code_pages.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "publish/zip/zip_archive.h"

namespace publish {

namespace {

// Turns a zip's directory into Items and back. Read finds the end record, takes the directory
// range from it and parses one entry per central header; when that fails as damage, it drops the
// result and scans the whole stream for local headers instead. Both ways fill Items through
// AddEntry and look at the stream through one shared window, Buffer_ with BufferFill_ valid bytes,
// which each ReadAt replaces. For writing, AddItem and BuildLocalHeader serve the entries first,
// and Write then emits the directory at the stream's current position, so offsets, sizes and CRCs
// must be final by then.
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
// Used for names and comments in both directions whenever UTF-8 is not in force.
constexpr uint32_t OemCodePage = 437;

uint16_t Read16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t Read32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
// Stores byte by byte, so the result is little-endian on every host and P needs no alignment. Bits
// above the low 16 are dropped, which Write32 relies on: 0x04034B50 comes out as 50 4B 03 04.
void Write16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
void Write32(uint8_t* P, uint32_t V) {
  Write16(P, V);
  Write16(P + 2, V >> 16);
}
// Negative values become 0 and large ones stop at ZipMaxSize. It only keeps a field from wrapping;
// the refusal of oversized archives happens in Write.
uint32_t Clamp32(int64_t V) { return uint32_t(std::clamp<int64_t>(V, 0, ZipMaxSize)); }

// Raised as a plain EArchiveError and not as EArchiveBroken, so Read passes it on instead of
// starting a repair scan.
[[noreturn]] void RefuseZip64() {
  throw EArchiveError("ZIP64 archives are not supported (an entry of 4 GiB or more, or more than 65535 entries)");
}

// The inverse of HostAttributes for the five DOS bits; other flags, such as aaEnciphered, have no
// bit here and are left out.
uint16_t DosAttributes(uint16_t Attributes) {
  uint16_t a = 0;
  if (Attributes & aaReadOnly) a |= 0x01;
  if (Attributes & aaHidden) a |= 0x02;
  if (Attributes & aaSystem) a |= 0x04;
  if (Attributes & aaFolder) a |= 0x10;
  if (Attributes & aaArchive) a |= 0x20;
  return a;
}

}  // namespace

core::TRef<TZipStructure> NewZipStructure() { return core::New<TZipStructure>(); }
TZipStructureClass ZipStructureClass = &NewZipStructure;

void TZipStructure::Dispose() {
  Items.clear();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(Buffer_);
  TZipSimpleItem::Dispose();
}

// Only these host numbers are read as carrying DOS bits in the low byte. Any other host yields 0,
// so its folders are recognised by the trailing slash of the name alone.
uint16_t TZipStructure::HostAttributes(uint8_t Host, uint32_t External) {
  if (Host != 0 && Host != 10 && Host != 11 && Host != 14) return 0;
  uint16_t a = 0;
  if (External & 0x01) a |= aaReadOnly;
  if (External & 0x02) a |= aaHidden;
  if (External & 0x04) a |= aaSystem;
  if (External & 0x10) a |= aaFolder;
  if (External & 0x20) a |= aaArchive;
  return a;
}

std::string TZipStructure::EncodeName(const UString& Path) const {
  std::string name;
  if (Utf8Names) {
    name = os::ToUtf8(Path);  // standard four-byte form: other tools refuse a name in surrogate halves
  } else {
    const core::TByteDynArray bytes = core::UnicodeToCodePage(Path, 1, int32_t(Path.size()), OemCodePage);
    if (bytes.Length() > 0) name.assign(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Length()));
  }
  // Replacing single bytes after encoding is sound because neither UTF-8 nor code page 437 uses
  // the backslash byte inside a longer character.
  for (char& c : name)
    if (c == '\\') c = Separator;
  // The headers store these lengths in 16 bits; a longer text would wrap and shift everything that
  // follows it.
  if (name.size() > 65535) throw EArchiveError("A name or comment of more than 65535 bytes cannot be stored");
  return name;
}

// The decoders take the highest valid index, a start and a count, hence Count - 1; the early
// return keeps that index from becoming -1.
UString TZipStructure::DecodeText(const uint8_t* Bytes, int32_t Count, uint16_t Flags) const {
  if (Count <= 0) return {};
  if (Flags & zfUtf8) return core::UTF8BytesToStr(Bytes, Count - 1, 0, Count);
  return core::CodePageToUnicode(Bytes, Count - 1, 0, Count, OemCodePage);
}

// Buffer_ must already have its ZipBufferSize bytes. The read may come back short, so callers test
// BufferFill_ and not the count they asked for.
void TZipStructure::ReadAt(int64_t Position, int32_t Count) {
  Stream_->SetPosition(Position);
  BufferFill_ = std::max(0, Stream_->Read(core::TByteSpan(Buffer_), 0, std::min(Count, ZipBufferSize)));
}

void TZipStructure::Report(int64_t Position) {
  if (!Callback) return;
  Callback->TotalProgress->SetPosition(Position);
  if (Callback->Aborted) throw EArchiveAbort("User aborts");
}

// Used by both readers. Items owns the entry and the returned pointer is borrowed. Item stays null
// when no LookupItem is set, so every use of it is guarded.
TZipItem* TZipStructure::AddEntry(const UString& Path, bool Folder) {
  if (Items.size() >= size_t(ZipMaxEntries)) RefuseZip64();
  auto entry = core::New<TZipItem>();
  entry->Item = LookupItem ? LookupItem(Path, Folder) : nullptr;
  Items.push_back(entry);
  return entry.Get();
}

// Encodes the name and sets the flag from the same Utf8Names value, so set that before adding. The
// entry limit is not tested here but at the start of Write.
TZipItem* TZipStructure::AddItem(TArchItem* Item) {
  auto entry = core::New<TZipItem>();
  entry->Item = Item;
  entry->Name = EncodeName(Item->Path);
  entry->Flags = Utf8Names ? zfUtf8 : 0;
  Items.push_back(entry);
  return entry.Get();
}

int64_t TZipStructure::FindEndRecord() {
  const int32_t tail = int32_t(std::min<int64_t>(StreamSize_, ZipBufferSize));
  ReadAt(StreamSize_ - tail, tail);
  if (BufferFill_ != tail) throw EArchiveBroken("End header cannot be found");
  // Goes backwards from the last place a 22-byte record fits, so the match nearest the end wins.
  // With 1000 bytes and no archive comment, tail is 1000 and the first i, 978, matches. Under 22
  // bytes the loop never runs and the stream counts as broken.
  for (int32_t i = tail - 22; i >= 0; --i)
    if (Buffer_[size_t(i)] == 0x50 && Read32(&Buffer_[size_t(i)]) == EndSignature) {
      Zip64Locator_ = i >= 20 && Read32(&Buffer_[size_t(i - 20)]) == Zip64LocatorSignature;
      return StreamSize_ - tail + i;
    }
  throw EArchiveBroken("End header cannot be found");
}

void TZipStructure::SeekDirectory() {
  const int64_t end = FindEndRecord();
  // The window holds the stream's last BufferFill_ bytes, so subtracting its start turns the
  // stream position into a buffer index.
  const uint8_t* e = &Buffer_[size_t(end - (StreamSize_ - BufferFill_))];
  EndRecordCount_ = Read16(e + 10);
  const uint32_t size = Read32(e + 12);
  const uint32_t offset = Read32(e + 16);
  // Limits the declared comment length to the bytes that really follow the record, so a false
  // length cannot read past the window.
  const int64_t commentRoom = StreamSize_ - end - 22;
  // The archive comment has no flag of its own: UTF-8 when it is valid
  // UTF-8, else the OEM code page (a comment is never a reason to refuse).
  const int32_t commentLength = int32_t(std::min<int64_t>(Read16(e + 20), commentRoom));
  if (commentLength <= 0 || !core::TryUTF8ToUTF16(e + 22, commentLength - 1, 0, commentLength, Comment))
    Comment = DecodeText(e + 22, commentLength, 0);
  // A count of 65535 is also legal in a plain zip, so it needs the locator as proof; the 32-bit
  // markers do not. This must precede the range check, which would call a marker offset broken and
  // send a ZIP64 archive into the repair scan.
  if ((EndRecordCount_ == 0xFFFF && Zip64Locator_) || size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) RefuseZip64();
  // The sum is made in 64 bits, so two large 32-bit values cannot wrap and pass.
  if ((size == 0 && offset != 0) || offset > end || int64_t(offset) + size > end)
    throw EArchiveBroken("Error in end of central dir header");
  DirOffset = offset;
  // DirSize runs to the end of the stream while DirEnd_ stops after the last header. With offset
  // 900, size 80 and a 1002-byte stream, DirSize is 102 and DirEnd_ is 980.
  DirSize = StreamSize_ - offset;
  DirEnd_ = int64_t(offset) + size;
}

// Walks the headers by pos inside a window. The 46 fixed bytes are tested first, because the three
// lengths that give the full size lie within them. With 100 bytes loaded and a header at 80, the
// next window starts at that header.
void TZipStructure::ParseDirectory() {
  if (Callback) {
    Callback->TotalProgress->Stage = asReadingDirectory;
    Callback->TotalProgress->SetTotal(DirEnd_ - DirOffset);
  }
  int64_t windowStart = DirOffset;
  ReadAt(windowStart, int32_t(std::min<int64_t>(DirEnd_ - windowStart, ZipBufferSize)));
  int32_t pos = 0;
  while (windowStart + pos < DirEnd_) {
    // A header that reaches past the window starts the next one.
    if (BufferFill_ - pos < 46 || BufferFill_ - pos < 46 + Read16(&Buffer_[size_t(pos + 28)]) +
                                                           Read16(&Buffer_[size_t(pos + 30)]) +
                                                           Read16(&Buffer_[size_t(pos + 32)])) {
      // The window already begins at this header, so reading again would bring no more; without
      // the throw the loop would never end.
      if (pos == 0) throw EArchiveBroken("Error in central directory");
      windowStart += pos;
      pos = 0;
      Report(windowStart - DirOffset);
      ReadAt(windowStart, int32_t(std::min<int64_t>(DirEnd_ - windowStart, ZipBufferSize)));
      continue;
    }
    const uint8_t* h = &Buffer_[size_t(pos)];
    const uint32_t signature = Read32(h);
    if (signature != CentralSignature) {
      char text[32];
      std::snprintf(text, sizeof text, "%08X %d", signature, pos);
      throw EArchiveBroken(text);
    }
    const uint16_t flags = Read16(h + 8);
    const uint32_t packed = Read32(h + 20), size = Read32(h + 24), local = Read32(h + 42);
    if (packed == 0xFFFFFFFFu || size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) RefuseZip64();
    const int32_t n = Read16(h + 28), x = Read16(h + 30), c = Read16(h + 32);
    const uint8_t host = h[5];
    const uint32_t external = Read32(h + 38);
    UString path = DecodeText(h + 46, n, flags);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    bool folder = false;
    // Trailing separators mark a folder and are not part of the path: "docs/a/" becomes "docs\a"
    // with folder set.
    while (!path.empty() && path.back() == u'\\') {
      path.pop_back();
      folder = true;
    }
    uint16_t attributes = HostAttributes(host, external);
    if (folder) attributes |= aaFolder;
    if (flags & zfEnciphered) attributes |= aaEnciphered;
    // Keeps the last entry's value after the loop, and AddItem encodes later names by it unless it
    // is set again.
    Utf8Names = (flags & zfUtf8) != 0;
    TZipItem* entry = AddEntry(path, (attributes & aaFolder) != 0);
    entry->LocalHeaderOffset = local;
    entry->Method = Read16(h + 10);
    entry->HostSystem = host;
    entry->Flags = flags;
    // The raw bytes are kept beside the decoded path, so Write puts an untouched name back exactly
    // as it was.
    entry->Name.assign(reinterpret_cast<const char*>(h + 46), size_t(n));
    entry->Crc = Read32(h + 16);
    entry->Time = Read16(h + 12);
    entry->Date = Read16(h + 14);
    entry->ExternalAttributes = external;
    // An entry that stays through an update keeps its POSIX mode.
    if (host == 3) entry->UnixMode = external >> 16;
    entry->Size = packed;
    entry->Offset = local;
    if (TArchItem* item = entry->Item) {
      item->LastWriteTime = item->LastAccessTime = item->CreationTime = FromDosTime(entry->Date, entry->Time);
      // SetAttributes gets the folder bit the item already has as well, so an entry without that
      // bit cannot turn an existing folder item into a file.
      item->SetAttributes(uint16_t(attributes | (item->Attributes() & aaFolder)));
      item->Size = size;
      item->PackedSize = packed;
      item->Comment = DecodeText(h + 46 + n + x, c, flags);
    }
    pos += 46 + n + x + c;
  }
  Report(DirEnd_ - DirOffset);
}

// Rebuilds Items from local headers alone, so entry comments and external attributes are not
// recovered. DirOffset stays -1, as no directory was found.
void TZipStructure::RepairScan() {
  Items.clear();
  DirOffset = -1;
  DirSize = 0;
  if (Callback) {
    Callback->TotalProgress->Stage = asReadingDirectory;
    Callback->TotalProgress->SetTotal(StreamSize_);
  }
  TZipItem* last = nullptr;
  int64_t windowStart = 0;
  ReadAt(0, ZipBufferSize);
  int32_t i = 0;
  auto window = [&](int64_t Position) {
    windowStart = Position;
    i = 0;
    Report(windowStart);
    ReadAt(windowStart, ZipBufferSize);
  };
  // Jumps within the window where it can; a new window otherwise.
  auto moveTo = [&](int64_t Position) {
    if (Position >= windowStart && Position - windowStart + 64 <= BufferFill_) i = int32_t(Position - windowStart);
    else window(Position);
  };
  while (windowStart + i + 4 <= StreamSize_ && BufferFill_ > 0) {
    // Keeps 64 bytes ahead, enough for the 30-byte header or the 16-byte descriptor, unless the
    // window reaches the stream's end. The second test ends the scan when a fresh window still has
    // under 4 bytes.
    if (i + 4 > BufferFill_ || (i + 64 > BufferFill_ && windowStart + BufferFill_ < StreamSize_)) {
      window(windowStart + i);
      if (i + 4 > BufferFill_) break;
    }
    const uint8_t* p = &Buffer_[size_t(i)];
    if (p[0] != 'P' || p[1] != 'K') {
      ++i;
      continue;
    }
    const uint32_t signature = Read32(p);
    if (signature == kLocalHeaderSignature && i + 30 <= BufferFill_) {
      const int32_t n = Read16(p + 26), x = Read16(p + 28);
      if (i + 30 + n > BufferFill_) {
        if (i > 0) {
          window(windowStart + i);  // the header begins the next window
          continue;
        }
        ++i;  // the stream ends inside the name
        continue;
      }
      const uint16_t flags = Read16(p + 6);
      UString path = DecodeText(p + 30, n, flags);
      std::replace(path.begin(), path.end(), u'/', u'\\');
      bool folder = false;
      while (!path.empty() && path.back() == u'\\') {
        path.pop_back();
        folder = true;
      }
      TZipItem* entry = AddEntry(path, folder);
      entry->LocalHeaderOffset = windowStart + i;
      entry->Offset = entry->LocalHeaderOffset;
      entry->Flags = flags;
      entry->Method = Read16(p + 8);
      entry->Time = Read16(p + 10);
      entry->Date = Read16(p + 12);
      entry->Crc = Read32(p + 14);
      entry->Name.assign(reinterpret_cast<const char*>(p + 30), size_t(n));
      Utf8Names = (flags & zfUtf8) != 0;
      uint32_t packed = Read32(p + 18);
      const uint32_t size = Read32(p + 22);
      entry->Size = packed;
      if (TArchItem* item = entry->Item) {
        item->LastWriteTime = item->LastAccessTime = item->CreationTime = FromDosTime(entry->Date, entry->Time);
        uint16_t attributes = folder ? aaFolder : 0;
        if (flags & zfEnciphered) attributes |= aaEnciphered;
        item->SetAttributes(uint16_t(attributes | (item->Attributes() & aaFolder)));
        item->Size = size == 0xFFFFFFFFu ? 0 : size;
        item->PackedSize = packed == 0xFFFFFFFFu ? 0 : packed;
      }
      last = entry;
      // Sizes not known from the header (a data descriptor follows, or ZIP64
      // markers): scan on from the data's start.
      entry->SizesMissing = packed == 0xFFFFFFFFu || (flags & zfDataDescriptor);
      if (entry->SizesMissing) packed = 0;
      // A known size jumps over the data, so a signature inside it is not taken for an entry. A
      // header at 100 with a 5-byte name, no extra field and 20 packed bytes leads to 155. A
      // target past the stream's end finishes the scan.
      moveTo(windowStart + i + 30 + n + x + int64_t(packed));
      continue;
    }
    // Fills in what the header could not say: CRC, packed size, then size. Clearing last lets one
    // descriptor at most apply to an entry; an entry whose descriptor has no signature keeps
    // SizesMissing.
    if (signature == DescriptorSignature && last && i + 16 <= BufferFill_) {
      last->Crc = Read32(p + 4);
      last->Size = Read32(p + 8);
      last->SizesMissing = false;
      if (last->Item) {
        last->Item->PackedSize = Read32(p + 8);
        last->Item->Size = Read32(p + 12);
      }
      last = nullptr;
      i += 16;
      continue;
    }
    ++i;
  }
  Report(StreamSize_);
}

void TZipStructure::Read(core::TStream* Stream) {
  Stream_ = Stream;
  Items.clear();
  DirOffset = -1;
  DirSize = 0;
  Zip64Locator_ = false;
  StreamSize_ = Stream->GetSize();
  // An empty stream is an archive without entries, not an error.
  if (StreamSize_ <= 0) return;
  Buffer_.resize(ZipBufferSize);
  try {
    SeekDirectory();
    ParseDirectory();
  } catch (const EArchiveBroken&) {
    // ParseDirectory may have obtained items through LookupItem before it failed, and the scan
    // will ask for them again, so the owner gets its chance to clear them first.
    if (ClearTree) ClearTree();
    RepairScan();
  } catch (const EArchiveError&) {
    throw;  // an abort or a refusal
  } catch (const core::TCommonException&) {
    if (ClearTree) ClearTree();
    RepairScan();
  }
  std::vector<uint8_t>().swap(Buffer_);
}

// Into gets the fixed part and the name only. The extra length is recorded, but the extra bytes
// themselves are not included. Sizes and CRC are taken as they stand at the call, and an entry
// without an item gets sizes of 0.
int32_t TZipStructure::BuildLocalHeader(const TZipItem& Entry, std::vector<uint8_t>& Into) {
  Into.assign(30 + Entry.Name.size(), 0);
  uint8_t* h = Into.data();
  Write32(h, kLocalHeaderSignature);
  Write16(h + 4, GetVersionNeeded());
  Write16(h + 6, Entry.Flags);
  Write16(h + 8, Entry.Method);
  Write16(h + 10, Entry.Time);
  Write16(h + 12, Entry.Date);
  Write32(h + 14, Entry.Crc);
  Write32(h + 18, Clamp32(Entry.Item ? Entry.Item->PackedSize : 0));
  Write32(h + 22, Clamp32(Entry.Item ? Entry.Item->Size : 0));
  Write16(h + 26, uint32_t(Entry.Name.size()));
  Write16(h + 28, uint32_t(GetExtraLength()));
  std::memcpy(h + 30, Entry.Name.data(), Entry.Name.size());
  return int32_t(Into.size());
}

// Expects DirSize to cover the headers alone. All 22 fixed bytes are assigned, so the buffer may
// hold leftovers.
int32_t TZipStructure::BuildEndRecord(uint8_t* Buffer, int32_t Room) {
  const std::string comment = EncodeName(Comment);
  const int32_t length = 22 + int32_t(comment.size());
  if (Room < length) throw core::TCommonException("Buffer is too small");
  const uint32_t count = uint32_t(std::min<size_t>(Items.size(), 65535));
  Write32(Buffer, EndSignature);
  Write16(Buffer + 4, 0);
  Write16(Buffer + 6, 0);
  Write16(Buffer + 8, count);
  Write16(Buffer + 10, count);
  Write32(Buffer + 12, Clamp32(DirSize));
  Write32(Buffer + 16, Clamp32(DirOffset));
  Write16(Buffer + 20, uint32_t(comment.size()));
  std::memcpy(Buffer + 22, comment.data(), comment.size());
  return length;
}

void TZipStructure::Write(core::TStream* Stream) {
  if (Items.size() > size_t(ZipMaxEntries)) RefuseZip64();
  Buffer_.resize(ZipBufferSize);
  // The directory starts wherever the stream stands, so all entry data must be written before this
  // call.
  const int64_t start = Stream->GetPosition();
  if (start >= ZipMaxSize) RefuseZip64();
  int32_t fill = 0;
  int64_t written = 0;
  auto flush = [&] {
    // A short write raises at once; written therefore counts only bytes the stream accepted.
    if (fill > 0 && Stream->Write(core::TConstByteSpan(Buffer_), 0, fill) != fill)
      throw core::EStreamWriteError("Stream write error");
    written += fill;
    fill = 0;
  };
  for (const auto& entry : Items) {
    const TArchItem* item = entry->Item;
    const std::string comment = item ? EncodeName(item->Comment) : std::string();
    const int32_t length = 46 + int32_t(entry->Name.size()) + int32_t(comment.size());
    if (fill + length > ZipBufferSize) flush();
    uint8_t* h = &Buffer_[size_t(fill)];
    // The buffer is reused after each flush, so old bytes must go. Fields not set below stay 0,
    // among them the extra length: extra fields of a directory that was read are not carried over.
    std::memset(h, 0, 46);
    Write32(h, CentralSignature);
    h[4] = 20;
    h[5] = entry->HostSystem;
    Write16(h + 6, GetVersionNeeded());
    Write16(h + 8, entry->Flags);
    Write16(h + 10, entry->Method);
    Write16(h + 12, entry->Time);
    Write16(h + 14, entry->Date);
    Write32(h + 16, entry->Crc);
    Write32(h + 20, Clamp32(item ? item->PackedSize : 0));
    Write32(h + 24, Clamp32(item ? item->Size : 0));
    Write16(h + 28, uint32_t(entry->Name.size()));
    Write16(h + 32, uint32_t(comment.size()));
    uint32_t external = item ? DosAttributes(item->Attributes()) : entry->ExternalAttributes;
    if (entry->HostSystem == 3) {
      // A mode without a file type is given the regular-file type: 0644 becomes 0100644, or
      // 0x81A4, and lands in the upper 16 bits above the DOS bits.
      const uint32_t type = entry->UnixMode & 0170000u;
      external |= (entry->UnixMode | (type ? 0 : 0100000u)) << 16;
    }
    Write32(h + 38, external);
    Write32(h + 42, Clamp32(entry->LocalHeaderOffset));
    std::memcpy(h + 46, entry->Name.data(), entry->Name.size());
    std::memcpy(h + 46 + entry->Name.size(), comment.data(), comment.size());
    fill += length;
  }
  flush();
  if (written >= ZipMaxSize || start + written >= ZipMaxSize) RefuseZip64();
  DirOffset = start;
  // BuildEndRecord stores this value, so it must not include the end record yet. With 300 bytes of
  // headers and no comment the record says 300, and DirSize then becomes 322, the same meaning
  // SeekDirectory gives it.
  DirSize = written;
  fill = BuildEndRecord(Buffer_.data(), ZipBufferSize);
  DirSize = written + fill;  // to the end of the stream, the end record with it
  flush();
  std::vector<uint8_t>().swap(Buffer_);
}

}  // namespace publish
