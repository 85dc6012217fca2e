// The entries of the music-times cache in memory and their file,
// "MusicTimes.dat" (all integers little-endian; a string is a 32-bit count of
// UTF-16 code units and then those code units, no terminator):
//
//   string "XYLMUSICTIMESCACHE", string "1", then entries to the end of the
//   file, each: string file name, uint32 duration (ms), string file stamp,
//   string last use.
//
// The file is outside data: files above 64 MiB load as empty, every count is
// checked against the bytes left before anything is made of it, at most
// kMusicTimesMaxEntries entries are read, and the entries read before a
// damaged tail stay. Saves replace the file atomically
// (nobody reads half a file). Not thread-safe: the owner serialises access
// (the cache holds a lock file between processes).
#pragma once

#include <cstdint>
#include <vector>

#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace project {

using core::UString;

class TMusicTimeItem : public core::TRefObject {
 public:
  UString FileName;       // the key, compared exactly
  uint32_t Duration = 0;  // ms
  UString FileDate;       // the file's stamp text when it was measured
  UString LastUsed;       // the time text of the last request
  // Not stored: the open of the cache that last asked for the entry.
  uint32_t UsedInOpen = 0;
};

inline constexpr char16_t kMusicTimesSignature[] = u"XYLMUSICTIMESCACHE";
inline constexpr char16_t kMusicTimesVersion[] = u"1";
// Longest string the reader accepts, in code units.
inline constexpr uint32_t kMusicTimesMaxString = 32768;
// Larger files are not read (the cache starts empty).
inline constexpr int64_t kMusicTimesMaxFileSize = int64_t(64) << 20;
// Entries beyond this many are a damaged tail: the table has a fixed number
// of buckets, so each entry more costs longer lookups (a purged cache holds
// what a month of use asked for, far fewer).
inline constexpr int32_t kMusicTimesMaxEntries = 50000;

class TMusicTimeItems : public core::TRefObject {
 public:
  static constexpr int32_t kBucketCount = 4997;
  TMusicTimeItems();

  // Borrowed; nil when there is none.
  TMusicTimeItem* Find(const UString& FileName);
  // The entry, made (with only its name) when missing; borrowed.
  TMusicTimeItem* FindOrAdd(const UString& FileName);
  // True when an entry was removed.
  bool Delete(const UString& FileName);
  void Clear();
  int32_t Count() const { return Count_; }
  // Clears Names, then appends every key (buckets from the last to the
  // first); true when there was at least one.
  bool GetNames(std::vector<UString>& Names);

  // Clears, then reads the file (see above). True when the whole file was
  // read; false for a missing, oversized, foreign or damaged file, which
  // keeps the entries before the damage (none for a wrong signature).
  bool LoadFromFile(const UString& FileName);
  // The same over bytes in memory.
  bool LoadFromBytes(const uint8_t* Data, size_t Size);
  // The file's bytes, in the table's iteration order.
  std::vector<uint8_t> SaveToBytes();
  // Replaces the file atomically; when that fails and the file exists, the
  // file is deleted and the save tried once more. False when no save
  // succeeded (never raises).
  bool SaveToFile(const UString& FileName);

 protected:
  void Dispose() override;

 private:
  core::TRef<core::THashList> Items_;
  int32_t Count_ = 0;
};

}  // namespace project
