#include "publish/video_dialogs/convert_utils.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "graphics/codecs/frame_source.h"
#include "ini/ini_scanner.h"
#include "ini/task_monitor.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "os/special_folders.h"

namespace publish {

namespace {

constexpr uint32_t kReadTimeoutMs = 1000;
constexpr uint32_t kCreateTimeoutMs = 10000;

struct TConverterFolders {
  bool Ready = false;
  UString Base, Converter, Tasks, Log;
};

std::mutex FoldersLock;
TConverterFolders Folders;  // under FoldersLock

// The folders under Base (macros not yet expanded).
void SetFoldersFrom(UString Base) {
  os::SetTrailingBackslash(Base, true);
  os::ExpandPathMacros(Base, false);
  Folders.Base = Base;
  Folders.Converter = Base + u"VideoConverter/";
  Folders.Tasks = Folders.Converter + u"Tasks/";
  os::CombinePath(Folders.Log, Folders.Converter, u"converted.log");
  Folders.Ready = true;
}

// The base folder as the settings file beside the program names it. The
// file is found from the program's folder, not the current one, so a
// program started from elsewhere reads the same settings.
UString ReadConfiguredBase() {
  const UString fallback = u"%LOCALAPPDATA%/Korvane/";
  UString path;
  os::MakeAbsolutePath(path, u"../MAIN/Settings.ini");
  try {
    if (!os::FileExists(path)) return fallback;
    os::TFileStream stream(path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING);
    return ini::ReadIniValueFast(&stream, u"Params", u"Config", fallback);
  } catch (const std::exception&) {
    return fallback;
  }
}

UString NewGuidText() { return core::UTF8ToUTF16(core::GUIDToByteString(core::CreateGUID()).View()); }

UString VideosFolder() { return os::GetSpecialFolder(os::CSIDL_MYVIDEO, true); }

// The key a source is known by: its upper-cased path in UTF-8.
std::string SourceKey(const UString& Source) { return core::UTF16ToUTF8(core::UnicodeUpperCase(Source)); }

enum class TProbe { Made, Exists, Failed };

// Creates Path exclusively and removes it again: a file of that name that
// appears meanwhile is never touched.
TProbe ProbeCreate(const UString& Path) {
  os::TFileAPI& api = *os::FileAPI();
  const os::THandle h = api.CreateFile(Path, os::GENERIC_READ | os::GENERIC_WRITE,
                                       os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr, os::CREATE_NEW, 0, -1);
  if (h == os::INVALID_HANDLE_VALUE) return os::GetLastError() == EEXIST ? TProbe::Exists : TProbe::Failed;
  api.CloseHandle(h);
  api.DeleteFile(Path);
  return TProbe::Made;
}

// The name Target gets with its extension replaced by a new GUID.
UString GuidVariant(const UString& Target) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal
  // added to a temporary string.
  UString extension(u".");
  extension += NewGuidText();
  return os::ChangeFileExt(Target, extension);
}

// The target the task writes: Target when a file can be made there, its GUID
// variant when that name is taken, else the same name in the Videos folder.
UString ChooseTarget(UString Target) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    switch (ProbeCreate(Target)) {
      case TProbe::Made:
        return Target;
      case TProbe::Exists:
        Target = GuidVariant(Target);
        continue;
      case TProbe::Failed:
        return VideosFolder() + os::ExtractLastPathElement(Target);
    }
  }
  return VideosFolder() + os::ExtractLastPathElement(Target);
}

void WriteTaskKeys(ini::TTask& Task, const UString& Source, const UString& Target, bool Start,
                   const codecs::TVideoParams& Params) {
  Task.SetString("in", Source);
  Task.SetString("out", Target);
  Task.SetInteger("state", Start ? 2 : 0);
  // Also false for a rate that is not a number.
  if (!(Params.FrameRate > 0)) {
    Task.SetInteger("mindec", 1);
    return;
  }
  Task.SetInteger("cx", Params.Width);
  Task.SetInteger("cy", Params.Height);
  Task.SetInteger("aspect", Params.AspectKind);
  Task.SetInteger("frames", Params.FrameCount);
  // Halves to the even neighbour (the default rounding mode).
  const double len = std::nearbyint(double(Params.FrameCount) / Params.FrameRate * 1000.0);
  Task.SetInteger("len", len < double(std::numeric_limits<int32_t>::max()) ? int32_t(len)
                                                                          : std::numeric_limits<int32_t>::max());
}

}  // namespace

void InitConverterFolders() {
  std::lock_guard<std::mutex> lock(FoldersLock);
  if (!Folders.Ready) SetFoldersFrom(ReadConfiguredBase());
}

