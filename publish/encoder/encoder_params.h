// The encoder parameter string: the one line of text through which the output
// dialogs hand a job to the "-encoder" process. 23 fields joined by "|",
// numbered from 0; no quoting or escaping exists, so a value holding "|" shifts
// every later field. Fields 0 and 2 are lists joined by "?".
//
// Units: frame and page sizes in pixels, bit rates in kbit/s, the sample rate
// in Hz, the preview length in seconds; one frame lasts TimeBaseNum /
// TimeBaseDen seconds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace publish {

using core::UString;

constexpr int32_t kEncoderParamCount = 23;

// Output kinds of field 1; any other value reads as okHD.
enum TEncoderOutputKind : int32_t { okHD = 0, okAVI = 1, okMobile = 2, okYouTube = 3, okHTML5 = 4, okBluRay = 5 };

// Bits of field 19; bits 11 and above mean nothing.
enum TEncoderFlag : int32_t {
  efColorCorrection = 1,
  efFillFrame = 2,       // pan and scan: cover the frame and cut, no bars
  efRendererOptionA = 4,
  efRendererOptionB = 8,
  efMotionBlur = 16,
  efLossless = 32,       // the video options become "-crf 0 " + VideoOptions
  efQualityMode = 64,    // RateNumber is ten times a quality value; no video bit rate
  efControls = 128,      // HTML5: the video element shows controls; Blu-ray: "--blu-ray"
  efAutoplay = 256,      // HTML5: plays at once; YouTube kind: the output is kept
  efLoop = 512,          // HTML5: the video loops
  efNoHardware = 1024,   // the hardware encoder could not be used
  efKnownFlags = 2047,
};

// The fields as the encoder reads them. SplitEncoderParams assigns only the
// fields the string reaches; the rest keep what the caller put in them.
struct TEncoderParams {
  UString Projects;              // 0: project files, "?" between them
  int32_t Kind = 0;              // 1: TEncoderOutputKind (read through EncoderOutputKind)
  UString Outputs;               // 2: output files, "?" between them, one per project
  int32_t PageWidth = 0;         // 3: width of the page's video element (kinds other than 3)
  int32_t PageHeight = 0;        // 4: its height
  UString PageWidthText;         // 3 and 4 as text, kind 3 only (kept, used nowhere)
  UString PageHeightText;
  UString Reserved[4];           // 5 to 8: kept, used nowhere
  int32_t FrameWidth = 0;        // 9: always even after reading
  int32_t FrameHeight = 0;       // 10: always even after reading
  UString AudioCodec;            // 11: encoder name of the audio stream
  UString VideoCodec;            // 12: encoder name of the video stream
  int32_t RateNumber = 0;        // 13: video kbit/s, or ten times the quality (efQualityMode)
  int32_t TimeBaseNum = 0;       // 14
  int32_t TimeBaseDen = 0;       // 15
  int32_t AudioBitRate = 0;      // 16: kbit/s
  int32_t SampleRate = 0;        // 17: Hz
  int32_t PreviewLength = 0;     // 18: seconds; 0 = the whole show, above 0 a preview
  int32_t Flags = 0;             // 19: TEncoderFlag bits
  UString QualityOption;         // 20: with efQualityMode; may hold "%quality%"
  UString VideoOptions;          // 21: appended in every mode
  UString Description;           // 22: appended to the encoder window's caption

  bool HasFlag(TEncoderFlag Flag) const { return (Flags & Flag) != 0; }
};

// Reads Text into Params: fields 0 to 22 in order, later ones skipped, texts
// as they stand (no trimming). An integer field that is not an integer (an
// empty one included) takes its default: kind 0, page 854 x 480, frame
// 1920 x 1080, rate number 1300, time base 1 / 30, audio 256 kbit/s at
// 44100 Hz, preview 10 s, flags 0. An odd frame width or height is raised to
// the next even number (INT32_MAX, which has none, is lowered). Fields 3 and 4
// are read as texts when field 1 read as 3, else as integers.
void SplitEncoderParams(std::u16string_view Text, TEncoderParams& Params);
// A frame width or height as the reader leaves it: odd values raised to the
// next even number, INT32_MAX lowered (chroma-subsampled codecs need even sides).
int32_t EncoderEvenFrameSide(int32_t Value);

// The items of a "?" list (fields 0 and 2); an empty field has none.
std::vector<UString> SplitEncoderList(std::u16string_view List);
// Item Index of a list, empty past its end (so the first item of an empty
// list reads as an empty path).
UString EncoderListItem(const std::vector<UString>& Items, size_t Index);
// The project and output lists of Params; they must hold as many items each
// (EAssertionFailed otherwise).
void SplitEncoderJobs(const TEncoderParams& Params, std::vector<UString>& Projects, std::vector<UString>& Outputs);

TEncoderOutputKind EncoderOutputKind(int32_t Kind);
// Frames per second: TimeBaseDen / TimeBaseNum (0 when the numerator is 0).
double EncoderFrameRate(const TEncoderParams& Params);
// Bits per second of the video stream: RateNumber x 1000, or 0 in quality
// mode and for "huffyuv".
int64_t EncoderVideoBitRate(const TEncoderParams& Params);
// The quality value RateNumber / 10 as text: at most one decimal, no trailing
// zeros, "." as the point whatever the locale ("23", "23.5", "-0.5").
UString EncoderQualityValue(int32_t RateNumber);
// " " + QualityOption with every "%quality%" replaced by the quality value,
// or with " " + the value appended when it has no placeholder.
UString EncoderQualityText(const TEncoderParams& Params);
// The encoder options: "-crf 0 " + VideoOptions when loss-less, else in
// quality mode the quality text + " " + VideoOptions, else VideoOptions.
UString EncoderVideoOptionText(const TEncoderParams& Params);

}  // namespace publish
