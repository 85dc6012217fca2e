#include "project/music_times_cache.h"

#include <cerrno>
#include <exception>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/ticks.h"
#include "graphics/codecs/cache_dates.h"
#include "media/media_headers.h"
#include "os/file_api.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/program_services.h"

namespace project {
namespace {

std::atomic<TMusicDurationHook> g_DurationHook{nullptr};

// The stamp text of a file's last write; false when no file is there.
bool FileStampText(const UString& FileName, UString& Text) {
  core::TSystemTime time;
  if (!codecs::GetFileWriteTime(FileName, time)) return false;
  Text = codecs::SystemTimeToText(time);
  return true;
}

// What tells one save of the data file from the next: its write time, and,
// as every save makes a new file, the file's identity and size (write times
// move only once per clock tick of the file system, and two editors may save
// within one). Empty when no file is there.
UString DataFileVersion(const UString& FileName) {
  UString stamp;
  if (!FileStampText(FileName, stamp)) return UString();
  const std::string native = os::ToNativePath(FileName);
  uint64_t device = 0, inode = 0;
  platform::TFileFacts facts;
  if (!platform::GetFileIdentity(native, device, inode) || !platform::GetFileFacts(native, facts)) return stamp;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a
  // literal added to a temporary string.
  std::string identity;
  identity.append(";").append(std::to_string(device)).append(";").append(std::to_string(inode));
  identity.append(";").append(std::to_string(facts.Size)).append(";").append(std::to_string(facts.ChangedNs));
  return stamp + UString(identity.begin(), identity.end());
}

// Said once per process: a cache that cannot be shared is no error.
void LogUncachedOnce(const UString& Why) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) core::GetLog()->Add(u"Music times cache: " + Why + u"; durations are measured uncached");
}

}  // namespace

int32_t MeasureMusicDuration(const UString& FileName) { return media::GetMediaFileDuration(FileName); }

XYL_DECLARE_HOOK(g_MusicDurationHook, "project::SetMusicDurationHook");
TMusicDurationHook SetMusicDurationHook(TMusicDurationHook Hook) {
  if (Hook) g_MusicDurationHook.MarkInstalled();
  return g_DurationHook.exchange(Hook);
}

int32_t GetMusicDuration(const UString& FileName) {
  const TMusicDurationHook hook = g_DurationHook.load();
  return hook ? hook(FileName) : GetCachedMusicDuration(FileName);
}

TMusicTimesCache::TMusicTimesCache() : Entries_(core::New<TMusicTimeItems>()) {}

void TMusicTimesCache::Dispose() {
  Close();
  Entries_.Reset();
  TRefObject::Dispose();
}

void TMusicTimesCache::SetFolder(const UString& Folder) { Folder_ = Folder; }

void TMusicTimesCache::SetMeasurer(TMeasurer Measurer) { Measurer_ = std::move(Measurer); }

void TMusicTimesCache::Acquire() {
  if (UseCount_.fetch_add(1) + 1 == 1) Open();
}

void TMusicTimesCache::Release() {
  const int32_t count = UseCount_.fetch_sub(1) - 1;
  XYL_ASSERT(count >= 0, "TMusicTimesCache.Release without Acquire");
  if (count == 0) Close();
}

bool TMusicTimesCache::TakeLock() {
  if (Folder_.empty()) {
    if (TProgramServices* program = GetProgramServices()) Folder_ = program->GetMusicTimesFolder();
    if (Folder_.empty()) {
      LogUncachedOnce(u"no music-times folder");
      return false;
    }
  }
  const UString folder = os::IncludeTrailingBackslash(Folder_);
  DataFile_ = folder + kMusicTimesFileName;
  LockFile_ = folder + kMusicTimesLockName;
  try {
    os::ForceDirectories(Folder_);
  } catch (const std::exception&) {
    // The open below tells.
  }
  const uint64_t start = core::GetCurrentTicks();
  for (;;) {
    try {
      LockStream_ = core::New<os::TFileStream>(LockFile_, os::GENERIC_READ | os::GENERIC_WRITE, 0u, os::OPEN_ALWAYS);
      return true;
    } catch (const os::EFileError& error) {
      if (error.ErrorCode() != EWOULDBLOCK) {
        LogUncachedOnce(u"the lock file cannot be opened");
        return false;
      }
    } catch (const std::exception&) {
      LogUncachedOnce(u"the lock file cannot be opened");
      return false;
    }
    // Another process holds the cache; it lets go at its last release.
    if (core::GetCurrentTicks() - start >= LockWaitMs_) {
      LogUncachedOnce(u"another process kept the lock");
      return false;
    }
    core::SleepMs(kLockRetryMs);
  }
}

