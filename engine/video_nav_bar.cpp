/*
 * Builds a player bar from a skin's ini file and pictures, lays it out for the area's width, draws
 * it into an off-screen bitmap and turns mouse input into playback and volume changes. Load reads
 * the skin and leaves the bar disabled; SetScale or SetTargetHeight then runs Fit, which settles
 * the scale and enables the bar, and SetButtons fits again and paints it. Later changes alter
 * Time, Playing, Volume or States and pass Redraw the flags of the parts concerned. Drawing and
 * hit testing share the same layout methods, so what is seen and what reacts stay aligned.
 * SetAreaWidth just stores the width, so a fit has to follow it.
 */
#include "engine/video_nav_bar.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/exceptions.h"
#include "core/load_callback.h"
#include "core/log.h"
#include "core/string_list.h"
#include "graphics/raster/image.h"
#include "project/model/property_values.h"
#include "scene/hsl_adjust.h"
#include "text/font_utils.h"
#include "text/vector_text.h"

namespace engine {

namespace {

// Gives null when the bitmap is not a direct wrapper, as well as for a null bitmap.
raster::TDirectBitmap* DirectOf(raster::TSysBitmap* Bitmap) {
  auto* wrapper = dynamic_cast<raster::TSysDirectWrapper*>(Bitmap);
  return wrapper ? wrapper->Bitmap() : nullptr;
}

// The position in this table is the glyph index used by TimeGlyphs and DigitGlyphs: a digit is its
// own index, 10 is the colon and 11 the separator with its spaces. Reordering it would make the
// time text show wrong characters.
const char16_t* const kGlyphTexts[12] = {u"0", u"1", u"2", u"3", u"4", u"5",
                                         u"6", u"7", u"8", u"9", u":", u" / "};

// Keeps the last two digits: 7 gives "07" and 123 gives "23".
UString TwoDigits(int64_t V) {
  UString s = core::IntToUString(V % 100);
  if (s.size() < 2) s.insert(s.begin(), u'0');
  return s;
}

}  // namespace

TVideoNavBar::TVideoNavBar() : TextProducer(core::New<text::TTextProducer>()) {}

void TVideoNavBar::Dispose() {
  ClearSkin();
  TextProducer.Reset();
  TCustomNavBar::Dispose();
}

// Also leaves the bar disabled, so nothing draws from the emptied patches until a later Fit
// succeeds. The sizes read from the ini file stay as they are; the thumb's size is reset because
// it comes from a picture.
void TVideoNavBar::ClearSkin() {
  Ini.Reset();
  for (raster::T9Patch* p : {&Background, &TrackLine, &Thumb}) raster::Clear9Patch(*p);
  for (auto& strip : Strips)
    for (auto& p : strip) raster::Clear9Patch(p);
  DigitGlyphs.clear();
  GlyphTarget_ = 0;
  BackgroundCache.Reset();
  Bitmap.Reset();
  ExitBitmap.Reset();
  TrackCached = false;
  Disabled = true;
  ThumbW = ThumbH = 0;
  LastThumbX = LastSeconds = -1;
}

// A refused size ends the load at once, while a refused picture lets the remaining steps run
// without further loading and shows in the final result. IniFile must not be null, as it is read
// without a test. The bar stays disabled even on success, since no scale has been fitted yet.
bool TVideoNavBar::Load(ini::TIniFile* IniFile, const UString& SkinFolder) {
  ClearSkin();
  // An empty folder reads the pictures from the accessor's root.
  XYL_ASSERT(SkinFolder.empty() || SkinFolder.back() == u'/' || SkinFolder.back() == u'\\',
             "TVideoNavBar.Load: the folder has no trailing separator");
  XYL_ASSERT(LoadPicture, "TVideoNavBar.Load: LoadPicture not assigned");
  // Fit takes an empty Ini to mean that no skin is loaded.
  Ini = core::TRef<ini::TIniFile>(IniFile);
  Folder = SkinFolder;
  DefaultScale = Ini->ReadFloat(u"Common", u"DefaultScale", 10);
  const UString pp = u"Pixel positions";
  ini::TIniSection* positions = Ini->FindSection(pp);
  auto pair = [&](const UString& key, int32_t& W, int32_t& H) {
    // A missing pair falls back to 0, 0, which the range check below refuses, so these three sizes
    // are mandatory.
    const project::TIntPair v = project::IniItemGetIntPair(ini::FindValue(positions, key), {0, 0});
    W = v.X;
    H = v.Y;
    if (W < 1 || H < 1 || W > kMaxNavBarSide || H > kMaxNavBarSide)
      return Refuse(pp, key, u"needs two sizes in 1 .. " + core::IntToUString(kMaxNavBarSide));
    return true;
  };
  // The width read here holds until SetAreaWidth replaces it with the real one.
  if (!pair(u"BarSize", BarWidth, BarHeight) || !pair(u"BtnSize", BtnW, BtnH) || !pair(u"DigitSize", DigitW, DigitH))
    return false;
  // A digit taller than the bar is no skin; refusing it also bounds the glyphs.
  if (DigitH > BarHeight) return Refuse(pp, u"DigitSize", u"the digits are taller than the bar");
  struct TKey {
    const char16_t* Section;
    const char16_t* Name;
    int32_t* Value;
  };
  const TKey keys[] = {{u"Pixel positions", u"TrackHeight", &TrackHeight},
                       {u"Pixel positions", u"VolumeControlLength", &VolumeLength},
                       {u"Pixel positions", u"LeftSpace", &LeftSpace},
                       {u"Pixel positions", u"ButtonsTrackSpace", &ButtonsTrackSpace},
                       {u"Pixel positions", u"TrackDigitsSpace", &TrackDigitsSpace},
                       {u"Pixel positions", u"DigitsSoundBtnSpace", &DigitsSoundBtnSpace},
                       {u"Pixel positions", u"SoundBtnTrackSpace", &SoundBtnTrackSpace},
                       {u"Pixel positions", u"RightSpace", &RightSpace},
                       {u"Common", u"BgLeft", &BgLeft},
                       {u"Common", u"BgRight", &BgRight},
                       {u"Common", u"TrackLineLeft", &TrackLineLeft},
                       {u"Common", u"TrackLineRight", &TrackLineRight}};
  // Unlike the pairs above, these may be missing: 0 is the default and a valid value.
  for (const TKey& k : keys) {
    *k.Value = Ini->ReadInteger(k.Section, k.Name, 0);
    if (*k.Value < 0 || *k.Value > kMaxNavBarSide)
      return Refuse(k.Section, k.Name, u"needs a size in 0 .. " + core::IntToUString(kMaxNavBarSide));
  }
  // The pictures together are bounded like the skinned bar's: six pictures
  // of the largest size would hold gigabytes for a strip of a bar.
  int64_t pixels = 0;
  // After a refusal this returns null without loading, so the calls below need no checks of their
  // own. The running total covers all the pictures of one Load and is tested before the hue is
  // adjusted, which spares that work on a skin that is refused.
  auto picture = [&](const UString& section, const UString& key) -> core::TRef<raster::TSysBitmap> {
    const UString name = Ini->ReadString(section, key, {});
    if (Refused()) return nullptr;
    core::TRef<raster::TSysBitmap> b = name.empty() ? nullptr : LoadPicture(this, Folder + name);
    if (b) pixels += int64_t(b->Width()) * b->Height();
    if (pixels > kMaxNavCachePixels) {
      Refuse(section, key, u"the skin's pictures would hold more than " + core::IntToUString(kMaxNavCachePixels) +
                               u" pixels");
      return nullptr;
    }
    if (b && Hue != 0) scene::AdjustBitmapHSL(b.Get(), {0, 0, b->Width(), b->Height()}, this, Hue, 0, 0);
    return b;
  };
  raster::Init9Patch(Background, picture(u"Common", u"flnm_back").Get(), BgLeft, 0, BgRight, 0);
  raster::Init9Patch(TrackLine, picture(u"Trackbar", u"flnm_Line").Get(), TrackLineLeft, 0, TrackLineRight, 0);
  // Held in a variable because its size is needed after the patch is set up; without a picture the
  // thumb is 0 by 0.
  core::TRef<raster::TSysBitmap> thumb = picture(u"Trackbar", u"flnm_Polzun");
  raster::Init9Patch(Thumb, thumb.Get(), 0, 0, 0, 0);
  ThumbW = thumb ? thumb->Width() : 0;
  ThumbH = thumb ? thumb->Height() : 0;
  core::LoadCallBack(this);
  const char16_t* const files[3] = {u"flnm_Normal", u"flnm_Hover", u"flnm_Click"};
  for (int32_t s = 0; s < 3; ++s) {
    core::TRef<raster::TSysBitmap> strip = picture(u"Buttons", files[s]);
    if (!strip) continue;
    // A strip holds seven button pictures side by side, BtnW apart: with BtnW 40, picture 2 spans
    // 80 to 120. Cutting to the strip's real size crops a partial last picture and skips those
    // wholly outside it.
    for (int32_t i = 0; i < 7; ++i) {
      const int64_t left = int64_t(i) * BtnW;
      const core::TRect r = IntersectNavRect({int32_t(std::min<int64_t>(left, kMaxNavBarSide * 8)), 0,
                                              int32_t(std::min<int64_t>(left + BtnW, kMaxNavBarSide * 8)), BtnH},
                                             {0, 0, strip->Width(), strip->Height()});
      if (!NavRectEmpty(r)) raster::Init9PatchRect(Strips[s][i], strip.Get(), r, 0, 0, 0, 0);
    }
  }
  // Emptied first, so that loading a second skin does not list the names twice.
  ActionNames->Clear();
  ActionNames->Add(u"backward");
  ActionNames->Add(u"forward");
  return !Refused();
}

// The clamp keeps the result within int32 before the cast. Halves round away from zero: length 5
// at scale 0.5 gives 3. Lengths are rounded one by one and then added, so sums must be built from
// Scaled parts, not by scaling a sum.
int32_t TVideoNavBar::Scaled(int32_t Length) const {
  const double v = std::clamp(double(Length) * double(Scale), -1e9, 1e9);
  return int32_t(std::lround(v));
}

// The layout's sums are taken in 64 bits and kept within +-1e9: a huge scale
// or many buttons must only disable the bar, never overflow.
static int32_t LayoutValue(int64_t V) { return int32_t(std::clamp<int64_t>(V, -1000000000, 1000000000)); }

// The added 1 is the play button. At scale 1 with LeftSpace 10, BtnW 40, two custom buttons and
// ButtonsTrackSpace 8 the track starts at 10 + 3 * 40 + 8 = 138.
int32_t TVideoNavBar::TrackStart() const {
  return LayoutValue(int64_t(Scaled(LeftSpace)) + (int64_t(ButtonCount()) + 1) * Scaled(BtnW) +
                     Scaled(ButtonsTrackSpace));
}

// Measured back from the right edge. BarWidth is already in bar pixels and is not scaled. With
// width 800, RightSpace 10, VolumeLength 100, SoundBtnTrackSpace 6, BtnW 40 and
// DigitsSoundBtnSpace 4, at scale 1, the result is 640.
int32_t TVideoNavBar::DigitsEnd() const {
  return LayoutValue(int64_t(BarWidth) - Scaled(RightSpace) - Scaled(VolumeLength) - Scaled(SoundBtnTrackSpace) -
                     Scaled(BtnW) - Scaled(DigitsSoundBtnSpace));
}

// The time text gets a fixed room of 12 digit widths, or 18 with hours, so the track's end does
// not shift as the digits change. With DigitsEnd at 640 and DigitW 10 the track ends at 520, or at
// 460 with hours.
int32_t TVideoNavBar::TrackEnd() const {
  return LayoutValue(int64_t(DigitsEnd()) - int64_t(Scaled(DigitW)) * (ShowHours ? 18 : 12));
}
int32_t TVideoNavBar::SoundButtonX() const { return DigitsEnd() + Scaled(DigitsSoundBtnSpace); }
int32_t TVideoNavBar::VolumeStart() const { return BarWidth - Scaled(RightSpace) - Scaled(VolumeLength); }
int32_t TVideoNavBar::VolumeEnd() const { return BarWidth - Scaled(RightSpace); }

// The thumb's left edge travels from the track's start to its end less the thumb's width, so the
// thumb stays inside the track. For a track from 138 to 520 and a thumb 20 wide the travel is 362;
// at 15000 of 60000 that is 90.5, rounded to 91, and the centre is 138 + 91 + 10 = 239.
int32_t TVideoNavBar::ThumbCentre() const {
  const int32_t tw = Scaled(ThumbW), start = TrackStart();
  if (Duration < 1e-6 || !(Time >= 0)) return start + tw / 2;  // also a time that is no number
  const double t = std::fmod(Time, Duration);
  return start + int32_t(std::lround(t * double(TrackEnd() - tw - start) / Duration)) + tw / 2;
}

int32_t TVideoNavBar::VolumeThumbCentre() const {
  const int32_t tw = Scaled(ThumbW), start = VolumeStart();
  // A volume outside 0 .. 1, such as the initial -1, or one that is no number puts the thumb at
  // the left end.
  if (!(Volume >= 0 && Volume <= 1)) return start + tw / 2;
  return start + int32_t(std::lround(Volume * double(VolumeEnd() - tw - start))) + tw / 2;
}

// Times past the end wrap around: 65000 in a duration of 60000 shows as 5000, and a time equal to
// the duration shows as 0. With no duration the time is passed through unwrapped.
double TVideoNavBar::ShownTime() const {
  if (!(Time >= 0)) return 0;  // negative, or no number
  if (Duration < 1e-6) return Time;
  return std::fmod(Time, Duration);
}

int32_t TVideoNavBar::ShownSeconds() const {
  // Times are in milliseconds. The cap keeps the cast within int32, and the fraction is cut off,
  // so 1999 still shows second 1.
  return int32_t(std::min(ShownTime() / 1000, 2e9));
}

UString TVideoNavBar::TimeText() const {
  // With hours, 3725 seconds become "1:02:05"; without them, 125 seconds become "02:05".
  auto format = [this](int64_t seconds) {
    if (ShowHours)
      return core::IntToUString(seconds / 3600 % 100) + u":" + TwoDigits(seconds / 60 % 60) + u":" +
             TwoDigits(seconds % 60);
    return TwoDigits(seconds / 60) + u":" + TwoDigits(seconds % 60);
  };
  return format(ShownSeconds()) + u" / " + format(int64_t(std::min(Duration / 1000, 2e9)));
}

std::vector<int32_t> TVideoNavBar::TimeGlyphs() const {
  const UString text = TimeText();
  std::vector<int32_t> glyphs;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= u'0' && text[i] <= u'9') {
      glyphs.push_back(text[i] - u'0');
    } else if (text[i] == u':') {
      // Indexes 10 and 11 follow the order of kGlyphTexts.
      glyphs.push_back(10);
    } else if (text.compare(i, 3, u" / ") == 0) {
      glyphs.push_back(11);
      // The separator is three characters but one glyph; the loop's own step passes the third.
      i += 2;
    }
  }
  return glyphs;
}

