/*
 * Reads, extracts and rewrites a ZIP archive that lies in a caller's stream, which must be
 * assigned before Open, Extract or Update. Open fills the item tree and Dir_ together; Extract
 * chains the archive stream through an optional deciphering stream, an unpack stream and a CRC
 * stream to the callback. Update works in place: it cuts out old blocks under a journal, appends
 * new entries and a new directory, and on an error puts the stream back. Dir_ is replaced only
 * once all of that has succeeded.
 */
#include "publish/zip/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/deflate_stream.h"
#include "core/pack_method.h"
#include "ini/temp_manager.h"
#include "os/file_stream.h"

namespace publish {

namespace {

// Stored low byte first, so the header begins with the bytes 50 4B 03 04 in hex and Get32 gives
// this value on any host.
constexpr uint32_t LocalSignature = 0x04034B50;

uint16_t Get16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
// Each byte is widened to uint32_t first: a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t Get32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = uint8_t(V >> (8 * i));
}

// Turns a ZIP method number into an index of Packers_ and Unpackers_; -1 stands for a method with
// no slot, which must not be used as an index.
int MethodSlot(uint16_t Method) {
  switch (Method) {
    case 0: return 0;
    case 8: return 1;
    case 9: return 2;
    case 12: return 3;
    default: return -1;
  }
}

[[noreturn]] void RefuseLarge() {
  throw EArchiveError("ZIP64 archives are not supported (an entry of 4 GiB or more, or more than 65535 entries)");
}

}  // namespace

// --- Times -----------------------------------------------------------------------------

void ToDosTime(const core::TSystemTime& T, uint16_t& Date, uint16_t& Time) {
  // The date field counts years from 1980 and has no way to hold an earlier one, so such times
  // become its first day at midnight.
  if (T.Year < 1980) {
    Date = 1 + 32;  // 1980-01-01
    Time = 0;
    return;
  }
  // Seven bits hold the year, so 127 is the largest offset and any later year is written as 2107.
  const uint32_t year = std::min<uint32_t>(T.Year, 2107) - 1980;
  // Day takes bits 0-4, month 5-8 and year 9-15: 2024-03-15 gives 15 + 96 + 44 * 512 = 22639.
  Date = uint16_t(T.Day + T.Month * 32 + year * 512);
  // Seconds are kept in steps of two, so an odd second is lost: 13:45:31 gives 15 + 1440 + 26624 =
  // 28079 and reads back as 13:45:30.
  Time = uint16_t(T.Second / 2 + T.Minute * 32 + T.Hour * 2048);
}

core::TSystemTime FromDosTime(uint16_t Date, uint16_t Time) {
  core::TSystemTime t;
  t.Day = Date & 31;
  t.Month = (Date >> 5) & 15;
  t.Year = uint16_t((Date >> 9) + 1980);
  t.Second = uint16_t((Time & 31) * 2);
  t.Minute = (Time >> 5) & 63;
  t.Hour = Time >> 11;
  // A field of 0 decodes to month 0 and day 0, and the month bits can hold up to 15; the weekday
  // is worked out only for a real month and a day of at least 1.
  if (t.Month >= 1 && t.Month <= 12 && t.Day >= 1) t.DayOfWeek = uint16_t(core::DayOfWeek(t));
  return t;
}

// --- TZipPasswordStream -------------------------------------------------------------

TZipPasswordStream::TZipPasswordStream(core::TStream* Target, const std::string& Password, uint8_t Check)
    : TCrc32Stream(Target), Keys_{0x12345678u, 0x23456789u, 0x34567890u}, Check_(Check) {
  // The keys are running state: the password goes in first, then the 12 header bytes, then the
  // data, each byte once and in order.
  for (char c : Password) UpdateKeys(uint8_t(c));
  uint8_t header[12];
  // If the header is cut short HeaderRead_ stays false and every Read answers 0.
  if (Target->Read(core::TByteSpan(header, 12), 0, 12) == 12) {
    HeaderRead_ = true;
    // All 12 bytes are deciphered although only the last is compared, because each one advances
    // the keys the data depends on.
    for (uint8_t& b : header) b = DecipherByte(b);
    CheckPassed_ = header[11] == Check_;
  }
  DataPos_ = Target->GetPosition();
}

