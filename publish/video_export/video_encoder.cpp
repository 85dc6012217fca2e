#include "publish/video_export/video_encoder.h"

#include <sys/stat.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/pixel_rows.h"
#include "os/file_api.h"
#include "ini/ini_document.h"
#include "os/file_stream.h"
#include "project/object_files_scanner.h"
#include "project/project_file_list.h"
#include "publish/audio/audio_source.h"
#include "publish/audio/ffmpeg_audio_converter.h"
#include "publish/audio/ffmpeg_encoder.h"
#include "publish/audio/project_audio_source.h"
#include "publish/frame_server/render_monitor.h"

namespace publish {
namespace {

void Log(const UString& Text) { core::GetLog()->Add(Text); }

// The planes' rows follow the frame's: a chroma row of 4:2:0 and NV12 is
// written with an even frame row, from its blocks with the row below (the
// last row of an odd height stands alone).
void ConvertFrame(const raster::TSysBitmap& Frame, const TYuvPlanes& P, const raster::TYcbcrPlaneRow& Row,
                  int32_t YStep) {
  const int32_t w = Frame.Width(), h = Frame.Height();
  for (int32_t y = 0; y < h; ++y) {
    const int32_t cy = y / YStep;
    uint8_t* U = P.Data[1] + int64_t(cy) * P.LineSize[1];
    uint8_t* V = Row.Interleaved ? nullptr : P.Data[2] + int64_t(cy) * P.LineSize[2];
    const uint8_t* below = YStep == 2 && y + 1 < h ? Frame.ScanLines8(y + 1) : nullptr;
    raster::YcbcrRowToPlanes(Row, Frame.ScanLines8(y), below, w, y % YStep == 0,
                             P.Data[0] + int64_t(y) * P.LineSize[0], U, V);
  }
}

// The files the project names that are gone, said once each: the show is
// exported without them (a picture leaves its slide's background, a sound
// is silent). The music is said by the project's mix, with the same list.
void LogMissingFiles(ini::TIniFile* Project) {
  if (!Project) return;
  core::TRef<project::TGetProjFiles> files = core::New<project::TGetProjFiles>(Project);
  files->Collect(false, Project, nullptr);
  std::vector<UString> music;
  if (ini::TIniSection* main = Project->FindSection(u"Main")) {
    project::TObjectFilesScanner scanner(Project->FindSection(u"Tracks"), nullptr);
    for (const UString& name : scanner.CollectFiles(main)) music.push_back(name.substr(0, name.find(u'|')));
  }
  for (int32_t i = 0; i < files->MissingFiles->GetCount(); ++i) {
    const UString name = files->MissingFiles->GetString(i);
    if (std::find(music.begin(), music.end(), name) != music.end()) continue;
    Log(u"Warning: the file \"" + name + u"\" is missing and is left out of the video");
  }
}

}  // namespace

bool ConvertFrameToPlanes(const raster::TSysBitmap& Frame, const TYuvPlanes& Planes, bool Bt709) {
  if (Frame.PixelFormat() != raster::pfR8G8B8.Get()) return false;
  raster::TYcbcrPlaneRow row;
  row.Bt709 = Bt709;
  switch (Planes.Layout) {
    case ylYuv420: ConvertFrame(Frame, Planes, row, 2); return true;
    case ylNv12: row.Interleaved = true; ConvertFrame(Frame, Planes, row, 2); return true;
    case ylYuv422: ConvertFrame(Frame, Planes, row, 1); return true;
    case ylYuv444: row.ChromaStep = 1; ConvertFrame(Frame, Planes, row, 1); return true;
    default: return false;
  }
}

void ConvertFrameToRgb(const raster::TSysBitmap& Frame, raster::TSysBitmap& Rgb) {
  XYL_ASSERT(Frame.Width() == Rgb.Width() && Frame.Height() == Rgb.Height(), "XylVideoEncoder: sizes differ");
  XYL_ASSERT(Frame.PixelFormat() == raster::pfR8G8B8.Get() && Rgb.PixelFormat() == raster::pfR8G8B8.Get(),
             "XylVideoEncoder: not 24-bit");
  // Truncated, not rounded, and clamped to 0 .. 255.
  auto cut = [](double V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : int32_t(V)); };
  for (int32_t y = 0; y < Frame.Height(); ++y) {
    const uint8_t* s = Frame.ScanLines8(y);
    uint8_t* d = Rgb.ScanLines8(y);
    for (int32_t x = 0; x < Frame.Width(); ++x, s += 3, d += 3) {
      const double cr = s[0] - 128.0, cb = s[1] - 128.0, l = 1.1644 * (s[2] - 16.0);
      d[2] = cut(l + 1.596 * cr);
      d[1] = cut(l - 0.813 * cr - 0.391 * cb);
      d[0] = cut(l + 2.018 * cb);
    }
  }
}

