/*
 * Measures comment text in pixels and uses the sizes to turn old comment and background keys into
 * their converted form. A text value is split into lines, which travel by borrowed pointer in
 * TInParams, and MeasureCommentText returns their size at the given font. ReadCommentStyle fills a
 * TTextCommentParams from a section's keys and needs the measured line height for the shadow
 * distance. AddTextComment takes such Params, measures the lines and writes the comment object
 * with its first keyframe. The background picture code stands apart and shares only the key
 * helpers.
 */
#include "project/convert/text_comments.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/log.h"
#include "graphics/codecs/picture_loaders.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/convert/convert_numbers.h"
#include "project/model/object_tree.h"
#include "project/model/property_values.h"
#include "text/text_element.h"
#include "text/text_utils.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace project {

namespace {

core::UString FColorText(const raster::TFColor& C) {
  return core::IntToUString(C.R) + u"," + core::IntToUString(C.G) + u"," + core::IntToUString(C.B);
}

// The place in this table is the alignment number. CommentAlignmentIndex goes from word to number
// and AddTextComment from number to word, so a new order would change both.
const char16_t* const kAlignWords[] = {u"Left", u"Center", u"Right"};

uint8_t CommentAlignmentIndex(const core::UString& Word) {
  for (uint8_t i = 0; i < 3; ++i)
    if (core::SameText(Word, kAlignWords[i])) return i;
  return 1;
}

// The match is exact, case included, unlike that of the alignment words: "left" is not found.
// "Top" has no entry because the fallback after the loop answers pcTop, as it does for an empty or
// unknown word.
int32_t PositionCodeOf(const core::UString& Word) {
  struct TWord {
    const char16_t* Text;
    int32_t Code;
  };
  static constexpr TWord kWords[] = {{u"Left", pcLeft},          {u"Right", pcRight},
                                     {u"Bottom", pcBottom},      {u"Center", pcCenter},
                                     {u"Left-Top", pcLeftTop},   {u"Right-Top", pcRightTop},
                                     {u"Right-Bottom", pcRightBottom}, {u"Left-Bottom", pcLeftBottom}};
  for (const TWord& w : kWords)
    if (Word == w.Text) return w.Code;
  return pcTop;
}

core::TRef<text::TVectorizer> MakeVectorizer() {
  core::TRef<text::TVectorizer> v = text::CreateVectorizer();
  if (!v) v = core::New<text::TWinVectorizer>();
  return v;
}

// A quotient that is 0 for a zero or non-finite divisor (the rules' stated
// result where a size is missing).
float SafeRatio(float Numerator, float Denominator) {
  // Zero fails the first test; NaN and the infinities pass it and are caught by isfinite.
  if (!(Denominator != 0) || !std::isfinite(Denominator)) return 0;
  const float q = Numerator / Denominator;
  // A finite divisor can still overflow the quotient, as 1e30 / 1e-30 does in single precision.
  return std::isfinite(q) ? q : 0;
}

}  // namespace

// Positions run from -100 to 100 on each axis with 0 in the middle. D pulls the position in from
// the named edge, while the centre values stay at -100, 0 or 100. With D = 10, code 4 gives
// position (90, 90) and centre (100, 100), and code 1 gives (0, -90) and (0, -100).
TPlacement PlaceByPosition(int32_t Code, float D) {
  switch (Code) {
    case 0: return {D - 100, D - 100, -100, -100};
    case 1: return {0, D - 100, 0, -100};
    case 2: return {100 - D, D - 100, 100, -100};
    case 3: return {100 - D, 0, 100, 0};
    case 4: return {100 - D, 100 - D, 100, 100};
    case 5: return {0, 100 - D, 0, 100};
    case 6: return {D - 100, 100 - D, -100, 100};
    case 7: return {D - 100, 0, -100, 0};
    default: return {};
  }
}

