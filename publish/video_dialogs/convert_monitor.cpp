#include "publish/video_dialogs/convert_monitor.h"

#include "core/application.h"
#include "core/case_folding.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "publish/video_dialogs/convert_utils.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace publish {

namespace {

constexpr uint32_t kPassSleepMs = 50;
constexpr uint32_t kLogOpenTimeoutMs = 5000;

TConvertMonitor* ProcessMonitor = nullptr;  // GUI thread

// Lenient decoding: malformed bytes give the empty path.
UString DecodeField(const std::string& Text, int32_t Start, int32_t Length) {
  if (Length <= 0) return UString();
  try {
    return core::UTF8ToUTF16Range(Text, Start, Length);
  } catch (const std::exception&) {
    return UString();
  }
}

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

// The application whose loop end stops the process's monitor (compared by
// serial too: another application may come to the same address).
core::TApplication* LoopEndApp = nullptr;
uint64_t LoopEndSerial = 0;
bool ExitHandlerSet = false;

void HandleLoopEnd(core::TRefObject*, uint32_t, core::TRefObject*) { StopConvertMonitor(); }
core::TEventHandler LoopEndHandler() { return core::TEventHandler(&HandleLoopEnd); }

void ForgetLoopEnd() {
  core::TApplication* app = core::Application.load();
  if (LoopEndApp && app == LoopEndApp && app->Serial() == LoopEndSerial) app->RemoveItem(0, LoopEndHandler());
  LoopEndApp = nullptr;
}

// The monitor must be stopped while its worker's world still stands: at the
// loop end where there is a loop, and in any case by an exit handler. That
// one is registered after the monitor, its thread, the postman and the file
// API have been made, so it runs before their static teardown.
void WatchProcessEnd() {
  core::TApplication* app = core::Application.load();
  if (app && !app->LoopEnded()) {
    app->AddItem(0, LoopEndHandler());
    LoopEndApp = app;
    LoopEndSerial = app->Serial();
  }
  if (!ExitHandlerSet) {
    os::FileAPI();
    ExitHandlerSet = std::atexit([] { StopConvertMonitor(); }) == 0;
  }
}

}  // namespace

TConvertMonitor::TConvertMonitor(const UString& LogPath) : LogPath_(LogPath) {
  Events_ = core::New<os::TEvents>(this, 1);
  PostBox_ = core::TRef<core::TAppPostBox>::Adopt(
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TConvertMonitor::DeliverEvent>(this)));
}

bool TConvertMonitor::Start() { return StartThread(TWorkMethod::Of<&TConvertMonitor::Execute>(this), true); }

void TConvertMonitor::Execute() {
  for (int32_t n = 0; !StopRequested(); ++n) {
    if (!Pass(n)) {
      Failed_ = true;
      break;
    }
    UnlockedSleep(kPassSleepMs);
  }
  Finished_ = true;
}

bool TConvertMonitor::Pass(int32_t N) {
  int32_t next = int32_t(Text_.size()) + 1;
  // The open may be retried for seconds: that waits without the lock, so a
  // lookup never waits for it. Only this thread changes Text_, so its size
  // can be read unlocked; the new bytes join it under the lock.
  Tail_.clear();
  Unlock();  // the worker holds one level during its method
  const int32_t status = ReadFileTailFrom(LogPath_, kLogOpenTimeoutMs, int64_t(Text_.size()), Tail_);
  DoLock();
  Text_ += Tail_;
  if (status >= 2) return false;
  if (status == 1 || next > int32_t(Text_.size())) return true;
  int32_t length = 0;
  while (NextLogLine(Text_, next, length)) {
    const int32_t end = next + length;  // 1-based, exclusive
    int32_t comma = next;
    while (comma < end && Text_[size_t(comma - 1)] != ',') ++comma;
    const int32_t sourceLength = comma - next;
    const int32_t convertedStart = comma + 1;
    int32_t convertedEnd = convertedStart;
    while (convertedEnd < end && Text_[size_t(convertedEnd - 1)] != ',') ++convertedEnd;
    if (comma < end && sourceLength > 0 && convertedEnd > convertedStart) {
      TConvertLogIndex::KeyOfField(Text_, next, sourceLength, Key_);
      Index_.Set(Text_, Key_, next, sourceLength, convertedStart);
      if (N > 0) {
        TConvertFileInfo* info = core::Create<TConvertFileInfo>();
        info->Source = DecodeField(Text_, next, sourceLength);
        info->Converted = DecodeField(Text_, convertedStart, convertedEnd - convertedStart);
        PostBox_->Post(evConverted, info);
      }
    }
    next = end;
  }
  return true;
}

void TConvertMonitor::DeliverEvent(int32_t Id, core::TRefObject* Data) {
  if (Events_) Events_->Notify(Id, Data);
}

bool TConvertMonitor::FindConverted(const UString& Source, UString& Converted) {
  try {
    core::TMonitorLock lock(*this);
    // The key is made in the monitor's own buffer (so under its lock):
    // lookups come one per source, by the thousand, and each would otherwise
    // allocate it.
    TConvertLogIndex::KeyOfPath(Source, LookupKey_);
    if (!ConvertedNameAt(Text_, Index_.Find(Text_, LookupKey_), Converted)) return false;
  } catch (const std::exception&) {
    return false;
  }
  // One look at the file answers both: present, and not hidden (a copy
  // still being written carries a dot name).
  const uint32_t a = os::FileAPI()->GetFileAttributes(Converted);
  return a != os::INVALID_FILE_ATTRIBUTES && !(a & (os::FILE_ATTRIBUTE_HIDDEN | os::FILE_ATTRIBUTE_DIRECTORY));
}

