// The converter log's index: a source path's key (its upper case in UTF-8)
// to where the log's latest line for it keeps the converted path.
//
// The keys are not stored: a slot holds a 32-bit tag of the key's hash and
// the positions of the line's two fields in the log text, and a candidate
// is confirmed against the source field itself. One lookup so reads one
// slot and the log line it would read next anyway; with 10^5 logged
// conversions this is what decides its cost (a table of stored names reads
// a bucket, an entry and the name, each a cache miss).
//
// Positions are 1-based byte offsets into the log text the caller passes to
// every call; the text only grows, so they stay valid. Slots: open
// addressing with linear probing, at most half full, doubled from 64; in
// proportion to the distinct sources (16 bytes each, times two to four).
// Not locked: the monitor's lock guards it with the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

class TConvertLogIndex {
 public:
  // Maps Key, the key of the source field at SourceStart (SourceLength
  // bytes) of Text, to ConvertedStart; a key present already takes the new
  // line's positions.
  void Set(const std::string& Text, std::string_view Key, int32_t SourceStart, int32_t SourceLength,
           int32_t ConvertedStart);
  // The converted field's start of Key's line; 0 when Key is not indexed.
  int32_t Find(const std::string& Text, std::string_view Key) const;
  int32_t Count() const { return Count_; }

  // The index key of a path: its upper case (ASCII by the ASCII table, the
  // rest by the Unicode mapping) in UTF-8, into Key.
  static void KeyOfPath(std::u16string_view Path, std::string& Key);
  // The key of a log field: its bytes decoded as UTF-8 (malformed: the empty
  // path), then as KeyOfPath.
  static void KeyOfField(const std::string& Text, int32_t Start, int32_t Length, std::string& Key);

 private:
  struct TSlot {
    uint32_t Tag = 0;
    int32_t SourceStart = 0;  // 0: an empty slot
    int32_t SourceLength = 0;
    int32_t ConvertedStart = 0;
  };
  static uint32_t TagOf(std::string_view Key);
  // True when the source field of Slot has the key Key.
  static bool Holds(const std::string& Text, const TSlot& Slot, std::string_view Key);
  size_t SlotOf(uint32_t Tag) const { return size_t((Tag * 0x9E3779B1u) >> Shift_); }
  void Grow();

  std::vector<TSlot> Slots_;
  int32_t Count_ = 0;
  uint32_t Shift_ = 32;  // 32 - log2 of the slot count
};

}  // namespace publish
