/*
 * Folds paths to upper-case keys and finds them in a hash table whose slots point back into the
 * caller's log text. KeyOfPath and KeyOfField have to yield identical bytes for one path, because
 * Holds compares a looked-up key with the logged field. Find and Set walk the same probe sequence
 * from SlotOf, and Set grows the table before it inserts, so a walk meets an empty slot and ends.
 */
#include "publish/video_dialogs/convert_log_index.h"

#include <cstring>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"

namespace publish {

namespace {

// Shifting a 32-bit product right by 26 leaves the slot numbers 0 to 63.
constexpr uint32_t kFirstShift = 32 - 6;  // 64 slots

bool IsAscii(const char* P, int32_t Length) {
  for (int32_t i = 0; i < Length; ++i)
    if (uint8_t(P[i]) >= 0x80) return false;
  return true;
}

}  // namespace

void TConvertLogIndex::KeyOfPath(std::u16string_view Path, std::string& Key) {
  char16_t any = 0;
  for (const char16_t c : Path) any |= c;
  if (any >= 0x80) {
    Key = core::UTF16ToUTF8(core::UnicodeUpperCase(Path));
    return;
  }
  // ASCII: a-z to A-Z, what both the ASCII table and the Unicode mapping do
  // with it, in a loop without lookups.
  Key.resize(Path.size());
  for (size_t i = 0; i < Path.size(); ++i) {
    // The cast makes the difference wrap: 'c' gives 2 and becomes 'C', while '5' gives a number
    // far above 25 and stays.
    const char16_t c = Path[i];
    Key[i] = char(c - (char16_t(c - u'a') < 26 ? 32 : 0));
  }
}

void TConvertLogIndex::KeyOfField(const std::string& Text, int32_t Start, int32_t Length, std::string& Key) {
  if (Length <= 0) {
    Key.clear();
    return;
  }
  const char* p = Text.data() + (Start - 1);
  if (IsAscii(p, Length)) {
    Key.resize(size_t(Length));
    for (int32_t i = 0; i < Length; ++i) Key[size_t(i)] = char(core::AsciiCaseTable[uint8_t(p[i])]);
    return;
  }
  core::UString decoded;
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Text.data()), int32_t(Text.size()) - 1, Start - 1,
                            Length, decoded))
    decoded.clear();
  KeyOfPath(decoded, Key);
}

uint32_t TConvertLogIndex::TagOf(std::string_view Key) {
  // Eight bytes a step, each word multiplied in: a path differs from its
  // neighbours in a few digits, and every input bit reaches the high bits
  // that pick the slot.
  uint64_t h = 0x243F6A8885A308D3ull ^ Key.size();
  size_t i = 0;
  for (; i + 8 <= Key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, Key.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  // The last 0 to 7 bytes are padded with zeros; the length mixed into the seed separates keys
  // that differ only in trailing zero bytes.
  uint64_t w = 0;
  std::memcpy(&w, Key.data() + i, Key.size() - i);
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  return uint32_t(h);
}

bool TConvertLogIndex::Holds(const std::string& Text, const TSlot& Slot, std::string_view Key) {
  const char* p = Text.data() + (Slot.SourceStart - 1);
  const int32_t length = Slot.SourceLength;
  if (IsAscii(p, length)) {
    if (size_t(length) != Key.size()) return false;
    for (int32_t i = 0; i < length; ++i)
      if (char(core::AsciiCaseTable[uint8_t(p[i])]) != Key[size_t(i)]) return false;
    return true;
  }
  // Outside ASCII, folding may change the byte count, so the whole key is built and compared.
  std::string key;
  KeyOfField(Text, Slot.SourceStart, length, key);
  return key == Key;
}

int32_t TConvertLogIndex::Find(const std::string& Text, std::string_view Key) const {
  // No slots exist before the first Set, so there is no usable mask or shift yet.
  if (Count_ == 0) return 0;
  const uint32_t tag = TagOf(Key);
  const size_t mask = Slots_.size() - 1;
  for (size_t i = SlotOf(tag);; i = (i + 1) & mask) {
    const TSlot& slot = Slots_[i];
    // Entries are never removed, so the first empty slot proves the key absent.
    if (slot.SourceStart == 0) return 0;
    if (slot.Tag == tag && Holds(Text, slot, Key)) return slot.ConvertedStart;
  }
}

void TConvertLogIndex::Set(const std::string& Text, std::string_view Key, int32_t SourceStart,
                           int32_t SourceLength, int32_t ConvertedStart) {
  XYL_ASSERT(SourceStart >= 1 && SourceLength >= 0 && int64_t(SourceStart) + SourceLength - 1 <= int64_t(Text.size()),
             "TConvertLogIndex: source field outside the text");
  // With 64 slots and 32 keys, the next Set doubles the table (33 * 2 > 64), even when it only
  // updates a key.
  if (size_t(Count_ + 1) * 2 > Slots_.size()) Grow();
  const uint32_t tag = TagOf(Key);
  const size_t mask = Slots_.size() - 1;
  for (size_t i = SlotOf(tag);; i = (i + 1) & mask) {
    TSlot& slot = Slots_[i];
    if (slot.SourceStart == 0) {
      slot = TSlot{tag, SourceStart, SourceLength, ConvertedStart};
      ++Count_;
      return;
    }
    if (slot.Tag == tag && Holds(Text, slot, Key)) {
      slot.SourceStart = SourceStart;
      slot.SourceLength = SourceLength;
      slot.ConvertedStart = ConvertedStart;
      return;
    }
  }
}

void TConvertLogIndex::Grow() {
  std::vector<TSlot> old;
  old.swap(Slots_);
  Shift_ = old.empty() ? kFirstShift : Shift_ - 1;
  XYL_ASSERT(Shift_ >= 4, "TConvertLogIndex: too many sources");
  Slots_.assign(size_t(1) << (32 - Shift_), TSlot{});
  const size_t mask = Slots_.size() - 1;
  for (const TSlot& s : old) {
    if (s.SourceStart == 0) continue;
    // The stored tag is enough to place an entry again, and the keys are already distinct, so the
    // log text is not read.
    size_t i = SlotOf(s.Tag);
    while (Slots_[i].SourceStart != 0) i = (i + 1) & mask;
    Slots_[i] = s;
  }
}

}  // namespace publish
