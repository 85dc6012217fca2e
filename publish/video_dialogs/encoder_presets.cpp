/*
 * Turns a preset file and the user's choices into the numbers, names and lists a video export
 * needs. LoadPresetFile yields a document with a [main] section, and the Preset... readers take
 * their values from it, using built-in defaults when the file or a key is absent and clamping the
 * quality, bitrate and blur numbers. Captions built by PresetCaptions are taken apart again by
 * SplitPresetSize and ParseFrameSize. The output name helpers share PresetExtension, so the dialog
 * filter and the file name agree. The one piece of shared state is the installed encoder trial.
 */
#include "publish/video_dialogs/encoder_presets.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/byte_string.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "ini/localisation.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "project/file_kinds.h"
#include "publish/video_dialogs/encoder_trial.h"
#include "render3d/engine_access.h"

namespace publish {
namespace {

constexpr char16_t kMain[] = u"main";

int32_t MainInteger(const ini::TIniFile* Presets, const UString& Key, int32_t Default) {
  return Presets ? Presets->ReadInteger(kMain, Key, Default) : Default;
}

int32_t RoundHalfEven(double X) {
  const double r = std::nearbyint(X);  // the default rounding mode takes halves to even
  // The negated comparisons also catch NaN, which ends up as INT32_MIN. Out-of-range values are
  // pinned because converting them to int32_t would be undefined.
  if (!(r > double(INT32_MIN))) return INT32_MIN;
  if (!(r < double(INT32_MAX))) return INT32_MAX;
  return int32_t(r);
}

// The trimmed items of a comma list, empty ones dropped.
std::vector<UString> SplitCommaText(const UString& Text) {
  // "a, ,b" gives "a" and "b", and an empty text gives an empty list. Dropping empty items shifts
  // later ones forward, which matters to callers that read by position.
  std::vector<UString> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(u',', start);
    UString item = core::TrimSpaces(std::u16string_view(Text).substr(
        start, comma == UString::npos ? UString::npos : comma - start));
    if (!item.empty()) items.push_back(std::move(item));
    if (comma == UString::npos) return items;
    start = comma + 1;
  }
}

// The path with "/" for every "\", so that a name written on another system
// compares the same.
UString Slashed(UString Path) {
  std::replace(Path.begin(), Path.end(), u'\\', u'/');
  return Path;
}

TEncoderTrial& InstalledTrial() {
  static TEncoderTrial trial;
  return trial;
}

}  // namespace

core::TRef<ini::TIniFile> LoadPresetFile(const UString& FileName) {
  // A bare name is looked up in the application data folder; a name containing "/" is used as
  // given.
  const UString path =
      FileName.find(u'/') == UString::npos ? os::GetAppDataFolder(0, true) + FileName : FileName;
  auto doc = core::New<ini::TIniFile>();
  if (!os::FileExists(path) || !doc->LoadFromFile(path))
    throw EPresetFileError("The preset file \"" + core::UTF16ToUTF8(path) + "\" cannot be read.");
  // Checked here so that a file lacking the section is reported, where the readers would silently
  // answer with their defaults.
  if (!doc->FindSection(kMain))
    throw EPresetFileError("The preset file \"" + core::UTF16ToUTF8(path) + "\" has no [main] section.");
  return doc;
}

UString HwEncoderPrefixOfVendor(uint32_t VendorId) {
  switch (render3d::GpuVendorKindOf(VendorId)) {
    case render3d::gvIntel: return u"Intel_";
    case render3d::gvNvidia: return u"NVidia_";
    case render3d::gvAmd: return u"AMD_";
    default: return {};
  }
}

UString HwEncoderPrefixFromDrm(const std::string& DrmFolder) {
  std::error_code e;
  std::vector<std::string> cards;
  // With the error code form, a folder that cannot be opened gives an empty loop and so an empty
  // prefix.
  for (const auto& entry : std::filesystem::directory_iterator(DrmFolder, e)) {
    const std::string name = entry.path().filename().string();
    // "card0", not the connectors ("card0-HDMI-A-1") nor the render nodes.
    if (name.rfind("card", 0) == 0 && name.find('-') == std::string::npos) cards.push_back(name);
  }
  // Directory order is unspecified, so sorting makes the choice repeatable. The order is by text:
  // "card10" comes before "card2".
  std::sort(cards.begin(), cards.end());
  for (const std::string& card : cards) {
    std::ifstream in(DrmFolder + "/" + card + "/device/vendor");
    std::string text;
    if (!(in >> text)) continue;
    char* end = nullptr;
    // Base 16 accepts the text with or without "0x": "0x10de" reads as 4318. Text with no digits
    // or with trailing characters is skipped on the next line.
    const unsigned long id = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || *end != 0) continue;
    UString prefix = HwEncoderPrefixOfVendor(uint32_t(id));
    // The first card with a known maker wins; a card of an unknown maker does not stop the search.
    if (!prefix.empty()) return prefix;
  }
  return {};
}

