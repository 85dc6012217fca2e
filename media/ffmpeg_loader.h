// Loading the FFmpeg libraries at run time.
//
// The media layer does not link FFmpeg: LoadFFmpegLibraries opens the shared
// libraries by their sonames (libavutil.so.57, ...) and binds the entry points
// the FFmpeg units call by name. Every FFmpeg user calls it first and skips
// its FFmpeg work when it answers false.
//
// Threads: every function here may be called from any thread. The loader's
// state changes only under one lock; once a load succeeded it never changes.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace media {

// The codec folder setting. Empty (the default): the libraries are found by
// the system's library search path. Otherwise a folder (path macros allowed)
// that holds them under their sonames. Takes effect at the next load attempt.
void SetFFmpegLibraryFolder(const core::UString& Folder);
core::UString FFmpegLibraryFolder();

// Loads and binds the libraries once. After a success it answers true at once
// (also when the folder setting changed since). After a failure it answers
// false at once while the folder setting is the one of that attempt; a new
// setting is tried again. A failure is logged as a line "ffmpeg: ...".
// After the first success the hardware decoding set-up runs once.
bool LoadFFmpegLibraries();

// One library of the set and how to load it.
struct TFFLibraryEntry {
  void* Handle = nullptr;  // nil while not loaded
  std::string BaseName;    // "avutil"; empty: the slot is unused
  int32_t Major = 0;       // the soname's major version
  std::string Companion;   // a library loaded just before this one ("postproc")
  int32_t CompanionMajor = 0;
  // Binds the library's entry points; false when one is missing or the
  // library's version is not the one the media layer was built for.
  bool (*Bind)(void* Handle, std::string& Error) = nullptr;
};

// The loader of the library set: slots 0 avutil, 1 swscale, 2 swresample,
// 3 avcodec, 4 avformat, 5 avfilter (postproc before it), 6 avdevice (known,
// never loaded by LoadFFmpegLibraries), 7..10 unused.
class TFFLoader {
 public:
  static constexpr int kSlotCount = 11;
  // The slots LoadFFmpegLibraries loads: 0..5.
  static constexpr uint16_t kDefaultMask = 63;

  TFFLoader();
  // Folder the libraries are looked up in; empty: the system's search path.
  std::string LibraryFolder;
  TFFLibraryEntry Entries[kSlotCount];

  // "lib" + base name + ".so." + major ("libavutil.so.57"); empty for an
  // unused slot.
  static std::string LibraryFileName(const std::string& BaseName, int32_t Major);
  // Loads and binds, in slot order, each library whose bit is set in Mask
  // and that is not loaded yet. Stops at the first failure (the slots before
  // stay loaded and bound) and answers false with Error set. Libraries are
  // never unloaded.
  bool Load(uint16_t Mask, std::string& Error);
};

// The text of an FFmpeg error code, from FFmpeg itself ("Invalid data found
// when processing input"); Name + ": " in front when Name is not empty. A code
// FFmpeg does not know gives "Error number " + code + " occurred". Needs the
// libraries loaded; otherwise always the "Error number" form.
core::UString FFmpegErrorText(const core::UString& Name, int32_t Code);

}  // namespace media
