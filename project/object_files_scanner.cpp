/*
 * Finds, repairs, replaces and lists the media files that a project's objects name. Path repair is
 * lexical: a stored name is split into elements, rebuilt under the current project's folders, and
 * accepted when a file exists there. TObjectFilesScanner hands its work to a TXylFileScanner,
 * whose OnFile event comes back to HandleFile; FixPaths and CollectFiles differ in the mode flags
 * they set around the scan, so one scanner must not run both at once. The free functions build on
 * it to list effect files and soundtrack formats, while fonts, image rotations and video use are
 * found by walking the objects directly. Media replacement goes through a replaceable global
 * routine.
 */
#include "project/object_files_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>

#include "core/case_folding.h"
#include "core/log.h"
#include "effects/effect_manager.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/codecs/picture_orientation.h"
#include "ini/ini_document.h"
#include "os/file_existence.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/file_kinds.h"
#include "project/model/image_indexes.h"
#include "project/model/slide_order.h"
#include "project/model/video_clips.h"
#include "project/slides.h"
#include "project/xyl_project.h"

namespace project {

namespace {

constexpr size_t kMaxPathUnits = 4096;  // longer names name no file here

bool IsSeparator(char16_t C) { return C == u'/' || C == u'\\'; }

// A stored path split into its root ("/" or "" for relative; a drive or
// server root of a foreign form counts as absent on this system) and its
// elements, "." dropped and ".." taken against the element before it (never
// above the root). Linear in the text's length.
struct TPathParts {
  bool Absolute = false;
  std::vector<std::u16string_view> Elements;
};

// The elements are views into Path, so its text must outlive the result. "D:\a\..\b/c.png" gives
// Absolute with "b" and "c.png".
TPathParts SplitPath(std::u16string_view Path) {
  TPathParts Parts;
  size_t Pos = 0;
  // Or-ing 0x20 folds an ASCII capital to its small letter, so one range test covers both cases.
  // The drive letter itself is not kept.
  if (Path.size() >= 2 && Path[1] == u':' && ((Path[0] | 0x20) >= u'a' && (Path[0] | 0x20) <= u'z')) {
    Parts.Absolute = true;  // "D:\..." of another system
    Pos = 2;
  } else if (!Path.empty() && IsSeparator(Path[0])) {
    Parts.Absolute = true;
  }
  while (Pos < Path.size()) {
    while (Pos < Path.size() && IsSeparator(Path[Pos])) ++Pos;
    size_t End = Pos;
    while (End < Path.size() && !IsSeparator(Path[End])) ++End;
    if (End == Pos) break;
    std::u16string_view E = Path.substr(Pos, End - Pos);
    if (E == u"..") {
      // With nothing left to drop, ".." is ignored, for relative paths too: "../a" becomes "a".
      if (!Parts.Elements.empty()) Parts.Elements.pop_back();
    } else if (E != u".") {
      Parts.Elements.push_back(E);
    }
    Pos = End;
  }
  return Parts;
}

UString JoinParts(bool Absolute, const std::vector<std::u16string_view>& Elements) {
  UString Out;
  if (Absolute) Out += u'/';
  for (size_t I = 0; I < Elements.size(); ++I) {
    if (I) Out += u'/';
    Out.append(Elements[I]);
  }
  return Out;
}

// The stored name with "/" as its only separator, nothing else changed.
UString Normalise(const UString& Name) {
  UString Out = Name;
  std::replace(Out.begin(), Out.end(), u'\\', u'/');
  return Out;
}

// A file check that never looks at names no file can have.
bool IsExistingFile(const UString& Path, os::TFileExistence* Existence = nullptr) {
  if (Path.empty() || Path.size() > kMaxPathUnits) return false;
  if (Path.find(u'\0') != UString::npos) return false;
  return Existence ? Existence->FileExists(Path) : os::FileExists(Path);
}

UString LastElement(std::u16string_view Path) {
  // Trailing separators are passed over first, so "a/b/" gives "b"; a name of separators alone
  // gives an empty string.
  size_t End = Path.size();
  while (End > 0 && IsSeparator(Path[End - 1])) --End;
  size_t Start = End;
  while (Start > 0 && !IsSeparator(Path[Start - 1])) --Start;
  return UString(Path.substr(Start, End - Start));
}

UString InFolder(const UString& Folder, const UString& Name) {
  if (Folder.empty() || Name.empty()) return {};
  // Name is split on its own, so its ".." steps are spent before it is appended and cannot climb
  // out of Folder; its root is dropped.
  TPathParts F = SplitPath(Folder);
  TPathParts N = SplitPath(Name);
  F.Elements.insert(F.Elements.end(), N.Elements.begin(), N.Elements.end());
  return JoinParts(F.Absolute, F.Elements);
}

// The name's place relative to the saved folder, taken into the project
// folder: below it the same subfolders, beside it ".." steps; lexical only.
UString MovedWithProject(const UString& Name, const TProjectFileFolders& Folders) {
  // Example: saved folder "C:\work\show", name "C:\work\pics\a.jpg", project folder
  // "/home/u/show". One element, "work", is shared, so the one remaining saved element, "show",
  // takes one element off the project folder, and "pics/a.jpg" is added: "/home/u/pics/a.jpg".
  if (Folders.ProjectFolder.empty() || Folders.SavedFolder.empty()) return {};
  TPathParts N = SplitPath(Name);
  TPathParts S = SplitPath(Folders.SavedFolder);
  if (!N.Absolute || !S.Absolute || N.Elements.empty()) return {};
  size_t Common = 0;
  // Common + 1 keeps the name's last element, the file itself, out of the match, so something is
  // left to append.
  while (Common < S.Elements.size() && Common + 1 < N.Elements.size() &&
         core::SameText(S.Elements[Common], N.Elements[Common]))
    ++Common;
  if (Common == 0) return {};
  TPathParts P = SplitPath(Folders.ProjectFolder);
  for (size_t I = Common; I < S.Elements.size(); ++I) {
    // The project folder is too shallow for the steps up, so this candidate is given up rather
    // than cut at the root.
    if (P.Elements.empty()) return {};
    P.Elements.pop_back();
  }
  P.Elements.insert(P.Elements.end(), N.Elements.begin() + std::ptrdiff_t(Common), N.Elements.end());
  return JoinParts(P.Absolute, P.Elements);
}

bool IsConvertedPicture(const UString& Name) {
  const UString Ext = core::UnicodeLowerCase(os::ExtractFileExt(Name));
  return Ext == u".png" || Ext == u".bmp" || Ext == u".dib" || Ext == u".gif";
}

UString LowerExt(const UString& Name) { return core::UnicodeLowerCase(os::ExtractFileExt(Name)); }

}  // namespace

TProjectFileFolders ActiveProjectFileFolders() {
  TProjectFileFolders F;
  TXylProject* P = GetActiveProject();
  if (!P) return F;
  // A project without a file name leaves ProjectFolder empty, which switches off the candidates
  // built from it.
  if (!P->GetFileName().empty()) F.ProjectFolder = os::ExtractParentPath(P->GetFileName(), false);
  if (ini::TIniFile* D = P->GetDocument()) {
    const UString Saved = D->ReadString(u"Main", u"ProjectFilePath", UString());
    if (!Saved.empty()) F.SavedFolder = os::ExtractParentPath(Normalise(Saved), false);
  }
  return F;
}

UString ResolveProjectFilePath(const UString& FileName, bool Force, const TProjectFileFolders& Folders,
                               os::TFileExistence* Existence) {
  const UString Name = Normalise(FileName);
  // Nothing a file system holds has a U+0000 or more units than a path may.
  if (Name.empty() || Name.find(u'\0') != UString::npos || Name.size() > kMaxPathUnits) return Name;
  // Force skips just this early return; the name can still come back unchanged when no candidate
  // exists.
  if (!Force && IsExistingFile(Name, Existence)) return Name;
  const UString Last = LastElement(Name);
  // Tried in this order: beside the project file, at the same place relative to the moved project,
  // then in the parent path of BaseFolder. The first that exists wins, so a file next to the
  // project hides one in a subfolder.
  const UString Candidates[] = {
      InFolder(Folders.ProjectFolder, Last),
      MovedWithProject(Name, Folders),
      Folders.BaseFolder.empty() ? UString()
                                 : InFolder(os::ExtractParentPath(Normalise(Folders.BaseFolder), false), Last),
  };
  UString Result = Name;
  for (const UString& C : Candidates) {
    if (IsExistingFile(C, Existence)) {
      Result = C;
      break;
    }
  }
  // A last resort for these picture types when nothing was found: "pics/a.png" is looked for as
  // "pics/a.png_xylconv_.krgfx", first at the stored place, then in the project folder.
  if (IsConvertedPicture(Name) && !IsExistingFile(Result, Existence)) {
    const UString Copy = Name + u"_xylconv_.krgfx";
    if (IsExistingFile(Copy, Existence)) return Copy;
    const UString Beside = InFolder(Folders.ProjectFolder, LastElement(Copy));
    if (IsExistingFile(Beside, Existence)) return Beside;
  }
  return Result;
}

UString ResolveProjectFilePath(const UString& FileName, bool Force) {
  return ResolveProjectFilePath(FileName, Force, ActiveProjectFileFolders());
}

namespace {

// What a new media file is to an object.
struct TMediaKind {
  bool Video = false, Picture = false, Mask = false, SizedText = false;
  bool Any() const { return Video || Picture || Mask || SizedText; }
};

TMediaKind ClassifyMedia(const UString& File) {
  TMediaKind K;
  const auto prefixed = [&](std::u16string_view P) {
    return File.size() >= P.size() && core::SameText(std::u16string_view(File).substr(0, P.size()), P);
  };
  K.Mask = prefixed(u"PresetedMask:");
  K.SizedText = prefixed(u"TextWithSize:");
  // These prefixes mark names that are not plain file paths, so the file type tests are skipped.
  if (K.Mask || K.SizedText) return K;
  K.Video = IsVideoOrAnimatedGif(File);
  // The video test comes first, so an animated GIF counts as a video and is not also marked as a
  // picture.
  K.Picture = !K.Video && IsImageFileName(File);
  return K;
}

int32_t VideoDurationMs(const UString& File) {
  return File.empty() ? 0 : codecs::VideoParamsDurationMs(codecs::GetVideoFileParams(File));
}

// The object's name follows the file when it was the old file's base name.
void FollowFileName(ini::TIniObject* Object, const UString& OldFile, const UString& NewFile) {
  if (!OldFile.empty() && core::SameText(Object->GetName(), ExtractFileNameNoExt(OldFile)))
    Object->SetName(ExtractFileNameNoExt(NewFile));
}

// A played range longer or shorter by more than half a second starts over.
void TakeVideoFile(ini::TIniObject* Target, const UString& OldFile, const UString& NewFile) {
  const int32_t oldMs = VideoDurationMs(OldFile);
  const int32_t newMs = VideoDurationMs(NewFile);
  Target->GetOrAddValue(u"FileName")->SetValue(NewFile);
  // The subtraction is done in 64 bits so it cannot overflow. From 10000 ms, a new file of 10500
  // ms keeps the played range, while one of 10501 ms sets the start to 0 and the duration to
  // 10501.
  if (std::abs(int64_t(oldMs) - int64_t(newMs)) > 500) {
    Target->GetOrAddValue(u"StartVideoTime")->SetValue(u"0");
    Target->GetOrAddValue(u"Duration")->SetValue(core::IntToUString(newMs));
  }
}

void ReplaceVideoMedia(ini::TIniObject* Object, const ini::TIniList* Tracks, const UString& MediaFile,
                       const UString& ClipArgument, const TMediaKind& Kind) {
  // The order matters: "-" must be caught before the argument is taken as a clip GUID.
  const UString guid = ClipArgument == u"-"   ? UString()
                       : ClipArgument.empty() ? Object->ReadValueString(u"ClipGUID", UString())
                                              : ClipArgument;
  ini::TIniObject* clip = Tracks && !guid.empty() ? FindVideoClipObject(Tracks, guid) : nullptr;
  const UString oldFile = (clip ? clip : Object)->ReadValueString(u"FileName", UString());
  FollowFileName(Object, oldFile, MediaFile);
  if (Kind.Video) {
    // With a clip found, the new file goes into the clip, not the object, so other objects that
    // name the same clip follow it. Without one, the object takes the file and its ClipGUID is
    // emptied.
    TakeVideoFile(clip ? clip : Object, oldFile, MediaFile);
    Object->GetOrAddValue(u"ClipGUID")->SetValue(clip ? guid : UString());
  } else if (Kind.Picture || Kind.Mask) {
    ConvertObjectToImage(Object, MediaFile, Kind.Mask);
  }
}

// The object editor's media replacement as far as the project holds it:
// the kind changes with the file (a picture becomes a video for a video
// file or an animated GIF, a video a picture for a picture or mask), a
// video keeps or gets its clip. The clip argument A: empty for the
// object's own "ClipGUID", "-" for none, else that clip. The slide's
// "SlideID", the mask's display name and the same-index objects are the
// editor's (it installs its routine).
void DefaultReplaceObjectMedia(ini::TIniObject* Object, const ini::TIniList* Tracks, const UString& MediaFile,
                               const UString& A, const UString&, bool) {
  if (!Object || MediaFile.empty()) return;
  const TMediaKind kind = ClassifyMedia(MediaFile);
  if (!kind.Any()) return;
  if (IsObjectType(Object, u"Image")) {
    FollowFileName(Object, Object->ReadValueString(u"ImageName", UString()), MediaFile);
    if (kind.Video)
      ConvertObjectToVideo(Object, MediaFile, VideoDurationMs(MediaFile));
    else
      Object->GetOrAddValue(u"ImageName")->SetValue(MediaFile);
  } else if (IsObjectType(Object, u"Video")) {
    ReplaceVideoMedia(Object, Tracks, MediaFile, A, kind);
  } else if (IsObjectType(Object, u"Text")) {
    // A text object takes new media only when it is rasterised and the file is a .png; otherwise
    // it is left as it is.
    if (ini::GetInteger(Object->FindValue(u"Rasterize"), 0) != 0 && LowerExt(MediaFile) == u".png")
      Object->GetOrAddValue(u"ImageName")->SetValue(MediaFile);
  }
}

TReplaceObjectMedia gReplaceObjectMedia = nullptr;

}  // namespace

// Null brings back DefaultReplaceObjectMedia. The former routine is returned so the caller can
// restore it.
TReplaceObjectMedia SetReplaceObjectMedia(TReplaceObjectMedia Routine) {
  TReplaceObjectMedia Old = gReplaceObjectMedia;
  gReplaceObjectMedia = Routine;
  return Old;
}

void ReplaceObjectMedia(ini::TIniObject* Object, const ini::TIniList* Tracks, const UString& MediaFile,
                        const UString& A, const UString& B, bool Last) {
  (gReplaceObjectMedia ? gReplaceObjectMedia : &DefaultReplaceObjectMedia)(Object, Tracks, MediaFile, A, B, Last);
}

TObjectFilesScanner::TObjectFilesScanner(const ini::TIniList* Tracks, const ini::TIniList* FileMap)
    : Scanner_(core::New<TXylFileScanner>()), Tracks_(Tracks), FileMap_(FileMap) {
  Scanner_->OnFile = TXylFileEvent::Of<&TObjectFilesScanner::HandleFile>(this);
  // Taken once here: a change of the active project afterwards is not seen, and callers may adjust
  // Folders before scanning, as FixEffectPaths does.
  Folders = ActiveProjectFileFolders();
}

// The event is bound to this object, so it is cleared before the scanner is let go; another holder
// of it could otherwise call into a destroyed object.
TObjectFilesScanner::~TObjectFilesScanner() { Scanner_->OnFile = nullptr; }

void TObjectFilesScanner::HandleFile(TXylFileScanner*, ini::TIniObject* Object, UString& FileName, bool& Changed,
                                     bool LoadFromDisk, bool) {
  Changed = false;
  if (LoadFromDisk) return;
  // Empty names and names starting with '%' are neither fixed nor mapped, yet in collect mode they
  // are still added below.
  if (!FileName.empty() && FileName[0] != u'%') {
    if (FixMode_) {
      const UString New = ResolveProjectFilePath(FileName, ForceFix_, Folders, Existence);
      // Mostly the name stands: equal text needs no comparison by letter case.
      if (New != FileName && !core::SameText(New, FileName)) {
        FileName = New;
        Changed = true;
      }
    } else if (FileMap_) {
      // The map applies when not fixing, so CollectFiles returns mapped names too. The first entry
      // that matches is used.
      for (const ini::TIniItem* Item : FileMap_->Items()) {
        if (Item->IsValue() && core::SameText(Item->GetName(), FileName)) {
          FileName = Item->GetValue();
          Changed = true;
          break;
        }
      }
    }
  }
  if (!CollectMode_) return;
  if (!Collected_) throw std::logic_error("No fList created in TObjectFilesScanner");
  if (FrameAtlas && Object && IsObjectType(Object, u"Image") && LowerExt(FileName) == u".gif" &&
      Object->ReadValueString(u"AnimEnable", UString()) == u"1") {
    Collected_->push_back(os::ChangeFileExt(FileName, u".gif|framesatlas"));
  } else {
    Collected_->push_back(FileName);
  }
}

void TObjectFilesScanner::FixPaths(ini::TIniList* List) {
  FixMode_ = true;
  CollectMode_ = false;
  TXylProject* P = GetActiveProject();
  // A template's files are searched for anew even where the stored path exists; other projects
  // keep a path that works.
  ForceFix_ = P && P->ReadBool(u"::IsTemplate:0");
  ScanObjectFiles(Scanner_.Get(), List, Tracks_, false);
  FixMode_ = false;
}

std::vector<UString> TObjectFilesScanner::CollectFiles(ini::TIniList* List) {
  std::vector<UString> Files;
  FixMode_ = false;
  CollectMode_ = true;
  // Points at a local, so it is reset before the function returns. The list keeps duplicates and
  // the order of the scan.
  Collected_ = &Files;
  ScanObjectFiles(Scanner_.Get(), List, Tracks_, CheckLoadFromDisk);
  Collected_ = nullptr;
  CollectMode_ = false;
  return Files;
}

void TObjectFilesScanner::HandleMainObject(ini::TIniObject* Object) {
  ReplaceObjectMedia(Object, Tracks_, MediaFile_, UString(), UString(), true);
  // In mode 0, the one ReplaceMainMedia sets, both the found flag and the GUID are recorded; with
  // several main objects the last one's GUID remains.
  if (ReplaceMode_ == 0 || ReplaceMode_ == 3) Found_ = true;
  if (ReplaceMode_ != 2) Guid_ = Object->ReadValueString(u"GUID", UString());
}

bool TObjectFilesScanner::ReplaceMainMedia(ini::TIniList* List, const UString& MediaFile, UString& Guid) {
  ReplaceMode_ = 0;
  MediaFile_ = MediaFile;
  // Guid is in and out: the caller's value survives when no main object is found.
  Guid_ = Guid;
  Found_ = false;
  FindMainObjects(List, TMainObjectHandler::Of<&TObjectFilesScanner::HandleMainObject>(this), -1);
  Guid = Guid_;
  return Found_;
}

namespace {

void AddVariantValues(effects::TEffectProp* Effect, std::vector<UString>& Names) {
  if (!Effect) return;
  const int32_t Count = Effect->GetVariantCount();
  for (int32_t I = 0; I < Count; ++I) {
    if (ini::TIniItem* Item = Effect->GetVariantItem(I)) Names.push_back(Item->GetValue());
  }
}

// The custom effect sections, each once, in their first order.
std::vector<UString> DistinctEffectNames(ini::TIniFile* Document) {
  std::vector<UString> Out;
  std::set<UString> Seen;
  for (UString& N : ListCustomEffectNames(Document)) {
    // The lower-case form is the key, while the first spelling met is the one returned.
    if (Seen.insert(core::UnicodeLowerCase(N)).second) Out.push_back(std::move(N));
  }
  return Out;
}

// The effect's objects: the first "Root" block of its section.
ini::TIniObject* EffectRoot(ini::TIniFile* Document, const UString& Name) {
  ini::TIniSection* S = FindEffectSection(Document, Name);
  if (!S) return nullptr;
  for (ini::TIniObject* O = S->GetFirstObject(); O; O = S->GetNextObject(O)) {
    if (IsObjectType(O, u"Root")) return O;
  }
  return nullptr;
}

}  // namespace

std::vector<UString> ListCustomEffectNames(ini::TIniFile* Document) {
  std::vector<UString> Names;
  if (!Document) return Names;
  auto Manager = core::New<effects::TXYLEffectManager>(Document, 1920, 1080, true);
  const int32_t Count = Manager->GetEffectCountEx(false);
  for (int32_t I = 0; I < Count; ++I) {
    effects::TEffectProp* E = Manager->GetEffect(I);
    if (!E || !core::SameText(E->GetEffectType(), u"custom")) continue;
    // An effect in the list counts when checked or local; one that a slide uses, found in the
    // second loop, counts regardless. A name can therefore come up twice, which
    // DistinctEffectNames removes.
    if (E->IsChecked() || E->IsLocal()) AddVariantValues(E, Names);
  }
  const int32_t Slides = Manager->GetSlideCount();
  for (int32_t I = 0; I < Slides; ++I) {
    effects::TEffectProp* T = Manager->GetSlideEffect(I);
    if (!T || !core::SameText(T->GetEffectType(), u"custom")) continue;
    // The slide's entry gives just the name; the variants are read from the manager's effect of
    // that name, and AddVariantValues ignores a null.
    AddVariantValues(Manager->FindEffect(T->GetName()), Names);
  }
  return Names;
}

void CollectEffectFiles(ini::TIniList* Section, std::vector<UString>& Target, bool KeepMissing, bool FrameAtlas) {
  if (!Section) return;
  TObjectFilesScanner Scanner(nullptr, nullptr);
  Scanner.FrameAtlas = FrameAtlas;
  std::vector<UString> Files = Scanner.CollectFiles(Section);
  // The background file is a value of the section itself and is added separately from the scan. A
  // missing CustomEffBg reads as empty, not "0", and adds nothing.
  if (Section->ReadValueString(u"bstyle", UString()) == u"2" &&
      Section->ReadValueString(u"CustomEffBg", UString()) == u"0")
    Files.push_back(Section->ReadValueString(u"bfn", UString()));
  std::set<UString> Held(Target.begin(), Target.end());
  for (UString& F : Files) {
    // Target's earlier entries count as held, so repeated calls build up one list without adding
    // duplicates. The comparison is exact, with case.
    if (Held.count(F)) continue;
    if (!KeepMissing && !IsExistingFile(F)) continue;
    Held.insert(F);
    Target.push_back(std::move(F));
  }
}

std::vector<UString> ListEffectFiles(ini::TIniFile* Document, bool FrameAtlas) {
  std::vector<UString> Files;
  for (const UString& Name : DistinctEffectNames(Document))
    CollectEffectFiles(FindEffectSection(Document, Name), Files, true, FrameAtlas);
  return Files;
}

void FixEffectPaths(const UString& BaseFolder, ini::TIniFile* Effects) {
  if (!Effects) return;
  TObjectFilesScanner Scanner(nullptr, nullptr);
  Scanner.Folders.BaseFolder = BaseFolder;
  for (int32_t I = 0; I < Effects->SectionCount(); ++I) {
    ini::TIniSection* S = Effects->GetSection(I);
    // These two keys sit on the section, outside the Root object that FixPaths is given below.
    for (const char16_t* Key : {u"bfn", u"opt_bfn"}) {
      if (ini::TIniItem* Item = S->FindValue(Key))
        Item->SetValue(ResolveProjectFilePath(Item->GetValue(), false, Scanner.Folders));
    }
    for (ini::TIniObject* O = S->GetFirstObject(); O; O = S->GetNextObject(O)) {
      if (IsObjectType(O, u"Root")) {
        Scanner.FixPaths(O);
        break;
      }
    }
  }
}

namespace {

// Children before their parent; keyframe blocks are not entered.
template <class F>
void WalkObjects(ini::TIniList* List, F&& Visit) {
  for (ini::TIniObject* O = List->GetFirstObject(); O; O = List->GetNextObject(O)) {
    if (IsObjectType(O, u"KeyPoint")) continue;
    WalkObjects(O, Visit);
    Visit(O);
  }
}

template <class F>
void ForEachSlideRoot(TXylProject* Project, F&& Visit) {
  TSlides* Slides = Project->GetSlides();
  for (int32_t I = 0; Slides && I < Slides->GetCount(); ++I) {
    if (ini::TIniObject* Root = Slides->GetItem(I)->GetRootObject()) Visit(Root);
  }
}

}  // namespace

void CollectProjectFonts(std::vector<UString>& Fonts, TXylProject* Project) {
  Fonts.clear();
  if (!Project) return;
  std::set<UString> Held;
  ForEachSlideRoot(Project, [&](ini::TIniObject* Root) {
    WalkObjects(Root, [&](ini::TIniObject* O) {
      // Fonts are returned in lower case, in the order first met.
      UString Font = core::UnicodeLowerCase(O->ReadValueString(u"FontName", UString()));
      if (!Font.empty() && Held.insert(Font).second) Fonts.push_back(std::move(Font));
    });
  });
}

void CollectImageRotations(ini::TIniFile* Target, TXylProject* Project) {
  if (!Target) throw std::logic_error("CollectImageRotations without a target document");
  if (!Project) return;
  std::set<UString> Met;
  ForEachSlideRoot(Project, [&](ini::TIniObject* Root) {
    WalkObjects(Root, [&](ini::TIniObject* O) {
      if (!IsObjectType(O, u"Image")) return;
      const UString Name = O->ReadValueString(u"ImageName", UString());
      // Marked as met by stored name before the file is opened, so an image used many times is
      // read once.
      if (Name.empty() || !Met.insert(core::UnicodeLowerCase(Name)).second) return;
      int32_t Raw = 1;
      int32_t Code = codecs::GetImageOrientation(ResolveProjectFilePath(Name, false), Raw);
      // Zero and negative codes are treated as 1, and 1 is not recorded; a missing entry thus
      // stands for it.
      if (Code <= 0) Code = 1;
      // The key is built from the stored name, not the resolved path: code 6 for a.jpg is written
      // as key ;"a.jpg" with value 6.
      if (Code != 1)
        Target->WriteString(u"RotationState", u";\"" + Name + u"\"", core::IntToUString(Code));
    });
  });
}

TSoundtrackFormats GetSoundtrackFormats(ini::TIniFile* Document) {
  TSoundtrackFormats F;
  if (!Document) return F;
  // This query can change the document: Main is added when missing, so that there is a parent for
  // the Music object the scan needs.
  ini::TIniSection* Main = Document->GetOrAddSection(u"Main");
  ini::TIniObject* Music = FindMusicObject(Main);
  if (!Music) Music = ini::TIniObject::Create(Main, u"Music", u"Music");
  TObjectFilesScanner Scanner(nullptr, nullptr);
  for (const UString& File : Scanner.CollectFiles(Music)) {
    const UString Ext = LowerExt(File);
    F.Wma |= Ext == u".wma";
    F.Ogg |= Ext == u".ogg";
    F.M4a |= Ext == u".m4a";
    F.Flac |= Ext == u".flac";
  }
  return F;
}

bool ProjectUsesVideo(ini::TIniFile* Document) {
  if (!Document) return false;
  const int32_t Count = DocumentSlideCount(Document);
  for (int32_t I = 1; I <= Count; ++I) {
    if (ini::TIniSection* S = Document->FindSection(u"Slide" + core::IntToUString(I)))
      if (ContainsVideoObject(S)) return true;
  }
  if (ini::TIniSection* Main = Document->FindSection(u"Main")) {
    if (ini::TIniObject* Music = FindMusicObject(Main)) {
      for (ini::TIniObject* Track = Music->GetFirstObject(); Track; Track = Music->GetNextObject(Track)) {
        if (!IsObjectType(Track, u"TMusicTrack")) continue;
        for (ini::TIniObject* It = Track->GetFirstObject(); It; It = Track->GetNextObject(It)) {
          if (IsObjectType(It, u"TMusicItem") && IsVideoFileName(It->ReadValueString(u"FileName", UString())))
            return true;
        }
      }
    }
  }
  // Reached only when slides and soundtrack hold no video, so the effect manager behind the name
  // list is built only then.
  for (const UString& Name : DistinctEffectNames(Document)) {
    if (ini::TIniObject* Root = EffectRoot(Document, Name))
      if (ContainsVideoObject(Root)) return true;
  }
  return false;
}

}  // namespace project
