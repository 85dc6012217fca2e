#include "project/open_project.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/text_loading.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/library_hooks.h"
#include "ini/localisation.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/convert/project_converter.h"
#include "project/model/object_tree.h"
#include "project/project_load_save.h"

namespace project {

namespace {

// What the converter asks of this open; one per open, so that opens on two
// threads never answer each other's questions.
struct TOpenParams {
  UString ButtonsFolder;
  bool ForEffects = false;
  UString Answer(uint8_t Kind) {
    if (Kind == 0) return ButtonsFolder;
    if (Kind == 1) return ForEffects ? u"1" : u"0";
    return {};
  }
};

// An exclusive advisory lock on "<file>.lock" beside a library file, for the
// load-merge-save of that file between our processes. The lock file stays
// (removing it would let a waiting process lock a name nobody else sees).
class TLibraryFileLock {
 public:
  explicit TLibraryFileLock(const UString& File) {
    const std::string Path = core::UTF16ToUTF8(File) + ".lock";
    Fd_ = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) return;
    // Bounded: a process that hangs holding it costs this open its
    // synchronisation, not the open itself.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= Deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Held_ = ::flock(Fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~TLibraryFileLock() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TLibraryFileLock(const TLibraryFileLock&) = delete;
  TLibraryFileLock& operator=(const TLibraryFileLock&) = delete;
  bool Held() const { return Held_; }