// Takes the plain byte, not the enciphered one. The order of the three steps matters: the second
// key uses the new first key, and the third uses the new second key.
void TZipPasswordStream::UpdateKeys(uint8_t Plain) {
  const z_crc_t* table = get_crc_table();
  Keys_[0] = (Keys_[0] >> 8) ^ uint32_t(table[(Keys_[0] ^ Plain) & 0xFF]);
  Keys_[1] = (Keys_[1] + (Keys_[0] & 0xFF)) * 134775813u + 1;
  Keys_[2] = (Keys_[2] >> 8) ^ uint32_t(table[(Keys_[2] ^ (Keys_[1] >> 24)) & 0xFF]);
}

uint8_t TZipPasswordStream::DecipherByte(uint8_t C) {
  // Cut to 16 bits, so the product below is at most 65535 * 65534 = 4294770690 and fits in 32
  // bits.
  const uint32_t temp = (Keys_[2] | 2) & 0xFFFF;
  const uint8_t plain = uint8_t(C ^ uint8_t((temp * (temp ^ 1)) >> 8));
  UpdateKeys(plain);
  return plain;
}

void TZipPasswordStream::SetPosition(int64_t Position) {
  // The keys result from every byte before this point, so no other position can be reached. Asking
  // for the current one is allowed.
  if (Position != DataPos_) throw EArchiveError("An enciphered entry can only be read forwards");
}

int32_t TZipPasswordStream::Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!HeaderRead_ || !ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  // Other readers may have moved the shared archive stream; the bytes must follow on from the last
  // ones deciphered or the keys no longer match.
  if (Target->GetPosition() != DataPos_) Target->SetPosition(DataPos_);
  const int32_t done = std::max(0, Target->Read(Buffer, Offset, Count));
  // Deciphers in place and only the bytes that arrived, so a short read leaves the keys in step
  // with DataPos_.
  for (int32_t i = 0; i < done; ++i) Buffer[size_t(Offset + i)] = DecipherByte(Buffer[size_t(Offset + i)]);
  Feed(Buffer.data() + Offset, done);
  DataPos_ += done;
  return done;
}

// --- TZipArchive ----------------------------------------------------------------------

TZipArchive::TZipArchive() {
  // Both name tables follow the slot order of MethodSlot. The lookup happens once, here: a method
  // registered later is not seen by this archive, and a name not found leaves a null slot that is
  // refused on use.
  static const char16_t* const packNames[4] = {u"Store", u"Deflate", u"Deflate64", u"BZip2Pack"};
  static const char16_t* const unpackNames[4] = {u"Restore", u"Inflate", u"Inflate64", u"BZip2Unpack"};
  for (int i = 0; i < 4; ++i) {
    Packers_[i] = core::FindPackMethod(packNames[i]);
    Unpackers_[i] = FindUnpackMethod(unpackNames[i]);
  }
  Dir_ = NewStructure();
}

void TZipArchive::Dispose() {
  // The directory holds lambdas that use this object and its tree, so it goes before the base
  // class is taken down.
  Dir_.Reset();
  TArchive::Dispose();
}

core::TRef<TZipStructure> TZipArchive::NewStructure() {
  core::TRef<TZipStructure> dir = ZipStructureClass();
  // Takes the callback as it is now; Update sets it again on Dir_ because the caller may assign
  // one later.
  dir->Callback = Callback;
  dir->LookupItem = [this](const UString& Path, bool Folder) { return FindOrAddPath(Path, Folder); };
  // Calls the base version on purpose: this class's own Clear would replace Dir_ while that very
  // structure is at work.
  dir->ClearTree = [this] { TArchive::Clear(); };
  return dir;
}

void TZipArchive::SetFileName(const UString&) { throw EArchiveError("Zip Files are not supported, use Streams"); }

