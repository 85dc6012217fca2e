#include "publish/video_dialogs/encoder_trial.h"

#include <exception>

#include "core/log.h"
#include "core/utf8.h"
#include "publish/encoder/encoder_params.h"
#include "publish/video_export/video_encoder.h"

namespace publish {
namespace {

// The dialog's fields as the encoder's settings: the trial is the encoder's
// own start, so that what it accepts is what a real start accepts.
TEncodeSettings SettingsOf(const TEncoderTrialArgs& Args) {
  TEncodeSettings s;
  s.ProjectFile = Args.ProjectFile;
  s.OutputFile = Args.OutputFile;
  s.VideoCodec = Args.VideoCodec;
  s.AudioCodec = Args.AudioCodec;
  s.VideoOptions = Args.VideoOptions;
  s.QualityOption = Args.QualityOption;
  s.FrameSize = {Args.Width, Args.Height};
  s.RateNumber = Args.RateNumber;
  s.TimeBaseNum = Args.TimeBaseNum;
  s.TimeBaseDen = Args.TimeBaseDen;
  s.AudioBitRate = Args.AudioBitRate;
  s.SampleRate = Args.SampleRate;
  s.PreviewLength = Args.PreviewLength;
  s.QualityMode = Args.QualityMode;
  s.Lossless = Args.Lossless;
  s.MotionBlur = Args.MotionBlur;
  s.OptionB = Args.OptionB;
  s.OptionA = Args.OptionA;
  s.Fill = Args.Fill;
  s.ColorCorrection = Args.ColorCorrection;
  s.ButtonsFolder = Args.ButtonsFolder;
  return s;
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
    // The encoder's trial start opens the project, the output's temporary
    // and the codecs and starts no thread; dropping the encoder closes the
    // driver without a trailer and removes the temporary.
    auto encoder = core::New<TXylEncoder>();
    if (encoder->Encode2(SettingsOf(Args), true)) return true;
    log->Add(u"Encoder trial: " + encoder->LastError());
    return false;
  } catch (const std::exception& e) {
    log->Add(u"Encoder trial failed: " + core::UTF8ToUTF16(e.what()));
    return false;
  }
}

}  // namespace publish
