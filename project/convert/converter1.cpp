// The main converter and its factory.

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "project/convert/project_converter.h"
#include "project/convert/project_limits.h"

namespace project {

namespace {

TConverterFactory PreviousFactory = nullptr;

// The modifiers library's folder: "Mods" beside the button themes, where
// older installations kept it; else the program's data folder's "Mods", where
// this program ships it; the first when neither holds "mods.ini".
UString FindModsFolder(const UString& ButtonsPath) {
  const UString beside = os::ExtractParentPath(ButtonsPath, true) + u"Mods/";
  if (os::FileExists(beside + u"mods.ini")) return beside;
  const UString shipped = os::IncludeTrailingBackslash(os::GetAppDataFolder(0, true)) + u"Mods/";
  return os::FileExists(shipped + u"mods.ini") ? shipped : beside;
}

bool IsRevisionKey(const ini::TIniItem* Item) {
  if (!Item->IsValue()) return false;
  const std::string_view name = Item->GetNameBytes().View();
  constexpr std::string_view kKey = "minorversion";
  return name.size() == kKey.size() && std::equal(name.begin(), name.end(), kKey.begin(), [](char A, char B) {
           return std::tolower(static_cast<unsigned char>(A)) == B;
         });
}

// Leaves one "MinorVersion" in "main", holding Revision (the first one of
// the text, which chose this converter). A file holding the key twice would
// otherwise have the steps read another revision than the one chosen, and
// keep its first one in the result, to be converted again on each opening.
void KeepOneRevision(ini::TIniFile* Document, int64_t Revision) {
  ini::TIniSection* main = Document->GetOrAddSection(u"main");
  std::vector<ini::TIniItem*> doomed;
  ini::TIniItem* kept = nullptr;
  for (ini::TIniItem* item : main->Items()) {
    if (!IsRevisionKey(item)) continue;
    if (kept) {
      doomed.push_back(item);
    } else {
      kept = item;
    }
  }
  main->DeleteItems(doomed);  // one pass: a file may repeat the key without end
  if (!kept) kept = main->GetOrAddValue(u"MinorVersion");
  kept->SetValueBytes(core::TByteString::FromString(std::to_string(Revision)));
}

// Whether the conversion may run on Document: the steps cost time and memory
// by the slide, so a project past the limits is refused before them rather
// than converted in full to be refused by the load.
bool WithinLimits(ini::TIniFile* Document, const UString& FileName) {
  const int64_t Slides = std::max(Document->ReadInteger(u"main", u"opt_slidescount", 0),
                                  Document->ReadInteger(u"Times", u"opt_slidescount", 0));
  if (CheckConvertedCounts(Document->SectionCount(), Slides) == TProjectRefusal::None) return true;
  core::GetLog()->Add(u"Project conversion: more slides or sections than a project may hold; not converted: " +
                      FileName);
  return false;
}

}  // namespace

TXylConverter1::TXylConverter1() { TargetVersion = kCurrentProjectVersion; }

void TXylConverter1::Dispose() {
  Document = nullptr;
  KeyPoints.clear();
  SortScratch.clear();
  TXylConverter::Dispose();
}

bool TXylConverter1::Convert(core::TStream* Destination) {
  if (!Source || !Destination) return false;
  if (SourceVersion == TargetVersion) {
    Source->SetPosition(0);
    Destination->CopyFrom(Source, Source->GetSize());
    return true;
  }
  if (!Document) {
    auto Loaded = core::New<ini::TIniFile>();
    Source->SetPosition(0);
    const bool Read = Loaded->LoadFromStream(Source);
    Source->SetPosition(0);
    if (!Read) return false;
    if (!WithinLimits(Loaded.Get(), FileName)) return false;
    KeepOneRevision(Loaded.Get(), ReadProjectRevision(Source));
    if (OnGetParam) {
      ButtonsPath = OnGetParam(0);
      ModsPath = FindModsFolder(ButtonsPath);
      TransitionSource = OnGetParam(1) == u"1";
    }
    const UString Saved = Loaded->ReadString(u"Main", u"ProjectFilePath", UString());
    ProjectDir = Saved.empty() ? UString() : os::ExtractParentPath(Saved, true);
    // The steps work on Document; it is kept only when they all ran, so a
    // step that throws leaves no half-converted project for a later call.
    Document = Loaded;
    try {
      ConvertProject(this);
    } catch (...) {
      Document = nullptr;
      throw;
    }
  }
  const core::TByteString Text = Document->SaveToBytes(true);
  if (Text.Length() > MaxConvertedBytes) {
    core::GetLog()->Add(u"Project conversion: the converted project is larger than its limit; not opened: " +
                        FileName);
    return false;
  }
  return Destination->WriteData(Text.Data(), Text.Length()) == Text.Length();
}

core::TRef<TXylConverter> CreateConverter1(core::TStream* Stream, const UString& FileName,
                                           const TConverterParams& OnGetParam) {
  if (!Stream) return nullptr;
  const int32_t Version = RevisionToVersion(ReadProjectRevision(Stream));
  if (Version == 0) return PreviousFactory ? PreviousFactory(Stream, FileName, OnGetParam) : nullptr;
  core::TRef<TXylConverter> Converter;
  if (Version == kNewerProjectVersion) {
    Converter = core::New<TNewerVersionConverter>();
  } else {
    Converter = core::New<TXylConverter1>();
    Converter->SourceVersion = Version;
    Converter->OnGetParam = OnGetParam;
  }
  Converter->Source = Stream;
  Converter->FileName = FileName;
  return Converter;
}

void InstallConverter1Factory() {
  // Chained once: a second link to itself would hand an unknown file to
  // this factory for ever.
  static std::once_flag once;
  std::call_once(once, [] { PreviousFactory = SetConverterFactory(&CreateConverter1); });
}

}  // namespace project