UString GetHwEncoderPrefix() {
  const render3d::TGpuVendorKind kind = render3d::GetGpuVendorKind();
  switch (kind) {
    case render3d::gvIntel: return u"Intel_";
    case render3d::gvNvidia: return u"NVidia_";
    case render3d::gvAmd: return u"AMD_";
    default: break;
  }
  // The software renderer names no maker: the display devices still may.
  return HwEncoderPrefixFromDrm("/sys/class/drm");
}

void SplitPresetSize(const UString& Caption, UString& WidthText, UString& HeightText) {
  UString size = Caption;
  // The last "(" is used, since a preset name may hold brackets of its own: "TV (wide) (1280x720)"
  // gives "1280" and "720". Without brackets the whole caption is split, so "Custom" gives the
  // width text "Custom" and an empty height.
  const size_t open = Caption.rfind(u'(');
  if (open != UString::npos) {
    const size_t close = Caption.find(u')', open + 1);
    size = Caption.substr(open + 1, close == UString::npos ? UString::npos : close - open - 1);
  }
  const size_t x = size.find(u'x');
  WidthText = size.substr(0, x);
  HeightText = x == UString::npos ? UString() : size.substr(x + 1);
}

// Each side falls back by itself: "1280" with an empty height gives 1280 x 1080. Numbers that
// parse are passed on without a range check.
void ParseFrameSize(const UString& WidthText, const UString& HeightText, int32_t& Width, int32_t& Height) {
  Width = core::StrToIntDef(WidthText, 1920);
  Height = core::StrToIntDef(HeightText, 1080);
}

// Numerator / Rate is the length of a frame in seconds. 24, 30 and 60 stand for the broadcast
// rates, so 24 gives 1001/24000 (about 23.976 frames a second) and 30 gives 100/2997; 25 takes the
// default branch and gives 100/2500.
void FpsToTimeBase(int32_t Fps, int32_t& Numerator, int32_t& Rate) {
  switch (Fps) {
    case 24: Numerator = 1001; Rate = 24000; return;
    case 30: Numerator = 100; Rate = 2997; return;
    case 60: Numerator = 100; Rate = 5994; return;
    default:
      Numerator = 100;
      Rate = RoundHalfEven(double(Fps) * 100.0);
      return;
  }
}

// Reads just the leading digits: "25 fps" gives 25, while "fps 25", "0" and "1000" give 30.
int32_t FrameRateOfCaption(const UString& Caption) {
  size_t end = 0;
  while (end < Caption.size() && Caption[end] >= u'0' && Caption[end] <= u'9') ++end;
  // Three digits are as far as any frame rate goes; more would overflow.
  if (end == 0 || end > 3) return 30;
  const int32_t fps = core::StrToIntDef(std::u16string_view(Caption).substr(0, end), 30);
  // No time base has a rate of 0.
  return fps > 0 ? fps : 30;
}

// Index 0 is high and 1 medium; any other index counts as low. The audio bitrate below is chosen
// the same way.
int32_t PresetVideoQuality(const ini::TIniFile* Presets, int32_t Index) {
  const int32_t q = Index == 0   ? MainInteger(Presets, u"QualityVidHigh", 100)
                    : Index == 1 ? MainInteger(Presets, u"QualityVidMedium", 71)
                                 : MainInteger(Presets, u"QualityVidLow", 43);
  return std::clamp(q, 0, 100);
}

int32_t PresetAudioBitrate(const ini::TIniFile* Presets, int32_t Index) {
  const int32_t rate = Index == 0   ? MainInteger(Presets, u"QualityAudHigh", 256)
                       : Index == 1 ? MainInteger(Presets, u"QualityAudMedium", 192)
                                    : MainInteger(Presets, u"QualityAudLow", 128);
  return std::clamp(rate, 8, 640);
}