// Centres the text between the gap after the track and DigitsEnd. Text wider than that room starts
// left of the gap, and DrawTrack clips what leaves the text's area.
core::TPoint TVideoNavBar::TimeTextOrigin() const {
  int32_t width = 0, height = 0;
  for (int32_t g : TimeGlyphs()) {
    if (size_t(g) < DigitGlyphs.size() && DigitGlyphs[size_t(g)]) {
      width += DigitGlyphs[size_t(g)]->Width();
      height = std::max(height, DigitGlyphs[size_t(g)]->Height());
    }
  }
  const int32_t left = TrackEnd() + Scaled(TrackDigitsSpace);
  return {left + (DigitsEnd() - left - width) / 2, (BarPixelHeight() - height) / 2};
}

// Makes the glyph bitmaps for the current Scale, or keeps them when the target height has not
// changed. On success DigitGlyphs holds twelve bitmaps, none null, which DrawTrack relies on; on
// failure it is left empty.
bool TVideoNavBar::MakeGlyphs() {
  const double target = double(DigitH) * Scale;
  if (!DigitGlyphs.empty() && target == GlyphTarget_) return true;
  DigitGlyphs.clear();
  GlyphTarget_ = target;
  text::TFontParams font;
  if (text::FontUtils())
    text::FontUtils()->GetDefaultFont(font);
  else
    text::GetBuiltInDefaultFont(font);
  core::TRef<text::TSimpleVectorText> texts[12];
  double pixels = 0;  // what the glyphs will take, from their outlines' sizes
  for (int32_t i = 0; i < 12; ++i) {
    core::TRef<core::TStringList> lines = core::New<core::TStringList>();
    lines->Add(kGlyphTexts[i]);
    texts[i] = text::CreateVectorText(font, lines.Get());
    float w = 0, h = 0;
    if (texts[i]) texts[i]->GetSize(1, 0, w, h);
    // The outline is scaled by target / h to reach the target height, with 2 pixels of margin each
    // way. An outline 30 wide and 60 high at target 20 counts as (10 + 2) * (20 + 2) = 264 pixels.
    if (h > 0) pixels += (double(w) * target / h + 2) * (target + 2);
  }
  // Digits far taller than they are wide would cost many bars' worth of
  // glyph pixels (and seconds of rendering) for a text that shows in a strip
  // of the bar: the glyphs may together take no more pixels than the bar.
  if (pixels > double(BarWidth) * BarPixelHeight()) {
    DigitGlyphs.clear();
    return Refuse(u"Pixel positions", u"DigitSize", u"the digit glyphs would be larger than the bar");
  }
  for (core::TRef<text::TSimpleVectorText>& vt : texts) {
    core::TRef<raster::TSysBitmap> copy;
    if (vt) {
      float w = 0, h = 0;
      vt->GetSize(1, 0, w, h);
      TextProducer->SetVectorText(vt.Detach(), true);
      core::TRef<raster::TImage> image =
          h > 0 && target >= 1 ? TextProducer->RenderBitmap(0xFFFFFFFF, 0x00FFFFFF, target / h) : nullptr;
      raster::TSysBitmap* b = image ? image->GetSysBitmap(true, false, false) : nullptr;
      if (b && b->Height() > 0) {
        // The pixels are copied because b belongs to image, which goes away at the end of this
        // block, while the glyph has to last as long as the skin.
        copy = NewNavBitmap(b->Width(), b->Height());
        if (copy) copy->CopyRect({0, 0, b->Width(), b->Height()}, b, {0, 0}, 0);
      }
      TextProducer->SetVectorText(nullptr, false);
    }
    if (!copy) {
      DigitGlyphs.clear();
      return Refuse(u"Pixel positions", u"DigitSize", u"a digit glyph renders with no height");
    }
    DigitGlyphs.push_back(copy);
  }
  return true;
}

