// The state behind the audio export dialog (TFrameAudioExport): the file
// format (MP3 or WAV) and the MP3 bit rate asked before the project's audio
// is written to a file. The bit-rate line is enabled only while MP3 is
// chosen; a confirmed dialog hands its choices back, a cancelled one leaves
// the caller's values as they were.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace publish {

using core::UString;

class TAudioExportState {
 public:
  enum : int32_t { afMP3 = 0, afWAV = 1 };

  // BitRateChoices: the "|"-separated values offered ("64|96|128|160|192|
  // 256|320"); EAssertionFailed when empty. The format list opens on WAV
  // when AsWav, else on MP3; the bit-rate combo shows BitRateText.
  TAudioExportState(bool AsWav, const UString& BitRateText, const UString& BitRateChoices);

  // A value change of the format combo (0 MP3, 1 WAV; others are ignored).
  void FormatChanged(int32_t Index);
  void BitRateChosen(int32_t Index);

  // OK: AsWav := WAV chosen, BitRateText := the bit-rate caption. Cancel
  // touches neither.
  void Confirm(bool& AsWav, UString& BitRateText) const;

  int32_t FormatIndex() const { return Format_; }
  bool BitRateEnabled() const { return Format_ == afMP3; }
  const UString& BitRateCaption() const { return BitRate_; }
  const std::vector<UString>& BitRateItems() const { return Choices_; }
  static const std::vector<UString>& FormatItems();

 private:
  int32_t Format_ = afMP3;
  UString BitRate_;
  std::vector<UString> Choices_;
};

}  // namespace publish