core::TRef<raster::TSysBitmap> FramePreview(const raster::TSysBitmap& Frame, raster::TSize Box) {
  const int32_t fw = Frame.Width(), fh = Frame.Height();
  if (fw < 1 || fh < 1 || Box.Width < 1 || Box.Height < 1 || Frame.PixelFormat() != raster::pfR8G8B8.Get())
    return nullptr;
  const double z = std::min({1.0, double(Box.Width) / fw, double(Box.Height) / fh});
  const int32_t w = std::clamp(int32_t(std::lround(fw * z)), 1, std::min(fw, Box.Width));
  const int32_t h = std::clamp(int32_t(std::lround(fh * z)), 1, std::min(fh, Box.Height));
  core::TRef<raster::TSysBitmap> small = raster::CreateSysBitmap({w, h}, raster::pfR8G8B8.Get());
  core::TRef<raster::TSysBitmap> rgb = raster::CreateSysBitmap({w, h}, raster::pfR8G8B8.Get());
  if (!small || !rgb) return nullptr;
  // The mean is taken of the YCbCr bytes: the conversion is linear up to
  // its clamping, and one conversion a preview pixel is cheaper.
  for (int32_t y = 0; y < h; ++y) {
    const int32_t y0 = int32_t(int64_t(y) * fh / h), y1 = std::max(y0 + 1, int32_t(int64_t(y + 1) * fh / h));
    uint8_t* d = small->ScanLines8(y);
    for (int32_t x = 0; x < w; ++x, d += 3) {
      const int32_t x0 = int32_t(int64_t(x) * fw / w),
                    x1 = std::max(x0 + 1, int32_t(int64_t(x + 1) * fw / w));
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t r = y0; r < y1; ++r) {
        const uint8_t* p = Frame.ScanLines8(r) + size_t(x0) * 3;
        for (int32_t c = x0; c < x1; ++c, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      const uint32_t n = uint32_t(x1 - x0) * uint32_t(y1 - y0);
      for (int i = 0; i < 3; ++i) d[i] = uint8_t((sum[i] + n / 2) / n);
    }
  }
  ConvertFrameToRgb(*small, *rgb);
  return rgb;
}

int32_t ColorMatrixForHeight(int32_t Height) { return Height >= 720 ? 709 : 601; }

UString OutputTargetProblem(const UString& FileName) {
  if (FileName.empty()) return u"No output file is given";
  struct stat st;
  if (::lstat(os::ToNativePath(FileName).c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return u"The output is a folder, not a file: " + FileName;
  if (S_ISLNK(st.st_mode)) return u"The output is a symbolic link; give the file itself: " + FileName;
  return u"The output is not a plain file: " + FileName;
}

TEncodeSettings EncodeSettingsOf(const TEncoderParams& Params, const UString& ProjectFile,
                                 const UString& OutputFile) {
  TEncodeSettings s;
  s.ProjectFile = ProjectFile;
  s.OutputFile = OutputFile;
  s.VideoCodec = Params.VideoCodec;
  s.AudioCodec = Params.AudioCodec;
  s.VideoOptions = Params.VideoOptions;
  s.QualityOption = Params.QualityOption;
  s.FrameSize = {Params.FrameWidth, Params.FrameHeight};
  s.RateNumber = Params.RateNumber;
  s.TimeBaseNum = Params.TimeBaseNum;
  s.TimeBaseDen = Params.TimeBaseDen;
  s.AudioBitRate = Params.AudioBitRate;
  s.SampleRate = Params.SampleRate;
  s.PreviewLength = Params.PreviewLength;
  s.QualityMode = Params.HasFlag(efQualityMode);
  s.Lossless = Params.HasFlag(efLossless);
  s.MotionBlur = Params.HasFlag(efMotionBlur);
  s.OptionB = Params.HasFlag(efRendererOptionB);
  s.OptionA = Params.HasFlag(efRendererOptionA);
  s.Fill = Params.HasFlag(efFillFrame);
  s.ColorCorrection = Params.HasFlag(efColorCorrection);
  return s;
}

// --- TXylEncoder -------------------------------------------------------------------

TXylEncoder::TXylEncoder() = default;
TXylEncoder::~TXylEncoder() = default;

void TXylEncoder::SetError(const UString& Why) {
  Log(Why);
  core::TMonitorLock lock(*this);
  if (Error_.empty()) Error_ = Why;
}

UString TXylEncoder::LastError() {
  core::TMonitorLock lock(*this);
  return Error_;
}

bool TXylEncoder::Encode2(const TEncodeSettings& S, bool Trial) {
  MotionBlur_ = S.MotionBlur;
  Hardware_ = S.VideoCodec == u"h264_nvenc" || S.VideoCodec == u"h264_qsv" || S.VideoCodec == u"h264_amf";
  FrameSize_ = S.FrameSize;
  FramesPerSecond_ = S.TimeBaseNum > 0 ? double(S.TimeBaseDen) / S.TimeBaseNum : 0;
  OutputFile_ = S.OutputFile;

  // A time base of no length would give a show of no frames (or of
  // endless ones); it is refused before anything is opened.
  if (S.TimeBaseNum < 1 || S.TimeBaseDen < 1) {
    SetError(u"The frame rate is not usable: " + core::IntToUString(S.TimeBaseNum) + u"/" +
             core::IntToUString(S.TimeBaseDen));
    return false;
  }
  // The target first: a refused name needs no project opened.
  const UString problem = OutputTargetProblem(S.OutputFile);
  if (!problem.empty()) {
    SetError(problem);
    return false;
  }
  if (!Monitor_) {
    Monitor_ = core::New<TRenderMonitor>();
    if (!S.ButtonsFolder.empty()) Monitor_->ButtonsFolder = S.ButtonsFolder;
    // A monitor that could not open the project would deliver no frame, and
    // the encode would wait for ever at 0 %.
    if (!Monitor_->Setup(S.ProjectFile, S.FrameSize, {0, 0}, S.PreviewLength, FramesPerSecond_, S.MotionBlur,
                         S.OptionA, S.OptionB, S.ColorCorrection, S.Fill, Trial)) {
      const UString& refused = Monitor_->ProjectError();
      SetError(refused.empty() ? u"The project cannot be rendered: " + S.ProjectFile : refused);
      return false;
    }
  }
  ShowDuration_ = Monitor_->Duration();
  if (Trial) Monitor_->Stop();  // a trial renders nothing
  // A show shorter than one frame would give a container without a stream,
  // which no player opens, reported as done.
  if (!Trial && FrameCount() < 1) {
    SetError(u"The show is shorter than one frame; there is nothing to export: " + S.ProjectFile);
    return false;
  }

  TEncoderParams p;
  p.VideoCodec = S.VideoCodec;
  p.RateNumber = S.RateNumber;
  p.QualityOption = S.QualityOption;
  p.VideoOptions = S.VideoOptions;
  p.Flags = (S.Lossless ? efLossless : 0) | (S.QualityMode ? efQualityMode : 0);

  Driver_ = core::New<TFFEncoder>();
  TFFEncoder& d = *Driver_;
  d.VideoCodec = S.VideoCodec;
  d.VideoBitRate = int32_t(std::clamp<int64_t>(EncoderVideoBitRate(p), 0, INT32_MAX));
  d.Width = S.FrameSize.Width;
  d.Height = S.FrameSize.Height;
  d.PixelFormat = Hardware_ ? ylNv12 : ylYuv420;
  ColorMatrix_ = ColorMatrixForHeight(S.FrameSize.Height);
  d.ColorMatrix = ColorMatrix_;
  d.TimeBaseNum = S.TimeBaseNum;
  d.TimeBaseDen = S.TimeBaseDen;
  core::GetLog()->AddInts(u"TXylEncoder.Encode2, Num, Den= ", {S.TimeBaseNum, S.TimeBaseDen});
  const UString options = EncoderVideoOptionText(p);
  d.OnGetVideoFrame = [this](TFFEncoder& Driver, AVFrame* Frame, int32_t N) { return NextFrame(Driver, Frame, N); };
  d.SampleRate = S.SampleRate;
  d.AudioCodec = S.AudioCodec;
  d.ChannelLayout = 3;
  d.AudioBitRate = int32_t(std::clamp<int64_t>(int64_t(S.AudioBitRate) * 1000, 0, INT32_MAX));

  try {
    Output_ = std::make_unique<os::TFileSave>(S.OutputFile);
  } catch (const std::exception& e) {
    SetError(u"The output cannot be created: " + S.OutputFile + u" (" + core::UTF8ToUTF16(e.what()) + u")");
    return false;
  }

  if (!Trial) LogMissingFiles(Monitor_->Project());
  core::TRef<TXylAudioSource> mix = CreateProjectAudioSource(Monitor_->Project(), 44100);
  HasAudio_ = mix != nullptr;
  bool opened;
  if (HasAudio_) {
    TAudioFormat format = mix->Format();
    format.SampleRate = S.SampleRate;
    Audio_ = ConvertAudioSource(mix, format);
    if (!Audio_) {
      SetError(u"Exit by audio format");
      return false;
    }
    const TAudioFormat& f = Audio_->Format();
    d.InSampleRate = S.SampleRate;
    d.InChannelLayout = int64_t(LayoutFromChannelMask(f));
    d.InChannels = f.Channels;
    d.InSampleFormat = SampleFormatToFF(f.Bits, f.Flags);
    d.OnGetAudio = [this](TFFEncoder&, uint8_t* Buffer, int32_t Count) { return ReadAudio(Buffer, Count); };
    opened = d.CreateFile(Output_->File(), S.OutputFile, options, UString(), TFFEncoder::modeBoth, true);
    if (!opened) Log(u"Failed to CreateFile");
  } else {
    d.OnGetAudio = nullptr;
    opened = d.CreateFile(Output_->File(), S.OutputFile, options, UString(), TFFEncoder::modeVideo, true);
  }
  if (!opened) {
    SetError(u"The encoder could not be opened for " + S.VideoCodec + u" into " + S.OutputFile);
    return false;
  }
  PixelFormat_ = d.VideoFrame() ? d.VideoFrame()->format : 0;

  Start_ = core::GetCurrentTicks();
  Started_ = true;
  FinalElapsed_ = 0;
  ElapsedFixed_ = false;
  Complete_ = false;
  Finished_ = false;
  Progress_ = 0;
  if (Trial) return true;
  if (!StartThread(TWorkMethod::Of<&TXylEncoder::EncodeLoop>(this), false)) {
    SetError(u"The encoder's thread could not be started");
    return false;
  }
  return true;
}

int32_t TXylEncoder::FrameCount() const {
  // The render monitor's own count: the pool answers false past it.
  return FrameCountOf(ShowDuration_, FramesPerSecond_);
}

void TXylEncoder::EncodeLoop() {
  try {
    // The driver answers false when the frames are done (the callback has
    // none left), when stopped, or on a failure: each ends the loop, which
    // otherwise would call a failed driver without end.
    while (!Stopped() && !Complete_.load())
      if (!Driver_->Encode()) break;
  } catch (const std::exception& e) {
    SetError(u"The encode failed: " + core::UTF8ToUTF16(e.what()));
  }
  FinishOutput();
}

void TXylEncoder::FinishOutput() {
  bool whole = false;
  try {
    whole = Driver_->CloseFile(true);
  } catch (const std::exception& e) {
    Log(u"CloseFile: " + core::UTF8ToUTF16(e.what()));
  }
  // A stopped encode is whole too: what it encoded plays. A file whose
  // trailer failed is not put in place, nor one stopped before its first
  // frame: a container without a stream would replace an older video of
  // that name.
  bool written = false;
  if (whole && Output_ && FramesEncoded_.load() > 0) {
    try {
      Output_->Commit();
      written = true;
    } catch (const std::exception& e) {
      SetError(u"The output could not be put in place: " + OutputFile_ + u" (" + core::UTF8ToUTF16(e.what()) +
               u")");
    }
  } else {
    if (Output_) Output_->Abandon();
    if (!whole) SetError(u"The video could not be finished: " + OutputFile_);
  }
  core::TMonitorLock lock(*this);
  Written_ = written;
  Finished_ = true;
}

bool TXylEncoder::NextFrame(TFFEncoder&, void* FrameData, int32_t N) {
  AVFrame* frame = static_cast<AVFrame*>(FrameData);
  const int32_t frames = FrameCount();
  // After the last frame there is none: false ends the video (an answer of
  // true would have the driver encode its frame once more).
  if (Stopped() || N >= frames) {
    if (!Stopped()) {
      Progress_ = 100;
      Complete_ = true;
    }
    return false;
  }
  Progress_ = double(N) / frames * 99.9;
  TYuvPlanes planes;
  planes.Layout = frame->format;
  for (int i = 0; i < 3; ++i) {
    planes.Data[i] = frame->data[i];
    planes.LineSize[i] = frame->linesize[i];
  }
  bool wanted;
  {
    core::TMonitorLock lock(*this);
    wanted = PreviewWanted_;
  }
  // Converted in the pool's slot: a copy of every frame would cost a pass
  // over it and a frame's memory more.
  bool filled = false;
  core::TRef<raster::TSysBitmap> preview;
  const bool read = Monitor_->ReadFrame(N, [&](raster::TSysBitmap& Source) {
    filled = ConvertFrameToPlanes(Source, planes, ColorMatrix_ == 709);
    if (filled && wanted) preview = FramePreview(Source, {kPreviewWidth, kPreviewHeight});
  });
  if (!read || Stopped()) {
    // Not stopped: the monitor gave up on a frame that would not render.
    if (!Stopped()) SetError(u"Frame " + core::IntToUString(N) + u" of the show could not be rendered");
    return false;
  }
  if (!filled) {
    SetError(u"The codec's pixel format cannot be filled");
    return false;
  }
  FramesEncoded_.store(N + 1);
  if (preview) {
    core::TMonitorLock lock(*this);
    Preview_ = std::move(preview);
    PreviewWanted_ = false;
  }
  return true;
}

int32_t TXylEncoder::ReadAudio(uint8_t* Buffer, int32_t Count) {
  if (Stopped() || !Audio_) return -1;
  return Audio_->Read(Buffer, Count);
}

void TXylEncoder::Stop() {
  {
    core::TMonitorLock lock(*this);
    if (!ElapsedFixed_.load()) {
      FinalElapsed_ = Started_.load() ? uint32_t(core::GetCurrentTicks() - Start_) : 0;
      ElapsedFixed_ = true;
    }
    StopFlag_ = true;
  }
  if (Monitor_) Monitor_->Stop();
  TActiveMonitor::Terminate();
}

double TXylEncoder::GetProgress() {
  core::TMonitorLock lock(*this);
  return Progress_.load();
}

uint32_t TXylEncoder::GetElapsed() {
  core::TMonitorLock lock(*this);
  if (ElapsedFixed_.load()) return FinalElapsed_.load();
  return Started_.load() ? uint32_t(core::GetCurrentTicks() - Start_) : 0;
}

bool TXylEncoder::IsFinished() {
  core::TMonitorLock lock(*this);
  return Finished_;
}

bool TXylEncoder::IsComplete() {
  core::TMonitorLock lock(*this);
  return Complete_.load();
}

bool TXylEncoder::OutputWritten() {
  core::TMonitorLock lock(*this);
  return Written_;
}

core::TRef<raster::TSysBitmap> TXylEncoder::GetPreview() {
  core::TMonitorLock lock(*this);
  PreviewWanted_ = true;
  return std::move(Preview_);
}

void TXylEncoder::Dispose() {
  if (Monitor_) {
    Monitor_->Stop();
    Monitor_->WaitFor();
    Monitor_ = nullptr;
  }
  Audio_ = nullptr;
  Preview_ = nullptr;
  // A trial (or an encoder whose loop never ran) still has its driver open:
  // closed without a trailer, and its temporary goes.
  if (Driver_) Driver_->CloseFile(false);
  Driver_ = nullptr;
  Output_.reset();
  TActiveMonitor::Dispose();
}

}  // namespace publish