void SetConverterBaseFolder(const UString& Base) {
  std::lock_guard<std::mutex> lock(FoldersLock);
  if (Base.empty())
    Folders = TConverterFolders();
  else
    SetFoldersFrom(Base);
}

UString GetConverterPath(int32_t Kind) {
  InitConverterFolders();
  std::lock_guard<std::mutex> lock(FoldersLock);
  switch (Kind) {
    case cpBase:
      return Folders.Base;
    case cpConverter:
      return Folders.Converter;
    case cpTasks:
      return Folders.Tasks;
    case cpLog:
      return Folders.Log;
    default:
      XYL_ASSERT(false, "convert_utils: unknown converter path kind");
      return UString();
  }
}

UString DefaultConvertedName(const UString& Source) { return os::ChangeFileExt(Source, u".converted.avi"); }

UString CreateConversionTask(const UString& TasksFolder, const UString& Source, const UString& Target, bool Start) {
  const UString tasks = os::IncludeTrailingBackslash(TasksFolder);
  if (!os::ForceDirectories(tasks) || !os::FileExists(Source)) return UString();
  const codecs::TVideoParams params = codecs::GetVideoFileParams(Source);
  if (params.Width == 0 || params.Height == 0) return UString();
  const UString target = ChooseTarget(Target.empty() ? DefaultConvertedName(Source) : Target);
  const UString folder = tasks + NewGuidText() + u"/";
  if (!os::ForceDirectories(folder)) return UString();
  const core::TRef<ini::TTask> task = ini::TTask::Create(nullptr, 0, folder);
  bool written = false;
  try {
    if (task->BeginWrite(kCreateTimeoutMs)) {
      WriteTaskKeys(*task, Source, target, Start, params);
      task->CloseTaskFile();
      written = true;
    }
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) {
    if (task->InTransaction()) {
      try {
        task->CloseTaskFile();
      } catch (const std::exception&) {
      }
    }
    os::DeleteFolderTree(folder);
    return UString();
  }
  return folder;
}

int32_t QueueConversionTasks(const std::vector<UString>& Sources, std::vector<UString>& Targets, bool Start) {
  XYL_ASSERT(Sources.size() == Targets.size(), "convert_utils: sources and targets differ in count");
  const UString tasks = GetConverterPath(cpTasks);
  if (!os::ForceDirectories(tasks)) {
    for (UString& t : Targets) t.clear();
    return 0;
  }
  int32_t count = 0;
  core::TIntHashList queued;
  // The tasks there already: each source counts as queued, whatever its
  // state; a finished one whose output is gone goes back to the queue.
  os::TFileAPI& api = *os::FileAPI();
  os::TFindData found;
  const os::THandle search = api.FindFirstFile(tasks + u"*", found);
  if (search != os::INVALID_HANDLE_VALUE) {
    do {
      if (!(found.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY) || found.FileName.empty() ||
          found.FileName[0] == u'.')
        continue;
      const core::TRef<ini::TTask> task = ini::TTask::Create(nullptr, 0, tasks + found.FileName);
      try {
        if (!task->Refresh(kReadTimeoutMs)) continue;
        const UString out = task->GetString("out");
        if (task->GetInteger("state") == 3 && !os::FileExists(out) && task->BeginWrite(kReadTimeoutMs)) {
          task->SetInteger("state", Start ? 2 : 0);
          task->CloseTaskFile();
          ++count;
        }
        queued.SetValue(SourceKey(task->GetString("in")), 1);
      } catch (const std::exception&) {
        // A task file we cannot read or write is the converter's business.
      }
    } while (api.FindNextFile(search, found));
    api.FindClose(search);
  }
  for (size_t i = 0; i < Sources.size(); ++i) {
    const std::string key = SourceKey(Sources[i]);
    if (queued.GetValue(key, 0)) {
      Targets[i].clear();
      continue;
    }
    const UString folder = CreateConversionTask(tasks, Sources[i], Targets[i], Start);
    if (folder.empty()) {
      Targets[i].clear();
      continue;
    }
    queued.SetValue(key, 1);
    ++count;
  }
  return count;
}

int32_t StartVideoConversion(const std::vector<UString>& Sources) {
  std::vector<UString> targets(Sources.size());
  return QueueConversionTasks(Sources, targets, false);
}

UString CheckFolderWritable(const UString& Folder) {
  const UString folder = os::IncludeTrailingBackslash(Folder);
  if (!Folder.empty()) {
    // A fresh name: a user's file is never the probe.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const TProbe probe = ProbeCreate(folder + u".probe-" + NewGuidText() + u".mew");
      if (probe == TProbe::Made) return folder;
      if (probe == TProbe::Failed) break;
    }
  }
  return VideosFolder();
}

}  // namespace publish
