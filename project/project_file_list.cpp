/*
 * Walks an INI project document and gathers the files it refers to, then works out which are not
 * on disk. A collector run goes through slide and dialog sections first, then the show-wide music,
 * button, icon, logo and navigation bar, and appends what it finds to one raw list. The unique and
 * missing lists are derived from that raw list at the end, so they are valid once the run is over.
 * A mapping section is held for the length of one run, and both the collector and the object
 * scanners consult it. The theme and navigation-bar functions stand apart from the collector: they
 * append to a list the caller supplies and do not clear it.
 */
#include "project/project_file_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/case_folding.h"
#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "project/object_files_scanner.h"
#include "project/program_services.h"
#include "scene/library_macros.h"

namespace project {

namespace {

// Entries taken from one theme folder: a folder of more is no theme.
constexpr size_t kMaxThemeFolderEntries = 100000;

UString Decimal(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

// The numbers K from 1 to Count (ascending) for which Prefix + K + Suffix
// names a section of Document. The count is document data: past the
// document's section count the sections themselves are read, so a hostile
// count costs nothing.
std::vector<int32_t> NumberedSections(const ini::TIniFile* Document, const UString& Prefix, const UString& Suffix,
                                      int32_t Count) {
  std::vector<int32_t> Numbers;
  if (Count <= Document->SectionCount()) {
    for (int32_t K = 1; K <= Count; ++K)
      if (Document->FindSection(Prefix + Decimal(K) + Suffix)) Numbers.push_back(K);
    return Numbers;
  }
  for (int32_t I = 0; I < Document->SectionCount(); ++I) {
    const UString Name = Document->GetSection(I)->GetName();
    // At least one character must remain between prefix and suffix, which keeps Digits[0] valid
    // and stops the two from overlapping: "dialog__" is 8 long, no longer than "dialog_" plus "_",
    // and is passed over.
    if (Name.size() <= Prefix.size() + Suffix.size()) continue;
    if (!core::SameText(std::u16string_view(Name).substr(0, Prefix.size()), Prefix)) continue;
    if (!core::SameText(std::u16string_view(Name).substr(Name.size() - Suffix.size()), Suffix)) continue;
    const std::u16string_view Digits =
        std::u16string_view(Name).substr(Prefix.size(), Name.size() - Prefix.size() - Suffix.size());
    // As a lookup of the decimal name would match: no sign, no leading zero.
    if (Digits.size() > 10 || Digits[0] == u'0') continue;
    // Ten characters at most fit easily in 64 bits, so N is compared with Count before it is
    // narrowed. For "Slide12" N goes 0, 1, 12. A character that is no digit spoils N, but Ok then
    // keeps it out.
    int64_t N = 0;
    bool Ok = true;
    for (char16_t C : Digits) {
      if (C < u'0' || C > u'9') Ok = false;
      N = N * 10 + (C - u'0');
    }
    if (Ok && N <= Count) Numbers.push_back(int32_t(N));
  }
  // Sections stand in document order and a name may repeat or differ in case ("Slide3", "slide3").
  // Sorting and removing repeats gives the same result as the counting branch above.
  std::sort(Numbers.begin(), Numbers.end());
  Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
  return Numbers;
}

// Falls back to one slide, so "Slide1" is still looked for when no count is stored; the dialog
// count falls back to none.
int32_t SlideCountOf(const ini::TIniFile* Document) {
  return ini::GetInteger(ini::FindValue(Document->FindSection(u"Times"), u"opt_slidescount"), 1);
}

int32_t DialogCountOf(const ini::TIniSection* Main) {
  return ini::GetInteger(ini::FindValue(Main, u"opt_customdialogscount"), 0);
}

UString ValueOf(const ini::TIniList* List, const char16_t* Key) { return ini::GetValue(ini::FindValue(List, Key)); }

// The lower-cased "Theme" of every object below List, children before
// their parent; keyframe blocks are skipped with their children.
void GatherThemes(ini::TIniList* List, std::set<UString>& Themes) {
  struct TStep {
    ini::TIniList* List;
    int32_t Next;
  };
  // An explicit stack instead of recursion, so deep nesting uses heap and not call stack. Next is
  // the child to resume with when the walk returns to a list.
  std::vector<TStep> Stack{{List, 0}};
  while (!Stack.empty()) {
    TStep& Top = Stack.back();
    const ini::TObjectList* Objects = Top.List->Objects();
    if (Objects && Top.Next < Objects->GetCount()) {
      // Next advances before the push, because push_back may move the stack's storage and leave
      // Top dangling; Top is not used after it.
      auto* O = static_cast<ini::TIniObject*>(Objects->GetObject(Top.Next++));
      if (!IsObjectType(O, u"KeyPoint")) Stack.push_back({O, 0});
      continue;
    }
    // Copied out first, since pop_back ends the life of the step that Top refers to.
    ini::TIniList* Done = Top.List;
    Stack.pop_back();
    // The starting list is at the bottom of the stack and comes off last. It is a section and not
    // an object, so its own "Theme" is not read.
    if (Done == List) break;
    const UString Theme = core::UnicodeLowerCase(ValueOf(Done, u"Theme"));
    if (!Theme.empty()) Themes.insert(Theme);
  }
}

// Whether a file is there to be read: links are followed, so one whose
// target is gone (or a loop of links) is a missing file; a folder is no file.
bool FileReachable(const UString& Path) {
  if (!os::FileExists(Path)) return false;
  std::error_code Error;
  // The error_code overload reports a failed lookup, such as a loop of links, through Error where
  // the other one would throw.
  const std::filesystem::file_status Status = std::filesystem::status(os::ToNativePath(Path), Error);
  return !Error && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

// Names are sorted as bytes before conversion, so "B.png" comes before "a.png" whatever the
// locale. An unreadable folder sets Error and adds nothing.
void AddFolderFiles(const UString& Folder, core::TStringList* Result) {
  std::error_code Error;
  std::vector<std::string> Names;
  for (std::filesystem::directory_iterator It(os::ToNativePath(Folder), Error), End; !Error && It != End;
       It.increment(Error)) {
    if (It->is_directory(Error)) continue;
    Names.push_back(It->path().filename().string());
    if (Names.size() >= kMaxThemeFolderEntries) break;
  }
  // The order of a folder listing is the file system's; names sort it.
  std::sort(Names.begin(), Names.end());
  for (const std::string& Name : Names) Result->Add(os::JoinPath(Folder, core::UTF8ToUTF16(Name)));
}

}  // namespace

// An empty name passes; GatherThemes drops empty themes before they get here, as joining one would
// name the themes folder itself.
bool IsPlainEntryName(const UString& Name) {
  return Name != u"." && Name != u".." && Name.find_first_of(u"/\\") == UString::npos &&
         Name.find(u'\0') == UString::npos;
}

bool IsLibraryPath(const UString& Path) {
  for (std::u16string_view Macro : {u"%store%", u"%styles%", u"%effects%"})
    if (Path.size() >= Macro.size() && core::SameText(std::u16string_view(Path).substr(0, Macro.size()), Macro))
      return true;
  return false;
}

// --- TGetProjFiles -----------------------------------------------------------------

TGetProjFiles::TGetProjFiles(ini::TIniFile* ProjectDocument) : Project(ProjectDocument) {}

void TGetProjFiles::Dispose() {
  FileRefs.Reset();
  UniqueFiles.Reset();
  MissingFiles.Reset();
  core::TRefObject::Dispose();
}

// Setting the value it already has returns early, so switching build mode on twice in a row is
// logged once.
TGetProjFiles* TGetProjFiles::SetFilesForBuild(bool Value) {
  if (Value == ForBuild) return this;
  ForBuild = Value;
  if (Value) core::GetLog()->Add(u"TGetProjFiles.SetFilesForBuild(True)");
  return this;
}

void TGetProjFiles::AddRef(const UString& Reference) {
  if (!Reference.empty()) FileRefs->Add(Reference);
}

void TGetProjFiles::AddAll(const std::vector<UString>& References) {
  for (const UString& R : References) AddRef(R);
}

// Looks the item's value up as a key of the mapping: with "a.png=b.png" in "Files", an item
// holding "a.png" becomes "b.png". A value without an entry stays as it is.
void TGetProjFiles::MapItem(ini::TIniItem* Item) {
  if (!FileMap || !Item) return;
  if (ini::TIniItem* Mapped = FileMap->FindValue(Item->GetValue())) Item->SetValueBytes(Mapped->GetValueBytes());
}

// Source is what gets scanned and, with a mapping, rewritten. Effect and theme files are read from
// Project instead, so without a Project they are left out even when extras are asked for.
void TGetProjFiles::Collect(bool WithExtras, ini::TIniFile* Source, ini::TIniFile* Mapping) {
  FileMap = Mapping ? Mapping->FindSection(u"Files") : nullptr;
  FileRefs->Clear();
  MissingFiles->Clear();
  if (Source) {
    ini::TIniSection* Main = Source->FindSection(u"Main");
    ini::TIniSection* Tracks = Source->FindSection(u"Tracks");
    for (int32_t K : NumberedSections(Source, u"Slide", UString(), SlideCountOf(Source)))
      CollectSection(Source->FindSection(u"Slide" + Decimal(K)), Main, Tracks);
    for (int32_t J : NumberedSections(Source, u"dialog_", u"_", DialogCountOf(Main)))
      CollectSection(Source->FindSection(u"dialog_" + Decimal(J) + u"_"), Main, Tracks);
    if (WithExtras && Project) AddAll(ListEffectFiles(Project, ForBuild));
    if (ini::TIniObject* Music = FindMusicObject(Main)) {
      TObjectFilesScanner Scanner(nullptr, FileMap);
      AddAll(Scanner.CollectFiles(Music));
    }
    CollectMainFiles(Main);
    CollectNavigationBar(Main, WithExtras);
    if (WithExtras && Project) GetProjectThemeFiles(Project, FileRefs.Get());
  }
  // Runs for a nil Source too: it is the step that empties UniqueFiles, which is not cleared at
  // the start.
  FinishLists();
  FileMap = nullptr;
}

void TGetProjFiles::CollectSection(ini::TIniSection* Section, ini::TIniSection* Main, ini::TIniSection* Tracks) {
  // Without "Main" nothing of the section is listed, its objects and sound included.
  if (!Section || !Main) return;
  if (ini::GetInteger(Section->FindValue(u"bstyle"), 0) == 2) {
    ini::TIniItem* Button = Section->FindValue(u"bfn");
    // Read before mapping because Collect handles the main files after the sections: "opt_bfn" is
    // still unmapped here, so the two values compare like with like. The list therefore receives
    // the path as it was before mapping.
    UString Own = ini::GetValue(Button);
    // The project's button file is listed once, with the main files.
    if (ini::GetInteger(Main->FindValue(u"opt_bstyle"), 1) == 2 && ValueOf(Main, u"opt_bfn") == Own) Own.clear();
    MapItem(Button);
    AddRef(Own);
  }
  TObjectFilesScanner Scanner(Tracks, FileMap);
  Scanner.CheckLoadFromDisk = ForBuild;
  Scanner.FrameAtlas = ForBuild;
  AddAll(Scanner.CollectFiles(GetOrAddRootObject(Section)));
  // The slide's own sound (its comment, its tracks) sits beside the root
  // object, not inside it.
  if (ini::TIniObject* Music = FindMusicObject(Section)) AddAll(Scanner.CollectFiles(Music));
}

void TGetProjFiles::CollectMainFiles(ini::TIniSection* Main) {
  if (!Main) return;
  // Maps first and reads afterwards, so the list receives the new path. A file whose option is off
  // is neither listed nor mapped.
  const auto Add = [&](const char16_t* Key) {
    ini::TIniItem* Item = Main->FindValue(Key);
    MapItem(Item);
    AddRef(ini::GetValue(Item));
  };
  if (ini::GetInteger(Main->FindValue(u"opt_bstyle"), 1) == 2) Add(u"opt_bfn");
  if (Main->ReadValueBool(u"opt_useicon", false)) Add(u"opt_iconfn1");
  if (Main->ReadValueBool(u"opt_logo", false)) Add(u"opt_logo_fn");
}

void TGetProjFiles::CollectNavigationBar(ini::TIniSection* Main, bool WithExtras) {
  if (!Main || !Main->ReadValueBool(u"opt_fcp", false)) return;
  const UString Schema = Main->ReadValueString(u"opt_nav_schema", u"Video style");
  if (!IsPlainEntryName(Schema)) return;
  UString Folder;
  if (TProgramServices* S = GetProgramServices()) Folder = S->GetNavBarsFolder();
  Folder = os::IncludeTrailingBackslash(os::JoinPath(Folder, Schema + u".xy"));
  const UString Bar = Folder + u"NavBar.ini";
  // Listed without checking the disk, so an absent skin turns up in MissingFiles. For "Video
  // style" the file is "Video style.xy/NavBar.ini" under the bars folder.
  AddRef(Bar);
  if (!WithExtras) return;
  auto Files = core::New<core::TStringList>();
  ListNavBarFiles(Bar, Files.Get());
  for (int32_t I = 0; I < Files->GetCount(); ++I) AddRef(Folder + Files->GetString(I));
}

void TGetProjFiles::FinishLists() {
  UniqueFiles->Clear();
  std::unordered_set<UString> Seen;
  for (int32_t I = 0; I < FileRefs->GetCount(); ++I) {
    const UString Ref = FileRefs->GetString(I);
    // insert reports whether the text was new, which keeps the first occurrence and the order of
    // FileRefs.
    if (Seen.insert(Ref).second) UniqueFiles->Add(Ref);
  }
  for (int32_t I = 0; I < UniqueFiles->GetCount(); ++I) {
    const UString Ref = UniqueFiles->GetString(I);
    // "a.png|x" gives "a.png"; without a "|" find returns npos and substr keeps the whole text.
    // References that differ only in their suffix stay separate in UniqueFiles, so one absent file
    // can appear in MissingFiles more than once.
    const UString File = Ref.substr(0, Ref.find(u'|'));
    if (!FileReachable(scene::ExpandLibraryMacros(File))) MissingFiles->Add(File);
  }
}

// --- Themes and navigation bars -----------------------------------------------------

void GetProjectThemeFiles(ini::TIniFile* Document, core::TStringList* Result) {
  if (!Document || !Result) return;
  ini::TIniSection* Main = Document->FindSection(u"Main");
  // Names arrive lower-cased, so "Aqua" and "aqua" merge into one entry and their folder is listed
  // once.
  std::set<UString> Themes;
  const auto Gather = [&](const UString& Name) {
    if (ini::TIniSection* Section = Document->FindSection(Name)) GatherThemes(Section, Themes);
  };
  for (int32_t K : NumberedSections(Document, u"Slide", UString(), SlideCountOf(Document)))
    Gather(u"Slide" + Decimal(K));
  // These two dialogs have fixed names outside the numbered series, so they are looked up whatever
  // the dialog count says.
  Gather(u"dialog_help");
  Gather(u"dialog_startup");
  for (int32_t J : NumberedSections(Document, u"dialog_", u"_", DialogCountOf(Main)))
    Gather(u"dialog_" + Decimal(J) + u"_");

  UString ThemesFolder;
  if (TProgramServices* S = GetProgramServices()) ThemesFolder = S->GetThemesFolder();
  // Without the program's folder a theme names nothing (not a folder here).
  if (ThemesFolder.empty()) return;
  std::vector<UString> Folders;
  for (const UString& Theme : Themes)
    if (IsPlainEntryName(Theme)) Folders.push_back(os::JoinPath(ThemesFolder, Theme));
  // With "glass" absent and "steel" present the list becomes glass, steel, aqua, and the last loop
  // skips glass. Stopping at the first absent folder is enough, as another one would call for the
  // same fallback.
  for (size_t I = 0; I < Folders.size(); ++I) {
    if (os::DirectoryExists(Folders[I])) continue;
    const UString Fallback = os::JoinPath(ThemesFolder, u"aqua");
    if (std::find(Folders.begin(), Folders.end(), Fallback) == Folders.end()) Folders.push_back(Fallback);
    break;
  }
  for (const UString& Folder : Folders)
    if (os::DirectoryExists(Folder)) AddFolderFiles(Folder, Result);
}

namespace {

// Document order; the loader caps the nesting of blocks.
void AddNavBarNames(const ini::TIniList* L, core::TStringList* List) {
  for (int32_t I = 0; I < L->Count(); ++I) {
    const ini::TIniItem* Item = L->Item(I);
    if (Item->IsList()) {
      AddNavBarNames(static_cast<const ini::TIniList*>(Item), List);
      continue;
    }
    // The mark may stand anywhere in the key name and in any case.
    if (core::UnicodeLowerCase(Item->GetName()).find(u"flnm_") == UString::npos) continue;
    const UString Value = Item->GetValue();
    // "play=play.png" gives "play.png"; a value without "=" is taken whole.
    const size_t Equal = Value.find(u'=');
    List->Add(Equal == UString::npos ? Value : Value.substr(Equal + 1));
  }
}

}  // namespace

// A file that fails to load leaves List as it was.
void ListNavBarFiles(const UString& FileName, core::TStringList* List) {
  if (!List || !os::FileExists(FileName)) return;
  auto Bar = core::New<ini::TIniFile>();
  if (Bar->LoadFromFile(FileName)) AddNavBarNames(Bar.Get(), List);
}

}  // namespace project
