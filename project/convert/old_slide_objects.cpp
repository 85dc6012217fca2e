/*
 * Turns the flat, numbered keys of an old slide ("object1_Left", "Group1_Width") into nested
 * objects with one keyframe each. ConvertOldSlide drives the work: it handles the pause switches,
 * the comment and the background, reads the group rectangles, and passes each known object to the
 * picture, text or button converter. Each converter writes the shared base keys first, then its
 * own, some of which replace base values, and leaves size and position to WriteObjectPlacement.
 * Two counters limit the work on oversized input: the missing text lines of a slide and the
 * objects of a show.
 */
#include "project/convert/old_slide_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/log.h"
#include "core/string_list.h"
#include "graphics/raster/color_types.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/percent_text.h"
#include "project/model/object_tree.h"
#include "text/text_utils.h"

namespace project {

namespace {

using core::UString;

// NaN marks a quotient that has no value. It fails every ordinary comparison, so callers test for
// it and choose a fallback of their own.
constexpr float kUndefined = std::numeric_limits<float>::quiet_NaN();

// A / B, or NaN (an undefined quotient) when B is 0 or the result is not
// finite; never a division by zero.
float Ratio(float A, float B) {
  if (B == 0 || !std::isfinite(A) || !std::isfinite(B)) return kUndefined;
  const float q = A / B;
  return std::isfinite(q) ? q : kUndefined;
}

// A count from the file, at most the number of items List holds: a file
// cannot name more numbered keys than it has.
int32_t ObjectsCappedCount(const ini::TIniList* List, const UString& Name) {
  const int32_t count = ReadIntKey(List, Name, 0);
  return std::clamp(count, 0, List ? List->Count() : 0);
}

UString ObjectsNum(int64_t I) { return core::IntToUString(I); }

UString OldColorText(int32_t OldColor) {
  const raster::TFColor c = raster::ColorToRGBTriple(uint32_t(OldColor));
  return core::IntsToByteString({c.R, c.G, c.B}, ',').ToStr();
}

UString ReadText(const ini::TIniList* List, const UString& Name, const UString& Default = {}) {
  return List->ReadValueString(Name, Default);
}

void WriteBool(ini::TIniList* List, const UString& Name, bool Value) { WriteIntKey(List, Name, Value ? 1 : 0); }

// Writes a scale, 100 when it is undefined.
void WriteScale(ini::TIniObject* KeyFrame, float Scale) {
  if (!std::isfinite(Scale)) Scale = 100;
  WriteFloatKey(KeyFrame, u"ScaleX", Scale);
  WriteFloatKey(KeyFrame, u"ScaleY", Scale);
}

// Used for program paths, where encoding a character would name a different file; such a text is
// refused instead of changed.
bool HasQuoteOrControl(const UString& Text) {
  return std::any_of(Text.begin(), Text.end(), [](char16_t c) { return c == u'\'' || c == u'"' || c < 0x20 || c == 0x7F; });
}

// "'" and control characters percent-encoded: they cannot end the call.
UString PercentEncodeQuotes(const UString& Text) {
  UString out;
  for (char16_t c : Text) {
    // An apostrophe becomes %27 and a tab %09. A "%" already in the text stays as it is, so an
    // address encoded beforehand is not encoded twice.
    if (c == u'\'' || c < 0x20 || c == 0x7F) {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      out += u'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// An empty text, a sign or a space fails the test. The length is not limited, so the digits may
// exceed a 32-bit number.
bool AllDigits(const UString& Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The measured text's alignment index among "Left", "Center", "Right".
uint8_t AlignmentIndex(const UString& Word) {
  static const char16_t* const kWords[] = {u"Left", u"Center", u"Right"};
  for (uint8_t i = 0; i < 3; ++i)
    if (core::SameText(Word, kWords[i])) return i;
  // An unknown word is measured as centred, although the caller stores the word itself unchanged.
  return 1;
}

}  // namespace

UString OldActionText(int32_t Action, const UString& Text) {
  // A refusal leaves the object without an action and notes it in the log. The text is encoded
  // there too, so that control characters cannot break up the log line.
  auto refused = [&](const char16_t* Call) {
    core::GetLog()->Add(UString(u"Old project: the action ") + Call + u" with the text \"" + PercentEncodeQuotes(Text) +
                        u"\" is not converted");
    return UString();
  };
  switch (Action) {
    case 1: return u"Exit";
    case 2: return u"NextSlide";
    case 3: return u"PrevSlide";
    case 4: return u"Help";
    case 5: return u"GoToFirstSlide";
    // The slide number stands in the call without quotes, so nothing but digits is let through.
    case 6: return AllDigits(Text) ? u"GoToSlide(" + Text + u")" : refused(u"GoToSlide");
    case 7: return u"Pause";
    case 8: return u"OpenWebsite('" + PercentEncodeQuotes(Text) + u"')";
    case 9: return u"WriteEmail('" + PercentEncodeQuotes(Text) + u"')";
    case 10: return HasQuoteOrControl(Text) ? refused(u"RunApp") : u"RunApp('" + Text + u"')";
    case 11: return u"Print";
    case 12: return HasQuoteOrControl(Text) ? refused(u"RunAppAndExit") : u"RunAppAndExit('" + Text + u"')";
    default: return UString();
  }
}

TGroupRects ReadGroupRects(const ini::TIniList* Slide, TShowSize Show) {
  TGroupRects groups(size_t(ObjectsCappedCount(Slide, u"GroupsCount")));
  const float W = float(Show.Width), H = float(Show.Height);
  for (size_t i = 0; i < groups.size(); ++i) {
    // Keys count from 1 and the vector from 0, so "Group1" lands at index 0. An object's "Group"
    // value is used directly as that index.
    const UString G = u"Group" + ObjectsNum(int64_t(i) + 1);
    const float left = ParsePercentText(ReadText(Slide, G + u"_Left"));
    const float top = ParsePercentText(ReadText(Slide, G + u"_Top"));
    const float w = float(ReadIntKey(Slide, G + u"_Width", 0));
    const float h = float(ReadIntKey(Slide, G + u"_Height", 0));
    TGroupRect& r = groups[i];
    // The percentage applies to the space left beside the group, not to the whole show. In a show
    // 1000 wide, a group of width 400 at 50 percent runs from (1000 - 400) * 50 / 100 = 300 to
    // 700. A group wider than the show gets a left edge of 0 or less for percentages from 0 up.
    r.Left = (W - w) * left / 100;
    r.Right = r.Left + w;
    r.Top = (H - h) * top / 100;
    r.Bottom = r.Top + h;
  }
  return groups;
}

// Must run before a converter's own writes: texts replace "TranspForClick", "ShadowColor" and
// "ShadowDistance" afterwards, pictures replace the distance, and the placement may replace
// "FitMode".
void WriteObjectBaseKeys(ini::TIniList* Slide, ini::TIniObject* Object, const UString& P) {
  Object->WriteValueString(u"GUID", NewGUIDText());
  Object->WriteValueString(u"FitMode", u"PlaceInto");
  Object->WriteValueString(u"PosMode", u"Percent");
  Object->WriteValueString(u"CenterMode", u"Percent");
  WriteIntKey(Object, u"DeltaTime1", 0);
  WriteIntKey(Object, u"DeltaTime2", 0);
  WriteIntKey(Object, u"TranspForClick", 0);
  WriteIntKey(Object, u"PerspectiveCorrection", 0);
  Object->WriteValueString(u"ShadowColor", u"0,0,0");
  WriteFloatKey(Object, u"ShadowDistance", 0);
  WriteFloatKey(Object, u"ShadowAngle", 45);
  Object->WriteValueString(u"Action", OldActionText(ReadIntKey(Slide, P + u"action", 0), ReadText(Slide, P + u"action_dop")));
}

// Serves three cases. Pictures and buttons take their size from the keys, free texts take the
// measured size in Given, and a caption (SizeFromKeys) uses both: the keys give its button's size
// and Given its own. Each gets a single keyframe at time 0 that carries scale and position.
void WriteObjectPlacement(ini::TIniList* Slide, ini::TIniObject* Object, const UString& P, const TGroupRects& Groups,
                          TShowSize Show, TShowSize Given, bool SizeFromKeys, bool NotFullScreen, bool Measured) {
  const int32_t g = ReadIntKey(Slide, P + u"Group", -1);
  float x = float(ReadIntKey(Slide, P + u"Left", 0));
  float y = float(ReadIntKey(Slide, P + u"Top", 0));
  float w = float(Given.Width), h = float(Given.Height);
  if (!Measured || SizeFromKeys) {
    w = float(ReadIntKey(Slide, P + u"Width", 0));
    h = float(ReadIntKey(Slide, P + u"Height", 0));
  }
  // Grouped objects store their offset from the group's corner. An index of -1 or one past the
  // groups leaves the offset relative to the show.
  if (g >= 0 && size_t(g) < Groups.size()) {
    x += Groups[size_t(g)].Left;
    y += Groups[size_t(g)].Top;
  }
  ini::TIniObject* key = ini::TIniObject::Create(Object, u"KeyPoint1", u"KeyPoint");
  WriteIntKey(key, u"Time", 0);
  key->WriteValueString(u"Origin", u"SlideBegin");
  WriteIntKey(key, u"Opacity", 100);
  WriteIntKey(key, u"Angle", 0);
  const float W = float(Show.Width), H = float(Show.Height);
  if (SizeFromKeys) {
    // A caption in its button: scaled by the caption's height, centred.
    const float own = Ratio(w, h), given = Ratio(float(Given.Width), float(Given.Height));
    // The fit depends on which is wider in proportion. A 200 x 50 button has ratio 4 and a 120 x
    // 20 text has 6, so the text gets "Cover" and a scale of 20 * 100 / 50 = 40. An undefined
    // ratio falls back to "PlaceInto".
    const bool place = std::isnan(own) || std::isnan(given) || own >= given;
    Object->WriteValueString(u"FitMode", place ? u"PlaceInto" : u"Cover");
    WriteScale(key, Ratio(float(Given.Height) * 100, h));
    key->WriteValueString(u"Position", u"0,0");
  } else {
    const float S = Ratio(W, H), A = Ratio(w, h);
    // An object narrower in proportion than the show is scaled by height, a wider one by width. In
    // a 1000 x 500 show (ratio 2), a 200 x 200 picture gets 200 * 100 / 500 = 40, and a 900 x 300
    // one gets 900 * 100 / 1000 = 90.
    const bool byHeight = std::isnan(S) || std::isnan(A) || S >= A;
    if (Measured) {
      // Measured texts are always scaled by height; the choice between the two sides goes into
      // "FitMode" instead.
      WriteScale(key, Ratio(h * 100, H));
      Object->WriteValueString(u"FitMode", byHeight ? u"PlaceInto" : u"Cover");
    } else {
      WriteScale(key, byHeight ? Ratio(h * 100, H) : Ratio(w * 100, W));
    }
    float cx = w * 0.5f + x, cy = h * 0.5f + y;
    if (NotFullScreen) {
      cx = std::nearbyint(cx);  // the default rounding: halves to the even neighbour
      cy = std::nearbyint(cy);
    }
    // Positions refer to the object's centre and run from -100 at one edge of the show to 100 at
    // the other. A centre at 250 of 1000 gives 25 * 2 - 100 = -50. With a show size of 0 the
    // quotient is undefined and the object is put in the middle.
    float px = Ratio(cx * 100, W) * 2 - 100, py = Ratio(cy * 100, H) * 2 - 100;
    if (!std::isfinite(px)) px = 0;
    if (!std::isfinite(py)) py = 0;
    key->WriteValueString(u"Position", core::FloatsToByteString({px, py}, 16, ',').ToStr());
  }
  key->WriteValueString(u"CenterPos", u"0,0");
}

void ConvertOldPicture(ini::TIniList* Slide, ini::TIniObject* Object, const UString& P, const TGroupRects& Groups,
                       TShowSize Show, bool NotFullScreen) {
  WriteObjectBaseKeys(Slide, Object, P);
  WriteBool(Object, u"ShadowEnable",
            ReadBoolKey(Slide, P + u"PictureShadow", false) && !ReadBoolKey(Slide, P + u"Transparent", false));
  const int64_t length = ReadIntKey(Slide, P + u"PictureShadowLength", 0);
  // The division truncates twice: length 17 gives 68 / 9 = 7 for the size and 7 / 2 = 3 for the
  // distance. The result is smaller than the length, so the cast back to 32 bits loses nothing.
  const int64_t size = length * 4 / 9;  // 64 bits: no overflow for any 32-bit length
  WriteIntKey(Object, u"ShadowSize", int32_t(size));
  WriteIntKey(Object, u"ShadowDistance", int32_t(size / 2));
  // The factor is 100 / 255: it maps the old range of 0 to 255 to percent, so the default 255
  // becomes 100.
  WriteFloatKey(Object, u"ShadowOpacity", ReadIntKey(Slide, P + u"PictureShadowOpacity", 255) * 0.39215686274509803);
  WriteBool(Object, u"Antialiased", !NotFullScreen);
  WriteIntKey(Object, u"SimpleBlure", 0);
  Object->WriteValueString(u"ImageName", ReadText(Slide, P + u"PictureFN"));
  WriteObjectPlacement(Slide, Object, P, Groups, Show, {}, false, NotFullScreen, false);
}

// Builds the text value first, since the measuring below needs the value, font and style in their
// final form, and the placement needs the measured size. Hyperlinks and captions take one
// "Caption" and three link colours; plain texts join their numbered lines.
void ConvertOldText(ini::TIniList* Slide, ini::TIniObject* Object, const UString& P, const TGroupRects& Groups,
                    TShowSize Show, bool Hyperlink, bool Caption, bool NotFullScreen, int32_t* MissingLines) {
  WriteObjectBaseKeys(Slide, Object, P);
  WriteBool(Object, u"TranspForClick", Caption);
  WriteBool(Object, u"ShadowEnable", !ReadBoolKey(Slide, P + u"HideShadow", true));
  WriteIntKey(Object, u"ShadowOpacity", 100);
  WriteIntKey(Object, u"ShadowSize", 0);
  Object->WriteValueString(u"ShadowColor", OldColorText(ReadIntKey(Slide, P + u"Shd_Color", 0)));

  UString value = u"\"";
  if (Hyperlink || Caption) {
    value += ReadText(Slide, P + u"Caption");
    Object->WriteValueString(u"TextColor", OldColorText(ReadIntKey(Slide, P + u"Lnk_Color", 0)));
    Object->WriteValueString(u"TextColorHover", OldColorText(ReadIntKey(Slide, P + u"Lnk_moved_Color", 0)));
    Object->WriteValueString(u"TextColorClick", OldColorText(ReadIntKey(Slide, P + u"Lnk_clicked_Color", 0)));
    // A caption with a font colour of its own replaces the link colour written just before, so
    // this write has to come second.
    if (Caption && !ReadBoolKey(Slide, P + u"Def_font_color", true))
      Object->WriteValueString(u"TextColor", OldColorText(ReadIntKey(Slide, P + u"Font_color", 0)));
  } else {
    // Present lines are keys of their own; a missing line (an empty one)
    // costs one of MissingLines, shared by the slide's texts, and ends the
    // text when none is left: a count of 2^31 - 1 in every text of a slide
    // reads what the section holds, not texts x keys lines.
    int32_t ownMissing = Slide->Count();
    // A caller that passes no counter gets one for this text alone, starting at the number of
    // items in the slide.
    int32_t& missing = MissingLines ? *MissingLines : ownMissing;
    const int32_t lines = ObjectsCappedCount(Slide, P + u"TextCount");
    for (int32_t i = 1; i <= lines; ++i) {
      const ini::TIniItem* line = Slide->FindValue(P + u"Text" + ObjectsNum(i));
      if (!line) {
        if (missing <= 0) break;
        --missing;
      }
      // The separator is written even for a missing line, which keeps the blank line in place:
      // lines "A" and "C" with the second missing give A^&^&C.
      if (i > 1) value += u"^&";
      if (line) value += line->GetValue();
    }
    Object->WriteValueString(u"TextColor", OldColorText(ReadIntKey(Slide, P + u"Font_Color", 0)));
  }
  value += u'"';
  Object->WriteValueString(u"Text", value);

  UString font = ReadText(Slide, P + u"Font_Name", u"Arial");
  // Replaced before the name is stored and measured, so both use the same font.
  if (font == u"MS Sans Serif") font = u"Microsoft Sans Serif";
  Object->WriteValueString(u"FontName", font);
  const int32_t size = ReadIntKey(Slide, P + u"Font_Size", 10);
  WriteIntKey(Object, u"FontSize", size);
  uint8_t style = 0;
  if (ReadBoolKey(Slide, P + u"Font_Style_Bold", false)) style |= 1;
  if (ReadBoolKey(Slide, P + u"Font_Style_Italic", false)) style |= 2;
  if (ReadBoolKey(Slide, P + u"Font_Style_Underline", false)) style |= 4;
  if (ReadBoolKey(Slide, P + u"Font_Style_StrikeOut", false)) style |= 8;
  const UString styleText = text::FontStyleToStr(style);
  Object->WriteValueString(u"FontStyle", styleText);
  const UString align = ReadText(Slide, P + u"Comm_Align", u"center");
  Object->WriteValueString(u"TextAlign", align);
  // Without a font size there is no spacing to scale.
  const float spacing = Ratio(float(ReadIntKey(Slide, P + u"Comm_Height", 0)) * 140, float(size));
  WriteIntKey(Object, u"LineSpacing", RoundHalfEvenInt(spacing, 0));

  const TTextSize measured =
      MeasureTextValue(float(size), value, font, text::StrToFontStyle(styleText), AlignmentIndex(align));
  // A line height of 20 gives 1 / 20 * 100 / 3, about 1.67; a height of 0 gives distance 0.
  const float shadowDistance = Ratio(1, float(measured.LineHeight)) * 100 / 3;
  WriteFloatKey(Object, u"ShadowDistance", std::isfinite(shadowDistance) ? shadowDistance : 0);
  const float W = float(Show.Width), H = float(Show.Height);
  const float maxWidth = Ratio(float(measured.Width) * 100, W), maxHeight = Ratio(float(measured.Height) * 100, H);
  WriteFloatKey(Object, u"MaxVisibleWidth", std::isfinite(maxWidth) ? maxWidth : 0);
  WriteFloatKey(Object, u"MaxVisibleHeight", std::isfinite(maxHeight) ? maxHeight : 0);
  Object->WriteValueString(u"BitmapSize", ObjectsNum(measured.Width) + u"," + ObjectsNum(measured.Height));
  WriteIntKey(Object, u"AutoFontQuality", 1);
  WriteObjectPlacement(Slide, Object, P, Groups, Show, {measured.Width, measured.Height}, Caption, NotFullScreen,
                       true);
}

void ConvertOldButton(ini::TIniList* Slide, ini::TIniObject* Object, const UString& P, const TGroupRects& Groups,
                      TShowSize Show, bool NotFullScreen) {
  WriteObjectBaseKeys(Slide, Object, P);
  WriteIntKey(Object, u"ShadowEnable", 1);
  WriteIntKey(Object, u"ShadowSize", 5);
  WriteIntKey(Object, u"ShadowOpacity", 30);
  Object->WriteValueString(u"Filtering", u"Nearest");
  Object->WriteValueString(u"Theme", ReadBoolKey(Slide, P + u"Transparent", false) ? u"Transparent" : u"Silver");
  // A button of no height has no proportion: no minimum width.
  const float minWidth =
      Ratio(float(ReadIntKey(Slide, P + u"Width", 0)) * 100, float(ReadIntKey(Slide, P + u"Height", 1)));
  WriteFloatKey(Object, u"BtnMinWidth", std::isfinite(minWidth) ? minWidth : 0);
  WriteIntKey(Object, u"BtnOffsetX", 0);
  WriteObjectPlacement(Slide, Object, P, Groups, Show, {}, false, NotFullScreen, false);
  ini::TIniObject* caption = ini::TIniObject::Create(Object, u"Text1", u"Text");
  // The caption gets the button's own prefix, so it reads the same keys, including the action and
  // the size it is fitted into. It needs no missing-line counter, because captions do not read
  // numbered lines.
  ConvertOldText(Slide, caption, P, Groups, Show, false, true, NotFullScreen);
}

void ConvertOldSlide(ini::TIniFile* Document, ini::TIniList* Slide, TShowSize Show, bool NotFullScreen,
                     const TOldCommentStyle& Comment, const UString& FileName, bool PauseAll, bool PauseUntimed,
                     int32_t* ObjectBudget) {
  if (!Slide) return;
  // Must come before "UsePersonal" is read below: a slide switched to personal here then also
  // takes the personal branches for the comment font and the background.
  if (PauseAll) {
    WriteIntKey(Slide, u"UsePersonal", 1);
    Slide->WriteValueString(u"Pers_EndAction", u"pause");
  }
  // The slide's comment: its own lines, or the show's default text.
  TTextCommentParams params = Comment.Params;
  core::TRef<core::TStringList> ownLines;
  // When the caller supplies a list, it is emptied and refilled for each slide, so nothing in it
  // survives this call. Otherwise ownLines keeps a fresh list alive until the function returns.
  if (!params.In.Lines) {
    ownLines = core::New<core::TStringList>();
    params.In.Lines = ownLines.Get();
  }
  core::TStringList* lines = params.In.Lines;
  lines->Clear();
  const int32_t comments = ObjectsCappedCount(Slide, u"CommentsCount");
  if (!Comment.DefaultText.empty()) {
    lines->Add(Comment.DefaultText);
  } else {
    for (int32_t i = 1; i <= comments; ++i) lines->Add(ReadText(Slide, u"Comment" + ObjectsNum(i)));
  }
  const bool personal = ReadBoolKey(Slide, u"UsePersonal", false);
  const float lineHeight = float(MeasureCommentText(params.In).LineHeight);
  const float W = float(Show.Width), H = float(Show.Height);
  if (comments >= 1) {
    int32_t position = Comment.PositionCode;
    if (personal && ReadBoolKey(Slide, u"Pers_TxtFont", false)) {
      TCommentStyleResult own;
      ReadCommentStyle(Document, Slide, params, own, Show.Width, Show.Height, true);
      position = own.PositionCode;
    }
    const float percent = Ratio(lineHeight * 100, H), aspect = Ratio(W, H);
    AddTextComment(Slide, position, Comment.Offset, std::isfinite(percent) ? percent : 0,
                   std::isfinite(aspect) ? aspect : 0, params, true, false, u"TextComment");
  }
  if (personal) ConvertBackgroundPicture(Slide, FileName, Show.Width, Show.Height, true);
  // Personal timing of 0 s and 0 ms, or with both keys missing, means the slide had no time of its
  // own. It is made to pause, with 4 s in place of the zero.
  if (PauseUntimed && personal && ReadBoolKey(Slide, u"Pers_Timing", false) && ReadIntKey(Slide, u"Time", 0) == 0 &&
      ReadIntKey(Slide, u"TimeMS", 0) == 0) {
    Slide->WriteValueString(u"Pers_EndAction", u"pause");
    WriteIntKey(Slide, u"Time", 4);
  }

  const TGroupRects groups = ReadGroupRects(Slide, Show);
  const int32_t objects = ObjectsCappedCount(Slide, u"ObjectsCount");
  int32_t images = 0, texts = 0, buttons = 0;
  int32_t missingLines = Slide->Count();
  int32_t ownBudget = kMaxOldShowObjects;
  // With a counter from the caller the limit spans all slides of the show; without one, each slide
  // has the full amount.
  int32_t& budget = ObjectBudget ? *ObjectBudget : ownBudget;
  for (int32_t i = 1; i <= objects; ++i) {
    const UString style = ReadText(Slide, u"Object" + ObjectsNum(i) + u"_Style");
    const UString P = u"object" + ObjectsNum(i) + u"_";
    // Objects of an unknown style are passed over and cost nothing from the budget.
    const bool known = style == u"Picture" || style == u"Text" || style == u"Hyperlink" || style == u"Button";
    if (known && budget <= 0) {
      // Said once per show: the slides after this one make no objects either.
      if (budget == 0)
        core::GetLog()->Add(u"Old project: slide " + Slide->GetName() + u": objects from " + ObjectsNum(i) +
                            u" on and those of later slides not converted (too many objects)");
      // The value -1 records that the message was given: a later slide finds the budget below 0
      // and stops silently. A show that uses up the budget exactly never gets here, as it has no
      // further object to refuse.
      budget = -1;
      break;
    }
    if (known) --budget;
    if (style == u"Picture") {
      // New names count from 0 for each type, in the order of the old objects: a picture, a text
      // and a picture become "Image0", "Text0" and "Image1".
      ConvertOldPicture(Slide, ini::TIniObject::Create(Slide, u"Image" + ObjectsNum(images++), u"Image"), P, groups, Show,
                        NotFullScreen);
    } else if (style == u"Text" || style == u"Hyperlink") {
      ConvertOldText(Slide, ini::TIniObject::Create(Slide, u"Text" + ObjectsNum(texts++), u"Text"), P, groups, Show,
                     style == u"Hyperlink", false, NotFullScreen, &missingLines);
    } else if (style == u"Button") {
      // A button costs one unit of the budget, although its caption makes a second object.
      ConvertOldButton(Slide, ini::TIniObject::Create(Slide, u"Button" + ObjectsNum(buttons++), u"Button"), P, groups, Show,
                       NotFullScreen);
    }
  }
}

}  // namespace project
