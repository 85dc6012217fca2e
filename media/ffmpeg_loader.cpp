#include "media/ffmpeg_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "core/log.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_video.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace media {

TFFmpegEntries FF;

namespace {

// Stores the entry point Name of Handle in Pointer; false (with Error naming
// it) when the library lacks it.
template <class T>
bool BindFunction(void* Handle, const char* Name, T& Pointer, std::string& Error) {
  Pointer = reinterpret_cast<T>(::dlsym(Handle, Name));
  if (Pointer) return true;
  Error = std::string("Load function ") + Name + " error";
  return false;
}

// The structures the FFmpeg units read belong to the headers compiled here;
// a library of another major version lays them out differently.
bool CheckMajor(const char* Library, unsigned Version, unsigned Expected, std::string& Error) {
  if (AV_VERSION_MAJOR(Version) == Expected) return true;
  Error = std::string(Library) + " has version " + std::to_string(AV_VERSION_MAJOR(Version)) + ", expected " +
          std::to_string(Expected);
  return false;
}

#define XYL_FF_BIND(Name) \
  if (!BindFunction(Handle, #Name, FF.Name, Error)) return false;

bool BindAvUtil(void* Handle, std::string& Error) {
  XYL_FF_AVUTIL_ENTRIES(XYL_FF_BIND)
  if (!CheckMajor("avutil", FF.avutil_version(), LIBAVUTIL_VERSION_MAJOR, Error)) return false;
  // FFmpeg writes its own diagnostics to stderr; the units log what matters.
  FF.av_log_set_level(AV_LOG_QUIET);
  return true;
}
bool BindSwScale(void* Handle, std::string& Error) {
  XYL_FF_SWSCALE_ENTRIES(XYL_FF_BIND)
  return CheckMajor("swscale", FF.swscale_version(), LIBSWSCALE_VERSION_MAJOR, Error);
}
bool BindSwResample(void* Handle, std::string& Error) {
  XYL_FF_SWRESAMPLE_ENTRIES(XYL_FF_BIND)
  return CheckMajor("swresample", FF.swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR, Error);
}
bool BindAvCodec(void* Handle, std::string& Error) {
  XYL_FF_AVCODEC_ENTRIES(XYL_FF_BIND)
  return CheckMajor("avcodec", FF.avcodec_version(), LIBAVCODEC_VERSION_MAJOR, Error);
}
bool BindAvFormat(void* Handle, std::string& Error) {
  XYL_FF_AVFORMAT_ENTRIES(XYL_FF_BIND)
  return CheckMajor("avformat", FF.avformat_version(), LIBAVFORMAT_VERSION_MAJOR, Error);
}
// Nothing of avfilter or avdevice is called; they only have to load.
bool BindNothing(void*, std::string&) { return true; }

#undef XYL_FF_BIND

void* OpenLibrary(const std::string& Folder, const std::string& FileName) {
  const std::string Path =
      Folder.empty()
          ? FileName
          : core::UTF16ToUTF8(os::JoinPath(core::UTF8ToUTF16(Folder), core::UTF8ToUTF16(FileName)));
  return ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The process-wide loader state; changed only under Lock.
struct TLoadState {
  std::mutex Lock;
  core::UString FolderSetting;
  core::UString TriedFolder;
  bool Tried = false;
  std::atomic<bool> Loaded{false};
  TFFLoader Loader;
};

TLoadState& LoadState() {
  // Never destroyed: decoder threads may still ask at process end.
  static TLoadState* State = new TLoadState;
  return *State;
}

}  // namespace

TFFLoader::TFFLoader() {
  Entries[0] = {nullptr, "avutil", LIBAVUTIL_VERSION_MAJOR, {}, 0, BindAvUtil};
  Entries[1] = {nullptr, "swscale", LIBSWSCALE_VERSION_MAJOR, {}, 0, BindSwScale};
  Entries[2] = {nullptr, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, {}, 0, BindSwResample};
  Entries[3] = {nullptr, "avcodec", LIBAVCODEC_VERSION_MAJOR, {}, 0, BindAvCodec};
  Entries[4] = {nullptr, "avformat", LIBAVFORMAT_VERSION_MAJOR, {}, 0, BindAvFormat};
  // Debian's 5.1 build: avfilter 8 needs postproc 56.
  Entries[5] = {nullptr, "avfilter", 8, "postproc", 56, BindNothing};
  Entries[6] = {nullptr, "avdevice", 59, {}, 0, BindNothing};
}

std::string TFFLoader::LibraryFileName(const std::string& BaseName, int32_t Major) {
  if (BaseName.empty()) return {};
  return "lib" + BaseName + ".so." + std::to_string(Major);
}

bool TFFLoader::Load(uint16_t Mask, std::string& Error) {
  for (int Slot = 0; Slot < kSlotCount; ++Slot) {
    TFFLibraryEntry& Entry = Entries[Slot];
    if (!(Mask & (1u << Slot)) || Entry.Handle || Entry.BaseName.empty()) continue;
    // A missing companion is not an error here: the library needing it fails.
    if (!Entry.Companion.empty())
      OpenLibrary(LibraryFolder, LibraryFileName(Entry.Companion, Entry.CompanionMajor));
    const std::string FileName = LibraryFileName(Entry.BaseName, Entry.Major);
    void* Handle = OpenLibrary(LibraryFolder, FileName);
    if (!Handle) {
      const char* Reason = ::dlerror();
      Error = "cannot load " + FileName + (Reason ? std::string(": ") + Reason : std::string());
      return false;
    }
    if (!Entry.Bind(Handle, Error)) {
      // Keep the library loaded (never unloaded) but do not mark the slot
      // bound: its pointers are incomplete.
      return false;
    }
    Entry.Handle = Handle;
  }
  return true;
}

void SetFFmpegLibraryFolder(const core::UString& Folder) {
  TLoadState& State = LoadState();
  std::lock_guard Guard(State.Lock);
  State.FolderSetting = Folder;
}

core::UString FFmpegLibraryFolder() {
  TLoadState& State = LoadState();
  std::lock_guard Guard(State.Lock);
  return State.FolderSetting;
}

bool LoadFFmpegLibraries() {
  TLoadState& State = LoadState();
  if (State.Loaded.load(std::memory_order_acquire)) return true;
  {
    std::lock_guard Guard(State.Lock);
    if (State.Loaded.load(std::memory_order_relaxed)) return true;
    if (State.Tried && State.TriedFolder == State.FolderSetting) return false;
    State.Tried = true;
    State.TriedFolder = State.FolderSetting;
    State.Loader.LibraryFolder =
        State.FolderSetting.empty() ? std::string() : core::UTF16ToUTF8(os::ExpandPath(State.FolderSetting));
    std::string Error;
    if (!State.Loader.Load(TFFLoader::kDefaultMask, Error)) {
      core::GetLog()->Add(u"ffmpeg: " + core::UTF8ToUTF16(Error));
      return false;
    }
    State.Loaded.store(true, std::memory_order_release);
  }
  SetupHardwareDecoding();
  return true;
}

core::UString FFmpegErrorText(const core::UString& Name, int32_t Code) {
  char Buffer[AV_ERROR_MAX_STRING_SIZE * 2] = {};
  std::string Message;
  // av_strerror answers a negative value for a code it has no text for.
  if (LoadFFmpegLibraries() && FF.av_strerror(Code, Buffer, sizeof Buffer) == 0)
    Message = Buffer;
  else
    Message = "Error number " + std::to_string(Code) + " occurred";
  core::UString Text = core::UTF8ToUTF16(Message);
  return Name.empty() ? Text : Name + u": " + Text;
}

}  // namespace media