// Decides whether the bar can work at the current width, scale and button count, and lowers Scale
// if the track is too short. Disabled is cleared at the very end, so any early return leaves the
// bar off.
void TVideoNavBar::Fit() {
  // These bitmaps were sized for the old layout; Redraw and DrawExit make new ones when they find
  // none.
  Bitmap.Reset();
  BackgroundCache.Reset();
  ExitBitmap.Reset();
  TrackCached = false;
  Disabled = true;
  if (!Ini || Refused() || !std::isfinite(Scale) || !(Scale > 0) || BarHeight < 1) return;
  if (BarWidth < 1 || BarWidth > kMaxNavBarSide) return;
  // A track that cannot hold the thumb at the requested scale disables the bar without trying
  // smaller scales; halving just serves tracks that have room for the thumb but less than 100
  // pixels of travel.
  if (TrackStart() + ThumbW * Scale >= TrackEnd()) return;
  // Halving ends: after 64 halvings every skin length rounds to 0, so a bar
  // that still has no 100 pixels of travel never will.
  int32_t halvings = 0;
  while (TrackStart() + ThumbW * Scale + 100 >= TrackEnd()) {
    if (++halvings > 64) return;
    // With width 500, a track from 138 to 220 and a thumb 20 wide leave 62 pixels of travel.
    // Halving moves the ends to 69 and 360, which is enough. The bar then comes out lower than the
    // height that was asked for.
    Scale /= 2;
  }
  const int32_t h = BarPixelHeight();
  if (h < 1 || h > kMaxNavBarSide) return;
  // Comes after the halving, since the glyph height depends on the final scale.
  if (!MakeGlyphs()) return;
  Disabled = false;
}

