#include "project/xyl_project.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/temp_manager.h"
#include "os/file_api.h"
#include "os/file_copier.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

TXylProject* g_ActiveProject = nullptr;

// Rounds of create-or-take in OpenLockFile: each lost race (the name
// vanished or was made anew between two steps) costs one.
constexpr int32_t kLockAttempts = 16;
// Stored string lists longer than this are read only this far (the count is document data).
constexpr int32_t kMaxStringListCount = 100000;

UString ProjectDecimal(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

bool IsVirtual(const UString& Section) { return core::SameText(Section, u"virt"); }

// The ratio of an aspect entry "w-h"; false when it does not split into two parts.
bool EntryRatio(std::u16string_view Entry, double& Ratio) {
  const size_t dash = Entry.find(u'-');
  if (dash == std::u16string_view::npos || Entry.find(u'-', dash + 1) != std::u16string_view::npos)
    return false;
  const TByteString w(core::UTF16ToUTF8Bytes(Entry.substr(0, dash)));
  const TByteString h(core::UTF16ToUTF8Bytes(Entry.substr(dash + 1)));
  const double height = h.ToFloat();
  Ratio = height == 0 ? 0 : w.ToFloat() / height;
  return true;
}

bool SameRatio(double A, double B) { return std::fabs(A - B) < 0.000001; }

// The process-wide project event list; released by the last static destructor
// of this unit, after which nobody notifies.
struct TProjectEventList {
  os::TEvents* List = nullptr;
  ~TProjectEventList() { core::FreeAndNilObj(List); }
};
TProjectEventList g_Events;

// Rewrites every value below List that begins with Folder (either separator
// matching either) to begin with Macro instead, the separator kept.
void RewriteFolderReferences(ini::TIniList* List, const UString& Folder, const UString& Macro) {
  std::vector<ini::TIniList*> pending{List};
  const auto sameChar = [](char16_t A, char16_t B) {
    if (os::IsPathSeparator(A) && os::IsPathSeparator(B)) return true;
    return core::FoldCase(std::u16string_view(&A, 1)) == core::FoldCase(std::u16string_view(&B, 1));
  };
  while (!pending.empty()) {
    ini::TIniList* list = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < list->Count(); ++i) {
      ini::TIniItem* item = list->Item(i);
      if (item->IsList()) {
        pending.push_back(static_cast<ini::TIniList*>(item));
        continue;
      }
      const UString value = item->GetValue();
      if (value.size() < Folder.size()) continue;
      bool same = true;
      for (size_t c = 0; same && c < Folder.size(); ++c) same = sameChar(value[c], Folder[c]);
      if (same) item->SetValue(Macro + value.substr(Folder.size() - 1));
    }
  }
}

}  // namespace

// --- Creation ----------------------------------------------------------------------

TXylProject::TXylProject() {
  Document_ = core::New<ini::TIniFile>();
  IniFile = Document_.Get();
  ProjectGuid = ini::DecodeIniBytes(core::GUIDToByteString(core::CreateGUID()));
  Slides_ = core::New<TSlides>(this);
  SetUndo(core::New<ini::TDumbUndo>());
  EffectManager_ = core::New<TXYLPrjEffectManager>(this, Document_.Get());
  ResourceManager_ = CreateResourceManager([this] { return GetResourcesFolder(); });
}

void TXylProject::Dispose() {
  CloseLockFile();
  // The editor makes another project active first; a reference left behind
  // would point at freed memory.
  if (g_ActiveProject == this) g_ActiveProject = nullptr;
  SetUndo(nullptr);
  EffectManager_.Reset();
  Slides_.Reset();
  ResourceManager_.Reset();
  IniFile = nullptr;
  Document_.Reset();
  TIniOptionsStore::Dispose();
}

// --- Options -----------------------------------------------------------------------

void TXylProject::DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) {
  if (Section.empty()) {
    DoWriteValue(u"Main", Key, Value);
    return;
  }
  if (IsVirtual(Section)) {
    WriteVirtual(Key, Value);
    return;
  }
  if (core::SameText(Key, u"opt_bcolorStyle")) {
    TIniOptionsStore::DoWriteValue(Section, Key, ini::OptionIntegerText(int64_t(Value.ToInt()) + 1));
    return;
  }
  TIniOptionsStore::DoWriteValue(Section, Key, Value);
}

