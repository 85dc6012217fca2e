/*
 * Keeps music durations in a hash table keyed by file name and turns that table into a flat byte
 * image and back. Loading empties the table, checks the two header strings, then reads records
 * until the bytes run out, adding an entry only once its record has been read whole. Saving walks
 * the table into a byte vector and hands it to the file layer through a memory stream. The entry
 * count is kept beside the table, so adding, deleting and clearing must each change both.
 */
#include "project/music_time_items.h"

#include <cstring>
#include <exception>

#include "core/stream.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"

namespace project {
namespace {

// A key of the table holding its entry.
class TMusicTimeKey : public core::TKeyItem {
 public:
  TMusicTimeKey(core::THashItem* Bucket, const UString& Key) : TKeyItem(Bucket, Key) {}
  core::TRef<TMusicTimeItem> Entry;
};

// Items made here are all TMusicTimeKey objects, which is what makes the cast in MusicTimeKeyOf
// valid. A new key starts with an empty Entry; FindOrAdd fills it.
class TMusicTimeTable : public core::THashList {
 public:
  TMusicTimeTable() : THashList(TMusicTimeItems::kBucketCount) {}
  core::TKeyItem* CreateItem(core::THashItem* Bucket, const UString& Key) override {
    return new TMusicTimeKey(Bucket, Key);
  }
};

// Reads the file's strings and counts; every count is checked against the
// bytes left before anything is made of it.
class TReader {
 public:
  TReader(const uint8_t* Data, size_t Size) : Data_(Data), Left_(Size) {}
  size_t Left() const { return Left_; }
  bool ReadCardinal(uint32_t& Value) {
    if (Left_ < 4) return false;
    // The casts come before the shifts: a byte promoted to a signed int could be shifted into the
    // sign bit.
    Value = uint32_t(Data_[0]) | uint32_t(Data_[1]) << 8 | uint32_t(Data_[2]) << 16 | uint32_t(Data_[3]) << 24;
    Skip(4);
    return true;
  }
  bool ReadString(UString& S) {
    uint32_t count = 0;
    // Halving the bytes left, instead of doubling the count, cannot overflow. With 7 bytes left a
    // count of 4 is refused, since 7 / 2 is 3.
    if (!ReadCardinal(count) || count > kMusicTimesMaxString || Left_ / 2 < count) return false;
    S.resize(count);
    for (uint32_t i = 0; i < count; ++i) S[i] = char16_t(Data_[2 * i] | Data_[2 * i + 1] << 8);
    Skip(size_t(count) * 2);
    return true;
  }