TArchItem* TZipArchive::FindOrAddPath(const UString& Path, bool Folder) {
  return FindOrAdd(Path, Folder ? TLookupMode::Folder : TLookupMode::New);
}

TArchItem* TZipArchive::AddItem(const UString& Path, int64_t Size) { return AddFileItem(Path, Size, 0); }

TArchItem* TZipArchive::AddFileItem(const UString& Path, int64_t Size, uint32_t UnixMode) {
  // Refused before the tree or the directory changes. A size of -1, meaning not known yet, passes
  // here and is checked while the data is packed.
  if (Dir_->Items.size() >= size_t(ZipMaxEntries) || Size >= ZipMaxSize) RefuseLarge();
  const std::string name = Dir_->EncodeName(Path);  // refuses a name too long, before the tree changes
  TArchItem* item = TArchive::AddItem(Path, Size);
  // Tree item and directory entry are made as a pair; Update reaches the entry's data and flags
  // through this link.
  TZipItem* entry = Dir_->AddItem(item);
  entry->Name = name;
  // Keeps the permission bits and drops the file type: octal 0100644 becomes 0644.
  entry->UnixMode = UnixMode & 07777;
  // 3 is the ZIP format's number for Unix as the host; without a mode the entry claims 0.
  entry->HostSystem = entry->UnixMode ? 3 : 0;
  return item;
}

void TZipArchive::Clear() {
  TArchive::Clear();
  Dir_ = NewStructure();
}

void TZipArchive::Open() {
  TArchive::Open();
  if (!Stream_) throw EArchiveError("Stream is not assigned");
  // The old tree and directory go before reading starts, so a failed open leaves no entries of the
  // previous archive.
  TArchive::Clear();
  Dir_ = NewStructure();
  Dir_->Read(Stream_);
}

void TZipArchive::Extract() {
  TArchive::Extract();
  if (!Stream_) throw EArchiveError("Stream is not assigned");
  // Sums exactly the entries the loop below extracts, so the total and the progress agree.
  int64_t total = 0;
  for (const auto& entry : Dir_->Items)
    if (entry->Item && !entry->Item->IsFolder() && entry->Item->HasFlag(afExtract)) total += entry->Item->Size;
  Callback->TotalProgress->Stage = asExtracting;
  Callback->TotalProgress->SetTotal(total);
  int64_t processed = 0;
  // A copy of the list, whose references keep the entries alive and the loop valid if a callback
  // changes Dir_->Items.
  const std::vector<core::TRef<TZipItem>> entries = Dir_->Items;
  for (const auto& entry : entries) {
    TArchItem* item = entry->Item;
    if (!item || item->IsFolder() || !item->HasFlag(afExtract)) continue;
    ExtractEntry(*entry, processed);
  }
}