void TXylProject::DoReadValue(TByteString& Value, const UString& Section, const UString& Key) {
  if (Section.empty()) {
    DoReadValue(Value, u"Main", Key);
    return;
  }
  if (IsVirtual(Section)) {
    Value = ReadVirtual(Key);
    return;
  }
  TIniOptionsStore::DoReadValue(Value, Section, Key);
  if (core::SameText(Key, u"AspectRatio")) {
    Value = CompleteAspectRatio(Value);
  } else if (core::SameText(Key, u"opt_bcolorStyle") && !Value.IsEmpty()) {
    Value = ini::OptionIntegerText(int64_t(Value.ToInt()) - 1);
  }
}

TByteString TXylProject::CompleteAspectRatio(const TByteString& Stored) {
  static constexpr std::u16string_view kEntries[] = {u"5-4", u"4-3", u"3-2", u"16-10", u"16-9", u"Custom"};
  const int32_t w = ReadInteger(u"::opt_scr_width:1920");
  const int32_t h = ReadInteger(u"::opt_scr_height:1080");
  const double screen = h == 0 ? 0 : double(w) / h;
  if (Stored.IsEmpty()) {
    for (const std::u16string_view entry : kEntries) {
      double ratio = 0;
      if (EntryRatio(entry, ratio) && SameRatio(ratio, screen))
        return TByteString(core::UTF16ToUTF8Bytes(entry));
    }
    return TByteString::FromString("Custom");
  }
  if (Stored.View() != "Custom") {
    double ratio = 0;
    if (!EntryRatio(ini::DecodeIniBytes(Stored), ratio) || !SameRatio(ratio, screen))
      return TByteString::FromString("Custom");
  }
  return Stored;
}

TByteString TXylProject::ReadVirtual(const UString& Key) {
  if (core::SameText(Key, u"virtdefduration")) {
    int64_t ms = GetDefaultDuration();
    if (ReadProgramBool(kShowFullSlideDuration)) ms += GetDefaultTransitionTime();
    return ini::OptionIntegerText(ms);
  }
  if (core::SameText(Key, u"screenmodevirt")) {
    int32_t mode;
    if (ReadInteger(u"::opt_scr_full:1") == 1)
      mode = ReadBool(u"::opt_scr_fullfixedsize:0") ? 1 : 0;
    else
      mode = ReadInteger(u"::opt_withoutborder:0") != 0 ? 3 : 2;
    return ini::OptionIntegerText(mode);
  }
  return {};
}

void TXylProject::WriteVirtual(const UString& Key, const TByteString& Value) {
  const int32_t v = Value.ToInt();
  if (core::SameText(Key, u"virtdefduration")) {
    if (v <= 0) return;
    int64_t ms = v;
    if (ReadProgramBool(kShowFullSlideDuration)) {
      ms -= GetDefaultTransitionTime();
      if (ms <= 2) ms = 2;
    }
    WriteInteger(u"::DefDuration:5000", ClampTime(ms));
  } else if (core::SameText(Key, u"screenmodevirt")) {
    WriteBool(u"::opt_scr_fullfixedsize:0", v == 1);
    switch (v) {
      case 0:
        WriteInteger(u"::opt_scr_full:1", 1);
        break;
      case 1:
        WriteInteger(u"::opt_scr_full:1", 1);
        WriteInteger(u"::opt_withoutborder:0", 0);
        break;
      case 2:
        WriteInteger(u"::opt_scr_full:1", 0);
        WriteInteger(u"::opt_withoutborder:0", 0);
        break;
      case 3:
        WriteInteger(u"::opt_scr_full:1", 0);
        WriteInteger(u"::opt_withoutborder:0", 1);
        break;
      default:
        break;
    }
  }
}

int32_t TXylProject::GetDefaultDuration() { return ReadInteger(u"::DefDuration:5000"); }

