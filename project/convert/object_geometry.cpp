/*
 * Rewrites the sizes and placements of old slide objects from pixels into percent, with one
 * recursive walk over the block tree per rule. The placement and button scale walks take an
 * object's pixel size from GetNaturalSize and pass it down as the parent size of the blocks inside
 * it. Sizes are worked out again at each visit and not kept. The button scale, crop, border and
 * shadow rules read the very keys they overwrite, so a second run over the same blocks would scale
 * them again.
 */
#include "project/convert/object_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_list.h"
#include "graphics/codecs/picture_loaders.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/text_comments.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;

// Separators of old names are Windows'; on this system they are "/".
core::UString NativeSeparators(core::UString Name) {
  std::replace(Name.begin(), Name.end(), u'\\', u'/');
  return Name;
}

// The position of the key's value in Words, compared without regard to case. A missing key and a
// word outside the list both give Default: with the fit words, "cover" gives 2 and "Stretch" gives
// 1.
int32_t ValueIndex(const TIniList* O, const core::UString& Key, std::initializer_list<const char16_t*> Words,
                   int32_t Default) {
  const ini::TIniItem* item = O->FindValue(Key);
  if (!item) return Default;
  const core::UString value = item->GetValue();
  int32_t i = 0;
  for (const char16_t* w : Words) {
    if (core::SameText(value, w)) return i;
    ++i;
  }
  return Default;
}

int32_t FitIndex(const TIniList* O) { return ValueIndex(O, u"FitMode", {u"None", u"PlaceInto", u"Cover"}, 1); }
int32_t PosIndex(const TIniList* O) { return ValueIndex(O, u"PosMode", {u"Absolute", u"Percent"}, 1); }

TObjectSize SizeKey(const TIniList* O, const core::UString& Key) {
  return IniItemGetIntPair(O->FindValue(Key), TObjectSize{0, 0});
}

// A quotient of two doubles taken to single precision.
float SingleRatio(double A, double B) { return ToSingle(A / B); }

TIniObject* FirstChild(const TIniList* L) { return L->GetFirstObject(); }

TIniObject* GeometryFirstChildOfType(const TIniList* L, std::u16string_view Type) {
  for (TIniObject* o = L->GetFirstObject(); o; o = L->GetNextObject(o))
    if (IsObjectType(o, Type)) return o;
  return nullptr;
}

// The text theme name of a button: one that would leave the themes folder
// (a separator or "..") reads as the default.
core::UString ButtonTheme(const TIniObject* Button) {
  core::UString theme = Button->ReadValueString(u"Theme", u"aqua");
  if (theme.find_first_of(u"/\\") != core::UString::npos || theme.find(u"..") != core::UString::npos)
    theme = u"aqua";
  return theme;
}

// The fourth integer after the name of "RightBottom" in "NormalState".
int32_t ThemeButtonHeight(const core::UString& ThemeFile) {
  if (!os::FileExists(ThemeFile)) return 0;
  auto theme = core::New<ini::TIniFile>();
  if (!theme->LoadFromFile(ThemeFile)) return 0;
  core::TCommaList parts;
  theme->ReadSplit(u"NormalState", u"RightBottom", parts, ',');
  return parts.GetIntDef(4, 0);
}

