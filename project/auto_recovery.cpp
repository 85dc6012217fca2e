#include "project/auto_recovery.h"

#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/string_utils.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_utils.h"
#include "platform/kernel/file_io.h"
#include "project/program_services.h"
#include "project/xyl_project.h"

namespace project {

namespace {

constexpr int32_t kKeptRecoveryBuffer = 16 << 20;  // bytes

std::atomic<TRecoveryClock> Clock{nullptr};

uint32_t Now() {
  const TRecoveryClock C = Clock.load();
  return uint32_t(C ? C() : core::GetCurrentTicks());
}

UString NewGuidName() { return core::UTF8ToUTF16(core::GUIDToByteString(core::CreateGUID()).View()); }

// On the name's bytes: a name of the folder need not be UTF-8.
bool EndsWithXyl(const std::string& Name) {
  return Name.size() > 4 && ::strncasecmp(Name.c_str() + Name.size() - 4, ".xyl", 4) == 0;
}

// The recovery data section alone, as it stands at the end of a document.
ini::TIniFile* RecoveryData(ini::TIniFile* Into, const UString& OriginalName) {
  Into->WriteBool(u"RecoveryData", u"IsRecoveredProject", true);
  Into->WriteString(u"RecoveryData", u"OriginalFN", OriginalName);
  return Into;
}

}  // namespace

namespace {

// Document's text as SaveToBytes(WithBOM) makes it, into Saver.
void SaveInto(ini::TTextSaver* Saver, ini::TIniFile* Document, bool WithBOM) {
  if (WithBOM || Document->TextNeedsMark()) Saver->WriteBOM();
  Document->SaveTo(Saver, 0);
}

}  // namespace

void WriteRecoveryText(ini::TTextSaver* Saver, ini::TIniFile* Document, const UString& OriginalName) {
  if (!Document->FindSection(u"RecoveryData")) {
    // The common case without a copy of the whole document (a copy costs
    // several times the save): the section goes last, so its text follows
    // the document's.
    auto Tail = core::New<ini::TIniFile>();
    SaveInto(Saver, Document, true);
    SaveInto(Saver, RecoveryData(Tail.Get(), OriginalName), false);
    return;
  }
  auto Copy = core::New<ini::TIniFile>();
  Copy->Assign(Document);
  SaveInto(Saver, RecoveryData(Copy.Get(), OriginalName), true);
}

std::string RecoveryText(ini::TIniFile* Document, const UString& OriginalName) {
  auto Saver = core::New<ini::TBytesTextSaver>();
  WriteRecoveryText(Saver.Get(), Document, OriginalName);
  return std::string(Saver->Written());
}

TRecoveryClock SetRecoveryClock(TRecoveryClock NewClock) { return Clock.exchange(NewClock); }

TXylRecoveryProject::TXylRecoveryProject(const UString& SettingsFolder) {
  UString Base = SettingsFolder;
  while (!Base.empty() && (Base.back() == u'/' || Base.back() == u'\\')) Base.pop_back();
  Folder_ = Base + u"/RecoveredProjects";
  FileName_ = Folder_ + u"/" + NewGuidName() + u".xyl";
}

void TXylRecoveryProject::Dispose() {
  DeleteRecovery();
  ReleaseFoundProject(false);
  TRefObject::Dispose();
}

void TXylRecoveryProject::SaveRecovery(TXylProject* Project, bool Force) {
  if (!Project || !Project->GetDocument() || !ReadProgramBool(kAutoRecoverySetting)) return;
  const uint32_t Time = Now();
  if (!Written_) {
    LastWrite_ = Time;
    Written_ = true;
  }
  // Unsigned: the difference stays right across the 32-bit wrap.
  if (!Force && uint32_t(Time - LastWrite_) <= kRecoveryInterval) return;
  LastWrite_ = Time;
  // One buffer for the whole text, kept for the next write: a large
  // project's text is neither grown again nor copied on its way out.
  if (!Saver_) Saver_ = core::New<ini::TBytesTextSaver>();
  Saver_->Restart();
  WriteRecoveryText(Saver_.Get(), Project->GetDocument(), Project->GetFileName());
  WriteFile(Saver_->Written());
  // A huge project's buffer is not held between writes.
  if (Saver_->Capacity() > kKeptRecoveryBuffer) Saver_ = nullptr;
}

int TXylRecoveryProject::TakeSpare(std::string& Temp) {
  if (Spare_ < 0) return -1;
  const int Fd = Spare_;
  Spare_ = -1;
  Temp = std::move(SpareName_);
  SpareName_.clear();
  // Exclusive while it is rewritten: a reader holding the copy it opened
  // (with a shared lock) keeps it as it was, and the file is left to it.
  // Turning the lock over drops it for a moment, so the name is checked
  // again afterwards (a clean-up may have taken the file in between).
  if (::flock(Fd, LOCK_EX | LOCK_NB) == 0 && platform::IsFileOf(Fd, Temp)) return Fd;
  if (platform::IsFileOf(Fd, Temp)) platform::UnlinkName(Temp);
  ::close(Fd);
  return -1;
}

void TXylRecoveryProject::DropSpare() {
  if (Spare_ < 0) return;
  // Removed while still locked, like the recovery file itself.
  if (platform::IsFileOf(Spare_, SpareName_)) platform::UnlinkName(SpareName_);
  ::close(Spare_);
  Spare_ = -1;
  SpareName_.clear();
}

void TXylRecoveryProject::WriteFile(std::string_view Bytes) {
  const std::string Path = core::UTF16ToUTF8(FileName_);
  // The copy the last rewrite replaced is rewritten in place of a new file:
  // its blocks and cached pages are reused, where a new file has to get
  // blocks and the old one's have to be freed (and discarded on some
  // devices), which takes longer than building the text.
  std::string Temp;
  int Fd = TakeSpare(Temp);
  if (Fd < 0) {
    platform::RemoveStaleTemporaries(Path);
    Fd = platform::CreateTemporaryBeside(Path, Temp);
    if (Fd < 0) throw os::EFileOpenError(Path, errno);
    // A project's text is the user's alone, whatever the umask; the copy
    // keeps this through its reuse (a file system without modes refuses,
    // which changes nothing there).
    ::fchmod(Fd, S_IRUSR | S_IWUSR);
  }
  // Readers may read a live instance's file, nobody may take it: the lock
  // becomes shared while the file still has its temporary name (turning a
  // lock over is not atomic), then the file takes the name.
  const bool Written = platform::SeekFile(Fd, 0, 0) == 0 &&
                       platform::WriteFull(Fd, Bytes.data(), Bytes.size()) == int64_t(Bytes.size()) &&
                       ::ftruncate(Fd, off_t(Bytes.size())) == 0 && ::fsync(Fd) == 0 &&
                       ::flock(Fd, LOCK_SH | LOCK_NB) == 0;
  // Swapped with the file the name gives, the old copy keeps the temporary
  // name and stays locked, for the next rewrite; where names cannot be
  // swapped (or the name is no longer this instance's file) it is replaced.
  const bool Swapped = Written && File_ >= 0 && platform::IsFileOf(File_, Path) && platform::ExchangePaths(Temp, Path);
  if (!Swapped && !(Written && platform::RenamePath(Temp, Path, true))) {
    const int Error = errno;
    ::unlink(Temp.c_str());
    ::close(Fd);
    throw os::EFileWriteError(Path, Error);
  }
  const bool Synced = platform::SyncFolder(core::UTF16ToUTF8(Folder_));
  // The new file holds the name under its lock before the old lock goes.
  if (Swapped) {
    Spare_ = File_;
    SpareName_ = std::move(Temp);
  } else if (File_ >= 0) {
    ::close(File_);
  }
  File_ = Fd;
  // A swap that may not have reached the device leaves the old copy as it
  // is: after a crash the name could still give it.
  if (!Synced) DropSpare();
}

void TXylRecoveryProject::DeleteRecovery() {
  if (File_ < 0) return;
  const std::string Path = core::UTF16ToUTF8(FileName_);
  // The kept copy first: a kill between the two leaves the file, which the
  // next start takes up together with what lies beside it, where the other
  // order would leave a copy of the project that no file names any more
  // and no start removes.
  DropSpare();
  // Removed while still locked, so nobody finds it unlocked in between.
  platform::UnlinkName(Path);
  ::close(File_);
  File_ = -1;
  // What killed rewrites left beside it.
  platform::RemoveStaleTemporaries(Path);
}

UString TXylRecoveryProject::FindRecoveredProject() {
  ReleaseFoundProject(false);
  const std::string Folder = core::UTF16ToUTF8(Folder_);
  std::vector<std::string> Names;
  if (!platform::ListFolder(Folder, Names)) return {};
  for (const std::string& Name : Names) {
    if (!EndsWithXyl(Name)) continue;
    const std::string Path = Folder + "/" + Name;
    // What a rewrite killed midway left beside the file (a running rewrite
    // holds its temporary file, which stays).
    platform::RemoveStaleTemporaries(Path);
    struct stat St {};
    if (::lstat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) continue;
    // Locked without waiting and checked to be what the name gives: a live
    // instance holds its own, and another starting instance may have just
    // claimed this one.
    const int Fd = platform::TakeFreeLockFile(Path);
    if (Fd < 0) continue;
    const std::string Claimed = Folder + "/" + core::UTF16ToUTF8(NewGuidName()) + ".xyl";
    if (!platform::RenamePath(Path, Claimed, false)) {
      ::close(Fd);
      continue;
    }
    Found_ = Fd;
    FoundName_ = core::UTF8ToUTF16(Claimed);
    return FoundName_;
  }
  return {};
}

core::TRef<core::TStream> TXylRecoveryProject::ReadFoundProject() {
  if (Found_ < 0) return nullptr;
  auto Stream = core::New<core::TMemoryStream>();
  char Buffer[65536];
  for (off_t Offset = 0;;) {
    const ssize_t Got = ::pread(Found_, Buffer, sizeof Buffer, Offset);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) throw os::EFileReadError(core::UTF16ToUTF8(FoundName_), errno);
    if (Got == 0) break;
    Stream->WriteData(Buffer, int32_t(Got));
    Offset += Got;
  }
  Stream->SetPosition(0);
  return Stream;
}

void TXylRecoveryProject::ReleaseFoundProject(bool Delete) {
  if (Found_ < 0) return;
  if (Delete) platform::UnlinkName(core::UTF16ToUTF8(FoundName_));
  ::close(Found_);
  Found_ = -1;
  FoundName_.clear();
}

}  // namespace project
