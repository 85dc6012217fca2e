/*
 * Holds name/value entries in an array, with a hash index from name to slot beside it, and turns
 * them into a file image and back. LoadFromStream gathers the bytes for ReadFrom, which empties
 * the old values, stores the new ones through SetValue and lets Compact drop dead slots. WriteTo
 * makes the reverse trip with the same count coding. Stamp decides whether an image is parsed at
 * all, so changed values need a new stamp before WriteTo runs.
 */
#include "ini/task_data.h"

#include <algorithm>

namespace ini {

namespace {

constexpr int32_t kStampSize = 16;

// Fails when the bytes run out before a group without the high bit, or after five groups. The
// bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
bool ReadCount(const uint8_t* Bytes, int32_t Length, int32_t& Pos, uint32_t& Value) {
  Value = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (Pos >= Length) return false;
    uint8_t b = Bytes[Pos++];
    Value |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;  // more than five bytes
}

void WriteCount(std::vector<uint8_t>& Out, uint32_t Value) {
  while (Value >= 0x80) {
    Out.push_back(uint8_t(Value | 0x80));
    Value >>= 7;
  }
  Out.push_back(uint8_t(Value));
}

std::string_view ViewOf(const core::TByteString& S) { return S.View(); }

}  // namespace

void GuidToBytes(const core::TGuid& G, uint8_t* Bytes) {
  for (int i = 0; i < 4; ++i) Bytes[i] = uint8_t(G.D1 >> (8 * i));
  Bytes[4] = uint8_t(G.D2);
  Bytes[5] = uint8_t(G.D2 >> 8);
  Bytes[6] = uint8_t(G.D3);
  Bytes[7] = uint8_t(G.D3 >> 8);
  std::copy(G.D4, G.D4 + 8, Bytes + 8);
}

core::TGuid GuidFromBytes(const uint8_t* Bytes) {
  core::TGuid g;
  g.D1 = uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
  g.D2 = uint16_t(Bytes[4] | Bytes[5] << 8);
  g.D3 = uint16_t(Bytes[6] | Bytes[7] << 8);
  std::copy(Bytes + 8, Bytes + 16, g.D4);
  return g;
}

core::TByteString TTaskData::GetValue(std::string_view Name) const {
  int32_t i = NameIndex_.GetValue(Name, -1);
  return i >= 0 ? Entries_[size_t(i)].Value : core::TByteString();
}

int32_t TTaskData::IndexOfOrAdd(std::string_view Name) {
  if (Name.empty()) return -1;  // the name index keeps no empty names
  int32_t i = NameIndex_.GetValue(Name, -1);
  if (i >= 0) return i;
  // Growing the array moves the entries, so a reference taken from Entry does not outlive an added
  // name; the slot number does.
  if (Count_ == int32_t(Entries_.size())) Entries_.resize(Entries_.empty() ? 16 : Entries_.size() * 2);
  i = Count_++;
  Entries_[size_t(i)].Name.SetFromBuffer(reinterpret_cast<const uint8_t*>(Name.data()),
                                         int32_t(Name.size()) - 1, 0, int32_t(Name.size()));
  Entries_[size_t(i)].Value.Clear();
  NameIndex_.SetValue(Name, i);
  return i;
}

void TTaskData::SetValue(std::string_view Name, const core::TByteString& Value) {
  if (int32_t i = IndexOfOrAdd(Name); i >= 0) Entries_[size_t(i)].Value = Value;
}

// Moves the entries with a value down in order; kept never passes i, so no entry is overwritten
// before it was looked at. Slot numbers got earlier from IndexOfOrAdd no longer hold afterwards,
// which is why the index is built anew.
void TTaskData::Compact() {
  int32_t kept = 0;
  for (int32_t i = 0; i < Count_; ++i)
    if (!Entries_[size_t(i)].Value.IsEmpty()) Entries_[size_t(kept++)] = Entries_[size_t(i)];
  for (int32_t i = kept; i < Count_; ++i) Entries_[size_t(i)] = TTaskEntry();
  Count_ = kept;
  NameIndex_.Clear();
  for (int32_t i = 0; i < Count_; ++i) NameIndex_.SetValue(ViewOf(Entries_[size_t(i)].Name), i);
}

bool TTaskData::ReadFrom(const uint8_t* Bytes, int32_t Length) {
  if (!Bytes || Length < kStampSize) return false;
  const core::TGuid stamp = GuidFromBytes(Bytes);
  if (stamp == Stamp) return true;
  Stamp = stamp;
  // Names keep their slots here, so reading the same names again adds nothing, and a name missing
  // from the new image reads as empty.
  for (int32_t i = 0; i < Count_; ++i) Entries_[size_t(i)].Value.Clear();
  int32_t pos = kStampSize, read = 0;
  bool ok = true;
  while (pos < Length) {
    uint32_t nameLength = 0, valueLength = 0;
    // The name is checked first so that the subtraction cannot wrap below zero. With 10 bytes left
    // and a name of 4, a value of 6 passes and one of 7 ends the reading.
    if (!ReadCount(Bytes, Length, pos, nameLength) || !ReadCount(Bytes, Length, pos, valueLength) ||
        nameLength > uint32_t(Length - pos) || valueLength > uint32_t(Length - pos) - nameLength) {
      ok = false;
      break;
    }
    std::string_view name(reinterpret_cast<const char*>(Bytes + pos), nameLength);
    pos += int32_t(nameLength);
    if (valueLength > 0) {
      core::TByteString value;
      value.SetFromBuffer(Bytes, Length - 1, pos, int32_t(valueLength));
      SetValue(name, value);
    }
    pos += int32_t(valueLength);
    ++read;
  }
  // Compacts when the slots number at least twice the records read: 10 slots and 5 records do it,
  // 10 slots and 6 records do not.
  if (Count_ >= 2 * read) Compact();
  return ok;
}

bool TTaskData::LoadFromStream(core::TStream* Stream) {
  if (!Stream) return false;
  const int64_t remaining = Stream->GetRemaining();
  if (remaining >= 0 && remaining <= FixedBufferSize) {
    uint8_t buffer[FixedBufferSize];
    int32_t n = Stream->ReadData(buffer, int32_t(remaining));
    return ReadFrom(buffer, n);
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[FixedBufferSize];
  for (int32_t n; (n = Stream->ReadData(chunk, FixedBufferSize)) > 0;) {
    if (bytes.size() + size_t(n) > size_t(INT32_MAX)) return false;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return ReadFrom(bytes.data(), int32_t(bytes.size()));
}

void TTaskData::WriteTo(core::TStream* Stream) const {
  std::vector<uint8_t> out(kStampSize);
  GuidToBytes(Stamp, out.data());
  for (int32_t i = 0; i < Count_; ++i) {
    const TTaskEntry& e = Entries_[size_t(i)];
    if (e.Value.IsEmpty()) continue;
    WriteCount(out, uint32_t(e.Name.Length()));
    WriteCount(out, uint32_t(e.Value.Length()));
    out.insert(out.end(), e.Name.Data(), e.Name.Data() + e.Name.Length());
    out.insert(out.end(), e.Value.Data(), e.Value.Data() + e.Value.Length());
  }
  if (Stream->WriteData(out.data(), int32_t(out.size())) != int32_t(out.size()))
    throw core::EStreamWriteError("Task file write error");
}

}  // namespace ini