void TZipArchive::ExtractEntry(TZipItem& Entry, int64_t& Processed) {
  TArchItem* item = Entry.Item;
  uint8_t h[30];
  Stream_->SetPosition(Entry.LocalHeaderOffset);
  // A bad local header costs only this entry: it is reported, its flag is cleared and the
  // extraction goes on. SizesMissing is tested first, so nothing is read for such an entry.
  if (Entry.SizesMissing || Stream_->Read(core::TByteSpan(h, 30), 0, 30) != 30 || Get32(h) != LocalSignature) {
    Callback->HeaderError(item, u"Error in local file header");
    item->ClearFlag(afExtract);
    return;
  }
  // The name and extra lengths come from the local header, as they may differ from the
  // directory's. With the header at 1000, a name of 5 and an extra field of 28, the data begins at
  // 1063.
  Stream_->SetPosition(Entry.LocalHeaderOffset + 30 + Get16(h + 26) + Get16(h + 28));
  core::TStream* source = Stream_;
  core::TRef<TZipPasswordStream> password;
  if (Entry.Flags & zfEnciphered) {
    // With a data descriptor the CRC was not known when the entry was enciphered, so the check
    // byte is the high byte of the time instead.
    const uint8_t check = uint8_t((Entry.Flags & zfDataDescriptor) ? Entry.Time >> 8 : Entry.Crc >> 24);
    password = core::New<TZipPasswordStream>(Stream_, Password, check);
    source = password.Get();
  }
  const int slot = MethodSlot(Entry.Method);
  const TUnpackStreamClass unpacker = slot >= 0 ? Unpackers_[slot] : nullptr;
  // Unlike a bad header this raises, and ends the whole extraction.
  if (!unpacker) throw core::TCommonException("unsupported method");
  // The unpack stream notes its source's position as the start of the data, so the seek and the
  // password header must be done by now.
  core::TRef<TUnpackStream> unpack = unpacker(source, item->Size);
  TArchiveCallBack* cb = Callback;
  unpack->OnProgress = [cb, &Processed](core::TStream* S) {
    const int64_t at = S->GetPosition();
    cb->ItemProgress->SetPosition(at);
    cb->TotalProgress->SetPosition(Processed + at);
    // Raised from inside a read, so the callback's own copying loop is unwound as well.
    if (cb->Aborted) throw EArchiveAbort("User aborted");
  };
  // Sits outermost and sums the unpacked bytes as the callback reads them; a callback that stops
  // early will not reach the entry's CRC.
  core::TRef<TCrc32Stream> crc = core::New<TCrc32Stream>(unpack.Get());
  crc->Reset();
  cb->CurrentItem = item;
  cb->ItemProgress->Stage = asExtracting;
  cb->ItemProgress->SetTotal(unpack->GetSize());
  cb->Extract(item, crc.Get());
  if (cb->Aborted) throw EArchiveAbort("User aborted");
  Processed += item->Size;
  cb->TotalProgress->SetPosition(Processed);
  if (crc->GetCrc() == Entry.Crc)
    cb->Verified(item);
  else
    cb->DataError(item, u"CRC doesn' match");
  // Cleared after a mismatch too; an exception leaves it set.
  item->ClearFlag(afExtract);
}

void TZipArchive::CheckLimits() const {
  size_t staying = 0;
  for (const auto& entry : Dir_->Items) {
    const TArchItem* item = entry->Item;
    if (item && item->HasFlag(afDeleted)) continue;
    ++staying;
    // A known size is refused here, while the stream is still untouched. An unknown one is caught
    // during packing.
    if (item && item->HasFlag(afNewData) && item->NewSize >= ZipMaxSize) RefuseLarge();
  }
  if (staying > size_t(ZipMaxEntries)) RefuseLarge();
}

void TZipArchive::WritePackedEntry(TEntryPackers& Packers, size_t Index, int64_t& Processed) {
  TArchiveCallBack* cb = Callback;
  TArchItem* item = cb->CurrentItem;
  if (OnPackEntry) OnPackEntry(item);
  if (cb->Aborted) throw EArchiveAbort("User aborted");
  std::vector<uint8_t>& block = Work_;
  // Index counts only the entries with new data, in directory order. Blocks of one entry are
  // written until none is left, so entries never mix in the stream.
  while (Packers.TakeBlock(Index, block)) {
    const int32_t count = int32_t(block.size());
    if (Stream_->Write(core::TConstByteSpan(block), 0, count) != count)
      throw core::EStreamWriteError("Stream write error");
    // Counts source bytes, not packed ones, to match the unit of NewSize.
    const int64_t at = Packers.BytesRead(Index);
    cb->ItemProgress->SetPosition(at);
    // Update adds only sizes above 0 to the total, so an entry of unknown size does not move it
    // while it is being written.
    if (item->NewSize > 0) cb->TotalProgress->SetPosition(Processed + at);
    if (cb->Aborted) throw EArchiveAbort("User aborted");
  }
}