void SplitTextLines(const core::UString& Value, core::TStringList* Lines) {
  if (!Lines) return;
  std::u16string_view v = Value;
  // A lone quote character is text, not a delimiter, so one-character values are left whole.
  if (v.size() >= 2) {
    if (v.front() == u'"') v.remove_prefix(1);
    if (!v.empty() && v.back() == u'"') v.remove_suffix(1);
  }
  if (v.empty()) v = u" ";
  core::UString line;
  size_t cut = 0;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] != u'^') {
      ++i;
      continue;
    }
    // The line gathers pieces until a break, so a kept pair does not split it. For a^&b^xc the
    // first caret adds "a" and ends the line; the second adds "b" and then "^x", and the tail "c"
    // completes "b^xc".
    line.append(v.substr(cut, i - cut));
    if (i + 1 < v.size() && v[i + 1] == u'&') {
      Lines->Add(line);
      line.clear();
    } else {
      // The pair is consumed whole: in ^^& the second caret belongs to the first pair, so the "&"
      // after it is plain text and no line ends there.
      line.append(v.substr(i, 2));  // "^" and the character after it, if any
    }
    i += 2;
    // A caret as the last character moves i one past the end. Without the min, substr would throw
    // for a start beyond the size.
    cut = std::min(i, v.size());
  }
  line.append(v.substr(cut));
  Lines->Add(line);
}

TTextSize MeasureCommentText(const TInParams& Params) {
  TTextSize result;
  text::TFontParams font;
  font.Name = Params.Font.Name;
  font.Style = Params.Font.Style;
  // The font layer bounds the pixel size whatever a file names.
  font.Size = Params.Font.Size * 2;
  core::TRef<text::TVectorizer> vectorizer = MakeVectorizer();
  core::TRef<text::TTextElementEx> element = vectorizer->CreateTextElement(font, u"Wg");
  if (!element) return result;
  text::TFontMetrics metrics;
  element->GetFontMetrics(metrics);
  const int32_t wgHeight = metrics.Height;
  result.LineHeight = wgHeight / 2;
  const int32_t count = Params.Lines ? Params.Lines->GetCount() : 0;
  // LineHeight is already set, so ReadCommentStyle can ask for the font's line height without
  // having any lines.
  if (count == 0) return result;
  int64_t running = 0;
  int32_t widest = 0;
  for (int32_t j = 0; j < count; ++j) {
    const core::UString line = Params.Lines->GetString(j);
    element = line.empty() ? nullptr : vectorizer->CreateTextElement(font, line);
    if (j > 0) running += Params.LineSpacing;
    if (!element) {
      running += wgHeight;  // an empty line is one line of the font
      continue;
    }
    element->GetFontMetrics(metrics);
    running += metrics.Height;
    text::TWidthInfo info;
    element->GetWidthInfo(info);
    widest = std::max(widest, info.Width);
  }
  result.Width = widest / 2;
  result.Height = int32_t(std::clamp<int64_t>(running / 2, INT32_MIN, INT32_MAX));
  return result;
}

TTextSize MeasureTextValue(float FontSize, const core::UString& Value, const core::UString& FontName,
                           uint8_t FontStyle, uint8_t Alignment) {
  auto lines = core::New<core::TStringList>();
  SplitTextLines(Value, lines.Get());
  // LineSpacing keeps its default 0, so only the line heights count. The list is borrowed and
  // lives until the return.
  TInParams params;
  params.Font.Name = FontName;
  params.Font.Size = FontSize;
  params.Font.Style = FontStyle;
  params.Lines = lines.Get();
  params.Alignment = Alignment;
  return MeasureCommentText(params);
}

ini::TIniObject* FindCommentObject(ini::TIniList* List) {
  if (!List) return nullptr;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    if (IsObjectType(o, u"Text") && ReadBoolKey(o, u"IsComment", false)) return o;
    if (ini::TIniObject* inner = FindCommentObject(o)) return inner;
  }
  return nullptr;
}