// Only index 2 takes the high value; any other index takes the normal one. PresetMotionBlurFade
// follows the same rule, so the two settings stay paired.
int32_t PresetMotionBlurFrames(const ini::TIniFile* Presets, int32_t Index) {
  const int32_t n = Index == 2 ? MainInteger(Presets, u"MotionBlurFreqHigh", 30)
                               : MainInteger(Presets, u"MotionBlurFreqNorm", 10);
  return std::clamp(n, 2, 40);
}

int32_t PresetMotionBlurFade(const ini::TIniFile* Presets, int32_t Index) {
  const int32_t n = Index == 2 ? MainInteger(Presets, u"MotionBlurDecayHigh", 30)
                               : MainInteger(Presets, u"MotionBlurDecayNorm", 10);
  return std::clamp(n, 5, 100);
}

int32_t AviBitrate(int32_t Quality, int32_t Width, int32_t Height, int32_t Fps) {
  const double q = Quality;
  // Two straight lines that meet at quality 50: the factor runs from 2000 to 6000, then on to
  // 12000 at quality 100. The divisor equals 1024 * 768 * 30, so that size and rate return the
  // factor itself; 1920 x 1080 at 30 and quality 50 gives 15820. Working in double keeps the
  // product from overflowing.
  const double factor = Quality < 50 ? 2000.0 + 4000.0 * q / 50.0 : 6000.0 + 6000.0 * (q - 50.0) / 50.0;
  return RoundHalfEven(double(Width) * factor * double(Height) * double(Fps) / 23592960.0);
}

int32_t RateFromQuality(const ini::TIniFile* Presets, bool Avi, const UString& Prefix, int32_t Quality,
                        int32_t Width, int32_t Height, int32_t Fps, int32_t& Flags) {
  Quality = std::clamp(Quality, 0, 100);
  if (Avi) return AviBitrate(Quality, Width, Height, Fps);
  // Flags changes only on this path; for AVI the caller's value comes back untouched.
  Flags |= 64;
  const std::vector<UString> range = PresetList(Presets, Prefix + u"QualityRange");
  const int32_t lo = range.size() > 0 ? std::clamp(core::StrToIntDef(range[0], 34), 0, 63) : 34;
  const int32_t hi = range.size() > 1 ? std::clamp(core::StrToIntDef(range[1], 20), 0, 63) : 20;
  // The result is in tenths of the range's unit and moves from lo at quality 0 to hi at quality
  // 100. With the defaults 34 and 20, quality 71 gives trunc(-99.4) + 340 = 241. The first entry
  // belongs to the lowest quality, so it may be the larger number.
  return int32_t(std::trunc(double(Quality) * double(hi - lo) * 0.1)) + lo * 10;
}

UString PresetText(const ini::TIniFile* Presets, const UString& Key, const UString& Default) {
  if (!Presets) return Default;
  UString text = Presets->ReadString(kMain, Key, Default);
  // A key that is present but empty counts as absent.
  return text.empty() ? Default : text;
}

