// TTaskData: the values of one task file "task.info", the small key/value
// file through which the editor and its worker processes share a job's state.
//
// File format (little-endian): a 16-byte stamp (a GUID as its raw bytes,
// new on every write), then for each entry the name length and the value
// length (unsigned, 7-bit groups least significant first, the high bit set on
// all but the last, at most five bytes), the name bytes and the value bytes.
// Entries with an empty value are not written; a file shorter than 16 bytes
// holds no data. Names and values are byte strings (numbers as decimal text,
// texts as UTF-8).
//
// A damaged file reads up to the first damage. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_string.h"
#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/stream.h"

namespace ini {

struct TTaskEntry {
  core::TByteString Name;
  core::TByteString Value;
};

class TTaskData : public core::TRefObject {
 public:
  // Files up to this size are read without allocating.
  static constexpr int32_t FixedBufferSize = 3072;

  core::TGuid Stamp{};  // of the last read or write

  // Empty when absent.
  core::TByteString GetValue(std::string_view Name) const;
  void SetValue(std::string_view Name, const core::TByteString& Value);
  // -1 for an empty name, which is never stored.
  int32_t IndexOfOrAdd(std::string_view Name);
  int32_t Count() const { return Count_; }
  const TTaskEntry& Entry(int32_t I) const { return Entries_[size_t(I)]; }

  // Reads a whole file image. False when shorter than 16 bytes or damaged
  // (the values read up to the damage stay). The stamp held already changes
  // nothing.
  bool ReadFrom(const uint8_t* Bytes, int32_t Length);
  // ReadFrom of the bytes from the stream's position to its end.
  bool LoadFromStream(core::TStream* Stream);
  // The stamp, then every entry with a value; a short write raises.
  void WriteTo(core::TStream* Stream) const;

 private:
  // Drops the entries left without a value and rebuilds the name index.
  void Compact();
  std::vector<TTaskEntry> Entries_;  // its size is the capacity: 16, then doubled
  int32_t Count_ = 0;
  core::TIntHashList NameIndex_;  // name to entry index
};

// The 16 raw bytes of a GUID and back.
void GuidToBytes(const core::TGuid& G, uint8_t* Bytes);
core::TGuid GuidFromBytes(const uint8_t* Bytes);

}  // namespace ini