// Slide mode returns before Document is used and leaves Result.Offset as the caller passed it. The
// lines in Params.In are not filled here in either mode.
void ReadCommentStyle(ini::TIniFile* Document, ini::TIniList* Section, TTextCommentParams& Params,
                      TCommentStyleResult& Result, int32_t ShowWidth, int32_t ShowHeight, bool SlideMode) {
  const core::UString Q = SlideMode ? u"" : u"opt_";
  core::UString positionWord;
  double shadowDistance = 0;
  Result.DefaultText.clear();
  if (SlideMode) {
    positionWord = Section->ReadValueString(u"comm_position", u"");
    // The stored key says hide, so its sense is turned round; when it is missing the shadow is
    // off.
    Params.ShadowEnabled = !ReadBoolKey(Section, u"shadow_hide", true);
    Params.ShadowColor = raster::ColorToRGBTriple(uint32_t(ReadIntKey(Section, u"shadow_Color", 0)));
    shadowDistance = ReadIntKey(Section, u"shadow_Size", 0);
  } else {
    positionWord = Section->ReadValueString(u"opt_compos", u"");
    Params.ShadowEnabled = !ReadBoolKey(Section, u"opt_hideshadow", true);
    Params.ShadowColor = raster::ColorToRGBTriple(uint32_t(ReadIntKey(Section, u"opt_shadowColor", 0)));
    shadowDistance = ReadIntKey(Section, u"opt_shadowSize", 0);
    static const char16_t* const kDefaultTexts[] = {u"<%MainImg.FileName%>", u"<%MainImg.FileNameExt%>",
                                                    u"<%MainImg.PathName%>", u"<%MainImg.PathNameExt%>",
                                                    u"<%SlideIndex%>"};
    const int32_t style = ReadIntKey(Section, u"opt_setcommentstyle", -1);
    if (ReadBoolKey(Section, u"opt_setcomment", false) && style >= 0 && style <= 4)
      Result.DefaultText = kDefaultTexts[style];
  }
  Result.PositionCode = PositionCodeOf(positionWord);

  Params.In.Font.Name = Section->ReadValueString(Q + u"font.name", u"Arial");
  const int32_t fontSize = ReadIntKey(Section, Q + u"font.size", 18);
  Params.In.Font.Size = float(fontSize);
  Params.In.Font.Style = FontStyleFromSetText(Section, Q + u"font.style");
  Params.In.Alignment = CommentAlignmentIndex(Section->ReadValueString(Q + u"comm_align", u""));
  // A zero font size has no spacing to scale: the spacing is 0.
  const float spacing =
      fontSize == 0 ? 0.0f : float(ReadIntKey(Section, Q + u"comm_height", 0)) * 140.0f / float(fontSize);
  // A comm_height of 9 at font size 18 gives 9 * 140 / 18 = 70. That is at the doubled measuring
  // scale, so it adds 35 pixels between lines.
  Params.In.LineSpacing = RoundHalfEvenInt(spacing, 0);
  const int32_t textColor = ReadIntKey(Section, Q + u"font.color", 0);
  Params.TextColor = raster::ColorToRGBTriple(uint32_t(textColor));

  // Only the shadow's switch, colour and distance come from keys; the rest is set here so that no
  // earlier value in Params survives.
  Params.ShadowAngle = 45;
  Params.ShadowSize = 0;
  Params.ShadowOpacity = 100;
  Params.SpreadIndex = 0;
  Params.Blur = false;

  // The font must be complete by now, since the shadow distance depends on its line height: a
  // distance of 3 with a line height of 20 gives 3 / 20 * 100 / 3 = 5.
  const int32_t LH = MeasureCommentText(Params.In).LineHeight;
  Params.ShadowDistance = LH > 0 ? shadowDistance / LH * 100 / 3 : 0;
  if (SlideMode) return;

  // The factor is 200 because positions span -100 to 100: 5 pixels of a frame 1000 wide are 1
  // unit.
  Result.Offset = SafeRatio(float(ReadIntKey(Section, Q + u"comm_offset", 5)), float(ShowWidth)) * 200.0f;
  ini::TIniSection* main = Document->GetOrAddSection(u"main");
  main->WriteValueString(u"opt_defcomment", Result.DefaultText);
  main->WriteValueString(u"Comment_FontName", Params.In.Font.Name);
  WriteIntKey(main, u"Comment_FontColor", textColor);
  WriteIntKey(main, u"Comment_Blur", 0);
  main->WriteValueString(u"Comment_Align", Section->ReadValueString(u"opt_comm_align", u"center"));
  WriteIntKey(main, u"Comment_LinesSpacing", Params.In.LineSpacing);
  main->WriteValueString(u"Comment_FontStyle", text::FontStyleToStr(Params.In.Font.Style));
  WriteFloatKey(main, u"Comment_LineHeight", SafeRatio(float(LH), float(ShowHeight)) * 100.0f);
  WriteFloatKey(main, u"Comment_Offset", Result.Offset);
  WriteIntKey(main, u"Comment_Shadow", Params.ShadowEnabled ? 1 : 0);
  WriteIntKey(main, u"Comment_ShadowSize", 0);
  main->WriteValueString(u"Comment_ShadowColor", FloatToIniText(Params.ShadowColor.R) + u"," +
                                                     FloatToIniText(Params.ShadowColor.G) + u"," +
                                                     FloatToIniText(Params.ShadowColor.B));
  WriteIntKey(main, u"Comment_ShadowOpacity", 100);
  WriteFloatKey(main, u"Comment_ShadowDistance", Params.ShadowDistance);
  WriteIntKey(main, u"Comment_ShadowAngle", 45);
  WriteIntKey(main, u"Comment_ShadowSpreadIndex", 0);
}