UString PresetExtension(const ini::TIniFile* Presets) {
  UString ext = PresetText(Presets, u"Ext", u"mp4");
  // Written as the user may: ".mkv" is "mkv".
  while (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
  // The extension goes into file names and into a dialog filter split at "|", so one holding a
  // separator or wildcard gives way to "mp4", as does one made of dots alone.
  return ext.empty() || ext.find_first_of(u"/\\|?") != UString::npos ? UString(u"mp4") : ext;
}

UString PresetQualityOption(const ini::TIniFile* Presets, const UString& Prefix) {
  return PresetText(Presets, Prefix + u"QualityPrefix", u"-crf");
}

std::vector<UString> PresetList(const ini::TIniFile* Presets, const UString& Key) {
  return SplitCommaText(PresetText(Presets, Key, {}));
}

std::vector<TPresetSize> PresetSizes(const ini::TIniFile* Presets) {
  std::vector<TPresetSize> sizes;
  const ini::TIniSection* main = Presets ? Presets->FindSection(kMain) : nullptr;
  if (!main) return sizes;
  for (const ini::TIniItem* item : main->Items()) {
    // Other entries of [main] are passed over. A preset without "Sz" stays in the list with an
    // empty size, which keeps the positions in step with PresetCaptions.
    if (item->Kind() != ini::TIniKind::Object || !item->ValueIs(u"Preset", false)) continue;
    const auto* block = static_cast<const ini::TIniList*>(item);
    sizes.push_back({item->GetName(), block->ReadValueString(u"Sz", {})});
  }
  return sizes;
}

std::vector<UString> PresetCaptions(const ini::TIniFile* Presets) {
  std::vector<UString> captions;
  for (const TPresetSize& preset : PresetSizes(Presets)) {
    const UString name = ini::GetLngString(u"VideoOutput", u"Preset_" + preset.Name, preset.Name);
    captions.push_back(name.empty() ? preset.Size : name + u" (" + preset.Size + u")");
  }
  // The custom entry comes last, so its index equals the number of presets and has no counterpart
  // in PresetSizes.
  captions.push_back(ini::GetLngString(u"VideoOutput", u"Custom", u"Custom"));
  return captions;
}

UString OutputFileFilter(const ini::TIniFile* Presets) {
  const UString ext = PresetExtension(Presets);
  UString filter = ini::GetLngStringNoAmp(u"Messages", u"OpenDialogVideo", u"Video files");
  // For "mp4" this adds " (*.mp4)|*.mp4|", putting the preset's own type ahead of the project's
  // filters.
  filter += u" (*." + ext + u")|*." + ext + u"|";
  filter += project::GetFileDialogFilter(0);
  return filter;
}

bool IsInSampleProjectFolder(const UString& Path) {
  return Slashed(Path).find(u"Main/All/Examples/Sample Project") != UString::npos;
}

// Path changes only when the answer is true: with the default extension "/v/a.mov" becomes
// "/v/a.mp4". An empty path, one in the sample project or one whose folder does not exist is
// refused.
bool CheckOutputName(const ini::TIniFile* Presets, UString& Path) {
  if (Path.empty() || IsInSampleProjectFolder(Path)) return false;
  const UString folder = os::ExtractParentPath(Path, false);
  if (folder.empty() || !os::DirectoryExists(folder)) return false;
  Path = os::ChangeFileExt(Path, PresetExtension(Presets));
  return true;
}

UString DefaultOutputName(const UString& OutputFolder, const UString& ProjectFile, const ini::TIniFile* Presets,
                          bool Trim) {
  const UString name = os::ChangeFileExt(os::ExtractLastPathElement(ProjectFile), u"");
  UString base;
  // A usable output folder comes first, then the project's own folder. A project lying directly in
  // the temporary folder goes to a media folder instead, so the video is not left among temporary
  // files.
  if (!OutputFolder.empty() && os::DirectoryExists(OutputFolder) && !IsInSampleProjectFolder(OutputFolder)) {
    base = os::IncludeTrailingBackslash(OutputFolder) + name;
  } else if (!os::SameFileName(os::ExtractParentPath(ProjectFile, true), os::GetTempFolder(true))) {
    base = os::ChangeFileExt(ProjectFile, u"");
  } else {
    base = os::IncludeTrailingBackslash(os::GetMediaFolder(3, true)) + name;
  }
  const UString ext = PresetExtension(Presets);
  // The extension is appended, not exchanged, so a project "show.v2" keeps its dot and gives
  // "show.v2.mp4". If that exists, the next try is "show.v2 (2).mp4"; with Trim the names are
  // "show.v2.converted.mp4" and "show.v2.converted (2).mp4".
  UString candidate = base + (Trim ? u".converted." : u".") + ext;
  // A folder full of numbered names is not searched for ever.
  for (int32_t n = 2; os::FileExists(candidate) && n < 100000; ++n)
    candidate = base + (Trim ? u".converted" : u"") + u" (" + core::IntToUString(n) + u")." + ext;
  return candidate;
}

bool IsParamSafePath(const UString& Path) { return Path.find_first_of(u"|?") == UString::npos; }

// Only "|" is replaced, and "?" stays. Paths are tested by IsParamSafePath and not altered, since
// a changed character would name another file.
UString ParamSafeText(const UString& Text) {
  UString out = Text;
  std::replace(out.begin(), out.end(), u'|', u'/');
  return out;
}

// Hands back the previous trial so that the caller can restore it; installing an empty one brings
// RunEncoderTrial back to OpenEncoderTrial.
TEncoderTrial SetEncoderTrial(TEncoderTrial Trial) {
  TEncoderTrial old = std::move(InstalledTrial());
  InstalledTrial() = std::move(Trial);
  return old;
}

bool RunEncoderTrial(const TEncoderTrialArgs& Args) {
  if (InstalledTrial()) return InstalledTrial()(Args);
  return OpenEncoderTrial(Args);
}

}  // namespace publish