 private:
  void Skip(size_t N) {
    Data_ += N;
    Left_ -= N;
  }
  const uint8_t* Data_;
  size_t Left_;
};

void PutCardinal(std::vector<uint8_t>& Out, uint32_t Value) {
  // Low byte first, whatever the machine's byte order: 300 is written as 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) Out.push_back(uint8_t(Value >> shift));
}

void PutString(std::vector<uint8_t>& Out, const UString& S) {
  PutCardinal(Out, uint32_t(S.size()));
  for (char16_t c : S) {
    Out.push_back(uint8_t(c));
    Out.push_back(uint8_t(c >> 8));
  }
}

TMusicTimeKey* MusicTimeKeyOf(core::TKeyItem* Item) { return static_cast<TMusicTimeKey*>(Item); }

}  // namespace

TMusicTimeItems::TMusicTimeItems() : Items_(core::New<TMusicTimeTable>()) {}

void TMusicTimeItems::Dispose() {
  Items_.Reset();
  TRefObject::Dispose();
}

TMusicTimeItem* TMusicTimeItems::Find(const UString& FileName) {
  core::TKeyItem* item = nullptr;
  return Items_->Find(FileName, item) ? MusicTimeKeyOf(item)->Entry.Get() : nullptr;
}

TMusicTimeItem* TMusicTimeItems::FindOrAdd(const UString& FileName) {
  bool added = false;
  TMusicTimeKey* key = MusicTimeKeyOf(Items_->GetOrAddEx(FileName, added));
  // The test is on the entry and not on the added flag, so Count_ grows exactly when an entry
  // object is made.
  if (!key->Entry) {
    key->Entry = core::New<TMusicTimeItem>();
    key->Entry->FileName = FileName;
    ++Count_;
  }
  return key->Entry.Get();
}

bool TMusicTimeItems::Delete(const UString& FileName) {
  if (!Items_->Remove(FileName)) return false;
  --Count_;
  return true;
}

void TMusicTimeItems::Clear() {
  Items_->Clear(false);
  Count_ = 0;
}

bool TMusicTimeItems::GetNames(std::vector<UString>& Names) {
  Names.clear();
  auto items = core::New<core::TList>();
  Items_->GetAllItems(items.Get());
  Names.reserve(size_t(items->Count()));
  // The names are copies, so a caller may delete entries while it walks them, as the cache's purge
  // does.
  for (int32_t i = 0; i < items->Count(); ++i) Names.push_back(static_cast<core::TKeyItem*>((*items)[i])->Key());
  return !Names.empty();
}

bool TMusicTimeItems::LoadFromBytes(const uint8_t* Data, size_t Size) {
  Clear();
  TReader reader(Data, Size);
  UString signature, version;
  if (!reader.ReadString(signature) || !reader.ReadString(version)) return false;
  if (signature != kMusicTimesSignature || version != kMusicTimesVersion) return false;
  while (reader.Left() > 0) {
    // Checked only while bytes remain, so a file of exactly 50000 distinct entries still loads as
    // whole.
    if (Count_ >= kMusicTimesMaxEntries) return false;
    UString name, stamp, lastUse;
    uint32_t duration = 0;
    // After the name, a duration and two string counts must still fit.
    if (!reader.ReadString(name) || reader.Left() < 12 || !reader.ReadCardinal(duration) ||
        !reader.ReadString(stamp) || !reader.ReadString(lastUse))
      return false;
    // A name that occurs twice in the file ends up as one entry with the values of its later
    // record, and counts once.
    TMusicTimeItem* entry = FindOrAdd(name);
    entry->Duration = duration;
    entry->FileDate = std::move(stamp);
    entry->LastUsed = std::move(lastUse);
  }
  return true;
}

bool TMusicTimeItems::LoadFromFile(const UString& FileName) {
  // Emptied before the file is touched, so that no early return leaves entries of a previous load
  // behind.
  Clear();
  try {
    core::TRef<core::TStream> stream = core::ReadFile(FileName);
    if (!stream) return false;
    const int64_t size = stream->GetSize();
    if (size < 0 || size > kMusicTimesMaxFileSize) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The size limit above keeps the size within int32_t. A short read counts as failure, and an
    // empty file fails later at the missing signature.
    if (size > 0 && stream->ReadData(bytes.data(), int32_t(size)) != int32_t(size)) return false;
    return LoadFromBytes(bytes.data(), bytes.size());
  } catch (const std::exception&) {
    return false;  // present but unreadable: an empty cache
  }
}

std::vector<uint8_t> TMusicTimeItems::SaveToBytes() {
  std::vector<uint8_t> out;
  PutString(out, kMusicTimesSignature);
  PutString(out, kMusicTimesVersion);
  auto items = core::New<core::TList>();
  Items_->GetAllItems(items.Get());
  for (int32_t i = 0; i < items->Count(); ++i) {
    // UsedInOpen is not written; a loaded entry starts with 0 there.
    const TMusicTimeItem* entry = MusicTimeKeyOf(static_cast<core::TKeyItem*>((*items)[i]))->Entry.Get();
    PutString(out, entry->FileName);
    PutCardinal(out, entry->Duration);
    PutString(out, entry->FileDate);
    PutString(out, entry->LastUsed);
  }
  return out;
}

bool TMusicTimeItems::SaveToFile(const UString& FileName) {
  const std::vector<uint8_t> bytes = SaveToBytes();
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(bytes.data(), int32_t(bytes.size()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      // Writing left the position at the end, and a failed first attempt may have moved it, so
      // each attempt rewinds.
      stream->SetPosition(0);
      if (os::SaveStreamToFile(stream.Get(), FileName)) return true;
    } catch (const std::exception&) {
    }
    // A second attempt is made only when a file stands at the target, since deleting it is the one
    // thing that changes between the two.
    if (attempt > 0 || !os::FileExists(FileName)) break;
    try {
      os::DeleteFileForced(FileName);
    } catch (const std::exception&) {
      // A file that cannot be deleted is tried once more all the same.
    }
  }
  return false;
}

}  // namespace project
