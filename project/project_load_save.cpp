#include "project/project_load_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/resource_links.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "ini/localisation.h"
#include "os/file_api.h"
#include "os/file_existence.h"
#include "os/file_stream.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "project/model/video_clips.h"
#include "project/open_project.h"
#include "project/program_services.h"
#include "project/project_file_list.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {

namespace {

TLoadErrorHook g_LoadErrorHook = nullptr;

constexpr char16_t kTimes[] = u"Times";
constexpr char16_t kSlidesCount[] = u"opt_slidescount";
constexpr char16_t kSyncPos[] = u"opt_synchpos";

UString SaveDecimal(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

void SaveLog(const UString& Line) { core::GetLog()->Add(Line); }

UString SaveWhatOf(const std::exception& E) { return core::UTF8ToUTF16(std::string(E.what())); }

// Tells the user that the document cannot be loaded (the one message of a
// damaged or foreign document).
void ReportIncorrectDocument() {
  CallLoadErrorHook(ini::GetLngString(u"Messages", u"Caption_Error", u"Error"),
                    ini::GetLngString(u"Messages", u"er_incorrectver", u"The file is not a project of this program."));
}

// Removes every section of that name (a document may repeat one).
void RemoveSections(ini::TIniFile* Document, const UString& Name) {
  while (ini::TIniSection* Section = Document->FindSection(Name)) Section->Free();
}

ini::TIniObject* FirstRootObject(ini::TIniList* List) {
  const ini::TObjectList* Objects = List->Objects();
  for (int32_t I = 0; Objects && I < Objects->GetCount(); ++I) {
    auto* O = static_cast<ini::TIniObject*>(Objects->GetObject(I));
    if (IsObjectType(O, u"Root")) return O;
  }
  return nullptr;
}

// A key no saved document carries: "$..." or the undo's "undoid".
bool IsScratchKey(const core::TByteString& Name) {
  const int32_t N = Name.Length();
  if (N == 0) return false;
  return Name.Data()[0] == '$' || (N == 6 && ini::SameNameText(Name, u"undoid", 6));
}

// A scratch key of the document, of a section or of a block in them (at
// any depth): the editor's save leaves these out of the text.
bool IsScratchItem(const ini::TIniItem* Item) {
  if (Item->Kind() != ini::TIniKind::Item || !IsScratchKey(Item->GetNameBytes())) return false;
  const ini::TIniList* Holder = Item->Parent();
  while (Holder && Holder->Kind() == ini::TIniKind::Object) Holder = Holder->Parent();
  return Holder && (Holder->Kind() == ini::TIniKind::File || Holder->Kind() == ini::TIniKind::Section);
}

// Target takes every item of Source, in order; Source is left empty. Taken
// from the end, so that no item moves up in Source.
void MoveDocumentContent(ini::TIniFile* Source, ini::TIniFile* Target) {
  Target->Clear();
  std::vector<core::TRef<ini::TIniItem>> Items(size_t(Source->Count()));
  for (int32_t I = Source->Count() - 1; I >= 0; --I) Items[size_t(I)] = Source->Extract(I);
  for (core::TRef<ini::TIniItem>& Item : Items) {
    ini::TIniItem* Raw = Item.Detach();
    if (Target->Add(Raw) < 0) core::Free(Raw);
  }
}

// The project's own document seen as PrepareSaveDocument in mode "Save"
// would copy it, for as long as the view lives: what the copy leaves out
// (the old "Times" and "RecoveryData") is taken out, the regenerated
// "Times" and the file path are put in; the destructor puts everything back
// where it was. The "undoid" and "$" keys stay: the save leaves them out
// (IsScratchItem), which spares a walk over the whole tree. Saving through
// the view costs no copy of a large document.
class TSaveView {
 public:
  TSaveView(TXylProject* Project, const UString& FilePath) : Document_(Project->GetDocument()) {
    for (int32_t I = Document_->Count() - 1; I >= 0; --I) {
      ini::TIniItem* Item = Document_->Item(I);
      if (Item->Kind() == ini::TIniKind::Section &&
          (ini::SameNameText(Item->GetNameBytes(), kTimes, 5) ||
           ini::SameNameText(Item->GetNameBytes(), u"RecoveryData", 12)))
        Taken_.push_back({Document_, I, Document_->Extract(I)});
    }
    Times_ = Document_->GetOrAddSection(kTimes);
    WriteTimes(Times_, Project);
    ini::TIniSection* Main = Document_->FindSection(u"Main");
    ini::TIniItem* Path = Main ? Main->FindValue(u"ProjectFilePath") : nullptr;
    if (Path) OldPath_ = Path->GetValueBytes();
    HadPath_ = Path != nullptr;
    HadMain_ = Main != nullptr;
    WriteProjectFilePath(Document_, Project, FilePath);
  }
  ~TSaveView() {
    ini::TIniSection* Main = Document_->FindSection(u"Main");
    if (!HadMain_) {
      if (Main) Main->Free();
    } else if (ini::TIniItem* Path = Main->FindValue(u"ProjectFilePath")) {
      if (HadPath_)
        Path->SetValueBytes(OldPath_);
      else
        Path->Free();
    }
    Times_->Free();
    // Back in the reverse order of taking: each at the index it had.
    for (auto It = Taken_.rbegin(); It != Taken_.rend(); ++It) It->List->Insert(It->Index, It->Item.Detach());
  }
  TSaveView(const TSaveView&) = delete;
  TSaveView& operator=(const TSaveView&) = delete;

 private:
  struct TTaken {
    ini::TIniList* List;
    int32_t Index;
    core::TRef<ini::TIniItem> Item;
  };

  ini::TIniFile* Document_;
  std::vector<TTaken> Taken_;
  ini::TIniSection* Times_ = nullptr;
  core::TByteString OldPath_;
  bool HadPath_ = false;
  bool HadMain_ = false;
};

// The sections of an open project through the project: "Tracks" and the
// root blocks of its slides.
class TProjectSectionGetter final : public TSectionGetter {
 public:
  explicit TProjectSectionGetter(TXylProject* Project) : Project_(Project) {}
  ini::TIniList* GetSection(const UString& Name) override { return Project_->ResolveContainer(Name); }

 private:
  TXylProject* Project_;
};

UString WithoutExt(const UString& Name) { return os::ChangeFileExt(Name, UString()); }

// The installed bar of the schema; none for a name that is no skin's.
UString NavBarFile(const UString& Schema) {
  if (!IsPlainEntryName(Schema)) return UString();
  UString Folder;
  if (TProgramServices* S = GetProgramServices()) Folder = S->GetNavBarsFolder();
  UString Name = Schema + u".xy/NavBar.ini";
  return Folder.empty() ? Name : os::JoinPath(Folder, Name);
}

void WriteExeName(ini::TIniSection* Main, int32_t Kind, TXylProject* Project) {
  if (Kind == kOutputMac)
    Main->WriteValueString(u"opt_exefn", os::ChangeFileExt(Project->ReadString(u"::opt_macfolder:"), u".exe"));
  const UString Zip = Project->ReadString(u"::opt_exezipfn:");
  if (!Project->ReadString(u"::opt_exefn:").empty() && Zip.empty()) return;
  UString Name = Zip.empty() ? UString() : os::ChangeFileExt(os::ExtractLastPathElement(Zip), u".exe");
  const UString Screen = Project->ReadString(u"::opt_scrfn:");
  if (!Screen.empty()) Name = Screen;
  Main->WriteValueString(u"opt_exefn", Name);
}

void WriteCaption(ini::TIniSection* Main, int32_t Kind, TXylProject* Project) {
  if (!Project->ReadString(u"::opt_scr_caption:").empty()) return;
  UString Caption;
  if (Kind == kOutputScreenSaver) {
    Caption = Project->ReadString(u"::projectname:Project1");
  } else {
    // The name the show is built under (as just written for the player).
    Caption = os::ExtractLastPathElement(Main->ReadValueString(u"opt_exefn", UString()));
    if (Caption.empty()) Caption = ini::GetLngString(u"Messages", u"DefaultProjectName", UString());
    Caption = WithoutExt(Caption);
  }
  Main->WriteValueString(u"opt_scr_caption", Caption);
}

void WritePublishingKeys(ini::TIniFile* Target, int32_t Kind, TXylProject* Project) {
  CollectImageRotations(Target, Project);
  ini::TIniSection* Main = Target->GetOrAddSection(u"Main");
  WriteExeName(Main, Kind, Project);
  WriteCaption(Main, Kind, Project);
  TProgramServices* S = GetProgramServices();
  Main->GetOrAddValue(u"opt_newpausemode")->SetBool(S && S->GetNewPauseMode());
  Main->WriteValueString(u"opt_nav_inifile", Project->ReadBool(u"::opt_fcp:1")
                                                 ? NavBarFile(Project->ReadString(u"::opt_nav_schema:Video style"))
                                                 : UString());
  std::vector<UString> Fonts;
  CollectProjectFonts(Fonts, Project);
  std::sort(Fonts.begin(), Fonts.end());
  Main->GetOrAddValue(u"FontNamesCount")->SetInteger(int32_t(Fonts.size()));
  for (size_t I = 0; I < Fonts.size(); ++I)
    Main->GetOrAddValueIndexed(u"FontNames", int32_t(I + 1))->SetValue(Fonts[I]);
}

// A path as a value of "Main": a value of the text format ends at its line,
// so a path holding a line break (a legal file name) would end there and its
// rest would become lines of their own (a "globalversion=0" among them).
// Such a path is stored empty, as for an unsaved project.
UString StorablePath(const UString& Path, const char16_t* Key) {
  if (!ini::HoldsLineBreak(Path)) return Path;
  SaveLog(UString(u"Project save: \"") + Key + u"\" left empty: the path holds a line break: " + Path);
  return UString();
}

// Repairs one file key of a section.
void FixKey(ini::TIniList* Section, const char16_t* Key, bool Force, const TProjectFileFolders& Folders,
            os::TFileExistence* Existence) {
  ini::TIniItem* Item = Section->FindValue(Key);
  if (!Item) return;
  const UString Old = Item->GetValue();
  const UString New = ResolveProjectFilePath(Old, Force, Folders, Existence);
  if (!core::SameText(Old, New)) Item->SetValue(New);
}

// True when every slide's section is the document's "Slide<n>" of its place,
// so that the document can be saved as it stands. A slide that still owns
// its section (made through the interface, not yet put into the document by
// an undo snapshot) or a slide moved without the undo renumbering the
// sections is not in place: a document saved as it stands would not reopen
// with those slides.
bool SlideSectionsInPlace(TXylProject* Project) {
  ini::TIniFile* Document = Project->GetDocument();
  TSlides* Slides = Project->GetSlides();
  for (int32_t I = 0; I < Slides->GetCount(); ++I) {
    const TSlide* Slide = Slides->GetItem(I);
    if (Slide->GetOwnsSection() || !Slide->GetSection()) return false;
    if (Document->FindSection(u"Slide" + SaveDecimal(int64_t(I) + 1)) != Slide->GetSection()) return false;
  }
  return true;
}

// K when Name is what FindSection matches to "Slide<K>" for a K from 1 to
// Limit, else 0.
int32_t SlideSectionNumber(const core::TByteString& Name, int32_t Limit) {
  const std::string_view Text = Name.View();
  size_t Start = Text.size();
  while (Start > 0 && Text[Start - 1] >= '0' && Text[Start - 1] <= '9') --Start;
  if (Start == Text.size() || Text.size() - Start > 10 || Text[Start] == '0') return 0;
  int64_t K = 0;
  for (size_t I = Start; I < Text.size(); ++I) K = K * 10 + (Text[I] - '0');
  if (K > Limit) return 0;
  const UString Expected = u"Slide" + SaveDecimal(K);
  return ini::SameNameText(Name, Expected.c_str(), int32_t(Expected.size())) ? int32_t(K) : 0;
}

// Target's numbered slide sections made anew from the slides, in their order:
// the old ones (as many as the document counted, or as there are slides) go,
// each slide's section is copied under the name of its place. The old ones
// go in one pass: a section taken out alone costs every item after it, which
// over a show's slides would be quadratic.
void WriteSlideSections(ini::TIniFile* Target, TXylProject* Project) {
  TSlides* Slides = Project->GetSlides();
  const int32_t Old = std::max(Slides->GetCount(), Project->GetDocument()->ReadInteger(kTimes, kSlidesCount, 0));
  const int32_t Limit = std::min(Old, kMaxProjectSlides);
  std::vector<ini::TIniItem*> Stale;
  for (int32_t I = 0; I < Target->SectionCount(); ++I)
    if (ini::TIniSection* Section = Target->GetSection(I); SlideSectionNumber(Section->GetNameBytes(), Limit) > 0)
      Stale.push_back(Section);
  Target->DeleteItems(Stale);
  for (int32_t I = 0; I < Slides->GetCount(); ++I) {
    ini::TIniSection* Section = Target->GetOrAddSection(u"Slide" + SaveDecimal(int64_t(I) + 1));
    if (const ini::TIniSection* Own = Slides->GetItem(I)->GetSection()) Section->Assign(Own);
  }
}

}  // namespace

// --- The load-error hook -----------------------------------------------------------

XYL_DECLARE_HOOK(g_LoadErrorHookEntry, "project::SetLoadErrorHook");
TLoadErrorHook SetLoadErrorHook(TLoadErrorHook Hook) {
  if (Hook) g_LoadErrorHookEntry.MarkInstalled();
  const TLoadErrorHook Previous = g_LoadErrorHook;
  g_LoadErrorHook = Hook;
  return Previous;
}

void CallLoadErrorHook(const UString& Caption, const UString& Text) {
  if (g_LoadErrorHook) g_LoadErrorHook(Caption, Text);
}

// --- Loading -----------------------------------------------------------------------

bool TXylProject::LoadFromIni(ini::TIniFile* Document, const UString& OpenedFrom, bool TakeContent) {
  XYL_ASSERT(Slides_->GetCount() == 0, "A project is loaded into a project that has slides");
  if (!Document || !Document->ReadBool(u"Main", u"globalversion", false)) {
    SaveLog(u"TXylProject.LoadFromIni: no \"globalversion\" in \"Main\"");
    ReportIncorrectDocument();
    return false;
  }
  // The count is document data: each slide needs a section, so a count
  // beyond them is damage, not a reason to allocate. Past the limits no
  // show is made by hand; such a document only costs memory and minutes.
  const int32_t Count = Document->ReadInteger(kTimes, kSlidesCount, 0);
  if (const TProjectRefusal Refusal = CheckProjectCounts(Document->SectionCount(), Count);
      Refusal != TProjectRefusal::None) {
    SaveLog(u"TXylProject.LoadFromIni: " + SaveDecimal(Count) + u" slides in a document of " +
            SaveDecimal(Document->SectionCount()) + u" sections");
    ReportProjectRefusal(Refusal);
    return false;
  }
  if (TakeContent)
    MoveDocumentContent(Document, IniFile);
  else
    IniFile->Assign(Document);
  // The store read its screen size from the empty document it was made on.
  EffectManager_ = core::New<TXYLPrjEffectManager>(this, Document_.Get());
  const UString Stored = IniFile->ReadString(u"Main", u"ProjectFilePath", UString());
  SetFileName(Stored);
  SetCurrentProjectFolder(FileName_.empty() ? UString() : os::ExtractParentPath(FileName_, true));

  int32_t Missing = 0;
  for (int32_t K = 1; K <= Count; ++K) {
    const UString Name = u"Slide" + SaveDecimal(K);
    ini::TIniSection* Section = IniFile->FindSection(Name);
    if (!Section) {
      // The undo and the editors expect every slide to have its section.
      Section = IniFile->GetOrAddSection(Name);
      ++Missing;
    }
    Slides_->AddForSection(Section);
  }
  if (Missing > 0) SaveLog(u"TXylProject.LoadFromIni: " + SaveDecimal(Missing) + u" slide sections missing, made empty");
  ReadTimes(IniFile->FindSection(kTimes), this, true);

  TProjectFileFolders Folders;
  const UString Current = OpenedFrom.empty() ? FileName_ : OpenedFrom;
  if (!Current.empty()) Folders.ProjectFolder = os::ExtractParentPath(Current, false);
  if (!Stored.empty()) Folders.SavedFolder = os::ExtractParentPath(Stored, false);
  FixFileReferences(IniFile, Folders);
  WriteFileHeader();
  // Masters first: a clip whose master video is gone passes to another
  // video that plays it before the clips without any video are dropped.
  TProjectSectionGetter Getter(this);
  SyncVideoClips(Getter);
  PurgeVideoClips(Getter);
  return true;
}

void FixFileReferences(ini::TIniFile* Document, const TProjectFileFolders& Folders) {
  if (!Document) return;
  ini::TIniSection* Main = Document->GetOrAddSection(u"Main");
  ini::TIniObject* Music = FindMusicObject(Main);
  if (!Music) Music = ini::TIniObject::Create(Main, u"Music", u"Music");
  ini::TIniSection* Tracks = Document->GetOrAddSection(u"Tracks");
  TObjectFilesScanner Scanner(Tracks, nullptr);
  Scanner.Folders = Folders;
  // One pass checks every file of the project, mostly a few folders' worth.
  os::TFileExistence Existence;
  Scanner.Existence = &Existence;
  const bool Template = Main->ReadValueBool(u"IsTemplate", false);
  for (int32_t I = 0; I < Document->SectionCount(); ++I) {
    ini::TIniSection* Section = Document->GetSection(I);
    for (const char16_t* Key : {u"bfn", u"opt_bfn", u"opt_iconfn1", u"opt_logo_fn"})
      FixKey(Section, Key, Template, Folders, &Existence);
    if (ini::TIniObject* Root = FirstRootObject(Section)) Scanner.FixPaths(Root);
    // A slide's own sound sits beside its root object (the show's, in Main,
    // is fixed below).
    if (Section != Main)
      if (ini::TIniObject* SlideMusic = FindMusicObject(Section)) Scanner.FixPaths(SlideMusic);
  }
  Scanner.FixPaths(Music);
}

// --- Times -------------------------------------------------------------------------

void ReadTimes(const ini::TIniList* Times, TXylProject* Project, bool Apply) {
  const int32_t Stored = ini::GetInteger(ini::FindValue(Times, kSlidesCount), 0);
  if (!Apply || !Times || !Project) return;
  TSlides* Slides = Project->GetSlides();
  const int32_t Count = std::min(Stored, Slides->GetCount());
  // Each first duration reads two transition times; no effect changes meanwhile.
  const effects::TXYLEffectManager::TCheckedHold Held(Project->GetEffectManager());
  int32_t Previous = 0;
  for (int32_t K = 1; K <= Count; ++K) {
    int32_t Position = ini::GetInteger(Times->FindValueIndexed(kSyncPos, K), 0);
    // A position before the previous one would be a negative duration that
    // shifts every later slide; it counts as the previous one.
    Position = std::max(Position, Previous);
    Slides->GetItem(K - 1)->SetDuration(Position - Previous);
    Previous = Position;
  }
}

namespace {

bool IsKeyNamed(const ini::TIniItem* Item, std::string_view Name) {
  return Item->Kind() == ini::TIniKind::Item && Item->GetNameBytes().View() == Name;
}

// Item's value := the decimal text of Value, when it holds other text;
// true when it did.
bool SetIntegerText(ini::TIniItem* Item, int32_t Value) {
  char Text[16];
  const auto End = std::to_chars(Text, Text + sizeof Text, Value).ptr;
  if (Item->GetValueBytes().View() == std::string_view(Text, size_t(End - Text))) return false;
  Item->SetInteger(Value);
  return true;
}

// What WriteTimes writes, over the items Times holds when they are those
// keys in that order (then, with KeepUndoId, the key "undoid" alone):
// only the values that differ change. Nothing is known (answers false, with
// values maybe written) when the keys are others.
bool UpdateTimesInPlace(ini::TIniList* Times, TSlides* Slides, bool KeepUndoId, bool& Changed) {
  const int32_t Count = Slides->GetCount();
  const int32_t Keys = Count + 1;  // the positions of slides 2 .. Count, the end, the count
  if (Times->Count() != Keys + (KeepUndoId ? 1 : 0)) return false;
  if (KeepUndoId && !IsKeyNamed(Times->Item(Keys), "undoid")) return false;
  std::string Name(core::UTF16ToUTF8(kSyncPos));
  const size_t PrefixLength = Name.size();
  for (int32_t K = 1; K <= Count; ++K) {
    Name.resize(PrefixLength);
    Name += std::to_string(K);
    ini::TIniItem* Item = Times->Item(K - 1);
    if (!IsKeyNamed(Item, Name)) return false;
    Changed |= SetIntegerText(Item, K < Count ? Slides->GetStartTimeAt(K) : Slides->GetTotalDuration());
  }
  ini::TIniItem* Item = Times->Item(Keys - 1);
  if (!IsKeyNamed(Item, core::UTF16ToUTF8(kSlidesCount))) return false;
  Changed |= SetIntegerText(Item, Count);
  return true;
}

}  // namespace

bool WriteTimes(ini::TIniList* Times, TXylProject* Project, bool KeepUndoId) {
  if (!Times || !Project) return false;
  TSlides* Slides = Project->GetSlides();
  // A snapshot of the undo writes the times of every slide each time, and
  // mostly they stand as they were: rewriting the values alone spares
  // rebuilding the section, and tells whether it changed.
  bool Changed = false;
  if (UpdateTimesInPlace(Times, Slides, KeepUndoId, Changed)) return Changed;
  Times->Clear();
  const int32_t Count = Slides->GetCount();
  for (int32_t K = 1; K < Count; ++K) Times->GetOrAddValueIndexed(kSyncPos, K)->SetInteger(Slides->GetStartTimeAt(K));
  if (Count >= 1) Times->GetOrAddValueIndexed(kSyncPos, Count)->SetInteger(Slides->GetTotalDuration());
  Times->GetOrAddValue(kSlidesCount)->SetInteger(Count);
  return true;
}

// --- Saving ------------------------------------------------------------------------

bool PrepareSaveDocument(ini::TIniFile* Target, const UString& FilePath, const UString& Mode, int32_t Kind,
                         TXylProject* Project) {
  if (!Target || !Project) return false;
  Target->Assign(Project->GetDocument());
  if (!SlideSectionsInPlace(Project)) WriteSlideSections(Target, Project);
  RemoveSections(Target, kTimes);
  ini::TIniSection* Times = Target->GetOrAddSection(kTimes);
  WriteTimes(Times, Project);
  Times->GetOrAddValue(kSlidesCount)->SetInteger(Project->GetSlides()->GetCount());
  RemoveUndoIds(Target);
  for (int32_t I = 0; I < Target->SectionCount(); ++I) RemoveUndoIds(Target->GetSection(I));
  RemoveSections(Target, u"RecoveryData");
  WriteProjectFilePath(Target, Project, FilePath);
  if (Mode != kSaveModeSave) WritePublishingKeys(Target, Kind, Project);
  return true;
}

bool SaveDocumentSafely(ini::TIniFile* Document, const UString& Path, ini::TTextSaver::TSkipItem Skip) {
  if (!Document || Path.empty()) return false;
  try {
    os::TFileSave Save(Path);
    if (!Document->SaveToStream(Save.File(), true, Skip) || Save.File()->GetSize() == 0) {
      SaveLog(u"Project save failed: " + Path + u": the text could not be written");
      return false;
    }
    // The old permissions stay, but a read-only project becomes writable:
    // the user has just saved over it. stat follows a link to the file
    // that is replaced.
    struct stat St;
    if (::stat(os::ToNativePath(Path).c_str(), &St) == 0 && S_ISREG(St.st_mode))
      Save.SetMode((uint32_t(St.st_mode) & 07777u) | S_IWUSR);
    Save.Commit();
    return true;
  } catch (const std::exception& E) {
    SaveLog(u"Project save failed: " + Path + u": " + SaveWhatOf(E));
    return false;
  }
}

namespace {

// True when the open would take Document back: past the limits it is
// refused, so its text is no save of the project (the old file stays).
bool OpensAgain(const ini::TIniFile* Document, TXylProject* Project, const UString& Path) {
  const int32_t Slides = Project->GetSlides()->GetCount();
  if (CheckProjectCounts(Document->SectionCount(), Slides) == TProjectRefusal::None) return true;
  SaveLog(u"Project save failed: " + Path + u": " + SaveDecimal(Slides) + u" slides in " +
          SaveDecimal(Document->SectionCount()) + u" sections are past what a project may hold");
  return false;
}

}  // namespace

bool SaveProjectToFile(const UString& Path, const UString& Mode, int32_t Kind, TXylProject* Project,
                       const UString* OverlapPath) {
  if (!Project) return false;
  bool Saved = false;
  if (Mode == kSaveModeSave && !OverlapPath && SlideSectionsInPlace(Project)) {
    // The editor's own save: the document as prepared, without its copy.
    TSaveView View(Project, Path);
    Saved = OpensAgain(Project->GetDocument(), Project, Path) &&
            SaveDocumentSafely(Project->GetDocument(), Path, IsScratchItem);
  } else {
    auto Document = core::New<ini::TIniFile>();
    PrepareSaveDocument(Document.Get(), Path, Mode, Kind, Project);
    if (OverlapPath)
      Document->WriteString(u"Main", u"OverlapResourcePath", StorablePath(*OverlapPath, u"OverlapResourcePath"));
    Saved = OpensAgain(Document.Get(), Project, Path) && SaveDocumentSafely(Document.Get(), Path, IsScratchItem);
  }
  if (!Saved) return false;
  // The resources folder follows the file name.
  if (Project == GetActiveProject()) Project->InstallPathMacros();
  return true;
}

core::TRef<TGetProjFiles> CollectProjectFiles(TXylProject* Project, bool WithExtras, bool ForBuild) {
  auto Document = core::New<ini::TIniFile>();
  PrepareSaveDocument(Document.Get(), UString(), kSaveModeSave, kOutputEditorSave, Project);
  auto Files = core::New<TGetProjFiles>(Document.Get());
  Files->SetFilesForBuild(ForBuild);
  Files->Collect(WithExtras, Document.Get(), nullptr);
  Files->Project = nullptr;
  return Files;
}

void WriteProjectFilePath(ini::TIniFile* Document, TXylProject*, const UString& Path) {
  if (Document) Document->WriteString(u"Main", u"ProjectFilePath", StorablePath(Path, u"ProjectFilePath"));
}

void WritePathModifiers(ini::TIniFile* Document) {
  if (!Document) return;
  scene::TLibraryMacroList Macros;
  scene::GetLibraryMacros(Macros);
  ini::TIniSection* Section = Document->GetOrAddSection(u"PathModifiers");
  Section->Clear();
  Section->GetOrAddValue(u"Count")->SetInteger(Macros.Count());
  for (int32_t I = 0; I < Macros.Count(); ++I) {
    const scene::TLibraryMacro& M = Macros.Items[size_t(I)];
    Section->GetOrAddValueIndexed(u"Env", I)->SetValue(M.Name);
    Section->GetOrAddValueIndexed(u"Path", I)->SetValue(M.Folder);
    Section->GetOrAddValueIndexed(u"Def", I)->SetBool(M.AcceptMissing);
  }
  UString Chain;
  for (int32_t I = 0;; ++I) {
    const core::TRef<effects::TVirtFileSystem> Node = effects::GetResourceFolder(I);
    if (!Node) break;
    if (I > 0) Chain += u"|";
    Chain += Node->Folder;
  }
  Section->GetOrAddValue(u"storepaths")->SetValue(Chain);
}

}  // namespace project