void TVideoNavBar::SetAreaWidth(int32_t Width) { BarWidth = Width; }

void TVideoNavBar::SetTargetHeight(int32_t Height) {
  if (BarHeight < 1) {  // no skin: nothing to divide by
    Disabled = true;
    return;
  }
  // A target of 30 for a skin 60 high gives 0.5. A height of 0 or less gives a scale that Fit
  // turns down.
  Scale = float(double(Height) / BarHeight);
  Fit();
}

void TVideoNavBar::SetScale(double NewScale) {
  Scale = float(NewScale);
  Fit();
}

bool TVideoNavBar::SetButtons(const std::vector<int32_t>& Ids) {
  // Needs an earlier successful fit: on a disabled bar the ids are not passed on. Being too narrow
  // is not an error, so the result is false only if the skin was refused.
  if (Disabled) return !Refused();
  TCustomNavBar::SetButtons(Ids);
  States.assign(Ids.size() + 4, 0);
  Duration = GetDuration ? GetDuration() : 0;
  if (!std::isfinite(Duration) || Duration < 0) Duration = 0;
  // Has to be known before Fit, because TrackEnd reserves more room for the text with hours.
  ShowHours = Duration >= 3600000;
  // The buttons and the hours take track length: the fit is decided again.
  const float scale = Scale;
  Fit();
  if (Disabled) {
    // Halvings tried by the failed fit are undone, so the scale set by the caller is kept.
    Scale = scale;
    return !Refused();
  }
  // 63 is all six redraw flags; 31 leaves out vfExit when no IsUpperHalf callback is set.
  Redraw(IsUpperHalf ? 63 : 31);
  return true;
}