void TZipArchive::WriteEntries(TZipStructure& NewDir, int32_t Level, int64_t& Processed) {
  const uint16_t method = Level < 1 ? zmStored : zmDeflated;
  const core::TPackStreamClass packer = Packers_[MethodSlot(method)];
  if (!packer) throw core::TCommonException("unsupported method");
  // Raised on a worker too: the entry fails when its data reaches the format's limit.
  const auto checkSize = [](core::TStream* S) {
    if (S->GetPosition() >= ZipMaxSize) RefuseLarge();
  };
  std::unique_ptr<TEntryPackers> packers;
  if (OpenSource && PackThreads > 1) {
    std::vector<TArchItem*> items;
    // This filter has to match the one in the loop below: packedIndex there counts through the
    // same entries in the same order.
    for (const auto& e : NewDir.Items)
      if (e->Item && e->Item->HasFlag(afNewData)) items.push_back(e->Item);
    packers = std::make_unique<TEntryPackers>(std::move(items), OpenSource, packer, int8_t(Level), checkSize,
                                              PackThreads, PackBytesInFlight);
  }
  core::TRef<TCrc32Stream> crc = core::New<TCrc32Stream>(nullptr);
  TArchiveCallBack* cb = Callback;
  std::vector<uint8_t> header;
  size_t packedIndex = 0;
  for (const auto& e : NewDir.Items) {
    TArchItem* item = e->Item;
    if (!item || !item->HasFlag(afNewData)) continue;
    crc->Reset();
    cb->CurrentItem = item;
    cb->ItemProgress->Stage = asWriting;
    cb->ItemProgress->SetTotal(item->NewSize);
    e->Method = method;
    e->Flags = NewDir.Utf8Names ? zfUtf8 : 0;
    e->Crc = 0;
    ToDosTime(item->LastWriteTime, e->Date, e->Time);
    // The local header goes out with zeros for CRC and sizes, which are filled in once the data
    // has been written.
    item->Size = item->PackedSize = 0;
    e->LocalHeaderOffset = Stream_->GetSize();
    if (e->LocalHeaderOffset >= ZipMaxSize) RefuseLarge();
    Stream_->SetPosition(e->LocalHeaderOffset);
    const int32_t length = NewDir.BuildLocalHeader(*e, header);
    if (Stream_->Write(core::TConstByteSpan(header), 0, length) != length)
      throw core::EStreamWriteError("Stream write error");
    const int64_t dataStart = e->LocalHeaderOffset + length;
    int64_t size = 0;
    uint32_t entryCrc = 0;
    if (packers) {
      WritePackedEntry(*packers, packedIndex, Processed);
      size = packers->BytesRead(packedIndex);
      entryCrc = packers->CrcOf(packedIndex);
      ++packedIndex;
    } else {
      core::TRef<core::TPackStream> pack = packer(Stream_, int8_t(Level));
      const int64_t newSize = item->NewSize;
      pack->OnProgress = [cb, &Processed, newSize, checkSize](core::TStream* S) {
        checkSize(S);
        const int64_t at = S->GetPosition();
        cb->ItemProgress->SetPosition(at);
        if (newSize > 0) cb->TotalProgress->SetPosition(Processed + at);
        if (cb->Aborted) throw EArchiveAbort("User aborted");
      };
      crc->Target = pack.Get();
      cb->Source(item, crc.Get());
      // The pack stream ends with this block while crc serves the next entry, so the pointer must
      // not stay behind.
      crc->Target = nullptr;
      if (cb->Aborted) throw EArchiveAbort("User aborted");
      size = pack->GetPosition();
      // Finishing writes out what deflate still holds, so it must come before the packed size is
      // measured.
      if (auto* deflate = dynamic_cast<core::TDeflateStream*>(pack.Get())) deflate->Finish();
      entryCrc = crc->GetCrc();
    }
    // The packed size is simply how far the stream grew past the header; nothing else may write to
    // it meanwhile.
    const int64_t packed = Stream_->GetSize() - dataStart;
    // Both are tested because data that does not compress can pack to more than its own size.
    // Below the limit they fit the 32-bit fields.
    if (size >= ZipMaxSize || packed >= ZipMaxSize) RefuseLarge();
    e->Crc = entryCrc;
    e->Size = packed;
    item->Size = size;
    item->PackedSize = packed;
    Processed += size;
    cb->TotalProgress->SetPosition(Processed);
  }
  // The sizes and CRC are known now: into the local headers.
  for (const auto& e : NewDir.Items) {
    TArchItem* item = e->Item;
    if (!item || !item->HasFlag(afNewData)) continue;
    uint8_t fields[12];
    Put32(fields, e->Crc);
    Put32(fields + 4, uint32_t(item->PackedSize));
    Put32(fields + 8, uint32_t(item->Size));
    // The CRC lies after 14 bytes: a 4-byte signature and five 2-byte fields (version, flags,
    // method, time, date). Packed and unpacked size follow it directly.
    Stream_->SetPosition(e->LocalHeaderOffset + 14);
    if (Stream_->Write(core::TConstByteSpan(fields, 12), 0, 12) != 12)
      throw EArchiveError("Can't update local file header");
  }
  // The patching moved the position back into the headers; the directory is written next and
  // belongs at the end.
  Stream_->SetPosition(Stream_->GetSize());
}

