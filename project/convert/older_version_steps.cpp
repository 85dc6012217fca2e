/*
 * Brings a project of revision 1 to 9 up to revision 10 in place. Upgrade448To500 reads the
 * show-wide comment style and pause rules once, then hands the same style, rules and object budget
 * to the conversion of each slide. The show options follow the slides, and the new revision number
 * is written last.
 */
#include "project/convert/older_version_steps.h"

#include "core/string_list.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/old_show_options.h"
#include "project/convert/text_comments.h"
#include "project/model/object_tree.h"

namespace project {

void Upgrade448To500(ini::TIniFile* Document, const core::UString& FileName, TShowSize Show,
                     int32_t ObjectBudget) {
  if (!Document) return;
  ini::TIniSection* Main = Document->GetOrAddSection(u"main");
  // A missing number reads as 0 and is converted. A finished run leaves 10 here, so a second call
  // changes nothing.
  if (ReadIntKey(Main, u"MinorVersion", 0) >= 10) return;
  auto Pictures = core::New<TXylSlideConverter>();
  const bool NotFullScreen = !ReadBoolKey(Main, u"opt_scr_full", false);
  ConvertBackgroundPicture(Main, FileName, Show.Width, Show.Height, false);

  // The show-wide comment keys are written here, before the show options
  // overwrite three of them.
  auto Lines = core::New<core::TStringList>();
  TOldCommentStyle Style;
  Style.Params.In.Lines = Lines.Get();
  TCommentStyleResult Result;
  ReadCommentStyle(Document, Main, Style.Params, Result, Show.Width, Show.Height, false);
  Style.PositionCode = Result.PositionCode;
  Style.Offset = Result.Offset;
  Style.DefaultText = Result.DefaultText;

  const int32_t Synch = ReadIntKey(Main, u"opt_synch", 0);
  const bool Timer = ReadBoolKey(Main, u"opt_usetimer", false);
  const bool Advanced = ReadBoolKey(Main, u"opt_advsynch", false);
  // With opt_synch 0, no timer sets PauseAll, and a timer without opt_advsynch sets PauseUntimed;
  // the two are never both true.
  const bool PauseAll = Synch == 0 && !Timer;
  const bool PauseUntimed = Synch == 0 && Timer && !Advanced;
  if (Synch == 0 && !Advanced) WriteIntKey(Main, u"opt_synchpermitcontrol", 1);

  int32_t Budget = ObjectBudget;
  ForEachSlideSection(Document, [&](int32_t, ini::TIniSection* Slide) {
    Pictures->ConvertSlidePicture(Slide, NotFullScreen);
    ConvertOldSlide(Document, Slide, Show, NotFullScreen, Style, FileName, PauseAll, PauseUntimed, &Budget);
  });
  // The style only borrows the list, so its pointer is cleared before the list is released.
  Style.Params.In.Lines = nullptr;
  Lines = nullptr;
  // Runs on the converted slides: its last stage looks for their main images.
  Convert448Options(Document);
  WriteIntKey(Main, u"MinorVersion", 10);
}

}  // namespace project