// Restores the plain background under one part, so that blended pictures do not pile up on their
// earlier versions. Both bitmaps must exist, which Redraw sees to before it draws any part.
void TVideoNavBar::Erase(int32_t X0, int32_t X1) {
  const core::TRect r = IntersectNavRect({X0, 0, X1, Bitmap->Height()}, {0, 0, Bitmap->Width(), Bitmap->Height()});
  if (!NavRectEmpty(r)) Bitmap->CopyRect(r, BackgroundCache.Get(), {r.Left, r.Top}, 0);
}

void TVideoNavBar::DrawStrip(int32_t Index, uint8_t State, int32_t X, int32_t Y, int32_t W, int32_t H) {
  // Pictures 0 and 1 belong to the play button, 2 and 3 to the sound button, 4 onwards to custom
  // ids and 6 to the exit button. An id beyond the strip draws nothing.
  if (Index < 0 || Index >= 7) return;
  raster::Draw9Patch(DirectOf(Bitmap.Get()), {X, Y, X + W, Y + H}, Strips[std::min<int32_t>(State, 2)][Index]);
}

bool TVideoNavBar::InBand(int32_t Y, int32_t Height) const {
  const int32_t top = (BarPixelHeight() - Height) / 2;
  return Y >= top && Y < top + Height;
}

