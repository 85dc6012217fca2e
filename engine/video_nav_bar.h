// The navigation bar of video-style skins: from left to right a play/pause
// button, the custom buttons (backward, forward), a time track with a
// draggable thumb, the time text, a sound button and a volume slider; and a
// square exit button shown apart at the show's top-right corner.
//
// Skin lengths are scaled by Scale and rounded; the bar is as wide as the
// panel's area. When the area is too narrow for the buttons, the thumb and
// the text (or a skin size is 0, or the bar would pass kMaxNavBarSide), the
// bar disables itself: it draws nothing and ignores the mouse.
//
// Clicks: OnButtonClick(-1) toggles pause, (-2) exits, (n) custom button n.
// Threads: the thread that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/nav_bar.h"
#include "graphics/raster/nine_patch.h"

namespace text {
class TTextProducer;
}

namespace engine {

// Redraw flags.
enum : int32_t {
  vfPlay = 1,
  vfCustom = 2,
  vfTrack = 4,
  vfSound = 8,
  vfVolume = 16,
  vfExit = 32,
};

class TVideoNavBar : public TCustomNavBar {
 public:
  TVideoNavBar();

  core::TRef<ini::TIniFile> Ini;
  UString Folder;
  double DefaultScale = 10;
  int32_t BarWidth = 0, BarHeight = 0;
  float Scale = 1.0f;
  int32_t BtnW = 0, BtnH = 0, DigitW = 0, DigitH = 0, TrackHeight = 0, VolumeLength = 0;
  int32_t ThumbW = 0, ThumbH = 0;
  int32_t LeftSpace = 0, ButtonsTrackSpace = 0, TrackDigitsSpace = 0, DigitsSoundBtnSpace = 0,
          SoundBtnTrackSpace = 0, RightSpace = 0;
  int32_t BgLeft = 0, BgRight = 0, TrackLineLeft = 0, TrackLineRight = 0;
  double Time = -1, Duration = 0, Volume = -1, SavedVolume = 0;
  bool Dragging = false, VolumeDragging = false;
  int32_t DragOffset = 0, VolumeDragOffset = 0;
  bool Playing = false, WasPlaying = false, ShowHours = false;
  int32_t LastThumbX = -1, LastSeconds = -1;
  std::vector<uint8_t> States;  // [0] play, [1] sound, [2] exit, [3 + i] custom i
  raster::T9Patch Background, TrackLine, Thumb;
  raster::T9Patch Strips[3][7];  // normal, hover, click
  core::TRef<text::TTextProducer> TextProducer;
  std::vector<core::TRef<raster::TSysBitmap>> DigitGlyphs;  // "0" .. "9", ":", " / "
  core::TRef<raster::TSysBitmap> BackgroundCache;
  bool TrackCached = false;
  bool Disabled = true;

  bool Load(ini::TIniFile* Ini, const UString& Folder) override;
  bool SetButtons(const std::vector<int32_t>& Ids) override;
  void MouseEvent(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind) override;
  void Update(double Time) override;
  void SetVolume(double Volume) override;
  void SetAreaWidth(int32_t Width) override;
  void SetTargetHeight(int32_t Height) override;
  void SetScale(double Scale) override;

  // Layout in bar pixels at the current scale.
  int32_t Scaled(int32_t Length) const;
  int32_t BarPixelHeight() const { return Scaled(BarHeight); }
  int32_t ButtonCount() const { return int32_t(ButtonIds.size()); }
  int32_t TrackStart() const;
  int32_t DigitsEnd() const;
  int32_t TrackEnd() const;
  int32_t SoundButtonX() const;
  int32_t VolumeStart() const;
  int32_t VolumeEnd() const;
  int32_t ThumbCentre() const;
  int32_t VolumeThumbCentre() const;
  // The text the time shows ("m:ss / m:ss" or "h:mm:ss / h:mm:ss").
  UString TimeText() const;
  // Glyph indexes of the time text.
  std::vector<int32_t> TimeGlyphs() const;
  // Where the text's first glyph goes (its top-left corner).
  core::TPoint TimeTextOrigin() const;

  void Redraw(int32_t Flags);

 protected:
  void Dispose() override;

 private:
  void ClearSkin();
  void Fit();
  bool MakeGlyphs();
  void Erase(int32_t X0, int32_t X1);
  void DrawStrip(int32_t Index, uint8_t State, int32_t X, int32_t Y, int32_t W, int32_t H);
  void DrawTrack();
  void DrawVolume();
  void DrawExit();
  int32_t ShownSeconds() const;
  double ShownTime() const;
  bool InBand(int32_t Y, int32_t Height) const;
  double TimeAt(int32_t X) const;
  double VolumeAt(int32_t X) const;
  core::TRect ExitImageRect() const;
  int32_t ButtonAt(int32_t X, int32_t Y) const;  // 0 play, 1 sound, 3 + n custom; -1 none
  double GlyphTarget_ = 0;  // the glyph height DigitGlyphs were made for
};

// Chains the "video" bar in front of the current factory (once; the engine's
// units call it, engine/engine_units.h).
void RegisterVideoNavBar();

}  // namespace engine