void AddTextComment(ini::TIniList* Section, int32_t PositionCode, float Offset, float LineHeightPercent,
                    float Aspect, const TTextCommentParams& Params, bool WriteStyle, bool TextGiven,
                    const core::UString& Name) {
  if (!Section) return;
  ini::TIniObject* comment = FindCommentObject(Section);
  if (!comment) {
    comment = ini::TIniObject::Create(Section, Name, u"TextComment");
    comment->WriteValueString(u"GUID", NewGUIDText());
    comment->WriteValueString(u"FitMode", u"Cover");
    comment->WriteValueString(u"PosMode", u"Percent");
    comment->WriteValueString(u"CenterMode", u"Percent");
    WriteIntKey(comment, u"DeltaTime1", 0);
    WriteIntKey(comment, u"DeltaTime2", 0);
    // A new object holds no style or position yet, so both are written whatever the caller asked.
    WriteStyle = true;
  }
  WriteIntKey(comment, u"SimpleBlure", Params.Blur ? 1 : 0);
  WriteIntKey(comment, u"AutoFontQuality", 1);
  if (!TextGiven) {
    auto none = core::New<core::TStringList>();
    comment->WriteValueString(u"Text", text::LinesToQuotedText(Params.In.Lines ? Params.In.Lines : none.Get()));
  }
  // Measured from Params.In.Lines even when TextGiven is set, so the lines must then match the
  // text the object already has.
  const TTextSize size = MeasureCommentText(Params.In);
  // The line height links pixels to percent of the frame height. With a line height of 36 and 5
  // percent, a text 360 by 72 is 10 percent high and 50 wide in the same unit; dividing by an
  // Aspect of 1.25 gives 40 percent of the width.
  const float k = SafeRatio(LineHeightPercent, float(size.LineHeight));
  const float height = float(size.Height) * k;
  WriteFloatKey(comment, u"MaxVisibleWidth", SafeRatio(float(size.Width) * k, Aspect));
  WriteFloatKey(comment, u"MaxVisibleHeight", height);
  comment->WriteValueString(u"BitmapSize", core::IntToUString(size.Width) + u"," + core::IntToUString(size.Height));
  if (WriteStyle) {
    WriteIntKey(comment, u"ShadowEnable", Params.ShadowEnabled ? 1 : 0);
    WriteFloatKey(comment, u"ShadowSize", Params.ShadowSize);
    comment->WriteValueString(u"ShadowColor", FColorText(Params.ShadowColor));
    WriteFloatKey(comment, u"ShadowOpacity", Params.ShadowOpacity);
    WriteFloatKey(comment, u"ShadowDistance", Params.ShadowDistance);
    WriteFloatKey(comment, u"ShadowAngle", Params.ShadowAngle);
    WriteIntKey(comment, u"ShadowSpreadIndex", Params.SpreadIndex);
    comment->WriteValueString(u"TextColor", FColorText(Params.TextColor));
    comment->WriteValueString(u"FontName", Params.In.Font.Name);
    comment->WriteValueString(u"FontStyle", text::FontStyleToStr(Params.In.Font.Style));
    comment->WriteValueString(u"TextAlign", kAlignWords[std::min<uint8_t>(Params.In.Alignment, 2)]);
    WriteIntKey(comment, u"LineSpacing", Params.In.LineSpacing);
  }
  ini::TIniObject* key = nullptr;
  for (ini::TIniObject* o = comment->GetFirstObject(); o && !key; o = comment->GetNextObject(o))
    if (IsObjectType(o, u"KeyPoint")) key = o;
  if (!key) key = ini::TIniObject::Create(comment, u"KeyPoint1", u"KeyPoint");
  WriteIntKey(key, u"Time", 0);
  key->WriteValueString(u"Origin", u"SlideBegin");
  WriteIntKey(key, u"Angle", 0);
  WriteIntKey(key, u"Opacity", 100);
  WriteFloatKey(key, u"ScaleX", height);
  WriteFloatKey(key, u"ScaleY", height);
  // Without WriteStyle a position already in the keyframe stays, while time, angle, opacity and
  // scale are written on each call.
  if (WriteStyle) {
    const TPlacement p = PlaceByPosition(PositionCode, std::isfinite(Offset) ? Offset : 0);
    WriteFloatsKey(key, u"Position", {p.PositionX, p.PositionY});
    WriteFloatsKey(key, u"CenterPos", {p.CenterX, p.CenterY});
  }
}