// The track and the text are redrawn independently, because either may change alone: in a two-hour
// video on 362 pixels of travel the thumb moves a pixel about every 20 seconds, while the text
// changes each second.
void TVideoNavBar::DrawTrack() {
  const int32_t h = BarPixelHeight(), tw = Scaled(ThumbW), th = Scaled(ThumbH);
  const int32_t thumb = ThumbCentre(), seconds = ShownSeconds();
  if (!TrackCached || thumb != LastThumbX) {
    Erase(TrackStart(), TrackEnd());
    const int32_t lh = Scaled(TrackHeight);
    raster::Draw9Patch(DirectOf(Bitmap.Get()), {TrackStart(), (h - lh) / 2, TrackEnd(), (h - lh) / 2 + lh}, TrackLine);
    // The right edge is the left edge plus tw, not the centre plus tw / 2, so an odd width is
    // kept: 21 spans from -10 to +11.
    raster::Draw9Patch(DirectOf(Bitmap.Get()), {thumb - tw / 2, (h - th) / 2, thumb - tw / 2 + tw, (h - th) / 2 + th},
                       Thumb);
  }
  if (!TrackCached || seconds != LastSeconds) {
    Erase(TrackEnd(), DigitsEnd());
    core::TPoint p = TimeTextOrigin();
    const core::TRect clip{TrackEnd(), 0, DigitsEnd(), h};
    for (int32_t g : TimeGlyphs()) {
      raster::TSysBitmap* glyph = DigitGlyphs[size_t(g)].Get();
      BlendClipped(Bitmap.Get(), p.X, p.Y, glyph->Width(), glyph->Height(), glyph, 0, 0, clip);
      p.X += glyph->Width();
    }
  }
  LastThumbX = thumb;
  LastSeconds = seconds;
  TrackCached = true;
}

void TVideoNavBar::DrawVolume() {
  const int32_t h = BarPixelHeight(), tw = Scaled(ThumbW), th = Scaled(ThumbH), lh = Scaled(TrackHeight);
  Erase(VolumeStart(), VolumeEnd());
  raster::Draw9Patch(DirectOf(Bitmap.Get()), {VolumeStart(), (h - lh) / 2, VolumeEnd(), (h - lh) / 2 + lh}, TrackLine);
  const int32_t c = VolumeThumbCentre();
  raster::Draw9Patch(DirectOf(Bitmap.Get()), {c - tw / 2, (h - th) / 2, c - tw / 2 + tw, (h - th) / 2 + th}, Thumb);
}

core::TRect TVideoNavBar::ExitImageRect() const {
  const int32_t h = BarPixelHeight(), bw = Scaled(BtnW), bh = Scaled(BtnH);
  return {(h - bw) / 2, (h - bh) / 2, (h - bw) / 2 + bw, (h - bh) / 2 + bh};
}

// The exit button has a square bitmap of its own, as high as the bar, cleared to 0 before the
// picture is drawn in its middle.
void TVideoNavBar::DrawExit() {
  const int32_t h = BarPixelHeight();
  if (!ExitBitmap) ExitBitmap = NewNavBitmap(h, h);
  if (!ExitBitmap) return;
  ExitBitmap->FillRect({0, 0, h, h}, 0);
  const core::TRect r = ExitImageRect();
  raster::Draw9Patch(DirectOf(ExitBitmap.Get()), r, Strips[std::min<int32_t>(States[2], 2)][6]);
}

void TVideoNavBar::Redraw(int32_t Flags) {
  if (Disabled || Flags == 0) return;
  const int32_t h = BarPixelHeight(), bw = Scaled(BtnW), bh = Scaled(BtnH);
  // The first redraw after a fit makes both bitmaps. Resetting TrackCached forces the thumb and
  // the time text to be drawn even if their positions match the last ones.
  if (!Bitmap) {
    Bitmap = NewNavBitmap(BarWidth, h);
    BackgroundCache = NewNavBitmap(BarWidth, h);
    if (!Bitmap || !BackgroundCache) {
      Disabled = true;
      return;
    }
    raster::Draw9Patch(DirectOf(BackgroundCache.Get()), {0, 0, BarWidth, h}, Background);
    Bitmap->CopyRect({0, 0, BarWidth, h}, BackgroundCache.Get(), {0, 0}, 0);
    TrackCached = false;
  }
  if (States.size() < 3 + ButtonIds.size()) States.resize(ButtonIds.size() + 4, 0);
  const int32_t by = (h - bh) / 2;
  if (Flags & vfPlay) {
    const int32_t x = Scaled(LeftSpace);
    // During a drag Playing is forced to true, so the button shows the state from before the drag
    // instead.
    Erase(x, x + bw);
    DrawStrip((Dragging ? WasPlaying : Playing) ? 0 : 1, States[0], x, by, bw, bh);
  }
  if (Flags & vfCustom) {
    for (int32_t n = 0; n < ButtonCount(); ++n) {
      const int32_t x = Scaled(LeftSpace) + (n + 1) * bw;
      Erase(x, x + bw);
      DrawStrip(ButtonIds[size_t(n)] + 4, States[3 + size_t(n)], x, by, bw, bh);
    }
  }
  if (Flags & vfTrack) DrawTrack();
  if (Flags & vfSound) {
    const int32_t x = SoundButtonX();
    Erase(x, x + bw);
    DrawStrip(Volume != 0 ? 2 : 3, States[1], x, by, bw, bh);
  }
  if (Flags & vfVolume) DrawVolume();
  if (Flags & vfExit) DrawExit();
  if (OnImageChanged) OnImageChanged(this, {0, 0, Bitmap->Width(), Bitmap->Height()});
  if ((Flags & vfExit) && ExitBitmap && OnExitImageChanged)
    OnExitImageChanged(this, {0, 0, ExitBitmap->Width(), ExitBitmap->Height()});
}