void ConvertKeyframes(TIniObject* O, TObjectSize S, TObjectSize P, int32_t Fit, int32_t Pos) {
  // These three are the divisors below. S.X may be zero: with positive parent sizes the object's
  // ratio is then 0 and the height branch is taken.
  if (P.X == 0 || S.Y == 0 || P.Y == 0) return;
  const float pw = float(P.X), ph = float(P.Y), sw = float(S.X), sh = float(S.Y);
  for (TIniObject* k = O->GetFirstObject(); k; k = O->GetNextObject(k)) {
    if (!IsObjectType(k, u"KeyPoint")) continue;
    if (Fit == 0) {
      const float sx = ReadSingleKey(k, u"ScaleX", 100), sy = ReadSingleKey(k, u"ScaleY", 100);
      // Picks the side that limits "PlaceInto". A 400 x 100 object in a 1000 x 500 parent has
      // ratio 4 against 2, so the width limits it: scale 100 becomes 400 * 100 / 1000 = 40, and 40
      // percent of 1000 is the old 400 pixels.
      if (SingleRatio(P.X, P.Y) < SingleRatio(S.X, S.Y)) {
        WriteFloatKey(k, u"ScaleX", sw * sx / pw);
        WriteFloatKey(k, u"ScaleY", sw * sy / pw);
      } else {
        WriteFloatKey(k, u"ScaleX", sh * sx / ph);
        WriteFloatKey(k, u"ScaleY", sh * sy / ph);
      }
    }
    if (Pos == 0) {
      TFloatPair xy = ReadFloatPair(k, u"Position", TFloatPair{0, 0});
      if (!std::isfinite(xy.X) || !std::isfinite(xy.Y)) xy = {0, 0};
      // Half the parent's side counts as 100, hence the factor 200: x = 250 in a parent 1000 wide
      // becomes 50.
      WriteFloatsKey(k, u"Position", {xy.X / pw * 200.0f, xy.Y / ph * 200.0f});
    }
  }
}

template <typename Predicate>
bool AnyObject(const TIniList* List, Predicate&& Matches) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o))
    if (Matches(o) || AnyObject(o, Matches)) return true;
  return false;
}

}  // namespace

core::UString ResolveOldPath(const core::UString& Name, const core::UString& ProjectFileName,
                             const core::UString& OldProjectDir) {
  const core::UString name = NativeSeparators(Name);
  if (name.empty()) return name;
  if (os::FileExists(name)) return name;
  const core::UString folder = os::ExtractParentPath(NativeSeparators(ProjectFileName), true);
  const core::UString beside = folder + os::ExtractLastPathElement(name);
  if (os::FileExists(beside)) return beside;
  if (!OldProjectDir.empty()) {
    // With the old folder "/a/show/", the name "/a/show/img/1.jpg" and a project now in "/b/", the
    // relative part is "img/1.jpg" and "/b/img/1.jpg" is tried. A result equal to the name means
    // there is no relative part to move.
    const core::UString relative = os::ExtractRelativePath(NativeSeparators(OldProjectDir), name);
    if (relative != name) {
      const core::UString moved = NativeSeparators(os::JoinPath(folder, relative));
      if (os::FileExists(moved)) return moved;
    }
  }
  return name;
}

TObjectSize GetNaturalSize(TXylConverter1* Converter, ini::TIniObject* Object) {
  XYL_ASSERT(Object, "GetNaturalSize: no object");
  if (IsObjectType(Object, u"button")) return GetButtonSize(Converter, Object);
  if (IsObjectType(Object, u"box") || IsObjectType(Object, u"frame")) return SizeKey(Object, u"Size");
  if (IsObjectType(Object, u"text") || IsObjectType(Object, u"textcomment")) return SizeKey(Object, u"BitmapSize");
  const core::UString file =
      ResolveOldPath(Object->ReadValueString(u"ImageName", u""), Converter->FileName, Converter->ProjectDir);
  TObjectSize size;
  GetPictureFileSize(file, size.X, size.Y);
  return size;
}