 private:
  int Fd_ = -1;
  bool Held_ = false;
};

core::TRef<ini::TIniFile> LoadLibraryFile(const UString& File) {
  auto Document = core::New<ini::TIniFile>();
  if (os::FileExists(File) && !Document->LoadFromFile(File)) {
    core::GetLog()->Add(u"Effects: " + File + u" could not be read");
    Document->Clear();
  }
  return Document;
}

void SyncWithLibraryFile(effects::TXYLEffectManager* Project) {
  const UString File = effects::TXYLEffectManager::GetEffectStoreFileName();
  core::TRef<ini::TIniFile> Document = LoadLibraryFile(File);
  core::TRef<effects::TXYLEffectManager> Library =
      effects::NewLibraryEffectManagerIn(Document.Get(), os::ExtractParentPath(File, true));
  // The shipped library is only read: newer effects flow into the project.
  Library->ReadOnly = true;
  effects::TXYLEffectManager::MergeNewer(Project, Library.Get());
}

// No document: the reason is told to the user and the log, and kept in Flags.
core::TRef<ini::TIniFile> Refuse(TProjectRefusal Refusal, const UString& FileName, TOpenProjectFlags& Flags) {
  static constexpr const char16_t* kWhy[] = {u"", u"not a project", u"too large", u"too many slides or sections",
                                             u"damaged"};
  core::GetLog()->Add(u"Project open: " + UString(kWhy[size_t(Refusal)]) + u"; not opened: " + FileName);
  Flags.Refused = Refusal;
  ReportProjectRefusal(Refusal);
  return nullptr;
}

// What the project load would refuse is refused here, so that every reader
// of the opened document (the editor's project, the publisher, the frame and
// audio servers, which read the document itself) takes the same files. The
// format revision made the text a project: a header without "globalversion"
// gets it (a load writes the header anew anyway); one that says otherwise
// is no project of ours. A converted document is counted again: the raw
// text's screen allowed for the old formats' counting.
TProjectRefusal CheckOpenedDocument(ini::TIniFile* Document) {
  ini::TIniSection* Main = Document->GetOrAddSection(u"Main");
  if (!Main->FindValue(u"globalversion"))
    Document->WriteBool(u"Main", u"globalversion", true);
  else if (!Document->ReadBool(u"Main", u"globalversion", false))
    return TProjectRefusal::Foreign;
  return CheckProjectCounts(Document->SectionCount(), Document->ReadInteger(u"Times", u"opt_slidescount", 0));
}

}  // namespace

UString ProjectNotOpenedText(TProjectRefusal Refusal, const UString& FileName) {
  if (Refusal == TProjectRefusal::None) return {};
  return FileName + u": " + ProjectRefusalText(Refusal);
}

void ReportProjectRefusal(TProjectRefusal Refusal) {
  if (Refusal == TProjectRefusal::None) return;
  CallLoadErrorHook(ini::GetLngString(u"Messages", u"Caption_Error", u"Error"), ProjectRefusalText(Refusal));
}

bool UpdateEffectUserFile(const std::function<bool(ini::TIniFile* Document)>& Change) {
  const UString File = effects::TXYLEffectManager::GetEffectUserFileName();
  TLibraryFileLock Lock(File);
  if (!Lock.Held()) {
    core::GetLog()->Add(u"Effects: " + File + u" stays locked by another process; not changed");
    return false;
  }
  core::TRef<ini::TIniFile> Document = LoadLibraryFile(File);
  if (!Change(Document.Get())) return true;
  if (Document->SaveToFile(File)) return true;
  core::GetLog()->Add(u"Effects: " + File + u" could not be saved");
  return false;
}

int32_t TOpenXylProjectFile::VersionNumber(const UString& VersionText) {
  UString Digits = VersionText;
  const size_t Dot = Digits.find(u'.');
  if (Dot != UString::npos) Digits.erase(Dot, 1);
  return core::StrToIntStrict(Digits);
}

void TOpenXylProjectFile::SynchronizeEffects(ini::TIniFile* Document) {
  auto Project = core::New<effects::TXYLEffectManager>(Document, -1, -1);
  UpdateEffectUserFile([&](ini::TIniFile* User) {
    core::TRef<effects::TXYLEffectManager> Manager = effects::NewLibraryEffectManager(User);
    return (effects::TXYLEffectManager::MergeNewer(Project.Get(), Manager.Get()) & effects::mnSourceChanged) != 0;
  });
  SyncWithLibraryFile(Project.Get());
}

core::TRef<ini::TIniFile> TOpenXylProjectFile::Open(core::TStream* Stream, const UString& FileName,
                                                    const UString& ButtonsFolder, const UString& VersionText,
                                                    bool ForEffects, TOpenProjectFlags& Flags, bool SyncEffects) {
  Flags = TOpenProjectFlags();
  TOpenParams Params{ButtonsFolder, ForEffects};
  if (!os::DirectoryExists(ButtonsFolder)) {
    core::AssertionFailure(core::UTF16ToUTF8(ButtonsFolder) + " folder does not exists.", __FILE_NAME__, __LINE__);
  }
  const int32_t Version = VersionNumber(VersionText);
  const core::TRef<TXylConverter> Converter = TConvertServices::FindConverter(
      Stream, Version, FileName, TConverterParams::Of<&TOpenParams::Answer>(&Params));
  if (!Converter) {
    // Past the loader's size the text was not looked at whole: too large
    // says more than foreign.
    return Refuse(Stream && Stream->GetSize() > core::MaxLoadTextSize ? TProjectRefusal::TooLarge : TProjectRefusal::Foreign,
                  FileName, Flags);
  }
  Flags.Newer = dynamic_cast<TNewerVersionConverter*>(Converter.Get()) != nullptr;
  Flags.Converted = Converter->SourceVersion < Converter->TargetVersion;
  // Before anything is parsed or converted: a project past the limits
  // would cost minutes and gigabytes only to be refused by the load.
  if (const TProjectRefusal Refusal = ScreenProjectText(Stream, Flags.Converted); Refusal != TProjectRefusal::None)
    return Refuse(Refusal, FileName, Flags);
  core::TRef<ini::TIniFile> Document = TConvertServices::LoadProject(Converter.Get());
  if (!Document) return Refuse(TProjectRefusal::Damaged, FileName, Flags);
  if (const TProjectRefusal Refusal = CheckOpenedDocument(Document.Get()); Refusal != TProjectRefusal::None)
    return Refuse(Refusal, FileName, Flags);
  EnsureMusicGUIDs(Document.Get());
  if (SyncEffects) SynchronizeEffects(Document.Get());
  // Reading without creating: a slide without a transition entry keeps none.
  auto Manager = core::New<effects::TXYLEffectManager>(Document.Get(), 1920, 1080, true);
  Manager->RefreshSlideEffects();
  return Document;
}

core::TRef<ini::TIniFile> OpenXylProjectFile(core::TStream* Stream, const UString& FileName,
                                             const UString& ButtonsFolder, const UString& VersionText,
                                             bool ForEffects, TOpenProjectFlags& Flags, bool SyncEffects) {
  return TOpenXylProjectFile::Open(Stream, FileName, ButtonsFolder, VersionText, ForEffects, Flags, SyncEffects);
}

core::TRef<ini::TIniFile> OpenProjectFile(const UString& FileName, const UString& ButtonsFolder,
                                          const UString& VersionText, bool ForEffects, TOpenProjectFlags& Flags,
                                          bool SyncEffects) {
  auto File = core::New<os::TFileStream>(FileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  // The file layer refuses folders and FIFOs; a device (a link to
  // "/dev/zero", say) would be read without end.
  platform::TFileFacts Facts;
  if (!platform::GetOpenFileFacts(int(File->Handle()), Facts) || Facts.IsSpecial || Facts.IsDirectory) {
    throw os::EFileOpenError(core::UTF16ToUTF8(FileName), ENXIO);
  }
  return OpenXylProjectFile(File.Get(), FileName, ButtonsFolder, VersionText, ForEffects, Flags, SyncEffects);
}

}  // namespace project