void TVideoNavBar::Update(double NewTime) {
  if (Disabled) return;
  const bool was = Playing;
  if (IsPaused) Playing = !IsPaused();
  // While the thumb is dragged, Time follows the mouse, and the player's reports must not pull it
  // back.
  if ((NewTime == Time && Playing == was) || Dragging) return;
  Time = NewTime;
  int32_t flags = 0;
  // Compares what would be shown with what was last drawn, so a tick that moves neither the thumb
  // by a pixel nor the seconds costs no drawing.
  if (!TrackCached || ThumbCentre() != LastThumbX || ShownSeconds() != LastSeconds) flags |= vfTrack;
  if (Playing != was) flags |= vfPlay;
  Redraw(flags);
}

void TVideoNavBar::SetVolume(double NewVolume) {
  if (Disabled || NewVolume == Volume || VolumeDragging) return;
  // The sound button has one picture for 0 and one for any other volume, so it is redrawn only
  // when the change goes to or from 0.
  const bool crossed = (Volume == 0) != (NewVolume == 0);
  Volume = NewVolume;
  Redraw(vfVolume | (crossed ? vfSound : 0));
}

// The reverse of ThumbCentre. For a track from 138 to 520, a thumb 20 wide and a duration of
// 60000, X 239 gives 91 / 362 * 60000, about 15083. A thumb grabbed off its centre keeps that
// offset and does not jump; a press farther than half its width away centres it on the pointer.
double TVideoNavBar::TimeAt(int32_t X) const {
  const int32_t tw = Scaled(ThumbW), start = TrackStart(), end = TrackEnd();
  const double v = std::clamp(double(std::abs(DragOffset) <= tw / 2 ? X - DragOffset : X), start + tw / 2.0,
                              std::max(start + tw / 2.0, end - tw / 2.0));
  const double length = end - start - tw;
  return length > 0 ? (v - start - tw / 2.0) / length * Duration : 0;
}

double TVideoNavBar::VolumeAt(int32_t X) const {
  const int32_t tw = Scaled(ThumbW), start = VolumeStart(), end = VolumeEnd();
  const double v = std::clamp(double(std::abs(VolumeDragOffset) <= tw / 2 ? X - VolumeDragOffset : X),
                              start + tw / 2.0, std::max(start + tw / 2.0, end - tw / 2.0));
  const double length = end - start - tw;
  return length > 0 ? std::clamp((v - start - tw / 2.0) / length, 0.0, 1.0) : 0;
}

// The result is also the index into States. The exit button, 2, is not found here because it lies
// in its own bitmap. Spans exclude their right edge, so neighbouring buttons do not both match.
int32_t TVideoNavBar::ButtonAt(int32_t X, int32_t Y) const {
  const int32_t bw = Scaled(BtnW);
  if (!InBand(Y, Scaled(BtnH)) || bw < 1) return -1;
  const int32_t left = Scaled(LeftSpace);
  if (X >= left && X < left + bw) return 0;
  for (int32_t n = 0; n < ButtonCount(); ++n)
    if (X >= left + (n + 1) * bw && X < left + (n + 2) * bw) return 3 + n;
  if (X >= SoundButtonX() && X < SoundButtonX() + bw) return 1;
  return -1;
}

namespace {

int32_t FlagOfState(size_t Index) {
  if (Index == 0) return vfPlay;
  if (Index == 1) return vfSound;
  if (Index == 2) return vfExit;
  return vfCustom;
}

}  // namespace

