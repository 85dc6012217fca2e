/*
 * Splits the offered bit rates once at construction, then follows the format and bit-rate choices
 * until Confirm copies both out; the starting bit-rate text is not checked against the offered
 * list.
 */
#include "publish/video_dialogs/audio_export_state.h"

#include "core/exceptions.h"

namespace publish {

TAudioExportState::TAudioExportState(bool AsWav, const UString& BitRateText, const UString& BitRateChoices)
    : Format_(AsWav ? afWAV : afMP3), BitRate_(BitRateText) {
  XYL_ASSERT(!BitRateChoices.empty(), "XylAudioExportOptions: no bit rates to offer");
  size_t start = 0;
  for (;;) {
    const size_t bar = BitRateChoices.find(u'|', start);
    // Empty pieces are kept: "64||96" gives "64", "" and "96".
    Choices_.push_back(BitRateChoices.substr(start, bar == UString::npos ? UString::npos : bar - start));
    if (bar == UString::npos) break;
    start = bar + 1;
  }
}

const std::vector<UString>& TAudioExportState::FormatItems() {
  static const std::vector<UString> items{u"MP3", u"WAV"};
  return items;
}

void TAudioExportState::FormatChanged(int32_t Index) {
  if (Index == afMP3 || Index == afWAV) Format_ = Index;
}

void TAudioExportState::BitRateChosen(int32_t Index) {
  // An index outside the list, such as -1, keeps the previous text.
  if (Index >= 0 && Index < int32_t(Choices_.size())) BitRate_ = Choices_[size_t(Index)];
}

void TAudioExportState::Confirm(bool& AsWav, UString& BitRateText) const {
  AsWav = Format_ == afWAV;
  BitRateText = BitRate_;
}

}  // namespace publish