void GetPictureFileSize(const core::UString& FileName, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  uint32_t w = 0, h = 0;
  if (!FileName.empty()) codecs::GetImageFileHeaderSize(FileName, w, h);
  // Both sides are checked before either is stored, so the casts cannot wrap and the result is
  // never half filled.
  if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return;
  Width = int32_t(w);
  Height = int32_t(h);
}

void ConvertBackgroundPicture(ini::TIniList* Section, const core::UString& ProjectFileName, int32_t ShowWidth,
                              int32_t ShowHeight, bool SlideMode) {
  if (!Section) return;
  const core::UString Q = SlideMode ? u"" : u"opt_";
  core::UString name = Section->ReadValueString(Q + u"bname", u"");
  // Only the local name changes in this search; the stored key keeps its text. C:\Pics\a.jpg with
  // the project /shows/one is looked for as /shows/a.jpg.
  if (!name.empty() && !os::FileExists(name)) {
    // A stored name may be of another system's folders: the picture is looked
    // for beside the project under its last element ("\" or "/" alike).
    const size_t slash = ProjectFileName.find_last_of(u"/\\");
    const core::UString folder = slash == core::UString::npos ? ProjectFileName : ProjectFileName.substr(0, slash + 1);
    const size_t last = name.find_last_of(u"/\\");
    name = folder + (last == core::UString::npos ? name : name.substr(last + 1));
  }
  int32_t w = 0, h = 0;
  GetPictureFileSize(name, w, h);
  const core::UString key = Q + u"bsize";
  if (w == 0 || h == 0 || (ShowWidth <= 0 && ShowHeight <= 0)) {
    WriteIntKey(Section, key, 10);
    return;
  }
  // With one side of the show 0 its ratio is undefined: the other side decides.
  const double showRatio = ShowHeight > 0 ? double(ShowWidth) / ShowHeight : HUGE_VAL;
  // Takes the smaller of the two percentages, by width on a tie. A 2000 by 1500 picture in a 1000
  // by 500 frame compares ratio 2 with 1.33, so width decides and gives 200 rather than 300.
  // Single precision lets nearly equal ratios count as a tie.
  const bool byWidth = ShowWidth > 0 && (ShowHeight <= 0 || ToSingle(showRatio) >= ToSingle(double(w) / h));
  float size = byWidth ? float(w) / float(ShowWidth) * 100.0f : float(h) / float(ShowHeight) * 100.0f;
  if (size < 5) size = 5;
  WriteFloatKey(Section, key, size);
}

}  // namespace project
