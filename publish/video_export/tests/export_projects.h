// Projects of the export tests: solid-colour slides, optionally with a
// soundtrack of one music file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publish::test_support {

// Solid-colour slides (COLORREF: red in the low byte) ending at EndMs each,
// 1920 x 1080, cut from one to the next; with Music a soundtrack of that file
// of MusicMs.
struct TSlide {
  int32_t EndMs;
  uint32_t Colour;
};
inline std::string ProjectText(const std::vector<TSlide>& Slides, const std::string& Music = "",
                               int32_t MusicMs = 0) {
  std::string s = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n";
  if (!Music.empty())
    s += "object Music:Music\r\n  object Track1:TMusicTrack\r\n    object Item1:TMusicItem\r\n      FileName=" + Music +
         "\r\n      StartTime=0\r\n      Duration=" + std::to_string(MusicMs) +
         "\r\n    end\r\n  end\r\n  object MusicOptions:TMusicOptions\r\n    IsRepeat=0\r\n  end\r\nend\r\n";
  s += "[Times]\r\nopt_slidescount=" + std::to_string(Slides.size()) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Slides[i].EndMs) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "[Slide" + std::to_string(i + 1) + "]\r\nbstyle=1\r\nbcolor=" + std::to_string(Slides[i].Colour) + "\r\n";
  return s;
}

}  // namespace publish::test_support
