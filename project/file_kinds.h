// What a file is, decided by its extension alone against the program's
// fixed extension lists, and the filter texts of the open and save dialogs
// built from the same lists.
//
// An extension is the text after the last "." of the name's last path
// element (after the last "/" or "\"); a name without a dot there, or whose
// dot is its last character, has none and is of no kind. Extensions compare
// without regard to case.
//
// Dialog filters keep the "Caption|*.a;*.b" form that the GUI core's file
// dialogs take; captions are localised through the translation hook.
//
// Nothing here keeps state. The kind tests and sizes may run on any thread;
// the dialog filters run where the translation hook may (the GUI thread).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace project {

using core::UString;

// The extension lists: extensions without dots, separated by spaces.
inline constexpr char16_t kAudioExtensions[] = u"mp3 wma ogg wav m4a flac";
inline constexpr char16_t kImageExtensions[] = u"bmp png gif jpeg jpg jpe jfif krgfx";
inline constexpr char16_t kVideoExtensions[] =
    u"avi mpg mpeg mpe mp2 mov mp4 mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm";
inline constexpr char16_t kEffectFileExtensions[] = u"xylf";
inline constexpr char16_t kZipExtensions[] = u"zip";
inline constexpr char16_t kEffectPackageExtensions[] = u"xyleff";
inline constexpr char16_t kApplicationExtensions[] = u"exe";
inline constexpr char16_t kProjectExtensions[] = u"xyl";
inline constexpr char16_t kScreenSaverExtensions[] = u"scr";
inline constexpr char16_t kColorProfileExtensions[] = u"icc icm";

// The 0-based position of the first word of List equal to FileName's
// extension (without its dot, case ignored); -1 when the name has no
// extension or no word matches. Words of List are separated by any run of
// characters with codes up to 32. The lists above are looked up in tables
// made on the first call (one 64-bit compare per word); any other list text
// is walked. Allocates nothing after the first call; linear in the lengths.
int32_t ExtIndexInList(std::u16string_view FileName, std::u16string_view List);

// ExtIndexInList against the audio, image, video or effect-file list is not -1.
bool IsAudioFileName(std::u16string_view FileName);
bool IsImageFileName(std::u16string_view FileName);
bool IsVideoFileName(std::u16string_view FileName);
bool IsEffectFileName(std::u16string_view FileName);
// A video extension, or a ".gif" file on disk with more than one frame (the
// file is read only for a ".gif" name).
bool IsVideoOrAnimatedGif(const UString& FileName);
// The upper-cased extension (with its dot) is ".GIF" / ".ICO".
bool IsGifExtension(std::u16string_view FileName);
bool IsIcoExtension(std::u16string_view FileName);

// The media hooks of the style layer's templates: whether a name is a
// picture or a video, and the pixel size of each. The picture size comes
// from the file's header (0 and 0 when the header gives none: a missing,
// unreadable or unknown file, or a side beyond 65535); the video size is the frame size of the
// file's video parameters (0 and 0 when no frame source accepts it).
void GetImageHeaderSize(const UString& FileName, int32_t& Width, int32_t& Height);
void GetVideoFrameSize(const UString& FileName, int32_t& Width, int32_t& Height);

struct TMediaHooks {
  bool (*IsImage)(std::u16string_view FileName) = nullptr;
  bool (*IsVideo)(std::u16string_view FileName) = nullptr;
  void (*ImageSize)(const UString& FileName, int32_t& Width, int32_t& Height) = nullptr;
  void (*VideoSize)(const UString& FileName, int32_t& Width, int32_t& Height) = nullptr;
};
// The four functions above, for the style layer to install at start.
TMediaHooks FileKindMediaHooks();
// Installs the picture and video tests above (IsImageFileName,
// IsVideoFileName) as the style templates' media tests (os::SetIsImageFileHook,
// os::SetIsVideoFileHook). Called from a program's start list before other
// threads run; idempotent.
void InstallStyleMediaTests();

// The dialog filter kinds.
enum : int32_t {
  kFilterAllFiles = 0,
  kFilterImages = 1,
  kFilterAudio = 2,
  kFilterVideo = 3,
  kFilterAllMedia = 4,  // pictures, then videos
  kFilterEffectFiles = 5,
  kFilterZip = 6,
  kFilterEffectPackages = 7,
  kFilterAllEffects = 8,  // zip archives, effect files and effect packages
  kFilterApplications = 9,
  kFilterProjects = 10,
  kFilterScreenSavers = 11,
  kFilterColorProfiles = 12
};

// Each word of List as "*." + word, joined by ";" (empty for an empty list).
UString ExtensionListMasks(std::u16string_view List);
// The filter of one kind: the caption (section "Messages" of the language
// through the translation hook, else the English default), "|" and the
// masks. Any kind outside 1 .. 12 gives "All Files|*.*".
UString GetFileDialogFilter(int32_t Kind);
// The filters of the kinds in order, joined by "|"; no kinds give kind 0's.
UString GetFileDialogFilters(const std::vector<int32_t>& Kinds);

}  // namespace project