int32_t TXylProject::GetDefaultFullDuration() {
  return ClampTime(int64_t(GetDefaultDuration()) + GetDefaultTransitionTime());
}

int32_t TXylProject::GetDefaultTransitionTime() { return EffectManager_->GetDefaultTime(); }

bool TXylProject::HasCheckedTransitions() { return EffectManager_->AnyEffectChecked(); }

bool TXylProject::UpdateScreenSize(int32_t& Width, int32_t& Height) {
  const int32_t w = ReadInteger(u"::opt_scr_width:1920");
  const int32_t h = ReadInteger(u"::opt_scr_height:1080");
  if (w == Width && h == Height) return false;
  Width = w;
  Height = h;
  return true;
}

core::TRef<core::TStringList> TXylProject::ReadStringList(const UString& ItemPrefix,
                                                          const UString& CountKey) {
  auto list = core::New<core::TStringList>();
  const ini::TIniSection* main = IniFile->FindSection(u"Main");
  const int32_t count = std::min(ini::GetInteger(ini::FindValue(main, CountKey), 0), kMaxStringListCount);
  for (int32_t i = 1; i <= count; ++i)
    list->Add(ini::GetValue(main ? main->FindValueIndexed(ItemPrefix, i) : nullptr));
  return list;
}

void TXylProject::WriteStringList(const UString& ItemPrefix, const UString& CountKey,
                                  core::TStringList* List) {
  ini::TIniSection* main = IniFile->GetOrAddSection(u"Main");
  const int32_t count = List ? List->GetCount() : 0;
  main->GetOrAddValue(CountKey)->SetValue(ProjectDecimal(count));
  for (int32_t i = 1; i <= count; ++i)
    main->GetOrAddValueIndexed(ItemPrefix, i)->SetValue(List->GetString(i - 1));
}

int32_t TXylProject::IndexOfStoredValue(const UString& Descriptor, const std::vector<UString>& Texts,
                                        int32_t HighestIndex, bool IgnoreCase, int32_t Default) {
  const UString value = ReadString(Descriptor);
  const int32_t last = std::min<int64_t>(HighestIndex, int64_t(Texts.size()) - 1);
  for (int32_t i = 0; i <= last; ++i)
    if (IgnoreCase ? core::SameText(Texts[size_t(i)], value) : Texts[size_t(i)] == value) return i;
  return Default;
}

// --- Sections ----------------------------------------------------------------------

ini::TIniObject* TXylProject::GetMusicObject() {
  ini::TIniSection* main = IniFile->GetOrAddSection(u"Main");
  if (ini::TIniObject* music = FindMusicObject(main)) return music;
  return ini::TIniObject::Create(main, u"Music", u"Music");
}

ini::TIniSection* TXylProject::GetTracksSection(bool RecordUndo) {
  ini::TIniSection* tracks = IniFile->GetOrAddSection(u"Tracks");
  if (RecordUndo) Undo_->AddKey(tracks->GetName());
  return tracks;
}

ini::TIniList* TXylProject::ResolveContainer(const UString& Name) {
  if (Name == u"Tracks") return GetTracksSection(false);
  if (Name.size() <= 5 || !core::SameText(Name.substr(0, 5), u"slide")) return nullptr;
  int64_t n = 0;
  for (size_t i = 5; i < Name.size(); ++i) {
    if (Name[i] < u'0' || Name[i] > u'9') return nullptr;
    n = n * 10 + (Name[i] - u'0');
    if (n > INT32_MAX) return nullptr;
  }
  TSlide* slide = n >= 1 ? Slides_->GetItem(int32_t(n - 1)) : nullptr;
  return slide ? slide->GetRootObject() : nullptr;
}

// --- File and folders --------------------------------------------------------------

void TXylProject::SetFileName(const UString& Name) {
  if (os::SameFileName(Name, FileName_)) return;
  FileName_ = Name;
  // The active project's folders follow its name at once.
  if (g_ActiveProject == this) InstallPathMacros();
}

