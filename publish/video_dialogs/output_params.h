// The encoder parameter string as both output dialogs make it: the values of
// one job, the hardware trial that may turn a hardware codec into the
// software one, and the joining of the 23 fields (encoder_params.h reads
// them back).
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/types.h"
#include "ini/ini_document.h"
#include "publish/encoder/encoder_params.h"

namespace publish {

using core::UString;

struct TOutputJob {
  int32_t Kind = 0;
  UString ProjectFile, OutputFile;
  UString PageWidth, PageHeight;  // HTML5 only; empty otherwise
  int32_t Width = 1920, Height = 1080;
  UString AudioCodec, VideoCodec;
  int32_t RateNumber = 0;
  int32_t TimeBaseNum = 100, TimeBaseDen = 2997;
  // The edits' texts as they stand (the trial reads them as numbers).
  UString AudioBitRateText, SampleRateText;
  int32_t PreviewLength = 0;
  int32_t Flags = 0;
  UString QualityOption, VideoOptions;
  // The hardware prefix in use ("" for the software codec), the quality
  // text of the description and its hardware text.
  UString Prefix, QualityText, HardwareText;
};

// Prefix when the preset file names a codec for it (Prefix + "CodecV"), else
// empty: an adapter without an encoder in the file uses the software one.
UString UsablePrefix(const ini::TIniFile* Presets, const UString& Prefix);
// Where a preview is written: the temporary folder + a new braced GUID +
// "." + the preset's extension (Matroska for the low-compression codec).
UString PreviewOutputFile(const ini::TIniFile* Presets, bool LowCompression);

// With a hardware prefix, a trial start of the encoder with the job's values
// (RunEncoderTrial). Success: the hardware text ", HW". Failure: the prefix
// is dropped, the quality option is read again without it, RateAgain gives
// the rate number without it, the codec becomes "CodecV", the hardware text
// ", " + the localised "NoHW" and the flag 1024 is added. Nothing without a
// prefix.
void RunHardwareTrial(const ini::TIniFile* Presets, TOutputJob& Job,
                      const std::function<int32_t(const UString& Prefix)>& RateAgain);

// The 23 fields joined by "|", the description in field 22; logged as
// "paramsstr=" + the text.
UString JoinOutputJob(const TOutputJob& Job);

}  // namespace publish
