#include "publish/video_dialogs/encoder_trial.h"

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "core/utf8.h"
#include "os/file_stream.h"
#include "publish/audio/ffmpeg_encoder.h"
#include "publish/encoder/encoder_params.h"
#include "publish/frame_server/render_monitor.h"

namespace publish {
namespace {

// The fields the encoder reads, for the option texts and the bit rate it
// would use.
TEncoderParams ParamsOf(const TEncoderTrialArgs& Args) {
  TEncoderParams p;
  p.VideoCodec = Args.VideoCodec;
  p.AudioCodec = Args.AudioCodec;
  p.RateNumber = Args.RateNumber;
  p.QualityOption = Args.QualityOption;
  p.VideoOptions = Args.VideoOptions;
  p.Flags = (Args.QualityMode ? efQualityMode : 0) | (Args.Lossless ? efLossless : 0);
  return p;
}

bool OpenDriver(const TEncoderTrialArgs& Args) {
  const TEncoderParams params = ParamsOf(Args);
  auto encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = Args.VideoCodec;
  encoder->Width = Args.Width;
  encoder->Height = Args.Height;
  encoder->VideoBitRate = int32_t(std::min<int64_t>(EncoderVideoBitRate(params), INT32_MAX));
  encoder->TimeBaseNum = Args.TimeBaseNum;
  encoder->TimeBaseDen = Args.TimeBaseDen;
  encoder->AudioCodec = Args.AudioCodec;
  encoder->AudioBitRate = int32_t(std::min<int64_t>(int64_t(Args.AudioBitRate) * 1000, INT32_MAX));
  encoder->SampleRate = Args.SampleRate;
  const uint8_t mode = Args.AudioCodec.empty() ? TFFEncoder::modeVideo : TFFEncoder::modeBoth;
  // The header goes into a file of its own beside the output, so that a
  // container that refuses the codec is found here too and the output
  // itself (an older export, maybe) is not touched.
  os::TFileSave save(Args.OutputFile);
  const bool opened =
      encoder->CreateFile(save.File(), Args.OutputFile, EncoderVideoOptionText(params), {}, mode, true);
  encoder->CloseFile(false);
  save.Abandon();
  return opened;
}

}  // namespace

bool OpenEncoderTrial(const TEncoderTrialArgs& Given) {
  // The started encoder reads the frame sides raised to even (an odd side
  // does not open a 4:2:0 codec); the trial opens what that start would.
  TEncoderTrialArgs Args = Given;
  Args.Width = EncoderEvenFrameSide(Given.Width);
  Args.Height = EncoderEvenFrameSide(Given.Height);
  core::TLog* log = core::GetLog();
  if (Args.TimeBaseNum < 1 || Args.TimeBaseDen < 1) {
    log->Add(u"Encoder trial: no usable time base");
    return false;
  }
  try {
    auto monitor = core::New<TRenderMonitor>();
    if (!Args.ButtonsFolder.empty()) monitor->ButtonsFolder = Args.ButtonsFolder;
    const bool ready = monitor->Setup(Args.ProjectFile, {Args.Width, Args.Height}, {0, 0}, Args.PreviewLength,
                                      double(Args.TimeBaseDen) / double(Args.TimeBaseNum), Args.MotionBlur,
                                      Args.OptionA, Args.OptionB, Args.ColorCorrection, Args.Fill, true);
    if (!ready) {
      log->Add(u"Encoder trial: the project could not be set up: " + Args.ProjectFile);
      return false;
    }
    const bool opened = OpenDriver(Args);
    if (!opened) log->Add(u"Encoder trial: the encoder did not open: " + Args.VideoCodec);
    return opened;
  } catch (const std::exception& e) {
    log->Add(u"Encoder trial failed: " + core::UTF8ToUTF16(e.what()));
    return false;
  }
}

}  // namespace publish