void TVideoNavBar::MouseEvent(int32_t Button, uint32_t, int32_t X, int32_t Y, int32_t Kind) {
  XYL_ASSERT(Kind == nmMove || Kind == nmDown || Kind == nmUp, "TVideoNavBar.MouseEvent: unknown kind");
  if (Disabled || States.empty()) return;
  if (Kind != nmMove && Button != 1) return;
  // In exit mode X and Y are compared with the exit bitmap's own rectangle, and the track, volume
  // and buttons do not react.
  const bool exitMode = IsUpperHalf && IsUpperHalf();
  const int32_t trackBand = std::max(Scaled(TrackHeight), Scaled(ThumbH));
  const bool onTrack = !exitMode && InBand(Y, trackBand) && X >= TrackStart() && X < TrackEnd();
  const bool onVolume = !exitMode && InBand(Y, trackBand) && X >= VolumeStart() && X < VolumeEnd();
  auto click = [this](int32_t Index) {
    if (OnButtonClick) OnButtonClick(this, Index);
  };
  // Returns the flags of the parts that were hovered or pressed, so the caller can repaint them as
  // normal.
  auto clearStates = [this]() {
    int32_t flags = 0;
    for (size_t i = 0; i < States.size(); ++i)
      if (States[i] != 0) {
        flags |= FlagOfState(i);
        States[i] = 0;
      }
    return flags;
  };
  int32_t flags = 0;
  if (Kind == nmDown) {
    flags = clearStates();
    if (exitMode) {
      if (NavRectContains(ExitImageRect(), X, Y)) {
        States[2] = nsPressed;
        flags |= vfExit;
        click(-2);
      }
    } else if (onTrack) {
      Dragging = true;
      WasPlaying = Playing;
      Playing = true;
      // A paused show is set playing for the length of the drag; the release sends the same toggle
      // again to pause it.
      if (!WasPlaying) click(-1);
      DragOffset = X - ThumbCentre();
      flags |= vfTrack | vfPlay;
    } else if (onVolume) {
      VolumeDragging = true;
      VolumeDragOffset = X - VolumeThumbCentre();
      return;
    } else {
      const int32_t b = ButtonAt(X, Y);
      if (b == 0) {
        States[0] = nsPressed;
        Playing = !Playing;
        click(-1);
        flags |= vfPlay;
      } else if (b == 1) {
        States[1] = nsPressed;
        if (Volume != 0) {
          // Muting remembers the volume so that the next click can bring it back.
          SavedVolume = Volume;
          Volume = 0;
        } else {
          Volume = SavedVolume;
        }
        if (OnSetVolume) OnSetVolume(this, Volume);
        flags |= vfSound | vfVolume;
      } else if (b >= 3) {
        States[size_t(b)] = nsPressed;
        click(b - 3);
        flags |= vfCustom;
      }
    }
    Redraw(flags);
  } else if (Kind == nmMove) {
    // While a button is held down, moves are ignored; otherwise hovering would overwrite its
    // pressed state.
    for (uint8_t s : States)
      if (s == nsPressed) return;
    if (Dragging) {
      // Outside the track the thumb stays where it was; a release there is still taken, clamped to
      // the nearest end by TimeAt.
      if (X >= TrackStart() && X < TrackEnd()) {
        Time = TimeAt(X);
        if (RequestTime) RequestTime(this, Time);
        Redraw(vfTrack);
      }
      return;
    }
    if (VolumeDragging) {
      if (X >= VolumeStart() && X < VolumeEnd()) {
        const bool wasZero = Volume == 0;
        Volume = VolumeAt(X);
        if (OnSetVolume) OnSetVolume(this, Volume);
        Redraw(vfVolume | (wasZero != (Volume == 0) ? vfSound : 0));
      }
      return;
    }
    std::vector<uint8_t> old = States;
    std::fill(States.begin(), States.end(), 0);
    if (exitMode) {
      if (NavRectContains(ExitImageRect(), X, Y)) States[2] = nsHover;
    } else {
      const int32_t b = ButtonAt(X, Y);
      if (b >= 0) States[size_t(b)] = nsHover;
    }
    // Only parts whose state differs are repainted, so moving within one button draws nothing.
    for (size_t i = 0; i < States.size(); ++i)
      if (States[i] != old[i]) flags |= FlagOfState(i);
    Redraw(flags);
  } else {
    flags = clearStates();
    if (Dragging) {
      Playing = WasPlaying;
      if (!WasPlaying) click(-1);
      flags |= vfPlay;
    }
    if (onTrack || Dragging) {
      Time = TimeAt(X);
      if (RequestTime) RequestTime(this, Time);
      flags |= vfTrack;
    }
    if (onVolume || VolumeDragging) {
      const bool wasZero = Volume == 0;
      Volume = VolumeAt(X);
      if (OnSetVolume) OnSetVolume(this, Volume);
      flags |= vfVolume | (wasZero != (Volume == 0) ? vfSound : 0);
    }
    Redraw(flags);
    // Cleared last: TimeAt and VolumeAt above still need the offsets, and the conditions still
    // need the drag flags.
    Dragging = false;
    VolumeDragging = false;
    DragOffset = VolumeDragOffset = 0;
  }
}

// --- The factory entry --------------------------------------------------------------

namespace {

TNavBarFactory g_PreviousFactory = nullptr;

// Scale and Extra are not used for the video style; its scale comes from SetScale or
// SetTargetHeight. Other styles go to the factory that was installed before.
core::TRef<TCustomNavBar> CreateVideoOrOther(const UString& Style, double Scale, void* Extra) {
  if (Style == u"video") return core::TRef<TCustomNavBar>::Adopt(core::Create<TVideoNavBar>());
  return g_PreviousFactory(Style, Scale, Extra);
}

}  // namespace

void RegisterVideoNavBar() {
  static std::once_flag once;
  // Registering twice would store CreateVideoOrOther as its own predecessor, and any other style
  // would then recurse without end.
  std::call_once(once, [] { g_PreviousFactory = SetNavBarFactory(&CreateVideoOrOther); });
}

}  // namespace engine
