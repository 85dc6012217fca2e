// The music-times cache: measured durations of audio files, kept across
// runs in "MusicTimes.dat" in the program's music-times folder and shared by
// several editor processes through the lock file
// "LockedMusicTimesCache.plf" beside it (held with an exclusive flock from
// the outermost Acquire to its Release).
//
// A file whose last-write time has not changed since it was measured is
// answered from the cache. Once the cache holds 170 entries or more, a save
// drops the entries nobody asked for during a calendar month.
//
// When the lock stays taken by another process for about two seconds, or
// the lock file cannot be opened (no music-times folder, no rights), the
// bracket runs uncached: durations are measured without the file, nothing
// is saved, and the log says so once per process.
//
// GUI thread only (one thread at a time); the use count alone is atomic.
// Times are milliseconds; stamp and last-use texts are the eight numbers of
// codecs::SystemTimeToText (UTC).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "os/file_stream.h"
#include "project/music_time_items.h"

namespace project {

inline constexpr char16_t kMusicTimesFileName[] = u"MusicTimes.dat";
inline constexpr char16_t kMusicTimesLockName[] = u"LockedMusicTimesCache.plf";
// Entries below this count are never purged.
inline constexpr int32_t kMusicTimesPurgeCount = 170;

// The duration of a music file in ms through the decoders (no cache); 0 when
// no decoder knows it or there is no such file.
int32_t MeasureMusicDuration(const UString& FileName);

// The music-duration hook: how every part of the program asks for a music
// file's duration in ms without depending on the cache. By default it is
// GetCachedMusicDuration. Set answers the previous hook; nil puts the
// default back.
using TMusicDurationHook = int32_t (*)(const UString& FileName);
TMusicDurationHook SetMusicDurationHook(TMusicDurationHook Hook);
int32_t GetMusicDuration(const UString& FileName);

class TMusicTimesCache : public core::TRefObject {
 public:
  // Measures a file's duration in ms.
  using TMeasurer = std::function<int32_t(const UString& FileName)>;
  // How long Acquire waits for a lock another process holds, in ms.
  static constexpr uint32_t kLockWaitMs = 2000;
  static constexpr uint32_t kLockRetryMs = 100;

  TMusicTimesCache();

  // Brackets requests; the outermost pair opens the cache (takes the lock,
  // reloads the file when another process changed it) and closes it (purges
  // and saves when something changed, lets the lock go). A Release without
  // an Acquire fails an assertion.
  void Acquire();
  void Release();

  // The duration in ms; 0 when no file (a folder does not count) is there.
  uint32_t GetDuration(const UString& FileName);

  // The folder of the cache: by default the program's music-times folder,
  // taken at the first open. Set it before the first open (tests, tools).
  void SetFolder(const UString& Folder);
  const UString& GetFolder() const { return Folder_; }
  // Replaces the measurer (nil: MeasureMusicDuration).
  void SetMeasurer(TMeasurer Measurer);
  void SetLockWaitMs(uint32_t Ms) { LockWaitMs_ = Ms; }

  bool IsOpen() const { return LockStream_.Get() != nullptr; }
  // True inside a bracket that could not take the lock.
  bool IsUncached() const { return Uncached_; }
  TMusicTimeItems* Entries() const { return Entries_.Get(); }
  // Saves of the data file so far.
  int32_t GetSaveCount() const { return SaveCount_; }

  // Whether an entry last used at LastUse is dropped by a purge on the day
  // Today (a codecs date number): when Today is on or after the same day a
  // calendar month later (a day the next month lacks is its last day). A
  // text that is no date is dropped too; an empty one stays.
  static bool IsEntryDue(const UString& LastUse, int32_t Today);

 protected:
  void Dispose() override;

 private:
  void Open();
  void Close();
  bool TakeLock();
  void Purge();
  void Update(const UString& FileName, const UString& Stamp);
  void Touch(TMusicTimeItem* Entry);
  int32_t Measure(const UString& FileName);

  std::atomic<int32_t> UseCount_{0};
  UString Folder_, DataFile_, LockFile_;
  UString DataFileStamp_;  // the data file's version at the last close
  core::TRef<TMusicTimeItems> Entries_;
  uint32_t OpenSerial_ = 0;  // counts the opens; entries asked for since carry it
  UString NowText_;          // the time text of NowTicks_
  uint64_t NowTicks_ = 0;
  bool Modified_ = false;
  bool Uncached_ = false;
  TMeasurer Measurer_;
  core::TRef<os::TFileStream> LockStream_;
  uint32_t LockWaitMs_ = kLockWaitMs;
  int32_t SaveCount_ = 0;
};

// The process-wide cache, made on first use.
TMusicTimesCache* GetMusicTimesCache();
// GetMusicTimesCache()->GetDuration(FileName).
int32_t GetCachedMusicDuration(const UString& FileName);

}  // namespace project
