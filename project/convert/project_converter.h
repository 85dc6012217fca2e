// The chain that recognises a project file's format and brings it to the one
// the program asks for. A project names its format revision in "Main"
// "MinorVersion"; revisions map to program version numbers:
//
//   missing, no 32-bit number, 0 or below   not recognised
//   1 - 9    448         15  600         21        800
//   10       500         16  650         22 - 33   867 + revision (889 - 900)
//   11 - 13  558 - 560   17  700         34 and up 901 (a newer program's)
//   14       570         18  750, 19 752, 20 799
//
// A project of the current format (900) loads unchanged, a newer program's
// loads unchanged and is reported as such, an older one is rewritten in
// memory by TXylConverter1. Nothing is written back to the file.
//
// Converter factories form a chain: a converter unit installs its factory
// and asks the one installed before it for any file it does not recognise.
//
// Project files are outside input: the revision is read by a bounded scan
// of the raw text, text the parser rejects gives no document.
//
// Threads: any thread may open a project; each open carries its own
// parameter callback. Factories are installed at start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

using core::UString;

inline constexpr int32_t kCurrentProjectVersion = 900;
inline constexpr int32_t kNewerProjectVersion = 901;
inline constexpr int32_t kCurrentMinorVersion = 33;
inline constexpr int64_t kMaxConvertedProjectBytes = (int64_t(128) << 20) - 1;

// What a conversion asks of the opener: kind 0 the program's button-themes
// folder (ending in a separator), kind 1 "1" when the project is opened as
// the source of a transition, else "0". Other kinds answer empty.
using TConverterParams = core::TKeptMethod<UString(uint8_t Kind)>;

class TXylConverter : public core::TRefObject {
 public:
  core::TStream* Source = nullptr;  // the project text; borrowed
  UString FileName;                 // the project file's full path
  int32_t SourceVersion = 0;
  int32_t TargetVersion = 0;
  TConverterParams OnGetParam;

  // Writes the converted project text into Destination; false when it could
  // not (the project then opens as no document).
  virtual bool Convert(core::TStream* Destination) = 0;
};

// A project written by a newer program: loaded as it is, never converted.
class TNewerVersionConverter : public TXylConverter {
 public:
  TNewerVersionConverter();
  bool Convert(core::TStream* Destination) override;
};

// The main converter: any older revision to the current one.
class TXylConverter1 : public TXylConverter {
 public:
  TXylConverter1();

  bool FixedSizeFound = false;
  UString ButtonsPath;  // the button-themes folder, with a trailing separator
  // The modifiers library's folder, with a trailing separator: the button
  // themes' sibling "Mods" when it holds "mods.ini", else the program data
  // folder's "Mods" when that does.
  UString ModsPath;
  core::TRef<ini::TIniFile> Document;  // the converted project, made by the first Convert
  UString ProjectDir;   // where the project was last saved ("ProjectFilePath"), with a separator
  bool TransitionSource = false;  // the project is opened as the source of a transition
  // The keypoint blocks of the object being converted, in time order
  // (borrowed from the document), and the sort's scratch (ms, block).
  std::vector<ini::TIniObject*> KeyPoints;
  struct TTimedKeyPoint {
    int64_t Time;
    ini::TIniObject* KeyPoint;
  };
  std::vector<TTimedKeyPoint> SortScratch;
  int32_t PrevTransition = 0;  // ms
  int32_t NextTransition = 0;
  int32_t SlideDuration = 0;
  // The largest converted text (bytes) Convert gives; a larger one fails the
  // conversion (the steps make blocks of one-line keys, so the result may be
  // many times the file). By default below what the INI loaders take.
  int64_t MaxConvertedBytes = kMaxConvertedProjectBytes;

  // A project of the current format is copied unchanged. Otherwise the first
  // call loads and converts the project; later calls write the same result.
  // The text goes out as UTF-8 with a byte-order mark.
  bool Convert(core::TStream* Destination) override;

 protected:
  void Dispose() override;
};

// The converter for a stream, or nil when this factory does not know it.
using TConverterFactory = core::TRef<TXylConverter> (*)(core::TStream* Stream, const UString& FileName,
                                                       const TConverterParams& OnGetParam);
// Installs Factory; answers the one it replaces (which it then asks for
// files it does not recognise).
TConverterFactory SetConverterFactory(TConverterFactory Factory);
TConverterFactory GetConverterFactory();

// The program version number of a format revision; 0 when not recognised.
int32_t RevisionToVersion(int64_t Revision);
// The "MinorVersion" of "Main" read from the stream's text; the stream is
// left at position 0. Revision 0 when missing or no 32-bit number.
int64_t ReadProjectRevision(core::TStream* Stream);

// The factory of the main converter; a file it does not take goes to the
// factory installed before it.
core::TRef<TXylConverter> CreateConverter1(core::TStream* Stream, const UString& FileName,
                                           const TConverterParams& OnGetParam);
// Puts CreateConverter1 in front of the converter factory. Called from a
// program's start list before other threads run; idempotent (chained once).
void InstallConverter1Factory();

// The conversion steps from the converter's source revision to the current
// one, on its loaded Document.
void ConvertProject(TXylConverter1* Converter);

class TConvertServices {
 public:
  // The converter whose result brings Stream to the version Requested, or
  // nil. The caller owns it; Stream must outlive it.
  static core::TRef<TXylConverter> FindConverter(core::TStream* Stream, int32_t Requested, const UString& FileName,
                                                 const TConverterParams& OnGetParam);
  // Runs the converter (when its versions differ) and parses the result;
  // nil when the text cannot be read.
  static core::TRef<ini::TIniFile> LoadProject(TXylConverter* Converter);
};

}  // namespace project
