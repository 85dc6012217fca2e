// The show executable builder: turns the open project into the outputs of
// the publish menu, one request at a time on a worker of its own.
//
//   kind 0  show executable: the player with the show container appended
//   kind 1  zipped executable: "<name>/<name>.exe" (the player) and
//           "<name>/<name>.xyshow" (the container) in one zip
//   kind 2  preview document (PreparePreviewIni, in the caller's thread)
//   kind 3  screen saver: the same file as kind 0 under a ".scr" name
//   kind 4  show for the Mac player: "<name>.xyshow" and the Mac player's
//           "<name>.app" in a folder or a zip; fails with a clear error when
//           the program has no Mac player folder
//
// The player is the ELF program "PCExecutable.dat" beside the running
// program, else "XylplayX" there (never looked for in the current folder).
// Executables get mode 0755 less the umask, other outputs 0666 less it.
//
// Every output is written beside its target and renamed over it only when
// whole: a build that fails, is killed or meets a full disk leaves the
// previous output as it was and no temporary file behind. Each request
// posts exactly one completion (TCreateInfo) with its success and, on
// failure, the error text. The show's password is stored as a salted key
// (player/show_password.h) in kinds 0, 1 and 3; kind 4 keeps the text the
// Mac player reads.
//
// Threads: Start, PreparePreviewIni and the handlers on the GUI thread; the
// builds on the worker, which reads only the prepared document and the
// environment given at construction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {
class TXylPack;
class TXylProject;
}

namespace publish {

using core::UString;

enum TOutputKind : uint8_t {
  okExecutable = 0,
  okZippedExecutable = 1,
  okPreview = 2,
  okScreenSaver = 3,
  okMacShow = 4,
};

// Where the builder finds the program's parts. Paths use "/"; folders end
// with "/".
struct TBuilderEnvironment {
  UString ProgramFolder;       // the folder of the running program
  UString TempFolder;          // where temporary folders of a build are made
  UString PlayerExecutable;    // "XylplayX" in the program folder
  UString PlayerTemplate;      // "PCExecutable.dat" there, else the player
  // The show starter "PCExecutable.dat" when the program has one; empty:
  // none. A show headed by it (kinds 0 and 3, and the ".exe" of kind 1)
  // carries the player and the libraries the player needs beyond the base
  // system (section "xylruntime64"; FFmpeg's under "ffmpegdlls64" when the
  // show needs FFmpeg), each with its SHA-256 in "xylruntime64.sha256", so
  // that it runs on a machine without our packages.
  UString Starter;
  // Where the packed libraries are looked for; empty: the system's library
  // folders.
  std::vector<std::string> LibraryFolders;
  // Where the packed runtime files are kept deflated between builds
  // (runtime_pack_cache.h); empty: deflated anew in every build.
  UString RuntimeCacheFolder;
  UString MacPlayerFolder;     // "All/VadEzered.app" in the program folder
  UString PreviewProjectFile;  // "PreviewXylProject.xyl" in the temporary folder
  UString VersionText;         // the container's version text
  // The settings that choose "ColorManagement" (program settings by default).
  bool ColorManagementEnabled = true;
  int32_t ColorManagementMode = 0;
  // The profile the preview names; "sRGB" when empty.
  UString CurrentColorProfileName;
  // Where converted pictures are kept between builds: "ConvertedImages" in
  // the user's configuration folder ($XDG_CONFIG_HOME/xylomar/).
  UString ConvertedImagesFolder;
};
// The environment of the running program (/proc/self/exe), its settings read
// through the program services.
TBuilderEnvironment DefaultBuilderEnvironment();

// The result of one request, posted to the GUI thread.
class TCreateInfo : public core::TRefObject {
 public:
  uint8_t Kind = 0;
  UString FileName;
  bool Success = false;
  UString ErrorText;  // why the build failed; empty on success

 protected:
  void Dispose() override;

 private:
  friend class TThreadCreateExecutable;
  ini::TIniFile* Ini = nullptr;  // the request's document until the build frees it
};

// Pictures the show carries converted (PNG, BMP, GIF frame atlases named
// "<file>.gif|framesatlas"): the builder asks the installed converter, one
// per build made by the factory; without one nothing is converted and the
// show has no [FileMap]. The programs install the cached-graphics converter
// (cached_graphics_converter.h).
class TShowGraphicsConverter : public core::TRefObject {
 public:
  // FileName: a file reference as the project names it (macros unexpanded,
  // a "|" variant suffix kept).
  virtual bool Accepts(const UString& FileName) = 0;
  // The converted file of FileName; empty when it cannot be converted.
  virtual UString Convert(const UString& FileName) = 0;
};
// A new converter for one build of Environment; nil for none.
using TShowGraphicsConverterFactory = core::TRef<TShowGraphicsConverter> (*)(const TBuilderEnvironment& Environment);
// Answers the previous factory; nil: none.
TShowGraphicsConverterFactory SetShowGraphicsConverterFactory(TShowGraphicsConverterFactory Factory);

// Progress kinds: 0 preparing, 1 rendering the soundtrack to MP3, 2
// converting pictures (index, count, file; 0, 0 closes), 3 writing the
// container (percent of bytes), 4 zipping (percent of files).
struct TBuildProgress {
  uint8_t Kind = 0;
  float Percent = 0;
  int32_t Index = 0, Count = 0;
  UString Text;
};

class TThreadCreateExecutable : public core::TAppPostMonitor {
 public:
  explicit TThreadCreateExecutable(TBuilderEnvironment Environment = DefaultBuilderEnvironment());

