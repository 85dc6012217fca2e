/*
 * Keeps a slide's text comment as a "Text" object in the slide's tree and draws a preview of its
 * style. The index-based routines find the slide's root object and pass it to GetCommentLines for
 * reading or to ApplySlideComment for writing. ApplySlideComment removes the object for empty
 * text; otherwise it gathers the project's options into a TCommentStyle and hands them to
 * WriteCommentObject. Nothing is cached between calls: options and lines are read from the project
 * again for each change. DrawCommentPreview stands apart, working only from the style and sizes it
 * is given.
 */
#include "project/slide_comments.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "engine/show_overlay.h"
#include "graphics/raster/drop_shadow.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_bitmap_utils.h"
#include "ini/ini_text.h"
#include "ini/localisation.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/text_comments.h"
#include "project/model/object_tree.h"
#include "project/model/property_values.h"
#include "project/slides.h"
#include "project/text_keyframes.h"
#include "project/xyl_project.h"
#include "text/text_utils.h"
#include "text/vector_text.h"

namespace project {

namespace {

using core::UString;

// Indexed by TCommentStyle::Alignment, so the order must match the word list in ReadCommentStyle,
// which turns the stored word into that index.
const char16_t* const kAlignWords[] = {u"Left", u"Center", u"Right"};

// Gives plain decimal channels without alpha, such as "255,128,0", the same form ReadRGB takes
// apart.
UString ColorText(const raster::TFColor& C) {
  return core::IntToUString(C.R) + u"," + core::IntToUString(C.G) + u"," + core::IntToUString(C.B);
}

// "r,g,b" with a missing or malformed part keeping the default's (0).
raster::TFColor ReadRGB(const ini::TIniList* Main, const UString& Key) {
  raster::TFColor c{0, 0, 0};
  const ini::TIniItem* item = Main ? Main->FindValue(Key) : nullptr;
  if (!item) return c;
  const core::TCommaList parts = core::TCommaList::Split(item->GetValueBytes(), ',');
  uint8_t* channel[3] = {&c.R, &c.G, &c.B};
  // Clamping happens in 64 bits before the cast, so "300,-5,20" gives 255, 0, 20; a bare cast
  // would wrap 300 to 44.
  for (int32_t i = 0; i < 3; ++i) *channel[i] = uint8_t(std::clamp<int64_t>(parts.GetIntDef(i, 0), 0, 255));
  return c;
}

// Both CommentScale and DrawCommentPreview lay out with this font, so they measure the same
// glyphs. All but name and style stays at the font defaults; the wanted size is reached by scaling
// the layout.
text::TFontParams StyleFont(const TCommentStyle& Style) {
  text::TFontParams font = text::DefaultFontParams();
  font.Name = Style.FontName;
  font.Style = Style.FontStyle;
  return font;
}

// Two empty lines do not count as empty: such a comment is still written.
bool OnlyEmpty(core::TStringList* Lines) {
  return !Lines || Lines->GetCount() == 0 || (Lines->GetCount() == 1 && Lines->GetString(0).empty());
}

// Returns the first "KeyPoint" child, or adds one, so that WriteCommentObject has a keyframe to
// write to even in a comment that lost its own.
ini::TIniObject* FirstKeyFrame(ini::TIniObject* Comment) {
  for (ini::TIniObject* o = Comment->GetFirstObject(); o; o = Comment->GetNextObject(o))
    if (IsObjectType(o, u"KeyPoint")) return o;
  return ini::TIniObject::Create(Comment, u"KeyPoint1", u"KeyPoint");
}

void WriteStyleKeys(ini::TIniObject* C, const TCommentStyle& S) {
  WriteIntKey(C, u"ShadowEnable", S.ShadowEnabled ? 1 : 0);
  WriteFloatKey(C, u"ShadowSize", S.ShadowSize);
  C->WriteValueString(u"ShadowColor", ColorText(S.ShadowColor));
  WriteFloatKey(C, u"ShadowOpacity", S.ShadowOpacity);
  WriteFloatKey(C, u"ShadowDistance", S.ShadowDistance);
  WriteFloatKey(C, u"ShadowAngle", S.ShadowAngle);
  WriteIntKey(C, u"ShadowSpreadIndex", S.ShadowSpreadIndex);
  C->WriteValueString(u"TextColor", ColorText(S.TextColor));
  C->WriteValueString(u"FontName", S.FontName);
  C->WriteValueString(u"FontStyle", text::FontStyleToStr(S.FontStyle));
  // The bound keeps the index inside the table: an Alignment above 2 is written as "Right".
  C->WriteValueString(u"TextAlign", kAlignWords[std::min<uint8_t>(S.Alignment, 2)]);
  WriteIntKey(C, u"LineSpacing", S.LineSpacing);
}

// Writes the comment object of Root (see ApplySlideComment).
void WriteCommentObject(ini::TIniList* Root, int32_t Position, int32_t Offset, double LineHeight,
                        const TCommentStyle& Style, bool Restyle, bool KeepText, const UString& Name) {
  ini::TIniObject* comment = FindCommentObject(Root);
  // Recorded before the creation below, after which the pointer no longer tells an old comment
  // from a new one.
  const bool existed = comment != nullptr;
  if (!comment) {
    comment = ini::TIniObject::Create(Root, Name, u"Text");
    WriteIntKey(comment, u"IsComment", 1);
    comment->WriteValueString(u"GUID", NewGUIDText());
    comment->WriteValueString(u"FitMode", u"Cover");
    comment->WriteValueString(u"PosMode", u"Percent");
    comment->WriteValueString(u"CenterMode", u"Percent");
    WriteIntKey(comment, u"DeltaTime1", 0);
    WriteIntKey(comment, u"DeltaTime2", 0);
    // A new object has no style, position or scale keys yet, so the caller's wish not to restyle
    // cannot be followed here.
    Restyle = true;
  }
  if (Restyle) WriteStyleKeys(comment, Style);
  ini::TIniObject* key = FirstKeyFrame(comment);
  // These four keys are written even without Restyle, so a plain text change also puts the first
  // keyframe back to time 0, angle 0 and full opacity. Later keyframes are not touched here.
  WriteIntKey(key, u"Time", 0);
  key->WriteValueString(u"Origin", u"SlideBegin");
  WriteIntKey(key, u"Angle", 0);
  WriteIntKey(key, u"Opacity", 100);
  if (Restyle) {
    core::TPoint container{0, 0}, item{0, 0};
    engine::AnchorPoints(Position, Offset, container, item);
    key->WriteValueString(u"Position", core::IntToUString(container.X) + u"," + core::IntToUString(container.Y));
    key->WriteValueString(u"CenterPos", core::IntToUString(item.X) + u"," + core::IntToUString(item.Y));
    // One scale serves both axes. It covers the height of the whole block, so it depends on the
    // number of lines as well as on the font.
    const double scale = CommentScale(Style, Style.Lines.Get(), LineHeight);
    WriteFloatKey(key, u"ScaleX", scale);
    WriteFloatKey(key, u"ScaleY", scale);
  } else if (existed) {
    // Reached only for a comment that was already there, as creation forces Restyle. "Text" still
    // holds the previous lines at this point; the new ones are stored below.
    ScaleTextKeyframesToLines(comment, Style.Lines.Get());
  }
  if (!KeepText)
    comment->GetOrAddValue(u"Text")->SetValueBytes(ini::EscapeIniText(text::LinesToQuotedText(Style.Lines.Get())));
}

// The project is checked first because the slide list is fetched from it.
TSlide* SlideAt(TXylProject* Project, int32_t Index) {
  XYL_ASSERT(Project, "a slide comment without a project");
  TSlides* slides = Project->GetSlides();
  XYL_ASSERT(Index >= 0 && Index < slides->GetCount(), "a slide comment outside the slide list");
  return slides->GetItem(Index);
}

}  // namespace

// Without a project Style is left as it came, so a fresh TCommentStyle keeps its initial values.
// Lines is not filled here; the caller sets it.
void ReadCommentStyle(TXylProject* Project, TCommentStyle& Style) {
  if (!Project) return;
  Style.FontName = Project->ReadString(u"::Comment_FontName:Arial");
  Style.FontStyle = text::StrToFontStyle(Project->ReadString(u"::Comment_FontStyle:"));
  // Clamped while still an int: a negative index cast straight to uint8_t would become a large
  // one, -1 turning into 255.
  Style.Alignment = uint8_t(std::clamp(
      Project->IndexOfStoredValue(u"::Comment_Align:Center", {u"Left", u"Center", u"Right"}, 2, true, 1), 0, 2));
  Style.LineSpacing = Project->ReadInteger(u"::Comment_LinesSpacing:0");
  // The text colour is stored as one integer, unlike the shadow colour, which is "r,g,b" text. The
  // default 16777215 has all 24 bits set, which is white.
  Style.TextColor = ColorToRGB(uint32_t(Project->ReadInteger(u"::Comment_FontColor:16777215")));
  // The shadow defaults below repeat the initial values in TCommentStyle; change both together, or
  // a comment styled without a project will differ from one whose project lacks these keys.
  const ini::TIniSection* main = Project->GetDocument()->FindSection(u"Main");
  Style.ShadowEnabled = ReadBoolKey(main, u"Comment_ShadowEnable", true);
  Style.ShadowAngle = ReadDoubleKey(main, u"Comment_ShadowAngle", 45);
  Style.ShadowDistance = ReadDoubleKey(main, u"Comment_ShadowDistance", 1.5);
  Style.ShadowSize = ReadSingleKey(main, u"Comment_ShadowSize", 16);
  Style.ShadowColor = ReadRGB(main, u"Comment_ShadowColor");
  Style.ShadowSpreadIndex = ReadIntKey(main, u"Comment_ShadowSpreadIndex", 0);
  Style.ShadowOpacity = ReadDoubleKey(main, u"Comment_ShadowOpacity", 59);
}

// The word order fixes the index that WriteCommentObject passes to engine::AnchorPoints. Project
// must not be null; ApplySlideComment handles that case itself.
int32_t ReadCommentPosition(TXylProject* Project) {
  return Project->IndexOfStoredValue(u"::Comment_Position:Top",
                                     {u"Left-Top", u"Top", u"Right-Top", u"Right", u"Right-Bottom", u"Bottom",
                                      u"Left-Bottom", u"Left", u"Center"},
                                     8, true, 1);
}

void GetCommentLines(ini::TIniList* List, core::TStringList* Lines) {
  XYL_ASSERT(Lines, "comment lines without a list");
  // Cleared before the search, so a tree without a comment does not leave the caller's earlier
  // lines standing.
  Lines->Clear();
  ini::TIniObject* comment = FindCommentObject(List);
  if (!comment) return;
  const ini::TIniItem* text = comment->FindValue(u"Text");
  // Undoes the two steps of WriteCommentObject in reverse order: first the ini escaping, then the
  // quoting of lines.
  text::QuotedTextToLines(text ? ini::UnescapeIniText(text->GetValueBytes()) : UString(), Lines);
}

double CommentScale(const TCommentStyle& Style, core::TStringList* Lines, double LineHeight) {
  if (!Lines || Lines->GetCount() == 0) return 0;
  core::TRef<text::TSimpleVectorText> vector = text::CreateVectorText(StyleFont(Style), Lines);
  if (!vector) return 0;
  const double line = vector->GetLineHeight(1);
  float w = 0, h = 0;
  vector->GetSize(1, float(Style.LineSpacing), w, h);
  // Written as a negation so that NaN is refused along with zero and negative heights, before the
  // division below.
  if (!(line > 0)) return 0;
  const double scale = LineHeight / line * h;
  return std::isfinite(scale) ? scale : 0;
}

// A null Root is ignored, while null Lines counts as empty text and removes the comment.
void ApplySlideComment(ini::TIniList* Root, core::TStringList* Lines, bool Restyle, TXylProject* Project) {
  if (!Root) return;
  if (OnlyEmpty(Lines)) {
    if (ini::TIniObject* comment = FindCommentObject(Root)) comment->Free();
    return;
  }
  TCommentStyle style;
  ReadCommentStyle(Project, style);
  // Done after ReadCommentStyle, which leaves Lines alone; the writer takes both the text and the
  // measured block from the style's own list.
  style.Lines->Assign(Lines);
  // Without a project, position, line height and offset fall back to the defaults named in the
  // option strings: 1 is the index of "Top".
  const int32_t position = Project ? ReadCommentPosition(Project) : 1;
  const double lineHeight = Project ? Project->ReadFloat(u"::Comment_LineHeight:4") : 4;
  const int32_t offset = Project ? Project->ReadInteger(u"::Comment_Offset:3") : 3;
  // Used only if the object has to be created; an existing comment keeps its name.
  const UString name = ini::GetTranslation(u"Objects", u"M_Obj_TextCommentName", u"Comment");
  WriteCommentObject(Root, position, offset, lineHeight, style, Restyle, false, name);
}

void SetCommentLines(ini::TIniList* Root, core::TStringList* Lines, TXylProject* Project) {
  XYL_ASSERT(Root, "comment lines without a root object");
  // Stricter than ApplySlideComment, which would take a null list as a request to delete the
  // comment.
  XYL_ASSERT(Lines, "comment lines without a list");
  ApplySlideComment(Root, Lines, false, Project);
}

void GetSlideCommentLines(TXylProject* Project, int32_t Index, core::TStringList* Lines) {
  XYL_ASSERT(Lines, "comment lines without a list");
  GetCommentLines(SlideAt(Project, Index)->GetRootObject(), Lines);
}

UString GetSlideCommentText(TXylProject* Project, int32_t Index) {
  core::TRef<core::TStringList> lines = core::New<core::TStringList>();
  GetSlideCommentLines(Project, Index, lines.Get());
  // Only the first line is returned, even when the comment has more.
  return lines->GetCount() > 0 ? lines->GetString(0) : UString();
}

void SetSlideCommentLines(TXylProject* Project, int32_t Index, core::TStringList* Lines) {
  XYL_ASSERT(Lines, "comment lines without a list");
  ApplySlideComment(SlideAt(Project, Index)->GetRootObject(), Lines, false, Project);
}

// Replaces the first line and keeps the rest. Setting an empty text on a one-line comment leaves a
// single empty line, which removes the object; a two-line comment stays, with its first line
// blank.
void SetSlideCommentText(TXylProject* Project, int32_t Index, const UString& Text) {
  core::TRef<core::TStringList> lines = core::New<core::TStringList>();
  GetSlideCommentLines(Project, Index, lines.Get());
  if (lines->GetCount() > 0)
    lines->SetString(0, Text);
  else
    lines->Add(Text);
  SetSlideCommentLines(Project, Index, lines.Get());
}

// Writes the comment's own lines back with Restyle on. A slide without a comment gives an empty
// list, so none is created.
void RestyleSlideComment(TXylProject* Project, int32_t Index) {
  core::TRef<core::TStringList> lines = core::New<core::TStringList>();
  GetSlideCommentLines(Project, Index, lines.Get());
  ApplySlideComment(SlideAt(Project, Index)->GetRootObject(), lines.Get(), true, Project);
}

TCommentPreview DrawCommentPreview(const TCommentStyle& Style, double LineHeight, int32_t Width, int32_t Height,
                                   raster::TSysBitmap* Target) {
  TCommentPreview result;
  if (!Target || Target->Width() < 1 || Target->Height() < 1 || Width < 1 || Height < 1) return result;
  XYL_ASSERT(Target->BytesPerPixel() == 4, "a comment preview needs a bitmap of 4 bytes a pixel");
  if (!(LineHeight > 0) || !std::isfinite(LineHeight)) return result;
  bool anyText = false;
  // Any number of empty lines draws nothing here, whereas OnlyEmpty treats just a single one as no
  // text.
  for (int32_t i = 0; i < Style.Lines->GetCount() && !anyText; ++i) anyText = !Style.Lines->GetString(i).empty();
  if (!anyText) return result;
  core::TRef<text::TSimpleVectorText> vector = text::CreateVectorText(StyleFont(Style), Style.Lines.Get());
  if (!vector) return result;
  // Must be read before Detach below hands the vector text to the producer and leaves this
  // reference empty.
  const double line = vector->GetLineHeight(1);
  const double scale = line < 0.0001 ? 1 : Height * LineHeight * 0.01 / line;
  core::TRef<text::TTextProducer> producer = core::New<text::TTextProducer>();
  producer->SetVectorText(vector.Detach(), true);
  producer->LineSpacing = float(Style.LineSpacing);
  producer->Align = std::min<uint8_t>(Style.Alignment, 2);
  const raster::TColor32 color = raster::FColorToFColorA(Style.TextColor, 255);
  core::TRef<raster::TImage> rendered = producer->RenderBitmapEx(
      color, raster::FColorToFColorA(Style.TextColor, 0), scale, (Style.FontStyle & text::fsUnderline) != 0, false,
      {0, 0}, UString());
  raster::TSysBitmap* picture = rendered ? rendered->GetSysBitmap(true, false, false) : nullptr;
  if (!picture) return result;
  // The result is filled only from here on, so each earlier return hands back zeros.
  result.Scale = scale;
  result.TextWidth = picture->Width();
  result.TextHeight = picture->Height();
  if (Style.ShadowEnabled) {
    // One producer a call: its buffers are sized for the text it shadows.
    core::TRef<raster::TShadowProducer> shadows = core::New<raster::TShadowProducer>();
    // Percent to a byte: 59 gives 150.45, cut to 150. Clamping first keeps values outside 0 to 100
    // from wrapping in the cast.
    const int32_t opacity = int32_t(std::clamp(Style.ShadowOpacity * 2.55, 0.0, 255.0));
    shadows->Colour = raster::FColorToFColorA(Style.ShadowColor, uint8_t(opacity));
    shadows->GetCurves().LoadPreset(Style.ShadowSpreadIndex);
    if (Style.ShadowSpreadIndex < 0 || Style.ShadowSpreadIndex >= raster::kCurvePresetCount)
      shadows->GetCurves().Reset();
    // The blur grows with the picture's size: a 400 by 100 text has a root of 200, so ShadowSize
    // 16 gives 16 * 200 * 0.01 * 0.25 = 8. The product is taken in double because two ints could
    // overflow.
    const double blur =
        double(Style.ShadowSize) * std::sqrt(double(picture->Width()) * picture->Height()) * 0.01 * 0.25;
    shadows->Radius = std::isfinite(blur) ? std::max(0.0, blur) : 0;
    const double a = Style.ShadowAngle * M_PI / 180;
    // The distance is a percentage of the line height in pixels: 10 percent of a 40 pixel line is
    // 4.
    const double d = line * scale * Style.ShadowDistance * 0.01;
    // A project's shadow size or distance may be anything: offsets beyond
    // any picture draw no shadow (and must not overflow the pixel numbers).
    const double margin = std::ceil(2.5 * shadows->Radius);
    const double sx = std::nearbyint(std::cos(a) * d), sy = std::nearbyint(std::sin(a) * d);
    if (std::isfinite(sx) && std::isfinite(sy) && std::fabs(sx) < 1e6 && std::fabs(sy) < 1e6 && margin < 1e6) {
      result.Blur = shadows->Radius;
      // The shadow picture starts a margin further left and up than the shift alone. A radius of 8
      // gives a margin of 20, so a shift of 3 puts it at -17.
      result.ShadowX = int32_t(sx) - int32_t(margin);
      result.ShadowY = int32_t(sy) - int32_t(margin);
      core::TRef<raster::TImage> shadow = shadows->MakeShadow(rendered.Get());
      if (raster::TSysBitmap* s = shadow ? shadow->GetSysBitmap(true, false, false) : nullptr) {
        // Blur and the offsets are set even if no shadow picture comes back; this flag alone tells
        // that one was drawn.
        result.Shadow = true;
        raster::BlendOver32(Target, result.ShadowX, result.ShadowY, s->Width(), s->Height(), s, 0, 0);
      }
    }
  }
  // Blended after the shadow so that the text lies on top of it.
  raster::BlendOver32(Target, 0, 0, picture->Width(), picture->Height(), picture, 0, 0);
  return result;
}

}  // namespace project
