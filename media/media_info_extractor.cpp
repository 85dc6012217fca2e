/*
 * Finds out what a sound stream holds from its first bytes, then from its extension. A stream
 * starting with RIFF goes to the RIFF reader and, if that fails, to the hook. Otherwise the MPEG
 * extensions go to the MPEG reader alone and the rest to the hook. GetMediaFileDuration runs the
 * same choice on a file and turns failures into 0.
 */
#include <cstring>

#include "core/case_folding.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/stream_wrapper.h"
#include "os/path_strings.h"

namespace media {

TMediaInfoHook MediaInfoHook = GetInfoByExtension;
XYL_DEFINE_SHARED_HOOK(MediaInfoHookEntry, "media::MediaInfoHook");

namespace {

bool AskHook(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info) {
  return MediaInfoHook ? MediaInfoHook(Stream, Extension, Info) : false;
}

}  // namespace

namespace TMediaInfoExtractor {

bool GetInfo(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info) {
  if (!Stream) return false;
  const int64_t position = StreamWrapper::GetPosition(Stream);
  ZeroWaveInfo(Info);
  uint8_t head[8];
  StreamWrapper::Seek(Stream, 0, 0);
  if (StreamWrapper::Read(Stream, head, 8) == 8 && std::memcmp(head, "RIFF", 4) == 0) {
    if (TRiffInfo::Parse(Stream, Info)) return true;
    // The failed reader may have filled some fields and moved the stream, so the hook gets a
    // zeroed Info and the position the caller had.
    ZeroWaveInfo(Info);
    StreamWrapper::Seek(Stream, position, 0);
    return AskHook(Stream, Extension, Info);
  }
  StreamWrapper::Seek(Stream, position, 0);
  if (core::SameText(Extension, u".mp3") || core::SameText(Extension, u".mp2") ||
      core::SameText(Extension, u".mp1")) {
    // The 0 says that no RIFF byte rate is known, so without a frame count the duration comes from
    // the first frame's bitrate.
    if (TMpegInfo::Parse(Stream, Info, 0)) return true;
    ZeroWaveInfo(Info);
    return false;
  }
  return AskHook(Stream, Extension, Info);
}

}  // namespace TMediaInfoExtractor

int32_t GetMediaFileDuration(const core::UString& FileName) {
  try {
    core::TRef<core::TStream> stream = StreamWrapper::Open(FileName);
    if (!stream) return 0;
    TWaveInfo info;
    if (!TMediaInfoExtractor::GetInfo(stream.Get(), os::ExtractFileExt(FileName), info)) return 0;
    return info.DurationMs;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace media