TObjectSize GetButtonSize(TXylConverter1* Converter, ini::TIniObject* Button) {
  const core::UString themeFile =
      os::IncludeTrailingBackslash(Converter->ButtonsPath) + ButtonTheme(Button) + u"/btn.ini";
  // Height 0 stands for a theme that gives none; the width then comes out as 0 too, and
  // ConvertButtonScale and ConvertShadowSizes leave such a button's keys alone.
  const int32_t H = Converter->ButtonsPath.empty() ? 0 : ThemeButtonHeight(themeFile);
  TObjectSize textSize{0, 0};
  float sx = 50;
  if (const TIniObject* label = GeometryFirstChildOfType(Button, u"text")) {
    textSize = SizeKey(label, u"BitmapSize");
    // Its first child is its first keyframe.
    if (const TIniObject* key = FirstChild(label); key && IsObjectType(key, u"KeyPoint"))
      sx = ReadSingleKey(key, u"ScaleX", 50);
  }
  const float offX = ReadSingleKey(Button, u"BtnOffsetX", 100);
  const float minW = ReadSingleKey(Button, u"BtnMinWidth", 100);
  const float h = float(H);
  const int32_t q = RoundHalfEvenInt(h * (100 - sx) / 100, 0);
  // Without a text height the label adds no width.
  const float r = textSize.Y == 0 ? 0.0f : SingleRatio(textSize.X, textSize.Y);
  // The button's own share of the width plus the label's, whose height is H - q. With H = 40, sx =
  // 50, both button keys at 100 and a 200 x 50 text: q = 20, r = 4, W = 40 + 20 * 4 = 120. The
  // minimum m is 40, so the size is 120 x 40; a button is at least as wide as it is high.
  int32_t W = RoundHalfEvenInt(h * offX / 100 + float(H - q) * r, 0);
  const int32_t m = RoundHalfEvenInt(h * minW / 100, 0);
  W = std::max({W, m, H});
  return {W, H};
}

void ConvertGeometry(TXylConverter1* Converter, ini::TIniList* List, TObjectSize ParentSize) {
  // True for a section's own blocks. The recursion passes an object as List, so a nested "None"
  // does not set FixedSizeFound.
  const bool slide = List->Kind() == ini::TIniKind::Section;
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    // Both modes are read before they are overwritten, since ConvertKeyframes needs the old ones.
    const int32_t fit = FitIndex(o), pos = PosIndex(o);
    if (fit == 0) o->WriteValueString(u"FitMode", u"PlaceInto");
    o->WriteValueString(u"PosMode", u"Percent");
    if (fit == 0 && slide) Converter->FixedSizeFound = true;
    // Measured before the recursion, which may rewrite the "ScaleX" of a button's label that
    // GetButtonSize reads.
    const TObjectSize s = GetNaturalSize(Converter, o);
    ConvertKeyframes(o, s, ParentSize, fit, pos);
    ConvertGeometry(Converter, o, s);
  }
}

void ConvertButtonScale(TXylConverter1* Converter, ini::TIniList* List, TObjectSize ParentSize) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    // Only buttons change here: a tree without one needs no sizes (which
    // cost a file lookup for each picture).
    const bool button = IsObjectType(o, u"button");
    if (!button && !HasButton(o)) continue;
    const TObjectSize s = GetNaturalSize(Converter, o);
    // A zero width, height or parent height gives no ratio to fit by.
    if (button && s.X != 0 && s.Y != 0 && ParentSize.Y != 0) {
      const int32_t fit = FitIndex(o);
      const float b = SingleRatio(s.X, s.Y), a = SingleRatio(ParentSize.X, ParentSize.Y);
      // Both cases are those where the parent's width sets the button's size; the scales are then
      // restated against the parent's height. A 200 x 40 button placed into 400 x 300 has b = 5
      // and a = 1.33: at scale 100, t = 400 * 40 / 200 = 80 pixels of height, so "ScaleY" becomes
      // 100 * 80 / 300 = 26.7, and "ScaleX" follows in the old proportion sx / sy.
      if ((fit == 1 && a < b) || (fit == 2 && !(a < b))) {
        const float ph = float(ParentSize.Y);
        for (TIniObject* k = o->GetFirstObject(); k; k = o->GetNextObject(k)) {
          if (!IsObjectType(k, u"KeyPoint")) continue;
          const float sx = ReadSingleKey(k, u"ScaleX", 100), sy = ReadSingleKey(k, u"ScaleY", 100);
          const float t = ToSingle(double(ParentSize.X) * double(s.Y) / s.X * sy / 100);
          if (sy == 0 || !std::isfinite(t)) continue;  // no scale to keep the ratio of
          WriteFloatKey(k, u"ScaleX", 100 * t / ph * sx / sy);
          WriteFloatKey(k, u"ScaleY", 100 * t / ph);
        }
      }
    }
    ConvertButtonScale(Converter, o, s);
  }
}

