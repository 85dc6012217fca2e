#include "project/settings_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/natural_compare.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_copier.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "platform/kernel/file_io.h"

namespace project {

namespace {

std::atomic<TImportFolderPicker> Picker{nullptr};
std::atomic<TMoveStylesLibrary> MoveLibrary{nullptr};

constexpr size_t kMarkerBytes = 256;

bool IsRootFolder(const UString& Path) {
  return Path == u"/" || (Path.size() == 3 && Path[1] == u':' && os::IsPathSeparator(Path[2]));
}

UString ConfiguredFolder(const ini::TIniFile* Config, const char16_t* Key) {
  UString Path = Config->ReadString(u"Params", Key, UString());
  os::ExpandPathMacros(Path, false);
  if (!Path.empty() && os::IsPathSeparator(Path.back()) && !IsRootFolder(Path)) Path.pop_back();
  return Path;
}

UString Lower(const UString& S) { return core::FoldCase(S); }

UString JoinName(const UString& Folder, const UString& Name) { return os::JoinPath(Folder, Name); }

bool HasSettings(const UString& Folder) { return os::FileExists(JoinName(Folder, u"apr.ini")); }

// Names as the offer sorts them: a "Developer" folder first, a release after
// the betas of its number.
UString SortKey(const UString& Folder) {
  const UString Name = os::ExtractLastPathElement(Folder);
  if (Name.find(u"Developer") != UString::npos) return {};
  if (Name.find(u"Beta") == UString::npos) return Name + u" Beta 1000000";
  return Name;
}

}  // namespace

void ReadAppDataConfig(const UString& ConfigFile, UString& CommonFolder, UString& UserFolder) {
  auto Config = core::New<ini::TIniFile>();
  if (os::FileExists(ConfigFile)) Config->LoadFromFile(ConfigFile);
  CommonFolder = ConfiguredFolder(Config.Get(), u"ConfigCommon");
  UserFolder = ConfiguredFolder(Config.Get(), u"Config");
  XYL_ASSERT(!CommonFolder.empty(), "XylAppData: the common data folder is not configured");
  XYL_ASSERT(!UserFolder.empty(), "XylAppData: the user's data folder is not configured");
}

int32_t VersionMarkerNumber(const UString& Text) {
  const UString Version = Text.substr(0, Text.find(u' '));
  const size_t Dot = Version.find(u'.');
  if (Dot == UString::npos || Dot == 0 || Dot + 1 == Version.size() || Version.size() > 18) return 0;
  const auto Digits = [](std::u16string_view S, int64_t& Value) {
    Value = 0;
    for (char16_t C : S) {
      if (C < u'0' || C > u'9') return false;
      Value = Value * 10 + (C - u'0');
    }
    return true;
  };
  int64_t Major = 0;
  int64_t Minor = 0;
  if (!Digits(std::u16string_view(Version).substr(0, Dot), Major) ||
      !Digits(std::u16string_view(Version).substr(Dot + 1), Minor))
    return 0;
  while (Minor > 99) Minor /= 10;
  const int64_t Number = Major * 100 + Minor;
  return Number > INT32_MAX ? 0 : int32_t(Number);
}

UString ReadVersionMarker(const UString& Folder) {
  // Never a link, a device or a pipe, and a bounded first line, whatever
  // the other version's folder holds.
  const int Fd = platform::OpenFileAt(platform::kCurrentFolder, core::UTF16ToUTF8(JoinName(Folder, u"Version")));
  if (Fd < 0) return {};
  char Buffer[kMarkerBytes];
  const int64_t Got = platform::ReadFull(Fd, Buffer, sizeof Buffer);
  ::close(Fd);
  if (Got <= 0) return {};
  std::string Line(Buffer, size_t(Got));
  if (Line.compare(0, 3, "\xEF\xBB\xBF") == 0) Line.erase(0, 3);
  Line.resize(std::min(Line.find_first_of("\r\n"), Line.size()));
  // Malformed text (or a character cut by the bound) is no marker.
  UString Marker;
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Line.data()), int32_t(Line.size()) - 1, 0,
                            int32_t(Line.size()), Marker))
    return {};
  return Marker;
}

bool NextTextLine(core::TTextScanner* Scanner, int64_t& Start, int32_t& Length) {
  return core::ReadLine(Scanner, Start, Length);
}

TImportFolderPicker SetImportFolderPicker(TImportFolderPicker NewPicker) { return Picker.exchange(NewPicker); }
TMoveStylesLibrary SetMoveStylesLibrary(TMoveStylesLibrary Move) { return MoveLibrary.exchange(Move); }

void TXylImportSettings::SortCandidates(std::vector<UString>& Folders) {
  std::stable_sort(Folders.begin(), Folders.end(), [](const UString& A, const UString& B) {
    return core::NaturalCompareText(SortKey(A), SortKey(B)) < 0;
  });
}