UString TXylProject::GetResourcesFolder() {
  if (!FileName_.empty())
    ResourcesFolder_ = os::ChangeFileExt(FileName_, u".resources");
  else if (ResourcesFolder_.empty())
    ResourcesFolder_ = ini::CreateUniqueTempFolder(false);
  return ResourcesFolder_;
}

UString TXylProject::GetKnownResourcesFolder(bool Compute) {
  return Compute ? GetResourcesFolder() : ResourcesFolder_;
}

void TXylProject::ChangeFileName(const UString& Name) {
  if (os::SameFileName(Name, FileName_)) return;
  // An unsaved project has no resources folder beside a file.
  const UString old = FileName_.empty() ? UString() : os::ChangeFileExt(FileName_, u".resources");
  SetFileName(Name);
  if (old.empty() || !os::DirectoryExists(old)) return;
  const UString current = GetKnownResourcesFolder(false);
  if (current != old && ResourceManager_->GetEntryCount() > 0) {
    // The copier takes no link: nothing outside the folder tree comes along.
    // The cached files follow only a whole copy (none is made into the old
    // folder itself); else they stay in the old folder, which is kept.
    if (os::CopyFolderTree(old, current, true, true, true)) ResourceManager_->MoveFolder(old, current);
  }
  const UString transitions =
      os::IncludeTrailingBackslash(os::IncludeTrailingBackslash(current) + u"Transitions");
  for (int32_t i = 0; i < EffectManager_->GetEffectCountEx(false); ++i)
    if (effects::TEffectProp* effect = EffectManager_->GetEffect(i))
      if (ini::TIniObject* node = effect->GetNode()) RewriteFolderReferences(node, transitions, u"%effects%");
}

// --- Lock file -----------------------------------------------------------------------

bool TXylProject::OpenLockFile(const UString& ProjectPath) {
  CloseLockFile();
  // A project never saved has no place for one ("" would name ".lock" in
  // the working folder).
  if (ProjectPath.empty()) return false;
  LockFileName_ = os::ChangeFileExt(ProjectPath, u".lock");
  // A project file named "*.lock" would be its own lock file, and closing
  // the lock would delete the project.
  if (LockFileName_ == ProjectPath) LockFileName_ += u".lock";
  const std::string path = os::ToNativePath(LockFileName_);
  const std::string folder = os::ToNativePath(os::ExtractParentPath(LockFileName_, true));
  static std::atomic<uint32_t> g_Staging{0};
  for (int32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Made under a name of its own and locked before it gets the lock's
    // name, so nobody finds the new lock file free. (One found free in
    // place is harmless: its taker checks the name and holds it alone.)
    const std::string staging = (folder.empty() ? std::string() : folder) + ".xyl-lock-" +
                                std::to_string(::getpid()) + "-" + std::to_string(g_Staging.fetch_add(1));
    int fd = platform::CreateHeldLockFile(staging, path);
    // A file system without hard links (a FAT memory stick) makes it in place.
    if (fd < 0 && (errno == EPERM || errno == EOPNOTSUPP)) fd = platform::CreateLockFileInPlace(path);
    // One left by an editor that ended is free: it is taken as it is. A
    // symbolic link under the lock's name is none of ours: it is neither
    // followed nor removed (removing it by name could remove the lock file
    // another editor has just made in its place), so the lock is not taken.
    if (fd < 0 && errno == EEXIST) fd = platform::TakeFreeLockFile(path);
    if (fd >= 0) {
      LockFd_ = fd;
      return true;
    }
    // Gone meanwhile, or named anew between the open and the lock: again.
    // A lock someone holds answers the same, each round, until they are out.
    if (errno != ENOENT && errno != EWOULDBLOCK) return false;
  }
  return false;
}

void TXylProject::CloseLockFile() {
  if (LockFd_ >= 0) {
    // Unlinked while still held, and only when the name still gives the file
    // held: no other editor can take the name as free before it goes.
    const std::string path = os::ToNativePath(LockFileName_);
    if (platform::IsFileOf(LockFd_, path)) platform::UnlinkName(path);
    platform::CloseFile(LockFd_);
    LockFd_ = -1;
  }
  LockFileName_.clear();
}

// --- Undo and notifications ------------------------------------------------------------

