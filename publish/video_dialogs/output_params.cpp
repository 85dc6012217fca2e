/*
 * Turns one output job into the text that the encoder process gets as its parameters. UsablePrefix
 * settles whether a hardware codec can be tried at all, and RunHardwareTrial then either confirms
 * it or rewrites the job for software. JoinOutputJob reads the codec, rate, flags and hardware
 * text that the trial may change, so it has to come after it.
 */
#include "publish/video_dialogs/output_params.h"

#include "core/byte_string.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "os/special_folders.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/output_fields.h"

namespace publish {

UString UsablePrefix(const ini::TIniFile* Presets, const UString& Prefix) {
  if (Prefix.empty() || PresetText(Presets, Prefix + u"CodecV", {}).empty()) return {};
  return Prefix;
}

UString PreviewOutputFile(const ini::TIniFile* Presets, bool LowCompression) {
  const UString guid = core::UTF8ToUTF16(core::GUIDToByteString(core::CreateGUID()).View());
  // Nothing is put between folder and name, so the folder text must bring its own trailing
  // separator.
  return os::GetTempFolder(true) + guid + u"." + (LowCompression ? UString(u"mkv") : PresetExtension(Presets));
}

void RunHardwareTrial(const ini::TIniFile* Presets, TOutputJob& Job,
                      const std::function<int32_t(const UString& Prefix)>& RateAgain) {
  if (Job.Prefix.empty()) return;
  TEncoderTrialArgs args;
  args.ProjectFile = Job.ProjectFile;
  args.OutputFile = Job.OutputFile;
  args.VideoCodec = Job.VideoCodec;
  args.AudioCodec = Job.AudioCodec;
  args.VideoOptions = Job.VideoOptions;
  args.QualityOption = Job.QualityOption;
  args.Width = Job.Width;
  args.Height = Job.Height;
  args.RateNumber = Job.RateNumber;
  args.TimeBaseNum = Job.TimeBaseNum;
  args.TimeBaseDen = Job.TimeBaseDen;
  // The fallbacks serve the trial alone: with an edit reading "abc" it runs at 256, while
  // JoinOutputJob still passes on the edit's text.
  args.AudioBitRate = core::StrToIntDef(Job.AudioBitRateText, 256);
  args.SampleRate = core::StrToIntDef(Job.SampleRateText, 44100);
  args.PreviewLength = Job.PreviewLength;
  args.QualityMode = (Job.Flags & efQualityMode) != 0;
  args.Lossless = (Job.Flags & efLossless) != 0;
  args.MotionBlur = (Job.Flags & efMotionBlur) != 0;
  args.OptionB = (Job.Flags & efRendererOptionB) != 0;
  args.OptionA = (Job.Flags & efRendererOptionA) != 0;
  args.Fill = (Job.Flags & efFillFrame) != 0;
  args.ColorCorrection = (Job.Flags & efColorCorrection) != 0;
  if (RunEncoderTrial(args)) {
    Job.HardwareText = u", HW";
    return;
  }
  // Cleared before RateAgain is called, which is handed this field and so must find it empty.
  Job.Prefix.clear();
  Job.QualityOption = PresetQualityOption(Presets, {});
  Job.RateNumber = RateAgain(Job.Prefix);
  Job.VideoCodec = PresetText(Presets, u"CodecV", {});
  Job.HardwareText = u", " + VideoOutputText(u"NoHW", u"no hardware encoder");
  Job.Flags |= efNoHardware;
}

UString JoinOutputJob(const TOutputJob& Job) {
  auto num = [](int64_t V) { return core::IntToUString(V); };
  // HardwareText brings its own leading comma, so an empty one leaves no gap: "[1920x1080, High,
  // HW]" or "[1920x1080, High]".
  const UString description = u"[" + num(Job.Width) + u"x" + num(Job.Height) + u", " + Job.QualityText +
                              Job.HardwareText + u"]";
  // A field is known only by its position, so the unused 5 to 8 stay as empty places; dropping
  // them would move the width from 9 to 5.
  const UString fields[kEncoderParamCount] = {
      Job.ProjectFile,                 // 0
      num(Job.Kind),                   // 1
      Job.OutputFile,                  // 2
      Job.PageWidth,                   // 3
      Job.PageHeight,                  // 4
      {}, {}, {}, {},                  // 5-8
      num(Job.Width),                  // 9
      num(Job.Height),                 // 10
      ParamSafeText(Job.AudioCodec),   // 11
      ParamSafeText(Job.VideoCodec),   // 12
      num(Job.RateNumber),             // 13
      num(Job.TimeBaseNum),            // 14
      num(Job.TimeBaseDen),            // 15
      ParamSafeText(Job.AudioBitRateText),  // 16
      ParamSafeText(Job.SampleRateText),    // 17
      num(Job.PreviewLength),          // 18
      num(Job.Flags),                  // 19
      ParamSafeText(Job.QualityOption),  // 20
      ParamSafeText(Job.VideoOptions),   // 21
      ParamSafeText(description),        // 22
  };
  UString text;
  for (int32_t i = 0; i < kEncoderParamCount; ++i) {
    // The bar goes before each field but the first, empty ones included: 23 fields always give 22
    // joining bars.
    if (i > 0) text += u'|';
    text += fields[i];
  }
  core::GetLog()->Add(u"paramsstr=" + text);
  return text;
}

}  // namespace publish