void TXylImportSettings::Start(const UString& TargetFolder, const UString& CurrentVersion, const UString& BetaText) {
  ImportOffered_ = false;
  if (HasSettings(TargetFolder)) {
    Finish(UString());
    return;
  }
  BetaText_ = BetaText;
  const UString Parent = os::ExtractParentPath(TargetFolder, true);
  std::vector<std::string> Names;
  std::vector<UString> Candidates;
  if (platform::ListFolder(core::UTF16ToUTF8(Parent), Names)) {
    for (const std::string& Name : Names) {
      if (Name == "." || Name == "..") continue;
      // A name that is not UTF-8 is no version's folder of ours.
      UString Decoded;
      if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Name.data()), int32_t(Name.size()) - 1, 0,
                                int32_t(Name.size()), Decoded))
        continue;
      const UString Folder = JoinName(Parent, Decoded);
      // Real folders only: a link would lead the copy out of the tree.
      platform::TFileFacts Facts;
      if (!platform::GetFileFacts(core::UTF16ToUTF8(Folder), Facts) || !Facts.IsDirectory || Facts.IsLink)
        continue;
      if (HasSettings(Folder)) Candidates.push_back(Folder);
    }
  }
  const int32_t Current = VersionMarkerNumber(CurrentVersion);
  for (size_t I = Candidates.size(); I-- > 0;) {
    const int32_t Marked = VersionMarkerNumber(ReadVersionMarker(Candidates[I]));
    if (Marked != 0 && Current != 0 && Marked > Current) Candidates.erase(Candidates.begin() + I);
  }
  SortCandidates(Candidates);
  const TImportFolderPicker Pick = Picker.load();
  if (Candidates.empty() || !Pick) {
    Finish(UString());
    return;
  }
  ImportOffered_ = true;
  Target_ = TargetFolder;
  // The dialog may answer later (or, badly, twice): the object stays alive
  // until it does, and only its first answer counts.
  core::TRef<TXylImportSettings> Self(this);
  auto Answered = std::make_shared<bool>(false);
  Pick(Candidates, int32_t(Candidates.size()) - 1, [Self, Answered](const UString& Chosen) {
    if (std::exchange(*Answered, true)) return;
    Self->Finish(Chosen);
  });
}

bool TXylImportSettings::CopiesEntry(const UString& Folder, const UString& Name) const {
  const bool Top = os::ExcludeTrailingBackslash(Folder) == os::ExcludeTrailingBackslash(Source_);
  if (!Top) return true;
  const UString Lowered = Lower(Name);
  if (Lowered == u"convertedimages" || Lowered == u"videotestcache" || Lowered == u"reelcraft" ||
      Lowered == u"version")
    return false;
  if (Lowered == u"toolbar.ini") {
    return !BetaText_.empty() && Lower(JoinName(Source_, Name)).find(Lower(BetaText_)) != UString::npos;
  }
  return true;
}

void TXylImportSettings::Finish(const UString& Source) {
  CopySucceeded_ = true;
  if (!Source.empty() && !Target_.empty()) {
    Source_ = Source;
    auto Copier = core::New<os::TFileCopier>();
    Copier->BufferSize = 65536;
    Copier->Overwrite = true;
    Copier->OnOverwrite = [](os::TFileCopier*, const UString&, const UString&) { return true; };
    Copier->OnFilter = [this](os::TFileCopier*, const UString& Folder, os::TFileInfo* Entry) {
      return CopiesEntry(Folder, Entry->Params.Name);
    };
    try {
      CopySucceeded_ = Copier->CopyFolder(Source, Target_);
    } catch (const std::exception& E) {
      CopySucceeded_ = false;
      core::GetLog()->Add(u"Settings import: " + core::UTF8ToUTF16(E.what()));
    }
    if (!CopySucceeded_) core::GetLog()->Add(u"Settings import: not everything of " + Source + u" could be copied");
    MoveStyles();
  }
  if (OnFinish) OnFinish(this);
}

void TXylImportSettings::MoveStyles() {
  const UString Settings = JoinName(Source_, u"apr.ini");
  if (!os::FileExists(Settings)) return;
  // Without a documents folder the library has no place (a relative name
  // would put it wherever the program happens to run).
  const UString Documents = os::GetDocumentsFolder(false, false);
  if (Documents.empty()) return;
  const UString NewFolder = JoinName(Documents, u"Xylorun/Styles and Transitions");
  if (os::DirectoryExists(NewFolder)) return;
  auto Document = core::New<ini::TIniFile>();
  if (!Document->LoadFromFile(Settings)) return;
  const UString Styles = Document->ReadString(u"Main", u"SlideStylesFolder", UString());
  const UString Effects = Document->ReadString(u"Main", u"EffectsFolder", UString());
  if (!os::DirectoryExists(Styles) || !os::DirectoryExists(Effects)) return;
  if (!Document->ReadString(u"Main", u"StylesAndEffectsFolder", UString()).empty()) return;
  if (const TMoveStylesLibrary Move = MoveLibrary.load()) Move(Styles, Effects, NewFolder);
}

}  // namespace project
