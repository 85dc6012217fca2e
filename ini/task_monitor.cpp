/*
 * Watches one task file from a polling thread and loads and saves its values for the main thread.
 * Poll compares the file's stamp with SeenStamp_, posts the task when they differ, then waits
 * until OpenTaskFile or CloseTaskFile moves SeenStamp_ on; the monitor lock guards that exchange.
 * Values are loaded on opening, changed in memory by the setters and written on closing, so a
 * setter call has to fall between an OpenTaskFile for writing and its CloseTaskFile.
 */
#include "ini/task_monitor.h"

#include "core/string_utils.h"
#include "core/exceptions.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "ini/temp_manager.h"
#include "os/file_api.h"
#include "os/file_utils.h"

namespace ini {

namespace {

bool IsFolder(const UString& Path) {
  uint32_t a = os::FileAPI()->GetFileAttributes(Path);
  return a != os::INVALID_FILE_ATTRIBUTES && (a & os::FILE_ATTRIBUTE_DIRECTORY);
}

UString WithTrailingSlash(UString Path) {
  if (Path.empty() || (Path.back() != '/' && Path.back() != '\\')) Path += u'/';
  return Path;
}

}  // namespace

TTask::TTask(core::TPostBox* PostBox, int32_t NotifyId, const UString& Folder)
    : PostBox_(PostBox),
      NotifyId_(NotifyId),
      Folder_(WithTrailingSlash(Folder)),
      Data_(core::New<TTaskData>()) {}

core::TRef<TTask> TTask::Create(core::TPostBox* PostBox, int32_t NotifyId, const UString& Folder) {
  auto task = core::New<TTask>(PostBox, NotifyId, Folder);
  task->FolderMissing_ = !IsFolder(task->Folder_);
  if (PostBox && !task->FolderMissing_)
    task->Idle_ = !task->StartThread(core::TActiveMonitor::TWorkMethod::Of<&TTask::Poll>(task.Get()), false);
  return task;
}

void TTask::Dispose() {
  OpenFile_.Reset();
  PostBox_.Reset();
  Data_.Reset();
  core::TActiveMonitor::Dispose();
}

void TTask::StopPolling() {
  if (Idle_) return;
  Terminate();
  WaitFor();
  Idle_ = true;
}

// Opens an existing file but never creates one. A writing task holds the file unshared, so the
// open fails meanwhile and Poll tries again on its next round. Stamp is set only when all 16 bytes
// came.
bool TTask::ReadFileStamp(core::TGuid& Stamp) const {
  os::TFileAPI* api = os::FileAPI();
  os::THandle h = api->CreateFile(FilePath(), os::GENERIC_READ, os::FILE_SHARE_READ, nullptr,
                                  os::OPEN_EXISTING, os::FILE_ATTRIBUTE_NORMAL, 0);
  if (h == os::INVALID_HANDLE_VALUE) return false;
  uint8_t bytes[16];
  uint32_t done = 0;
  bool ok = os::TFileAPI::ReadFile(h, bytes, sizeof bytes, done) && done == sizeof bytes;
  api->CloseHandle(h);
  if (ok) Stamp = GuidFromBytes(bytes);
  return ok;
}

void TTask::Poll() {
  if (core::TThread* t = Thread()) t->SetPriority(t->GetPriority() - 1);
  while (!StopRequested()) {
    core::TGuid stamp;
    if (ReadFileStamp(stamp)) {
      core::TMonitorLock lock(*this);
      if (!StopRequested() && !(stamp == SeenStamp_)) {
        _AddRef();  // travels with the post; the box releases it
        PostBox_->Post(NotifyId_, this);
        // Waits for any change of SeenStamp_, not for the stamp found above. The file may go from
        // A to B, be posted, and be rewritten as C before it is opened: SeenStamp_ then goes from
        // A to C, and a wait for B would not end.
        const core::TGuid seen = SeenStamp_;
        while (SeenStamp_ == seen && !StopRequested()) YieldLock();
      }
    }
    // Sleeps in slices of 10 ms so that StopPolling need not wait out the whole interval.
    for (uint32_t waited = 0; waited < PollIntervalMs && !StopRequested(); waited += 10) core::SleepMs(10);
  }
}

bool TTask::OpenTaskFile(uint32_t TimeoutMs, bool ForWrite) {
  XYL_ASSERT(!OpenFile_, "Task file is open already");
  if (!IsFolder(Folder_)) {
    FolderMissing_ = true;
    return false;
  }
  const uint64_t deadline = core::GetCurrentTicks() + TimeoutMs;
  auto stream = core::New<os::TFileStream>();
  for (;;) {
    try {
      if (ForWrite)
        stream->Open(FilePath(), os::GENERIC_READ | os::GENERIC_WRITE, 0, os::OPEN_ALWAYS);
      else
        stream->Open(FilePath(), os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_ALWAYS);
      break;
    } catch (const os::EFileError&) {
      // Held by a writer (or briefly unavailable): try again until the time-out.
    }
    // Tested after the attempt, so a time-out of 0 still tries once.
    if (core::GetCurrentTicks() >= deadline) return false;
    core::SleepMs(10);
  }
  Data_->LoadFromStream(stream.Get());
  {
    core::TMonitorLock lock(*this);
    SeenStamp_ = Data_->Stamp;  // releases a polling thread that waits for it
  }
  OpenFile_ = stream;
  OpenForWrite_ = ForWrite;
  return true;
}

void TTask::CloseTaskFile() {
  XYL_ASSERT(OpenFile_, "Task file is not open");
  // The local reference keeps the file open until the function returns, and the lock below,
  // declared later, is let go first. SeenStamp_ thus holds the new stamp before Poll can open the
  // file, and our own write is not posted.
  core::TRef<os::TFileStream> file = std::move(OpenFile_);
  const bool write = Dirty_;
  Dirty_ = false;
  if (!write) return;
  Data_->Stamp = core::CreateGUID();
  file->SetPosition(0);
  Data_->WriteTo(file.Get());
  // Cuts off the old tail: 150 bytes written over a file of 200 would leave 50 that the next
  // reader takes for entries.
  file->SetSize(file->GetPosition());
  // Our own write is data the main thread has: nothing to report back.
  core::TMonitorLock lock(*this);
  SeenStamp_ = Data_->Stamp;
}

bool TTask::Refresh(uint32_t TimeoutMs) {
  if (!OpenTaskFile(TimeoutMs, false)) return false;
  CloseTaskFile();
  return true;
}

core::TByteString TTask::GetText(std::string_view Name) const { return Data_->GetValue(Name); }

int32_t TTask::GetInteger(std::string_view Name) const { return Data_->GetValue(Name).ToIntDef(0); }

UString TTask::GetString(std::string_view Name) const {
  core::TByteString v = Data_->GetValue(Name);
  UString out;
  for (int32_t pos = 0; pos < v.Length();) {
    int32_t c = core::DecodeUTF8Char(v.Data(), v.Length() - 1, pos);
    char16_t hi, lo;
    int32_t units = core::CodePointToUTF16(c < 0 || c > 0x10FFFF ? 0xFFFD : uint32_t(c), hi, lo);
    out += hi;
    if (units == 2) out += lo;
  }
  return out;
}

void TTask::SetText(std::string_view Name, const core::TByteString& Value) {
  XYL_ASSERT(OpenFile_ && OpenForWrite_, "Task file is not open for writing");
  // An equal value leaves Dirty_ alone, so closing neither writes the file nor makes a new stamp
  // for other processes to notice.
  if (Data_->GetValue(Name).SameAsRange(Value)) return;
  Data_->SetValue(Name, Value);
  Dirty_ = true;
}

void TTask::SetInteger(std::string_view Name, int32_t Value) { SetText(Name, core::IntToByteString(Value)); }

void TTask::SetString(std::string_view Name, const UString& Value) {
  SetText(Name, core::TByteString::FromString(os::ToUtf8(Value)));
}

}  // namespace ini