namespace {

// A copy of an entry that stays.
core::TRef<TZipItem> CopyEntry(const TZipItem& E) {
  // Update shifts offsets and renames on such copies, so the entries in Dir_ still describe the
  // old stream if it fails. The copy points to the same tree item.
  auto c = core::New<TZipItem>();
  c->Offset = E.Offset;
  c->Size = E.Size;
  c->Item = E.Item;
  c->LocalHeaderOffset = E.LocalHeaderOffset;
  c->Method = E.Method;
  c->HostSystem = E.HostSystem;
  c->Flags = E.Flags;
  c->Name = E.Name;
  c->Crc = E.Crc;
  c->Time = E.Time;
  c->Date = E.Date;
  c->UnixMode = E.UnixMode;
  c->ExternalAttributes = E.ExternalAttributes;
  return c;
}

// Makes a temporary folder for the journal and removes it in every case.
struct TJournalFolder {
  UString Folder;
  core::TRef<os::TFileStream> File;
  TJournalFolder() {
    Folder = ini::CreateUniqueTempFolder(true);
    File = os::OpenFileStreamReadWrite(Folder + u"temp.tmp", true);
  }
  ~TJournalFolder() {
    // The file is closed before its folder is removed, since some systems refuse to delete an open
    // file.
    File.Reset();
    if (!Folder.empty()) ini::ReleaseTempFolder(Folder);
  }
};

}  // namespace