bool FindConvertedFile(TConvertMonitor* Monitor, const UString& SourceFile, UString& ConvertedFile) {
  return Monitor && Monitor->FindConverted(SourceFile, ConvertedFile);
}

bool ConvertedNameAt(const std::string& Text, int32_t Position, UString& Name) {
  const int32_t size = int32_t(Text.size());
  if (Position < 1 || Position > size) return false;
  int32_t end = Position;
  while (end <= size && !IsLineEnd(Text[size_t(end - 1)]) && Text[size_t(end - 1)] != ',') ++end;
  if (end == Position) return false;
  const char* bytes = Text.data() + (Position - 1);
  const size_t length = size_t(end - Position);
  // A plain ASCII name (nearly all) is widened straight into Name.
  unsigned char any = 0;
  for (size_t i = 0; i < length; ++i) any |= static_cast<unsigned char>(bytes[i]);
  if (any < 0x80) {
    Name.resize(length);
    for (size_t i = 0; i < length; ++i) Name[i] = char16_t(bytes[i]);
    return true;
  }
  // Name stays as it was when the bytes are not UTF-8.
  UString decoded;
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Text.data()), size - 1, Position - 1,
                            end - Position, decoded) ||
      decoded.empty())
    return false;
  Name.assign(decoded);
  return true;
}

void TConvertMonitor::StopAndWait() {
  Terminate();
  WaitFor();
  // The worker lets go of its reference only after its method: wait for
  // that too, so that the last release (and event 0) happens on the
  // caller's thread, never on the worker.
  if (core::TActiveThread* worker = Thread()) worker->WaitFor();
}

void TConvertMonitor::Dispose() {
  if (Events_) Events_->Notify(evDestroyed, nullptr);
  Events_ = nullptr;
  if (PostBox_) PostBox_->Close();
  PostBox_ = nullptr;
  if (ProcessMonitor == this) ProcessMonitor = nullptr;
  core::TActiveMonitor::Dispose();
}

TConvertMonitor* GetConvertMonitor() {
  if (!ProcessMonitor) {
    ProcessMonitor = core::Create<TConvertMonitor>(GetConverterPath(cpLog));
    ProcessMonitor->Start();
    WatchProcessEnd();
  }
  return ProcessMonitor;
}

void StopConvertMonitor() {
  ForgetLoopEnd();
  TConvertMonitor* monitor = ProcessMonitor;
  if (!monitor) return;
  monitor->StopAndWait();
  ProcessMonitor = nullptr;
  monitor->Free();
}

int32_t ReadFileTail(const UString& Path, uint32_t TimeoutMs, std::string& Text) {
  std::string tail;
  const int32_t status = ReadFileTailFrom(Path, TimeoutMs, int64_t(Text.size()), tail);
  Text += tail;
  return status;
}

int32_t ReadFileTailFrom(const UString& Path, uint32_t TimeoutMs, int64_t Known, std::string& Tail) {
  Tail.clear();
  os::TFileAPI& api = *os::FileAPI();
  if (api.GetFileAttributes(Path) == os::INVALID_FILE_ATTRIBUTES) return 1;
  const auto begin = std::chrono::steady_clock::now();
  for (;;) {
    const os::THandle h = api.CreateFile(Path, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, nullptr,
                                         os::OPEN_EXISTING, 0, -1);
    if (h != os::INVALID_HANDLE_VALUE) {
      const int64_t size = api.GetFileSize(h);
      int32_t result = 0;
      if (size < 0) {
        result = -1;
      } else if (size < Known) {
        result = 3;
      } else if (size > kMaxConvertLogBytes) {
        result = 4;
      } else if (size > Known) {
        Tail.resize(size_t(size - Known));
        uint32_t got = 0;
        if (api.SetFilePointer(h, Known, os::FILE_BEGIN) < 0 ||
            !api.ReadFile(h, Tail.data(), uint32_t(Tail.size()), got)) {
          got = 0;
          result = -1;
        }
        Tail.resize(got);
      }
      api.CloseHandle(h);
      if (result >= 0) return result;
    } else if (api.GetFileAttributes(Path) == os::INVALID_FILE_ATTRIBUTES) {
      return 1;
    }
    if (std::chrono::steady_clock::now() - begin >= std::chrono::milliseconds(TimeoutMs)) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool NextLogLine(const std::string& Text, int32_t& Start, int32_t& Length) {
  const int32_t size = int32_t(Text.size());
  if (Start < 1) Start = 1;
  while (Start <= size && IsLineEnd(Text[size_t(Start - 1)])) ++Start;
  if (Start > size) {
    Length = 0;
    return false;
  }
  int32_t end = Start;
  while (end <= size && !IsLineEnd(Text[size_t(end - 1)])) ++end;
  Length = end - Start;
  return true;
}

bool IsHiddenFile(const UString& Path) {
  const uint32_t a = os::FileAPI()->GetFileAttributes(Path);
  return a != os::INVALID_FILE_ATTRIBUTES && (a & os::FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace publish
