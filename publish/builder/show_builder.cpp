#include "publish/builder/show_builder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/jpeg_icc_profile.h"
#include "graphics/codecs/png_convert.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "ini/ini_text.h"
#include "ini/localisation.h"
#include "ini/option_stores.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "platform/kernel/file_io.h"
#include "media/ffmpeg_loader.h"
#include "player/show_password.h"
#include "player/starter/sha256.h"
#include "player/starter/show_starter.h"
#include "project/object_files_scanner.h"
#include "project/container/xyl_pack.h"
#include "project/container/xyl_unpack.h"
#include "project/object_edits.h"
#include "project/project_file_list.h"
#include "project/project_load_save.h"
#include "project/program_services.h"
#include "project/soundtrack_replace.h"
#include "project/version_text.h"
#include "project/xyl_project.h"
#include "publish/audio/wav_writer.h"
#include "publish/builder/runtime_closure.h"
#include "publish/builder/runtime_pack_cache.h"
#include "publish/zip/file_zipper.h"
#include "scene/color_grading.h"
#include "scene/library_macros.h"
#include "text/glyph_cache.h"
#include "text/text_utils.h"

namespace publish {

namespace {

TShowGraphicsConverterFactory g_ConverterFactory = nullptr;

void Log(const UString& Text) { core::GetLog()->Add(u"Show builder: " + Text); }

UString Utf16(const std::string& Text) { return core::UTF8ToUTF16(Text); }

// The process's umask, read without changing it (umask() would, for every
// thread, for a moment).
mode_t CurrentUmask() {
  std::ifstream Status("/proc/self/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(Line.substr(6), nullptr, 8));
  return 022;
}

uint32_t ExecutableMode() { return 0755u & ~uint32_t(CurrentUmask()); }

// The build folders under Folder that a killed build left: "<Prefix><pid>-
// XXXXXX" of ours whose process is gone (a living or unknown process keeps
// its folder).
void RemoveStaleBuildFolders(const std::string& Folder, const std::string& Prefix) {
  std::error_code Code;
  for (std::filesystem::directory_iterator It(Folder, Code), End; !Code && It != End; It.increment(Code)) {
    const std::string Name = It->path().filename().string();
    if (!Name.starts_with(Prefix)) continue;
    const std::string Rest = Name.substr(Prefix.size());
    const size_t Dash = Rest.find('-');
    if (Dash == 0 || Dash == std::string::npos || Dash > 9 || Rest.size() != Dash + 7 ||
        Rest.find_first_not_of("0123456789") != Dash)
      continue;
    const auto Pid = pid_t(std::stol(Rest.substr(0, Dash)));
    struct stat Facts {};
    if (Pid <= 0 || Pid == getpid() || kill(Pid, 0) == 0 || errno != ESRCH) continue;
    if (lstat(It->path().c_str(), &Facts) != 0 || !S_ISDIR(Facts.st_mode) || Facts.st_uid != geteuid()) continue;
    if (!platform::RemoveFolderTree(It->path().string()))
      Log(u"the stale temporary folder " + os::FromNativePath(It->path().string()) + u" could not be removed");
  }
}

// A private folder for one build's temporary files (mode 0700, a new name
// nobody else can have made or linked): Prefix + process id + "-" + random
// suffix. What killed builds left there before goes first.
UString MakeBuildFolder(const UString& TempFolder, const char* Prefix) {
  const std::string Folder = os::ToNativePath(os::IncludeTrailingBackslash(TempFolder));
  RemoveStaleBuildFolders(Folder, Prefix);
  std::string Pattern = Folder + Prefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(Pattern.data())) return {};
  return os::FromNativePath(Pattern);
}

// Removes a build folder when the scope ends, whatever happened.
struct TFolderRemover {
  UString Folder;
  ~TFolderRemover() {
    if (!Folder.empty() && !platform::RemoveFolderTree(os::ToNativePath(Folder)))
      Log(u"the temporary folder " + Folder + u" could not be removed");
  }
};

// Copies From to the new file To with Mode; raises EFileError.
void CopyFileWithMode(const UString& From, const UString& To, uint32_t Mode) {
  core::TRef<os::TFileStream> Source = os::OpenFileStreamRead(From);
  if (!Source) throw core::TCommonException("The file " + core::UTF16ToUTF8(From) + " is missing");
  os::TFileSave Save(To);
  Save.File()->CopyFrom(Source.Get(), Source->GetSize());
  Save.SetMode(Mode);
  Save.Commit();
}

// Whether Folder is there (a link is not a folder).
bool RealFolderExists(const UString& Folder) {
  platform::TFileFacts Facts;
  return platform::GetFileFacts(os::ToNativePath(Folder), Facts) && Facts.IsDirectory && !Facts.IsLink;
}

// The ExeGUID entry: a uint32 character count and the 38 characters of a new
// braced GUID in UTF-16LE.
core::TRef<core::TMemoryStream> ExeGuidStream() {
  const UString Guid = Utf16(std::string(core::GUIDToByteString(core::CreateGUID()).View()));
  core::TRef<core::TMemoryStream> Stream = core::New<core::TMemoryStream>();
  Stream->WriteCardinal(uint32_t(Guid.size()));
  Stream->WriteUnicodeString(Guid);
  Stream->SetPosition(0);
  return Stream;
}

// The file part of a file reference ("name|suffix").
UString FilePart(const UString& Reference) { return Reference.substr(0, Reference.find(u'|')); }

int64_t FileSize(const UString& Path) {
  platform::TFileFacts Facts;
  return platform::GetFileFacts(os::ToNativePath(Path), Facts) && !Facts.IsDirectory ? Facts.Size : 0;
}

// The colour profile embedded in a JPEG or PNG file (named by the file's
// path); nil when it has none or cannot be read.
core::TRef<raster::TColorProfile> EmbeddedProfile(const UString& File) {
  const UString Ext = core::UnicodeLowerCase(os::ExtractFileExt(File));
  const bool Jpeg = Ext == u".jpg" || Ext == u".jpeg" || Ext == u".jpe", Png = Ext == u".png";
  if (!Jpeg && !Png) return nullptr;
  try {
    core::TRef<os::TFileStream> Stream = os::OpenFileStreamRead(scene::ExpandLibraryMacros(File));
    if (!Stream) return nullptr;
    core::TByteDynArray Data;
    if (Jpeg) {
      codecs::ExtractJpegIccProfile(Data, Stream.Get());
    } else {
      std::vector<uint8_t> Bytes;
      codecs::ExtractPngICCProfile(Bytes, Stream.Get());
      if (!Bytes.empty()) Data = core::TByteDynArray(Bytes.data(), int32_t(Bytes.size()));
    }
    if (Data.Length() == 0 || !raster::IsWellFormedProfileData({Data.Data(), size_t(Data.Length())})) return nullptr;
    return raster::CreateColorProfile(Data, File);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The converter of one build, from the installed factory; nil without one.
core::TRef<TShowGraphicsConverter> NewConverter(const TBuilderEnvironment& Environment) {
  return g_ConverterFactory ? g_ConverterFactory(Environment) : nullptr;
}

// The converted file [FileMap] names for Reference; empty when none.
UString MappedFile(ini::TIniFile* Document, const UString& Reference) {
  ini::TIniSection* Map = Document->FindSection(u"FileMap");
  ini::TIniItem* Item = Map ? Map->FindValue(u";\"" + Reference + u"\"") : nullptr;
  if (!Item) return {};
  UString Value = Item->GetValue();
  if (Value.size() >= 2 && Value.front() == u'"' && Value.back() == u'"') Value = Value.substr(1, Value.size() - 2);
  return Value;
}

// The fonts the cached vector texts read name: every font id met while the
// texts are read back (glyphs load nothing here).
class TFontIdCollector : public core::TRefObject {
 public:
  void Add(const UString& FontId) {
    if (std::find(FontIds.begin(), FontIds.end(), FontId) == FontIds.end()) FontIds.push_back(FontId);
  }
  text::TFontLoadCallback Callback() { return text::TFontLoadCallback::Of<&TFontIdCollector::Add>(this); }
  std::vector<UString> FontIds;
};

// The kind the document preparation knows: 2 the screen saver, 4 the Mac.
int32_t DocumentKind(uint8_t Kind) {
  if (Kind == okScreenSaver) return project::kOutputScreenSaver;
  return Kind;
}

}  // namespace

XYL_DECLARE_HOOK(g_ShowGraphicsConverterFactoryHook, "publish::SetShowGraphicsConverterFactory");
TShowGraphicsConverterFactory SetShowGraphicsConverterFactory(TShowGraphicsConverterFactory Factory) {
  if (Factory) g_ShowGraphicsConverterFactoryHook.MarkInstalled();
  return std::exchange(g_ConverterFactory, Factory);
}

UString AsciiShowName(const UString& Name) {
  for (char16_t C : Name)
    if (C > 0x7F) return u"Slideshow";
  return Name;
}

namespace {

// The SHA-256 of the file Path as 64 hex digits; raises when it cannot be read.
std::string FileDigest(const UString& Path) {
  std::ifstream In(os::ToNativePath(Path), std::ios::binary);
  if (!In) throw core::TCommonException("The file " + core::UTF16ToUTF8(Path) + " cannot be read");
  starter::TSha256 Hash;
  std::vector<char> Buffer(1 << 16);
  while (In.read(Buffer.data(), std::streamsize(Buffer.size())) || In.gcount() > 0)
    Hash.Add(Buffer.data(), size_t(In.gcount()));
  return Hash.HexDigest();
}

}  // namespace

std::vector<TRuntimeFile> CollectRuntimeFiles(const TBuilderEnvironment& Environment, bool WithFFmpeg) {
  const std::vector<std::string> Folders =
      Environment.LibraryFolders.empty() ? SystemLibraryFolders() : Environment.LibraryFolders;
  const UString Runtime = Utf16(starter::kRuntimeSection) + u"\\";
  const UString Codecs = Utf16(starter::kCodecSection) + u"\\";
  std::vector<TRuntimeFile> Files{{Runtime + Utf16(starter::kPlayerName), Environment.PlayerExecutable}};
  std::vector<std::string> Roots{os::ToNativePath(Environment.PlayerExecutable)};
  std::vector<std::string> CodecNames;
  if (WithFFmpeg) {
    // The libraries as the player opens them, by soname, in load order.
    media::TFFLoader Loader;
    for (int Slot = 0; Slot < media::TFFLoader::kSlotCount; ++Slot) {
      if (!(media::TFFLoader::kDefaultMask & (1u << Slot))) continue;
      const media::TFFLibraryEntry& E = Loader.Entries[Slot];
      if (!E.Companion.empty()) CodecNames.push_back(media::TFFLoader::LibraryFileName(E.Companion, E.CompanionMajor));
      if (!E.BaseName.empty()) CodecNames.push_back(media::TFFLoader::LibraryFileName(E.BaseName, E.Major));
    }
    for (const std::string& Name : CodecNames) {
      std::string Found;
      for (const std::string& Folder : Folders) {
        std::error_code Code;
        const auto Candidate = std::filesystem::path(Folder) / Name;
        if (std::filesystem::is_regular_file(Candidate, Code)) {
          Found = std::filesystem::canonical(Candidate, Code).string();
          if (!Code) break;
          Found.clear();
        }
      }
      if (Found.empty()) throw core::TCommonException("The FFmpeg library " + Name + " the show needs is not installed");
      Files.push_back({Codecs + Utf16(Name), Utf16(Found)});
      Roots.push_back(Found);
    }
  }
  std::vector<TPackedLibrary> Libraries;
  std::string Error;
  if (!CollectLibraryClosure(Roots, Folders, Libraries, Error)) throw core::TCommonException(Error);
  for (const TPackedLibrary& Library : Libraries) {
    // An FFmpeg library another one needs is packed once, as a codec.
    if (std::find(CodecNames.begin(), CodecNames.end(), Library.Soname) != CodecNames.end()) continue;
    Files.push_back({Runtime + Utf16(Library.Soname), Utf16(Library.Path)});
  }
  return Files;
}

TBuilderEnvironment DefaultBuilderEnvironment() {
  TBuilderEnvironment E;
  E.ProgramFolder = os::IncludeTrailingBackslash(os::ExePath());
  E.TempFolder = os::GetTempFolder(true);
  E.PlayerExecutable = E.ProgramFolder + u"XylplayX";
  const UString Template = E.ProgramFolder + u"PCExecutable.dat";
  E.PlayerTemplate = os::FileExists(Template) ? Template : E.PlayerExecutable;
  if (os::FileExists(Template)) E.Starter = Template;
  E.MacPlayerFolder = E.ProgramFolder + u"All/VadEzered.app";
  E.PreviewProjectFile = E.TempFolder + u"PreviewXylProject.xyl";
  E.VersionText = project::kProgramVersionText;
  // Beside the program's other per-user settings (its registry file).
  E.ConvertedImagesFolder = os::IncludeTrailingBackslash(os::GetAppDataFolder(2, true) + u"xylomar/ConvertedImages");
  E.RuntimeCacheFolder = os::IncludeTrailingBackslash(os::GetAppDataFolder(2, true) + u"xylomar/PackedRuntime");
  E.ColorManagementEnabled = project::ReadProgramBool(u":Main:sav_colormanagement_enabled:1");
  if (project::TProgramServices* S = project::GetProgramServices())
    if (ini::TOptionsStore* Settings = S->GetSettings())
      E.ColorManagementMode = Settings->ReadInteger(u":Main:sav_colormanagement_mode:0");
  return E;
}

void TCreateInfo::Dispose() {
  core::FreeAndNilObj(Ini);
  core::TRefObject::Dispose();
}

// --- the file map -------------------------------------------------------------------

void MapConvertedFiles(core::TStringList* Files, TShowGraphicsConverter* Converter, ini::TIniFile* Document,
                       const std::function<void(int32_t Index, int32_t Count, const UString& File)>& Progress) {
  if (!Files || !Converter || Files->GetCount() == 0) return;
  int32_t Total = 0;
  for (int32_t I = 0; I < Files->GetCount(); ++I)
    if (Converter->Accepts(Files->GetString(I))) ++Total;
  int32_t Done = 0;
  ini::TIniSection* Map = nullptr;
  for (int32_t I = 0; I < Files->GetCount(); ++I) {
    const UString File = Files->GetString(I);
    if (!Converter->Accepts(File)) continue;
    if (Progress) Progress(++Done, Total, File);
    const UString Converted = Converter->Convert(File);
    if (Converted.empty()) continue;
    if (!Map) Map = Document->GetOrAddSection(u"FileMap");
    Map->GetOrAddValue(u";\"" + File + u"\"")->SetValue(u"\"" + Converted + u"\"");
  }
  if (Progress) Progress(0, 0, {});
}

// --- the builder ------------------------------------------------------------------------

TThreadCreateExecutable::TThreadCreateExecutable(TBuilderEnvironment Environment)
    : TAppPostMonitor(true), Environment_(std::move(Environment)) {}

void TThreadCreateExecutable::Dispose() {
  core::FreeAndNilObj(PendingIni_);
  TAppPostMonitor::Dispose();
}

void TThreadCreateExecutable::ApplyShowOptions(ini::TIniFile* Document, project::TXylProject* Project, uint8_t Kind) {
  Project->WriteInteger(u"::opt_synchtime:0", Project->GetTotalDuration());
  project::PrepareSaveDocument(Document, Environment_.PreviewProjectFile, project::kSaveModeViewer,
                               DocumentKind(Kind), Project);
  Project->WriteBool(u"::IsTemplate:0", false);
  UString Value;
  if (Environment_.ColorManagementEnabled) {
    if (Kind == okPreview)
      Value = Environment_.CurrentColorProfileName.empty() ? UString(u"sRGB") : Environment_.CurrentColorProfileName;
    else
      Value = Environment_.ColorManagementMode == 4 ? u"?" : u"*";
  }
  Document->GetOrAddSection(u"Main")->GetOrAddValue(u"ColorManagement")->SetValue(Value);
}

core::TRef<ini::TIniFile> TThreadCreateExecutable::PrepareShowIni(project::TXylProject* Project, uint8_t Kind) {
  core::TRef<ini::TIniFile> Document = core::New<ini::TIniFile>();
  ApplyShowOptions(Document.Get(), Project, Kind);
  return Document;
}

void TThreadCreateExecutable::PreparePreviewIni(ini::TIniFile* Document, project::TXylProject* Project) {
  ShowProgress({0, 0, 0, 0, {}});
  ApplyShowOptions(Document, Project, okPreview);
  project::WritePathModifiers(Document);
}

void TThreadCreateExecutable::Start(uint8_t Kind, project::TXylProject* Project, const UString& Target) {
  ShowProgress({0, 0, 0, 0, {}});
  if (Target.empty()) {
    // Nothing the worker could pick up: answered here, so that this request
    // too gets its one completion (a pending one is then no longer wanted).
    TCreateInfo* Failed = core::Create<TCreateInfo>();
    Failed->Kind = Kind;
    Failed->ErrorText = u"No target file";
    CurrentFile_.clear();
    PostBox()->Post(0, Failed);
    return;
  }
  core::TRef<ini::TIniFile> Document = PrepareShowIni(Project, Kind);
  TCreateInfo* Replaced = nullptr;
  {
    core::TMonitorLock Lock(*this);
    if (!PendingFile_.empty()) {
      Replaced = core::Create<TCreateInfo>();
      Replaced->Kind = PendingKind_;
      Replaced->FileName = PendingFile_;
      Replaced->ErrorText = u"Replaced by a later request";
      Replaced->Ini = std::exchange(PendingIni_, nullptr);
    }
    core::FreeAndNilObj(PendingIni_);
    PendingKind_ = Kind;
    PendingFile_ = Target;
    PendingIni_ = Document.Detach();
  }
  CurrentFile_ = Target;
  if (Replaced) PostBox()->Post(0, Replaced);
}

void TThreadCreateExecutable::Execute() {
  for (;;) {
    TCreateInfo* Info = core::Create<TCreateInfo>();
    {
      core::TMonitorLock Lock(*this);
      while (!StopRequested() && PendingFile_.empty()) YieldLock();
      if (StopRequested()) {
        Info->Free();
        return;
      }
      Info->FileName = std::exchange(PendingFile_, UString());
      Info->Kind = PendingKind_;
      Info->Ini = std::exchange(PendingIni_, nullptr);
    }
    RunBuild(Info);
    PostBox()->Post(0, Info);
  }
}

void TThreadCreateExecutable::RunBuild(TCreateInfo* Info) {
  ini::TIniFile* Document = std::exchange(Info->Ini, nullptr);
  UString Error;
  bool Ok = false;
  try {
    switch (Info->Kind) {
      case okExecutable:
      case okScreenSaver: Ok = BuildExecutable(Document, Info->Kind, Info->FileName, Error); break;
      case okZippedExecutable: Ok = BuildZippedExecutable(Document, Info->FileName, Error); break;
      case okMacShow: Ok = BuildMacShow(Document, Info->FileName, Error); break;
      default:
        core::FreeAndNilObj(Document);
        Error = u"Unknown output kind";
        break;
    }
  } catch (const std::exception& E) {
    Ok = false;
    Error = Utf16(E.what());
  } catch (...) {
    Ok = false;
    Error = u"The show could not be built";
  }
  Info->Success = Ok;
  Info->ErrorText = Ok ? UString() : (Error.empty() ? UString(u"The show could not be built") : Error);
  if (!Ok) Log(Info->FileName + u": " + Info->ErrorText);
}

void TThreadCreateExecutable::HandleMessage(int32_t Id, core::TRefObject* Data) {
  if (Id == 0) {
    auto* Info = dynamic_cast<TCreateInfo*>(Data);
    if (!Info || !OnCreated || Info->FileName != CurrentFile_) return;
    CurrentFile_.clear();
    OnCreated(this, *Info);
    return;
  }
  if (Id == 1) {
    TBuildProgress Copy;
    {
      core::TMonitorLock Lock(*this);
      ProgressPosted_ = false;
      Copy = Progress_;
    }
    ShowProgress(Copy);
  }
}

void TThreadCreateExecutable::PostProgress(uint8_t Kind, float Percent, int32_t Index, int32_t Count,
                                           const UString& Text) {
  {
    core::TMonitorLock Lock(*this);
    if (ProgressPosted_) return;
    Progress_ = {Kind, Percent, Index, Count, Text};
    ProgressPosted_ = true;
  }
  PostBox()->Post(1, nullptr);
}

void TThreadCreateExecutable::PostThinned(uint8_t Kind, float Percent) {
  const auto Now = uint32_t(core::GetCurrentTicks());
  if (LastProgressTick_ != 0 && Now - LastProgressTick_ < 20) return;
  LastProgressTick_ = Now == 0 ? 1 : Now;
  PostProgress(Kind, Percent, 0, 0, {});
}

void TThreadCreateExecutable::ShowProgress(const TBuildProgress& Progress) {
  if (Progress.Kind == 2) {
    if (OnConversionProgress) OnConversionProgress(Progress.Text, Progress.Index, Progress.Count);
    return;
  }
  if (!OnProgress) return;
  const char16_t* Key = Progress.Kind == 1 ? u"CreatingEncodingMP3" : Progress.Kind == 4 ? u"Packing" : u"creating";
  OnProgress(ini::GetLngString(u"Messages", Key, Key), std::clamp(Progress.Percent, 0.0f, 100.0f));
}

// --- the outputs --------------------------------------------------------------------------

bool TThreadCreateExecutable::BuildExecutable(ini::TIniFile* Document, uint8_t Kind, const UString& Target,
                                              UString& Error) {
  core::TRef<ini::TIniFile> Owned = core::TRef<ini::TIniFile>::Adopt(Document);
  if (Target.empty()) {
    Error = u"No target file";
    return false;
  }
  core::TRef<TShowGraphicsConverter> Converter = NewConverter(Environment_);
  WriteShowContainer(Owned.Get(), Target, Converter.Get(), Kind);
  return true;
}

bool TThreadCreateExecutable::BuildZippedExecutable(ini::TIniFile* Document, const UString& Target, UString& Error) {
  core::TRef<ini::TIniFile> Owned = core::TRef<ini::TIniFile>::Adopt(Document);
  const UString Name = AsciiShowName(os::ExtractLastPathElement(Target));
  const UString Stem = os::ChangeFileExt(Name, UString());
  if (Stem.empty()) {
    Error = u"The show has no name";
    return false;
  }
  TFolderRemover Root{MakeBuildFolder(Environment_.TempFolder, "TmpExe")};
  if (Root.Folder.empty()) {
    Error = u"The temporary folder could not be made in " + Environment_.TempFolder;
    return false;
  }
  const UString Folder = os::JoinPath(Root.Folder, Stem);
  if (!os::ForceDirectories(Folder)) {
    Error = u"The folder " + Folder + u" could not be made";
    return false;
  }
  if (!os::FileExists(Environment_.PlayerExecutable)) {
    Error = u"The player " + Environment_.PlayerExecutable + u" is missing";
    return false;
  }
  // With a starter the ".exe" is the starter, and the ".xyshow" beside it
  // carries the player it unpacks.
  CopyFileWithMode(Environment_.Starter.empty() ? Environment_.PlayerExecutable : Environment_.Starter,
                   os::JoinPath(Folder, Stem + u".exe"), ExecutableMode());
  core::TRef<TShowGraphicsConverter> Converter = NewConverter(Environment_);
  WriteShowContainer(Owned.Get(), os::JoinPath(Folder, Stem + u".xyshow"), Converter.Get(), okZippedExecutable);
  os::ForceDirectories(os::ExtractParentPath(Target, false));
  // The zipper writes beside the target and renames over it when whole: an
  // older zip stays until then.
  core::TRef<TFileZipper> Zipper = core::New<TFileZipper>();
  Zipper->OnFile = [this](TFileZipper*, const UString&, int32_t Index, int32_t Count, bool&) {
    PostThinned(4, Count > 0 ? float(Index) * 100 / float(Count) : 0);
  };
  core::TRef<core::TStringList> Folders = core::New<core::TStringList>();
  Folders->Add(Folder);
  if (!Zipper->ZipFolders(Target, Folders.Get(), true)) {
    Error = Zipper->ErrorText.empty() ? UString(u"The zip file could not be written") : Zipper->ErrorText;
    return false;
  }
  return true;
}

bool TThreadCreateExecutable::BuildMacShow(ini::TIniFile* Document, const UString& Target, UString& Error) {
  core::TRef<ini::TIniFile> Owned = core::TRef<ini::TIniFile>::Adopt(Document);
  if (!RealFolderExists(Environment_.MacPlayerFolder)) {
    Error = u"The Mac player folder " + Environment_.MacPlayerFolder + u" is missing; no show for the Mac was made";
    return false;
  }
  const bool AsZip = core::UnicodeLowerCase(os::ExtractFileExt(Target)) == u".zip";
  const UString Name =
      AsciiShowName(os::ChangeFileExt(os::ExtractLastPathElement(os::ExcludeTrailingBackslash(Target)), UString()));
  if (Name.empty()) {
    Error = u"The show has no name";
    return false;
  }
  // The show is made in a folder of its own and moved in place when whole,
  // so a failed build neither leaves half a show nor costs the old one.
  os::ForceDirectories(os::ExtractParentPath(os::ExcludeTrailingBackslash(Target), false));
  TFolderRemover Root{MakeBuildFolder(AsZip ? Environment_.TempFolder
                                            : os::ExtractParentPath(os::ExcludeTrailingBackslash(Target), true),
                                      AsZip ? "TempMacShow" : ".~xylmac-")};
  if (Root.Folder.empty()) {
    Error = u"The temporary folder could not be made";
    return false;
  }
  const UString Output = os::JoinPath(Root.Folder, Name);
  if (!os::ForceDirectories(Output)) {
    Error = u"The folder " + Output + u" could not be made";
    return false;
  }
  std::error_code Code;
  std::filesystem::copy(os::ToNativePath(Environment_.MacPlayerFolder), os::ToNativePath(os::JoinPath(Output, Name + u".app")),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, Code);
  if (Code) {
    Error = u"The Mac player could not be copied: " + Utf16(Code.message());
    return false;
  }
  core::TRef<TShowGraphicsConverter> Converter = NewConverter(Environment_);
  WriteShowContainer(Owned.Get(), os::JoinPath(Output, Name + u".xyshow"), Converter.Get(), okMacShow);
  if (AsZip) {
    core::TRef<TFileZipper> Zipper = core::New<TFileZipper>();
    core::TRef<core::TStringList> Folders = core::New<core::TStringList>();
    Folders->Add(Output);
    if (!Zipper->ZipFolders(Target, Folders.Get(), true)) {
      Error = Zipper->ErrorText.empty() ? UString(u"The zip file could not be written") : Zipper->ErrorText;
      return false;
    }
    return true;
  }
  // Swap the new folder in: the old one moves aside first and goes last.
  const std::string Final = os::ToNativePath(os::ExcludeTrailingBackslash(Target));
  const std::string Old = os::ToNativePath(Root.Folder) + "/old";
  platform::TFileFacts Facts;
  const bool HadOld = platform::GetFileFacts(Final, Facts);
  if (HadOld && !platform::RenamePath(Final, Old, false)) {
    Error = u"The folder " + Target + u" could not be replaced";
    return false;
  }
  if (!platform::RenamePath(os::ToNativePath(Output), Final, false)) {
    if (HadOld) platform::RenamePath(Old, Final, false);
    Error = u"The folder " + Target + u" could not be written";
    return false;
  }
  return true;
}

void TThreadCreateExecutable::WriteShowContainer(ini::TIniFile* Document, const UString& Output,
                                                 TShowGraphicsConverter* Converter, uint8_t Kind) {
  ini::TIniSection* Main = Document->GetOrAddSection(u"Main");
  // The soundtrack rendered into one MP3 file when the project asks; the
  // file lives in a folder of the build's own until the container is done.
  TFolderRemover AudioFolder;
  if (Main->ReadValueBool(u"opt_exportaudiotracks", false)) RenderSoundtrack(Document, AudioFolder.Folder);
  // The files the show uses, each once, as the document names them; a frame
  // atlas keeps its "|framesatlas" so that it is converted as an atlas.
  core::TRef<project::TGetProjFiles> Collector = core::New<project::TGetProjFiles>(Document);
  Collector->SetFilesForBuild(true)->Collect(true, Document, nullptr);
  std::vector<UString> References;
  for (int32_t I = 0; I < Collector->UniqueFiles->GetCount(); ++I) {
    const UString Reference = Collector->UniqueFiles->GetString(I);
    if (!FilePart(Reference).empty() && std::find(References.begin(), References.end(), Reference) == References.end())
      References.push_back(Reference);
  }
  Collector.Reset();
  core::TRef<core::TStringList> FileList = core::New<core::TStringList>();
  for (const UString& Reference : References) FileList->Add(Reference);
  MapConvertedFiles(FileList.Get(), Converter, Document, [this](int32_t Index, int32_t Count, const UString& File) {
    PostProgress(2, 0, Index, Count, File);
  });
  // What goes in: a converted picture under its converted file's name (the
  // player finds it through [FileMap]), any other file as it is.
  std::vector<UString> Files, Sources;
  for (const UString& Reference : References) {
    const UString Converted = MappedFile(Document, Reference);
    const UString File = Converted.empty() ? FilePart(Reference) : Converted;
    if (std::find(Sources.begin(), Sources.end(), File) != Sources.end()) continue;
    Sources.push_back(File);
    Files.push_back(FilePart(Reference));
  }
  // The player of kinds 0 and 3 heads the file (a Linux player carries no
  // icon resources, so it goes in as it is).
  const bool WithPlayer = Kind == okExecutable || Kind == okScreenSaver;
  if (WithPlayer && !os::FileExists(Environment_.PlayerTemplate))
    throw core::TCommonException("The player " + core::UTF16ToUTF8(Environment_.PlayerTemplate) + " is missing");
  // The password goes into a show for our player as a salted key, never as
  // the text (also while it is not asked for); the Mac player reads only the
  // text.
  if (Kind != okMacShow) {
    const UString Password = Main->ReadValueString(u"opt_pass", UString());
    if (!Password.empty() && !Password.starts_with(player::kPasswordTextPrefix)) {
      const UString Key = player::MakeShowPasswordText(Password);
      if (Key.empty()) throw core::TCommonException("The show password could not be stored");
      Main->WriteValueString(u"opt_pass", Key);
    }
  }
  // The player's native code travels with a show the starter heads.
  const bool PackRuntime =
      !Environment_.Starter.empty() &&
      ((WithPlayer && Environment_.PlayerTemplate == Environment_.Starter) || Kind == okZippedExecutable);
  std::vector<TRuntimeFile> RuntimeFiles;
  // The kept deflated form of each runtime file, when the environment keeps them.
  std::vector<TPackedRuntimeEntry> Kept;
  core::TRef<core::TMemoryStream> DigestStream = core::New<core::TMemoryStream>();
  if (PackRuntime) {
    const project::TSoundtrackFormats Formats = project::GetSoundtrackFormats(Document);
    const bool NeedsFFmpeg = project::ProjectUsesVideo(Document) ||
                             (AudioFolder.Folder.empty() && (Formats.Wma || Formats.Ogg || Formats.M4a || Formats.Flac));
    RuntimeFiles = CollectRuntimeFiles(Environment_, NeedsFFmpeg);
    std::string Digests;
    for (const TRuntimeFile& File : RuntimeFiles) {
      const UString Section = File.EntryName.substr(0, File.EntryName.find(u'\\'));
      const UString Name = File.EntryName.substr(File.EntryName.find(u'\\') + 1);
      Document->GetOrAddSection(Section)->GetOrAddValue(Name)->SetValue(Name);
      std::string Digest;
      if (!Environment_.RuntimeCacheFolder.empty()) {
        Kept.push_back(PackedRuntimeEntry(Environment_.RuntimeCacheFolder, File.Path));
        Digest = Kept.back().Digest;
      } else {
        Digest = FileDigest(File.Path);
      }
      Digests += Digest + "  " + core::UTF16ToUTF8(File.EntryName) + "\n";
    }
    DigestStream->WriteData(Digests.data(), int32_t(Digests.size()));
    DigestStream->SetPosition(0);
  }
  core::TRef<core::TMemoryStream> DocumentStream = core::New<core::TMemoryStream>();
  if (!Document->SaveToStream(DocumentStream.Get(), true))
    throw core::TCommonException("The show document could not be written");
  DocumentStream->SetPosition(0);
  TotalBytes_ = DocumentStream->GetSize() + (WithPlayer ? FileSize(Environment_.PlayerTemplate) : 0);
  for (size_t I = 0; I < RuntimeFiles.size(); ++I)
    TotalBytes_ += Kept.empty() ? FileSize(RuntimeFiles[I].Path) : Kept[I].Count;
  std::vector<UString> Present, PresentSources;
  for (size_t I = 0; I < Files.size(); ++I) {
    const UString Path = scene::ExpandLibraryMacros(Sources[I]);
    if (os::FileExists(Path)) {
      TotalBytes_ += FileSize(Path);
      Present.push_back(Files[I]);
      PresentSources.push_back(Sources[I]);
    } else {
      Log(u"the file " + Sources[I] + u" is missing and is left out");
    }
  }
  core::TRef<core::TMemoryStream> Guid = ExeGuidStream();
  LastProgressTick_ = 0;
  core::TRef<project::TXylPack> Pack = core::New<project::TXylPack>(
      Output, Environment_.VersionText, WithPlayer ? int32_t(ExecutableMode()) : -1);
  Pack->AllowModify = false;
  Pack->OnProgress = [this](project::TXylPack* Sender, int64_t Done, int64_t, bool&) {
    if (TotalBytes_ > 0) PostThinned(3, float(double(Sender->TotalRead + Done) * 100 / double(TotalBytes_)));
  };
  try {
    if (WithPlayer)
      Pack->AddFile(Environment_.PlayerTemplate, os::ExtractLastPathElement(Environment_.PlayerTemplate),
                    project::pmStore);
    Pack->AddStream(DocumentStream.Get(), u"Project.xyl", project::pmDeflate);
    for (size_t I = 0; I < RuntimeFiles.size(); ++I) {
      if (Kept.empty()) {
        Pack->AddFile(RuntimeFiles[I].Path, RuntimeFiles[I].EntryName, project::pmDeflate);
        continue;
      }
      auto Stream = core::New<os::TFileStream>(Kept[I].Path, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
      if (!Pack->AddPacked(Stream.Get(), Kept[I].Offset, Kept[I].Count, RuntimeFiles[I].EntryName, project::pmDeflate))
        throw core::TCommonException("The kept form of " + core::UTF16ToUTF8(RuntimeFiles[I].Path) + " is cut short");
    }
    if (PackRuntime) Pack->AddStream(DigestStream.Get(), Utf16(starter::kDigestEntry), project::pmStore);
    for (const UString& Source : PresentSources)
      Pack->AddFile(scene::ExpandLibraryMacros(Source), Source, project::pmCrypt);
    Pack->AddStream(Guid.Get(), u"ExeGUID", project::pmStore);
    WriteVectorTexts(Pack.Get(), Document);
    WriteColorCubes(Pack.Get(), Present);
    Pack->Finish();
  } catch (...) {
    Pack->Abandon();
    throw;
  }
}

void TThreadCreateExecutable::WriteVectorTexts(project::TXylPack* Pack, ini::TIniFile* Document) {
  core::TRef<core::TStringList> Keys = project::CollectProjectTextItems(Document);
  core::TRef<TFontIdCollector> Fonts = core::New<TFontIdCollector>();
  std::vector<UString> Written;
  for (int32_t I = 0; Keys && I < Keys->GetCount(); ++I) {
    // The player looks a text up under its key as the text object writes it
    // (case-encoded), INI-escaped; the outlines are of the decoded text.
    const UString Key = Keys->GetString(I);
    const UString Entry = core::UTF8ToUTF16(ini::EscapeIniText(Key).View());
    if (std::find(Written.begin(), Written.end(), Entry) != Written.end()) continue;
    core::TRef<core::TStream> Stream;
    try {
      Stream = text::BuildCachedVectorTextStream(text::DecodeTextCase(Key));
      // Read back only for the fonts it names: this build's cache entries.
      if (Stream) text::ReadCachedVectorText(Stream.Get(), Fonts->Callback());
    } catch (const core::EStreamError& E) {
      // A text beyond what the player reads (lines, glyphs): the show goes
      // on without its entry, and the player lays it out from its fonts.
      Log(u"the text " + Key + u" is left out: " + Utf16(E.what()));
      continue;
    }
    if (!Stream) {
      Log(u"no vector text for " + Key + u" (no vectorizer installed)");
      continue;
    }
    Stream->SetPosition(0);
    core::GetLog()->Add(u"vecttext_stream_add: " + Key);
    Pack->AddStream(Stream.Get(), Entry, project::pmStore);
    Written.push_back(Entry);
  }
  // The process-wide font cache is shared with the texts the program draws
  // meanwhile, so it is not emptied for the build: only the fonts of this
  // show's texts are written. Each is copied out under the cache's lock and
  // packed after it.
  std::vector<std::pair<UString, core::TRef<core::TMemoryStream>>> Caches;
  text::FontCache()->ForEachFont([&](const text::TGlyphCache& Cache) {
    if (std::find(Fonts->FontIds.begin(), Fonts->FontIds.end(), Cache.FontId) == Fonts->FontIds.end()) return;
    core::TRef<core::TMemoryStream> Stream = core::New<core::TMemoryStream>();
    Cache.SaveToStream(Stream.Get());
    Caches.emplace_back(text::kGlyphCacheEntryPrefix + Cache.FontId, std::move(Stream));
  });
  for (auto& [Name, Stream] : Caches) {
    Stream->SetPosition(0);
    Pack->AddStream(Stream.Get(), Name, project::pmStore);
  }
}

void TThreadCreateExecutable::WriteColorCubes(project::TXylPack* Pack, const std::vector<UString>& Files) {
  if (!Environment_.ColorManagementEnabled) return;
  core::TRef<raster::TColorProfile> Target = Environment_.ColorManagementMode == 4
                                                 ? core::TRef<raster::TColorProfile>(raster::SRGBColorProfile())
                                                 : raster::CurrentColorProfile();
  // Each source once: a file whose profile is sRGB's gives the built-in one.
  std::vector<core::TRef<raster::TColorProfile>> Sources;
  auto AddSource = [&](core::TRef<raster::TColorProfile> Profile) {
    if (!Profile) return;
    for (const auto& Known : Sources)
      if (Known.Get() == Profile.Get() || Known->Name == Profile->Name) return;
    Sources.push_back(std::move(Profile));
  };
  raster::TColorProfile* Video = raster::BuiltinColorProfile(u"YUVsRGB");
  AddSource(core::TRef<raster::TColorProfile>(Video));
  AddSource(core::TRef<raster::TColorProfile>(raster::SRGBColorProfile()));
  for (const UString& File : Files) AddSource(EmbeddedProfile(File));
  for (const auto& Source : Sources) {
    core::TRef<raster::TColorTransform> Transform = raster::GetColorTransform(Source.Get(), Target.Get());
    if (!Transform) continue;
    core::TRef<raster::TSysBitmap> Cube =
        raster::CreateSysBitmap({scene::kCubeLevels, scene::kCubeRows}, raster::pfR8G8B8.Get());
    if (!Cube) continue;
    // Video's cube too maps RGB (its planes through the BT.601 matrix) on.
    scene::FillIdentityColorCube(Cube.Get());
    if (!Transform->TransformBitmap(Cube.Get())) continue;
    // The player adds the identity back: the differences pack far better.
    scene::SubtractIdentityCube(Cube.Get());
    const UString Name = u"ColorSpaceExe_" + Source->Name + u"].KRGFX";
    core::TRef<core::TMemoryStream> Stream = codecs::SaveGfx(Cube.Get(), Name);
    Stream->SetPosition(0);
    Pack->AddStream(Stream.Get(), Name, project::pmStore);
    core::GetLog()->AddInt(u"jpeg profile krgfx size= ", Stream->GetSize());
  }
}

void TThreadCreateExecutable::RenderSoundtrack(ini::TIniFile* Document, UString& Folder) {
  Folder = MakeBuildFolder(Environment_.TempFolder, "UnitedAudio");
  if (Folder.empty()) throw core::TCommonException("The temporary folder could not be made");
  const UString File = os::JoinPath(Folder, u"UnitedAudio.mp3");
  // kbit/s; the document's number held to what an MP3 at 44100 Hz can have
  // (a stray value would overflow the bit rate or fail the encoder).
  const int32_t Rate = std::clamp(Document->ReadInteger(u"Main", u"opt_exportaudiotracksbitrate", 256), 32, 320);
  LastProgressTick_ = 0;
  const int32_t Length =
      RenderProjectAudioToFile(Document, File, false, Rate * 1000, [this](TAudioSource*, int64_t Position, int64_t Total, bool&) {
        PostThinned(1, Total > 0 ? float(double(Position) * 100 / double(Total)) : 0);
      });
  if (Length > 0) project::ReplaceSoundtrack(Document, File, Length);
}

}  // namespace publish