void TZipArchive::Update(int32_t Level) {
  TArchive::Update(Level);
  if (!Stream_) throw EArchiveError("Stream is not assigned");
  CheckLimits();
  Dir_->Callback = Callback;
  core::TRef<TZipStructure> newDir = NewStructure();
  // Has to be set before EncodeName is called on the new directory.
  newDir->Utf8Names = Dir_->Utf8Names;
  newDir->Comment = Dir_->Comment;
  const int64_t oldSize = Stream_->GetSize();

  // The blocks of the entries deleted or replaced.
  std::vector<TStreamBlock> blocks;
  std::vector<TZipItem*> kept;
  for (const auto& e : Dir_->Items) {
    TArchItem* item = e->Item;
    // An item added since the last update has no bytes in the stream yet, so it has no block to
    // cut.
    const bool isNew = item && (item->Attributes() & aaNew);
    const bool deleted = !item || item->HasFlag(afDeleted);
    const bool replaced = item && item->HasFlag(afNewData) && !isNew;
    if (!isNew && (deleted || replaced)) {
      uint8_t h[30];
      Stream_->SetPosition(e->LocalHeaderOffset);
      if (Stream_->Read(core::TByteSpan(h, 30), 0, 30) != 30) throw EArchiveBroken("Is Archive Broken");
      // The block covers header, name, extra field and data: a name of 5, no extra field and 100
      // packed bytes make 135.
      int64_t size = 30 + Get16(h + 26) + Get16(h + 28) + e->Size + ((e->Flags & zfDataDescriptor) ? 16 : 0);
      if (e->LocalHeaderOffset + size > oldSize) throw EArchiveBroken("Is Archive Broken");
      blocks.push_back({e->LocalHeaderOffset, size});
    }
    if (deleted) continue;
    core::TRef<TZipItem> copy = CopyEntry(*e);
    if (replaced) copy->Name = newDir->EncodeName(item->Path);
    newDir->Items.push_back(copy);
    if (!replaced && !isNew) kept.push_back(copy.Get());
  }
  // The old directory is cut up to the end of the stream, so new entries follow the last one that
  // stays.
  if (Dir_->DirOffset >= 0 && Dir_->DirOffset < oldSize) blocks.push_back({Dir_->DirOffset, oldSize - Dir_->DirOffset});
  // An entry that stays moves down by the bytes removed before it.
  std::vector<TStreamBlock> sorted = blocks;
  std::sort(sorted.begin(), sorted.end(), [](const TStreamBlock& A, const TStreamBlock& B) { return A.Offset < B.Offset; });
  for (TZipItem* e : kept) {
    int64_t below = 0, reach = 0;
    for (const TStreamBlock& b : sorted) {
      // The list is sorted by offset, so no later block can lie before this entry.
      if (b.Offset >= e->LocalHeaderOffset) break;
      if (b.Offset + b.Size > e->LocalHeaderOffset) throw EArchiveBroken("Is Archive Broken");
      // Overlapping blocks count once: blocks at 0 and 50, each 100 long, add 100 and then 150 -
      // 100 = 50, so an entry at 500 moves to 350.
      below += std::max<int64_t>(0, b.Offset + b.Size - std::max(reach, b.Offset));
      reach = std::max(reach, b.Offset + b.Size);
    }
    e->LocalHeaderOffset -= below;
    e->Offset = e->LocalHeaderOffset;
  }

  TArchiveProgress* total = Callback->TotalProgress.Get();
  int64_t newBytes = 0;
  for (const auto& e : newDir->Items)
    if (e->Item && e->Item->HasFlag(afNewData) && e->Item->NewSize > 0) newBytes += e->Item->NewSize;
  total->Stage = asWriting;
  total->SetTotal(newBytes + newDir->GetDirectorySize());

  // Declared before util, so the journal file outlives it and is still there for the rollback.
  TJournalFolder journal;
  core::TRef<TStreamUtil> util = core::New<TStreamUtil>(Stream_, journal.File.Get());
  int64_t processed = 0;
  util->OnProgress = [this, total, &processed](int64_t Done, int64_t, bool& Abort) {
    total->SetPosition(processed + Done);
    Abort = Callback->Aborted;
  };
  bool cutStarted = false;
  int64_t appendStart = -1;
  try {
    if (!blocks.empty()) {
      total->Stage = asDeleting;
      total->SetTotal(total->Total + (oldSize - sorted.front().Offset));
      // Set before the cut begins, so that one failing half-way is rolled back too.
      cutStarted = true;
      util->DeleteBlocks(blocks);
      total->Stage = asWriting;
      processed = util->Done;
    }
    appendStart = Stream_->GetSize();
    Stream_->SetPosition(appendStart);
    WriteEntries(*newDir, Level, processed);
    newDir->Write(Stream_);
  } catch (...) {
    // The stream goes back to what it was; the error goes on.
    try {
      // What was appended goes first: the rollback then starts from the stream as the deletion
      // left it.
      if (appendStart >= 0 && Stream_->GetSize() != appendStart) Stream_->SetSize(appendStart);
      if (cutStarted) util->RollbackChanges();
    } catch (const core::TCommonException&) {
    }
    // A TCommonException from the rollback is dropped above, so the caller gets the error that
    // stopped the update.
    throw;
  }
  PurgeDeletedTree();
  for (const auto& e : newDir->Items)
    if (TArchItem* item = e->Item) {
      // Reached only on success; after a failure the marks remain and still describe the pending
      // changes.
      item->ClearFlag(afNewData);
      item->SetAttributes(uint16_t(item->Attributes() & ~aaNew));
    }
  Dir_ = newDir;
}

}  // namespace publish
