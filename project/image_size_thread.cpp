#include "project/image_size_thread.h"

#include "graphics/codecs/frame_source.h"
#include "graphics/codecs/picture_loaders.h"
#include "media/media_headers.h"
#include "os/folder_operations.h"
#include "project/file_kinds.h"
#include "project/single_media_projects.h"

namespace project {

TThreadImageInfo::TThreadImageInfo(bool StartNow) : core::TAppPostMonitor(StartNow) {}

void TThreadImageInfo::Request(const UString& FileName) {
  {
    core::TMonitorLock lock(*this);
    PendingFile_ = FileName;
  }
  ExpectedFile_ = FileName;
}

void TThreadImageInfo::Probe(TImageInfo& Info) {
  // FileExists answers false for a folder.
  if (Info.FileName.empty() || !os::FileExists(Info.FileName)) return;
  try {
    if (IsVideoFileName(Info.FileName)) {
      const codecs::TVideoParams params = codecs::GetVideoFileParams(Info.FileName);
      Info.Width = uint16_t(params.Width);
      Info.Height = uint16_t(params.Height);
      Info.Duration = VideoDurationMs(params);
    } else if (IsAudioFileName(Info.FileName)) {
      Info.Duration = media::GetMediaFileDuration(Info.FileName);
    } else {
      codecs::GetImageFileSize(Info.FileName, Info.Width, Info.Height);
    }
  } catch (...) {
    // A file no probe understands shows no values.
    Info.Width = Info.Height = 0;
    Info.Duration = 0;
  }
}

void TThreadImageInfo::Execute() {
  for (;;) {
    auto info = core::New<TImageInfo>();
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested() && PendingFile_.empty()) YieldLock();
      if (StopRequested()) return;
      info->FileName = std::exchange(PendingFile_, UString());
    }
    Probe(*info);
    PostBox()->Post(0, info.Detach());
  }
}

void TThreadImageInfo::HandleMessage(int32_t, core::TRefObject* Data) {
  auto* info = dynamic_cast<TImageInfo*>(Data);
  if (!info || !OnInfo) return;
  // An answer to an older request.
  if (info->FileName != ExpectedFile_) return;
  ExpectedFile_.clear();
  OnInfo(this, info->Width, info->Height, info->Duration, info->FileName);
}

}  // namespace project