  // Starts the worker (done at construction).
  using core::TAppPostMonitor::Start;

  // Prepares the show document of Project for Kind (0, 1, 3 or 4) and hands
  // the request to the worker; a request still waiting is replaced (its
  // completion is still posted, as a failure "Replaced by a later request").
  // Returns at once.
  void Start(uint8_t Kind, project::TXylProject* Project, const UString& Target);
  // The preview's document: the show options for kind 2 and the path
  // modifiers, written into Document.
  void PreparePreviewIni(ini::TIniFile* Document, project::TXylProject* Project);

  // Called on the GUI thread once per finished request whose target is
  // still the one the GUI waits for.
  std::function<void(TThreadCreateExecutable* Sender, const TCreateInfo& Info)> OnCreated;
  // The program's progress hooks; each may be unset.
  std::function<void(const UString& Caption, float Percent)> OnProgress;
  std::function<void(const UString& FileName, int32_t Index, int32_t Count)> OnConversionProgress;

  const TBuilderEnvironment& Environment() const { return Environment_; }

  // A new document for Kind filled by ApplyShowOptions; the caller owns it.
  core::TRef<ini::TIniFile> PrepareShowIni(project::TXylProject* Project, uint8_t Kind);
  // Writes the show's duration into Project, copies it into Document for the
  // player, clears its template flag and sets [Main] "ColorManagement".
  void ApplyShowOptions(ini::TIniFile* Document, project::TXylProject* Project, uint8_t Kind);

  // The worker's builds (public for the tests and the command-line tool):
  // each frees Document, answers success, and leaves the reason in Error.
  bool BuildExecutable(ini::TIniFile* Document, uint8_t Kind, const UString& Target, UString& Error);
  bool BuildZippedExecutable(ini::TIniFile* Document, const UString& Target, UString& Error);
  bool BuildMacShow(ini::TIniFile* Document, const UString& Target, UString& Error);
  // One container file. Raises on write failures (the output stays as it was).
  // Besides the project and its files it carries the show's texts as the
  // player draws them without the fonts: one entry per text key the player
  // looks up (the INI-escaped "VectTxt2: " key) and one "VectTextCache: "
  // entry per font those texts use. Without a vectorizer
  // (text::InstallWinVectorizer) no text entry is written (logged).
  void WriteShowContainer(ini::TIniFile* Document, const UString& Output, TShowGraphicsConverter* Converter,
                          uint8_t Kind);

 protected:
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Execute() override;
  void Dispose() override;

 private:
  void RunBuild(TCreateInfo* Info);
  void PostProgress(uint8_t Kind, float Percent, int32_t Index, int32_t Count, const UString& Text);
  // The thinned form of the call-backs: one report per 20 ms at most.
  void PostThinned(uint8_t Kind, float Percent);
  void ShowProgress(const TBuildProgress& Progress);
  // Renders the document's sound into one MP3 file in a new Folder and
  // makes it the document's only sound (nothing when it has none).
  void RenderSoundtrack(ini::TIniFile* Document, UString& Folder);
  // The text entries of the document's vector texts and of their fonts.
  void WriteVectorTexts(project::TXylPack* Pack, ini::TIniFile* Document);
  // The colour cubes of the sources with a transform to the show's profile.
  void WriteColorCubes(project::TXylPack* Pack, const std::vector<UString>& Files);

  TBuilderEnvironment Environment_;
  UString PendingFile_, CurrentFile_;
  ini::TIniFile* PendingIni_ = nullptr;
  uint8_t PendingKind_ = 0;
  int64_t TotalBytes_ = 0;
  TBuildProgress Progress_;
  bool ProgressPosted_ = false;
  uint32_t LastProgressTick_ = 0;
};

// Maps the pictures of Files that Converter accepts to their converted files
// in Document's [FileMap] (";\"<file>\"" = "\"<converted>\""); Progress gets
// (index from 1, count, file) per picture and (0, 0, "") at the end.
void MapConvertedFiles(core::TStringList* Files, TShowGraphicsConverter* Converter, ini::TIniFile* Document,
                       const std::function<void(int32_t Index, int32_t Count, const UString& File)>& Progress);

// One file a show executable packs of the player's native code.
struct TRuntimeFile {
  UString EntryName;  // "xylruntime64\\XylplayX", "ffmpegdlls64\\libavcodec.so.59", ...
  UString Path;       // the file read
};
// What a show headed by the starter packs: the player, its libraries less
// the target system's, and, when WithFFmpeg, FFmpeg's libraries with theirs.
// Raises with the reason when a library is not found or not readable.
std::vector<TRuntimeFile> CollectRuntimeFiles(const TBuilderEnvironment& Environment, bool WithFFmpeg);

// The show name of a zipped or Mac output: Name, or "Slideshow" when it holds
// a character above U+007F.
UString AsciiShowName(const UString& Name);

}  // namespace publish
