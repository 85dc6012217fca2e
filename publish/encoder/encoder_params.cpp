#include "publish/encoder/encoder_params.h"

#include <cstdlib>

#include "core/exceptions.h"
#include "core/string_utils.h"

namespace publish {
namespace {

// The value an integer field takes when its text is not an integer.
constexpr int32_t kIntegerDefaults[kEncoderParamCount] = {
    0, 0, 0, 854, 480, 0, 0, 0, 0, 1920, 1080, 0, 0, 1300, 1, 30, 256, 44100, 10, 0, 0, 0, 0};

int32_t ReadInteger(std::u16string_view Text, int32_t Field) {
  return core::StrToIntDef(Text, kIntegerDefaults[Field]);
}

void AssignField(TEncoderParams& P, int32_t Field, std::u16string_view Text) {
  switch (Field) {
    case 0: P.Projects = UString(Text); break;
    case 1: P.Kind = ReadInteger(Text, Field); break;
    case 2: P.Outputs = UString(Text); break;
    case 3:
      if (P.Kind == okYouTube) P.PageWidthText = UString(Text);
      else P.PageWidth = ReadInteger(Text, Field);
      break;
    case 4:
      if (P.Kind == okYouTube) P.PageHeightText = UString(Text);
      else P.PageHeight = ReadInteger(Text, Field);
      break;
    case 5: case 6: case 7: case 8: P.Reserved[Field - 5] = UString(Text); break;
    case 9: P.FrameWidth = EncoderEvenFrameSide(ReadInteger(Text, Field)); break;
    case 10: P.FrameHeight = EncoderEvenFrameSide(ReadInteger(Text, Field)); break;
    case 11: P.AudioCodec = UString(Text); break;
    case 12: P.VideoCodec = UString(Text); break;
    case 13: P.RateNumber = ReadInteger(Text, Field); break;
    case 14: P.TimeBaseNum = ReadInteger(Text, Field); break;
    case 15: P.TimeBaseDen = ReadInteger(Text, Field); break;
    case 16: P.AudioBitRate = ReadInteger(Text, Field); break;
    case 17: P.SampleRate = ReadInteger(Text, Field); break;
    case 18: P.PreviewLength = ReadInteger(Text, Field); break;
    case 19: P.Flags = ReadInteger(Text, Field); break;
    case 20: P.QualityOption = UString(Text); break;
    case 21: P.VideoOptions = UString(Text); break;
    case 22: P.Description = UString(Text); break;
    default: break;
  }
}

}  // namespace

int32_t EncoderEvenFrameSide(int32_t Value) {
  if ((Value & 1) == 0) return Value;
  return Value == INT32_MAX ? Value - 1 : Value + 1;
}

void SplitEncoderParams(std::u16string_view Text, TEncoderParams& Params) {
  // Every field ends at a "|", the last one at the end of the text.
  size_t start = 0;
  for (int32_t field = 0; field < kEncoderParamCount; ++field) {
    const size_t bar = Text.find(u'|', start);
    const size_t end = bar == std::u16string_view::npos ? Text.size() : bar;
    AssignField(Params, field, Text.substr(start, end - start));
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
}

std::vector<UString> SplitEncoderList(std::u16string_view List) {
  std::vector<UString> items;
  if (List.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t mark = List.find(u'?', start);
    if (mark == std::u16string_view::npos) {
      items.emplace_back(List.substr(start));
      return items;
    }
    items.emplace_back(List.substr(start, mark - start));
    start = mark + 1;
  }
}

UString EncoderListItem(const std::vector<UString>& Items, size_t Index) {
  return Index < Items.size() ? Items[Index] : UString();
}

void SplitEncoderJobs(const TEncoderParams& Params, std::vector<UString>& Projects, std::vector<UString>& Outputs) {
  Projects = SplitEncoderList(Params.Projects);
  Outputs = SplitEncoderList(Params.Outputs);
  XYL_ASSERT(Projects.size() == Outputs.size(), "");
}

TEncoderOutputKind EncoderOutputKind(int32_t Kind) {
  return Kind >= okAVI && Kind <= okBluRay ? TEncoderOutputKind(Kind) : okHD;
}

double EncoderFrameRate(const TEncoderParams& Params) {
  return Params.TimeBaseNum == 0 ? 0.0 : double(Params.TimeBaseDen) / double(Params.TimeBaseNum);
}

int64_t EncoderVideoBitRate(const TEncoderParams& Params) {
  if (Params.HasFlag(efQualityMode) || Params.VideoCodec == u"huffyuv") return 0;
  return int64_t(Params.RateNumber) * 1000;
}

UString EncoderQualityValue(int32_t RateNumber) {
  // Whole tenths, so integer arithmetic gives the exact text.
  const int64_t tenths = std::llabs(int64_t(RateNumber));
  std::string text = RateNumber < 0 ? "-" : "";
  text += std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += char('0' + tenths % 10);
  }
  return UString(text.begin(), text.end());
}

UString EncoderQualityText(const TEncoderParams& Params) {
  static constexpr std::u16string_view kPlaceholder = u"%quality%";
  const UString quality = EncoderQualityValue(Params.RateNumber);
  UString text = u" " + Params.QualityOption;
  if (text.find(kPlaceholder) == UString::npos) return text + u" " + quality;
  UString result;
  size_t from = 0;
  for (size_t at; (at = text.find(kPlaceholder, from)) != UString::npos; from = at + kPlaceholder.size())
    result.append(text, from, at - from).append(quality);
  return result.append(text, from, UString::npos);
}

UString EncoderVideoOptionText(const TEncoderParams& Params) {
  if (Params.HasFlag(efLossless)) return u"-crf 0 " + Params.VideoOptions;
  if (Params.HasFlag(efQualityMode)) return EncoderQualityText(Params) + u" " + Params.VideoOptions;
  return Params.VideoOptions;
}

}  // namespace publish