core::TRef<ini::TAbstractXylUndo> TXylProject::SetUndo(core::TRef<ini::TAbstractXylUndo> Undo) {
  if (Undo == Undo_) return nullptr;
  core::TRef<ini::TAbstractXylUndo> previous = std::move(Undo_);
  if (previous) previous->OnChange = nullptr;
  Undo_ = std::move(Undo);
  if (Undo_)
    Undo_->OnChange = [this](ini::TAbstractXylUndo* From, bool Changed) { UndoChanged(From, Changed); };
  return previous;
}

void TXylProject::UndoChanged(ini::TAbstractXylUndo* Undo, bool Changed) {
  XYL_ASSERT(Undo == Undo_.Get(), "Undo change report from an undo that is not installed");
  if (Slides_->GetCount() > 0) {
    const int32_t current = Slides_->GetCurrentIndex();
    Slides_->GetItem(current)->SetSelected(true);
    Slides_->SetCurrentIndex(current, true);
  }
  if (Changed) ChangeCount = int32_t(uint32_t(ChangeCount) + 1);
  if (OnChange) OnChange(this, Changed);
  RecoveryDocumentChanged(this);
  // Slide sections may have been replaced: the cached transition props go.
  if (!RestoringUndo) EffectManager_->Clear();
  Notify(kProjectChanged, nullptr);
}

void TXylProject::Notify(int32_t Kind, core::TRefObject* Param) {
  if (NotificationsHeld) return;
  ProjectEvents()->NotifyAs(this, Kind, Param);
}

os::TEvents* ProjectEvents() {
  if (!g_Events.List) g_Events.List = core::Create<os::TEvents>(nullptr, 16);
  return g_Events.List;
}

void TProjectHandler::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (OnEvent) OnEvent(Sender, Tag, Param);
}

void TProjectHandler::Dispose() {
  if (g_Events.List) g_Events.List->RemoveHandler(this);
  os::TEventHandler::Dispose();
}

TXylProject* GetActiveProject() { return g_ActiveProject; }

TXylProject* SetActiveProject(TXylProject* Project) {
  TXylProject* previous = g_ActiveProject;
  g_ActiveProject = Project;
  if (Project) {
    Project->InstallPathMacros();
    Project->Notify(kProjectActivated, previous);
  }
  return previous;
}

// --- Free helpers ------------------------------------------------------------------------

UString GetDialogSectionName(int32_t Index, bool Custom) {
  const UString number = ProjectDecimal(int64_t(Index) + 1);
  return Custom ? u"custom_dialog" + number : u"dialog_" + number + u"_";
}

void RemoveDollarKeys(ini::TIniList* List, bool Recursive) {
  if (!List) return;
  // A list of its own rather than recursion: nesting depth is document data.
  std::vector<ini::TIniList*> pending{List};
  while (!pending.empty()) {
    ini::TIniList* list = pending.back();
    pending.pop_back();
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      ini::TIniItem* item = list->Item(i);
      if (item->Kind() == ini::TIniKind::Item) {
        const TByteString& name = item->GetNameBytes();
        if (name.Length() > 0 && name.Data()[0] == '$') list->Delete(i);
      } else if (Recursive && item->Kind() == ini::TIniKind::Object) {
        pending.push_back(static_cast<ini::TIniList*>(item));
      }
    }
  }
}

void RemoveUndoIds(ini::TIniList* List) {
  if (!List) return;
  // Every "undoid" (a repeated one too) at every depth: a saved or exported
  // document never carries one.
  std::vector<ini::TIniList*> pending{List};
  while (!pending.empty()) {
    ini::TIniList* list = pending.back();
    pending.pop_back();
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      ini::TIniItem* item = list->Item(i);
      if (item->Kind() == ini::TIniKind::Item) {
        if (ini::SameNameText(item->GetNameBytes(), u"undoid", 6)) list->Delete(i);
      } else if (item->Kind() == ini::TIniKind::Object) {
        pending.push_back(static_cast<ini::TIniList*>(item));
      }
    }
  }
  RemoveDollarKeys(List, true);
}

}  // namespace project