void ConvertCropAndBorder(TXylConverter1* Converter, ini::TIniList* List) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsObjectType(o, u"KeyPoint")) continue;
    if (IsObjectType(o, u"image") || IsObjectType(o, u"mainimage")) {
      const TObjectSize s = GetNaturalSize(Converter, o);
      if (s.X <= 0 || s.Y <= 0) {
        WriteFloatKey(o, u"BorderWidth", 3.4);
        o->WriteValueString(u"CropRect", u"0,0,0,0");
      } else {
        TFloat4 c = IniItemGetFloat4(o->FindValue(u"CropRect"), TFloat4{});
        if (!std::all_of(c.V, c.V + 4, [](float v) { return std::isfinite(v); })) c = TFloat4{};
        const int32_t bw = ReadIntKey(o, u"BorderWidth", 20);
        const float W = float(s.X), H = float(s.Y);
        // Four zeros mean no crop and have to stay: converted, right and bottom would become
        // insets of the full width and height. In an 800 x 400 picture "40,20,760,380" becomes 10,
        // 5, 10, 5, the horizontal insets also being percent of the height.
        if (c.V[0] != 0 || c.V[1] != 0 || c.V[2] != 0 || c.V[3] != 0)
          WriteFloatsKey(o, u"CropRect",
                         {c.V[0] / H * 100, c.V[1] / H * 100, (W - c.V[2]) / H * 100, (H - c.V[3]) / H * 100});
        WriteFloatKey(o, u"BorderWidth", double(bw) / s.Y * 100);
      }
    }
    ConvertCropAndBorder(Converter, o);
  }
}

void ConvertShadowSizes(TXylConverter1* Converter, ini::TIniList* List) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if ((IsObjectType(o, u"text") || IsObjectType(o, u"textcomment")) && ReadBoolKey(o, u"ShadowEnable", true)) {
      const TObjectSize s = SizeKey(o, u"BitmapSize");
      const double ss = ReadDoubleKey(o, u"ShadowSize", 16);
      // Only the font's "Wg" height is used: the lines, their spacing and
      // alignment do not change it and are not measured.
      TInParams params;
      params.Font.Name = o->ReadValueString(u"FontName", u"Arial");
      params.Font.Size = ReadSingleKey(o, u"FontSize", 72);
      params.Font.Style = FontStyleFromText(o->FindValue(u"FontStyle"));
      // The shadow grows with the geometric mean of the bitmap's sides over the line height: 400 x
      // 100 with size 16 and line height 50 gives 200 * 16 / 50 = 64.
      const int32_t L = MeasureCommentText(params).LineHeight;
      // No font height: the size stays as it was.
      if (L > 0) WriteFloatKey(o, u"ShadowSize", std::sqrt(double(s.X) * s.Y) * ss / L);
    } else if (IsObjectType(o, u"button") && ReadBoolKey(o, u"ShadowEnable", false)) {
      const TObjectSize s = GetButtonSize(Converter, o);
      const float ss = ReadSingleKey(o, u"ShadowSize", 16);
      if (s.Y != 0) WriteFloatKey(o, u"ShadowSize", std::sqrt(float(s.X) / float(s.Y)) * ss);
    }
    ConvertShadowSizes(Converter, o);
  }
}

bool HasFixedPlacement(const ini::TIniList* List) {
  // Only the explicit old words count, because a missing or unknown mode reads as index 1.
  return AnyObject(List, [](const TIniObject* o) { return FitIndex(o) == 0 || PosIndex(o) == 0; });
}

bool HasButton(const ini::TIniList* List) {
  return AnyObject(List, [](const TIniObject* o) { return IsObjectType(o, u"button"); });
}

}  // namespace project
