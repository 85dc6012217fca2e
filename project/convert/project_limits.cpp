/*
 * Decides from the raw text whether a project is small and consistent enough to load, before a
 * document is built from it. ScreenProjectText tests the byte size, lets CountProjectText gather
 * the section and slide counts in one scan, and judges them by the rule for original or for
 * converted text. ProjectRefusalText turns the outcome into a message for the user.
 */
#include "project/convert/project_limits.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/case_folding.h"
#include "core/text_loading.h"
#include "ini/ini_stream_value.h"
#include "ini/localisation.h"

namespace project {

namespace {

// The slide count a section holds in "opt_slidescount" at its top level, or
// -1 when the key is missing or no whole number. A number past 64 bits is
// past every limit too.
int64_t CountValue(const ini::TIniParser& Line) {
  const core::TByteString Bytes = ini::IniParserGetValue(Line);
  std::string_view Text = Bytes.View();
  while (!Text.empty() && uint8_t(Text.front()) <= 32) Text.remove_prefix(1);
  while (!Text.empty() && uint8_t(Text.back()) <= 32) Text.remove_suffix(1);
  // from_chars takes no leading plus, so it is dropped here: " +12 " is read as 12.
  if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
  int64_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Out of range means digits were found, so Text is not empty here. A huge negative number
  // becomes -1, a huge positive one INT64_MAX, which then exceeds the section count.
  if (Error == std::errc::result_out_of_range) return Text.front() == '-' ? -1 : INT64_MAX;
  // The end test turns down trailing text: "12x" gives -1, not 12.
  return Error == std::errc() && End == Text.data() + Text.size() ? Value : -1;
}

}  // namespace

TProjectRefusal CheckProjectCounts(int64_t Sections, int64_t Slides) {
  // The section limit comes first, so a file with too many sections gets that answer even when its
  // slide count is missing. After it, 5 sections with a count of 6 or -1 are Damaged.
  if (Sections > kMaxProjectSectionCount) return TProjectRefusal::TooManySlides;
  if (Slides < 0 || Slides > Sections) return TProjectRefusal::Damaged;
  if (Slides > kMaxProjectSlides) return TProjectRefusal::TooManySlides;
  return TProjectRefusal::None;
}

TProjectRefusal CheckConvertedCounts(int64_t Sections, int64_t Slides) {
  // The count is forced into 0 to Sections, so a wrong one does not refuse a converted text: with
  // 5 sections, -1 becomes 0 and 9 becomes 5. The inner max keeps the upper bound from falling
  // below the lower, which clamp requires.
  return CheckProjectCounts(Sections, std::clamp<int64_t>(Slides, 0, std::max<int64_t>(Sections, 0)));
}

TProjectTextCounts CountProjectText(core::TStream* Stream) {
  TProjectTextCounts Counts;
  if (!Stream) return Counts;
  Stream->SetPosition(0);
  // Only the first count of each of the two sections is read, as the
  // document's reader takes the first key of a name.
  bool InCountSection = false;
  bool SeenMain = false, SeenTimes = false;
  int32_t Depth = 0;
  ini::ScanIniStream(Stream, [&](ini::TIniLineKind Kind, const ini::TIniParser& Line) {
    switch (Kind) {
      case ini::ilkSection: {
        ++Counts.Sections;
        const core::UString Name = ini::IniParserGetNameText(Line);
        const bool Main = core::SameText(Name, u"main"), Times = core::SameText(Name, u"Times");
        // Tested before the flags below are updated; otherwise even the first "main" or "Times"
        // would count as already seen.
        InCountSection = (Main && !SeenMain) || (Times && !SeenTimes);
        SeenMain = SeenMain || Main;
        SeenTimes = SeenTimes || Times;
        // A block left open in one section must not hide the top-level keys of the next.
        Depth = 0;
        break;
      }
      case ini::ilkObject:
        ++Depth;
        break;
      case ini::ilkEnd:
        // A stray end line leaves the depth at 0, so later keys still count as top level.
        if (Depth > 0) --Depth;
        break;
      case ini::ilkKey:
        if (InCountSection && Depth == 0 && core::SameText(ini::IniParserGetNameText(Line), u"opt_slidescount")) {
          // The larger count of the two sections wins. Clearing the flag makes a repeated key in
          // the same section ignored, even when the first value was unreadable.
          Counts.Slides = std::max(Counts.Slides, CountValue(Line));
          InCountSection = false;
        }
        break;
      default:
        break;
    }
    return true;
  });
  Stream->SetPosition(0);
  return Counts;
}

TProjectRefusal ScreenProjectText(core::TStream* Stream, bool Converted) {
  if (!Stream) return TProjectRefusal::Damaged;
  // Tested before the scan, so an oversized stream is refused without being read through.
  if (Stream->GetSize() > core::MaxLoadTextSize) return TProjectRefusal::TooLarge;
  const TProjectTextCounts Counts = CountProjectText(Stream);
  return Converted ? CheckConvertedCounts(Counts.Sections, Counts.Slides)
                   : CheckProjectCounts(Counts.Sections, Counts.Slides);
}

core::UString ProjectRefusalText(TProjectRefusal Refusal) {
  switch (Refusal) {
    case TProjectRefusal::None:
      return {};
    case TProjectRefusal::Foreign:
      return ini::GetLngString(u"Messages", u"er_incorrectver", u"The file is not a project of this program.");
    case TProjectRefusal::TooLarge:
      return ini::GetLngString(u"Messages", u"er_projecttoolarge",
                               u"The project file is larger than 128 MB; it cannot be opened.");
    case TProjectRefusal::TooManySlides:
      return ini::GetLngString(u"Messages", u"er_projecttoomanyslides",
                               u"The project has more than 100000 slides; it cannot be opened.");
    case TProjectRefusal::Damaged:
      return ini::GetLngString(u"Messages", u"er_projectdamaged",
                               u"The project file is damaged; it cannot be opened.");
  }
  return {};
}

}  // namespace project