void TMusicTimesCache::Open() {
  Uncached_ = !TakeLock();
  ++OpenSerial_;
  if (Uncached_) return;
  const UString version = DataFileVersion(DataFile_);
  if (!version.empty()) {
    if (version != DataFileStamp_) Entries_->LoadFromFile(DataFile_);
  } else {
    Modified_ = true;  // the next close writes the file
  }
}

void TMusicTimesCache::Close() {
  if (Uncached_) {
    Uncached_ = false;
    return;
  }
  if (!LockStream_) return;
  if (Modified_) {
    Purge();
    if (Entries_->SaveToFile(DataFile_))
      ++SaveCount_;
    else
      core::GetLog()->Add(u"Music times cache: " + DataFile_ + u" could not be saved");
  }
  DataFileStamp_ = DataFileVersion(DataFile_);
  LockStream_.Reset();
  Modified_ = false;
}

bool TMusicTimesCache::IsEntryDue(const UString& LastUse, int32_t Today) {
  if (LastUse.empty()) return false;
  core::TSystemTime time;
  // A damaged text is no date: its entry goes (the cache only measures again).
  if (!codecs::TryTextToSystemTime(LastUse, time) || codecs::EncodeDateNumber(time.Year, time.Month, time.Day) == 0)
    return true;
  return codecs::IsMonthOldOn(time, Today);
}

void TMusicTimesCache::Purge() {
  std::vector<UString> names;
  Entries_->GetNames(names);
  if (int32_t(names.size()) < kMusicTimesPurgeCount) return;
  // Names asked for since the open protect every entry of their name in any
  // letter case.
  std::unordered_set<UString> used;
  for (const UString& name : names)
    if (Entries_->Find(name)->UsedInOpen == OpenSerial_) used.insert(core::UnicodeLowerCase(name));
  const int32_t today = codecs::TodayDateNumber();
  for (const UString& name : names) {
    TMusicTimeItem* entry = Entries_->Find(name);
    if (IsEntryDue(entry->LastUsed, today) && !used.count(core::UnicodeLowerCase(name))) Entries_->Delete(name);
  }
}

int32_t TMusicTimesCache::Measure(const UString& FileName) {
  return Measurer_ ? Measurer_(FileName) : MeasureMusicDuration(FileName);
}

void TMusicTimesCache::Update(const UString& FileName, const UString& Stamp) {
  XYL_ASSERT(LockStream_.Get() != nullptr, "the music times cache is measured while closed");
  TMusicTimeItem* entry = Entries_->FindOrAdd(FileName);
  entry->FileName = FileName;
  entry->Duration = uint32_t(std::max(Measure(FileName), 0));
  entry->FileDate = Stamp;
  Modified_ = true;
}

void TMusicTimesCache::Touch(TMusicTimeItem* Entry) {
  // The clock's text is made once per millisecond: a bracket asks for many
  // files at once.
  const uint64_t ticks = core::GetCurrentTicks();
  if (NowText_.empty() || ticks != NowTicks_) {
    NowText_ = codecs::SystemTimeToText(codecs::CurrentUtcTime());
    NowTicks_ = ticks;
  }
  Entry->LastUsed = NowText_;
  Entry->UsedInOpen = OpenSerial_;
}

uint32_t TMusicTimesCache::GetDuration(const UString& FileName) {
  UString stamp;
  if (!FileStampText(FileName, stamp)) return 0;
  Acquire();
  struct TReleaser {
    TMusicTimesCache* Cache;
    ~TReleaser() { Cache->Release(); }
  } releaser{this};
  if (Uncached_) return uint32_t(std::max(Measure(FileName), 0));
  TMusicTimeItem* entry = Entries_->Find(FileName);
  if (!entry || entry->FileDate != stamp) {
    Update(FileName, stamp);
    entry = Entries_->Find(FileName);
  }
  Touch(entry);
  return entry->Duration;
}

TMusicTimesCache* GetMusicTimesCache() {
  // Freed at exit; the cache is closed then unless a bracket is still open.
  static core::TRef<TMusicTimesCache> cache = core::New<TMusicTimesCache>();
  return cache.Get();
}

int32_t GetCachedMusicDuration(const UString& FileName) {
  return int32_t(std::min<uint32_t>(GetMusicTimesCache()->GetDuration(FileName), INT32_MAX));
}

}  // namespace project
