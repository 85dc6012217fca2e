// The runtime slide and its host.
//
// TXylSlideHost is made once per slide producer (or editor view) and shared
// by all its slides: the file accessor, the text, button and mask producers,
// the asynchronous text producer, the shared frame extractors, the output
// colour profile and the owner's callbacks; and the loader of the pictures
// that objects ask for by generated names ("Text: ", "Button: ", "Mask: "
// ...), registered with the accessor's file source.
//
// TXylSlide is the root scene object of one slide: it reads the slide's
// timing and backgrounds from the project's INI nodes, loads the property
// tree (rescaling the keyframe times when the slide asks for it), measures
// how large each object gets on screen, draws the backgrounds and the
// objects, and handles the mouse for buttons and text actions.
//
// Units: times in ms (show time unless said otherwise), sizes in slide units
// (the slide's natural size) or pixels where said, colours as COLORREF in the
// project and as TFColor here.
//
// Threads: a host and its slides belong to the thread that renders or edits
// them; the asynchronous text producer runs its own worker. The font-cache key
// the host sets is process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/exceptions.h"
#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/mask_generator.h"
#include "ini/ini_document.h"
#include "render3d/drawer3d.h"
#include "scene/file_accessor.h"
#include "scene/scene_object.h"
#include "scene/slide_timing.h"
#include "text/asyn_text_producer.h"
#include "text/button_producer.h"
#include "text/vector_text.h"

namespace scene {

// The process-wide factor picture textures are sized by (1.3333 unless the
// program sets another; the editor sets 1). Hosts take it when made.
double GetProcessTextureScale();
void SetProcessTextureScale(double Scale);

// A frame extractor shared by the slides of a host, found by its name. The
// video object derives its extractors from it.
class TAbstractExtractorWrapper : public core::TRefObject {
 public:
  explicit TAbstractExtractorWrapper(core::UString AName) : Name(std::move(AName)) {}
  const core::UString Name;
};

// Generated-picture names the host answers.
inline constexpr char16_t kTextWithSizePrefix[] = u"TextWithSize:";
// The largest side of a "TextWithSize:" picture; larger or smaller sizes give nil.
constexpr int32_t kMaxSizedTextSide = 16384;
// A "TextWithSize:" name: the width, ":", the height, ":" and the text (which
// may hold ":"). False when the prefix is missing or a size is no decimal
// integer; the sizes are not bounded here.
bool ParseTextWithSizeName(const core::UString& Name, int32_t& Width, int32_t& Height, core::UString& Text);
// The most code units an "ExeGUID" file's text may claim.
constexpr uint32_t kMaxExeGuidUnits = 1 << 16;
// The text of an "ExeGUID" stream: a 32-bit little-endian count n, then n
// UTF-16 code units. False (Text untouched) when the count is missing, larger
// than kMaxExeGuidUnits or than the bytes that follow.
bool ReadExeGuid(core::TStream* Stream, core::UString& Text);

// Whether a relative name stays inside the folder it is joined to: not
// empty, not beginning with a separator, no ".." element (either separator),
// no drive ":" and no NUL.
bool InsideFolderName(const core::UString& Name);

class TXylSlideHost : public core::TRefObject {
 public:
  // The output buffer's size in pixels.
  using TSizeCallback = std::function<void(int32_t& Width, int32_t& Height)>;
  // A section of the project by name ("Tracks"), or nil.
  using TSectionCallback = std::function<ini::TIniList*(const core::UString& Name)>;
  // The effect resource 0 .. 9 (the caller's), or nil.
  using TEffectResourceCallback = std::function<core::TRef<raster::TImage>(int32_t Index)>;

  // Asserted: Accessor, SizeCallback and SectionCallback assigned. The host
  // holds a reference to the accessor (OwnsAccessor is recorded for callers
  // that ask). Makes the producers, registers the generated-image loader
  // with the accessor's source and applies the "ExeGUID" file (its text
  // becomes the font cache's key; a missing or malformed file changes
  // nothing).
  TXylSlideHost(TFileAccessor* Accessor, bool OwnsAccessor, core::UString ButtonsFolder,
                TSizeCallback SizeCallback, TSectionCallback SectionCallback,
                TEffectResourceCallback EffectResourceCallback = {});

  // The picture for a generated name, or nil for a name the host does not
  // make (the accessor then goes on with the file itself).
  core::TRef<raster::TImage> LoadGeneratedImage(const core::UString& Name);

  // The first wrapper named Name (exact), with a reference for the caller; nil when none.
  core::TRef<TAbstractExtractorWrapper> FindExtractor(const core::UString& Name);
  // The list holds the wrapper from now on (released with the host).
  void AddExtractor(core::TRef<TAbstractExtractorWrapper> Wrapper);
  // Takes the wrapper out of the list and hands the list's reference back.
  core::TRef<TAbstractExtractorWrapper> RemoveExtractor(TAbstractExtractorWrapper* Wrapper);
  int32_t ExtractorCount() const { return int32_t(Extractors_.size()); }

  // The loaded skin named Theme (borrowed), or nil.
  text::TButtonProducer* FindButtonTheme(const core::UString& Theme);
  void GetBufferSize(int32_t& Width, int32_t& Height);
  ini::TIniList* GetSection(const core::UString& Name) { return SectionCallback_(Name); }
  // True when the process's load policy says that loading should stop now.
  bool AskLoadPolicy();

  TFileAccessor* Accessor() const { return Accessor_.Get(); }
  bool OwnsAccessor() const { return OwnsAccessor_; }
  const core::UString& ButtonsFolder() const { return ButtonsFolder_; }
  text::TButtonProducerHost* ButtonHost() const { return ButtonHost_.Get(); }
  text::TTextProducer* TextProducer() const { return TextProducer_.Get(); }
  raster::TMaskGenerator* MaskGenerator() const { return MaskGenerator_.Get(); }

  // Whether an object whose basis is degenerate may still be hit-tested;
  // empty: never.
  std::function<bool(TXylObject* Object)> OnDegenerateHit;
  // Picture textures are sized for the largest on-screen size times this.
  double TextureScale = 1;
  // The profile scene colours are converted into while colour management is
  // on; nil: the output profile.
  core::TRef<raster::TColorProfile> OutputProfile;
  // The number of slides of the show (for the texts' "<%SlidesCount%>").
  int32_t SlidesCount = 0;
  // The two options the video objects open their sources with: hardware
  // decoding wanted, multi-threaded decoding allowed (the slide producer
  // switches both on for its own host).
  bool VideoHardware = false, VideoThreads = false;
  // The project's design size ("opt_scr_width", "opt_scr_height"), pixels.
  int32_t DesignWidth = 0, DesignHeight = 0;
  // Stopped and released with the host; may stay nil.
  core::TRef<text::TAsynTextProducer> AsyncTextProducer;
  // Drawn by viewports behind content without children; may stay nil.
  core::TRef<raster::TImage> MaskBackdrop;

 protected:
  void Dispose() override;

 private:
  core::TRef<raster::TImage> LoadMaskImage(const core::UString& Name);
  core::TRef<raster::TImage> SizedTextImage(const core::UString& Name);
  core::TRef<raster::TImage> BufferImage(const core::UString& Name, raster::TImage* Content);
  void ApplyExeGuid();
  bool ProducerProgress(const void* Sender);

  core::TRef<text::TButtonProducerHost> ButtonHost_;
  core::TRef<raster::TMaskGenerator> MaskGenerator_;
  std::vector<core::TRef<TAbstractExtractorWrapper>> Extractors_;
  TSizeCallback SizeCallback_;
  TEffectResourceCallback EffectResourceCallback_;
  core::TRef<TCallbackHandle> LoaderHandle_;
  core::TRef<TFileAccessor> Accessor_;
  bool OwnsAccessor_;
  core::UString ButtonsFolder_;
  core::TRef<text::TTextProducer> TextProducer_;
  TSectionCallback SectionCallback_;
  // The producers' event targets (kept methods refer to them).
  std::function<core::TRef<raster::TImage>(const core::UString&)> ButtonLoader_;
  std::function<void(text::TButtonProducer*, bool&)> ButtonProgress_;
  std::function<void(text::TTextProducer*, bool&)> TextProgress_;
};

// One background of a slide.
struct TSlideBackground {
  uint8_t Kind = 0;  // 0 colour, 1 and 2 gradients (colour 1 left / top), 3 picture
  core::UString FileName;
  float Size = 100;  // percent of the slide a picture tile covers
  raster::TFColor Color1{0, 0, 0}, Color2{0, 0, 0};
  raster::TFColor Display1{0, 0, 0}, Display2{0, 0, 0};
};
enum : uint8_t { bkColor = 0, bkGradient1 = 1, bkGradient2 = 2, bkPicture = 3 };

// How many picture tiles a background draws: J columns on either side of the
// middle one and K rows above and below it, for tiles of Dw x Dh in a slide
// of W x H. Tiles are never smaller than 1/64 of the slide in either
// direction (smaller ones grow by one factor for both sides, so the count
// stays at most 65 x 65). False when a size is not a finite positive number.
bool BackgroundTileGrid(double W, double H, double& Dw, double& Dh, int32_t& J, int32_t& K);
constexpr int32_t kMaxTilesPerSide = 64;

class TXylSlide : public TXylObject {
 public:
  // Asserted: Host assigned. The slide makes and owns its own property set.
  TXylSlide(TXylSlideHost* Host, int32_t Tag = 0, core::TRefObject* Owner = nullptr);

  // ---- loading ----
  // Reads the timing from Times ("opt_slidescount", "opt_synchpos<N>") unless
  // KeepTimes, the backgrounds from Slide (or from Main with "opt_" when the
  // slide's "bstyle" is 0), then the property tree of Slide's root block,
  // rescaled as "ScaleMode" and "ScaleTimes" ask, and builds the objects.
  // With Copy the slide keeps copies of the three nodes. Nil nodes read as
  // empty.
  void LoadSlide(ini::TIniList* Main, ini::TIniList* Slide, ini::TIniList* Times, bool Copy, int32_t Index,
                 double Incoming, double Outgoing, bool KeepTimes);

  // ---- backgrounds (each marks the content changed when the value differs) ----
  void SetBackgroundKind(uint8_t Kind);
  void SetBackgroundFile(const core::UString& FileName);  // compared without case
  void SetBackgroundSize(float Size);
  void SetBackgroundColor1(raster::TFColor Color);
  void SetBackgroundColor2(raster::TFColor Color);
  // Opacity 0 .. 1 of the second background drawn over the first.
  void SetSecondBackground(float Opacity, uint8_t Kind, raster::TFColor Color1, raster::TFColor Color2,
                           const core::UString& FileName, float Size);
  const TSlideBackground& Background() const { return Background_; }
  const TSlideBackground& SecondBackground() const { return Second_; }
  float SecondOpacity() const { return SecondOpacity_; }
  // The cached picture of a picture background with its tile size in slide
  // units; nil when it cannot be loaded or the size is not positive.
  core::TRef<raster::TImage> BackgroundPicture(const TSlideBackground& Background, double& Dw, double& Dh);
  int32_t BackgroundCacheCount() const { return int32_t(BgCache_.size()); }
  // The 32 x 1024 "R8G8B8" cube that background pictures are drawn through
  // (level 3 of the slide's first colour-grade wrapper), or nil. Made when a
  // background picture is loaded while colour management is on and a
  // transform from its profile to the host's output profile exists; loading
  // one without such a transform drops it. A picture without a positive tile
  // size (it is not drawn) leaves it as it was.
  raster::TSysBitmap* BackgroundGradeTable() const { return GradeTable_.Get(); }
  // Loads the pictures of the picture backgrounds now (the slide producer
  // does it on its own thread, so that drawing finds them decoded), and
  // opens the pictures of its photo objects (plain image objects of a file),
  // which tells their sizes. Needs the natural size.
  void PreparePictures();
  // Pixel bytes of the pictures the slide holds now: its backgrounds'
  // cached pictures at the level they are drawn at, and its photo objects'
  // open pictures whole (or what their stores decoded, when more).
  int64_t PictureBytes();
  // Reads the backgrounds and border settings of SlideNode (or of Main with
  // "opt_" when the slide's "bstyle" is 0). Nil nodes read as empty.
  void ReadBackground(ini::TIniList* Main, ini::TIniList* SlideNode);

  // ---- neighbours and the mouse ----
  // The children of each given slide before its first splitter-marked child
  // (none without one) become the objects carried from that side; a nil
  // slide leaves its side as it was. The slide holds the carried objects and
  // their property sets, and the neighbour knows who carries from it: a
  // neighbour loaded again hands out its new objects, a neighbour freed
  // empties the side (either may be freed first).
  void SetNeighbourObjects(TXylSlide* Previous, TXylSlide* Next);
  std::vector<TXylObject*> PreviousObjects() const;
  std::vector<TXylObject*> NextObjects() const;
  // The object under (X, Y) (slide units on screen) for a mouse event (0
  // move, 1 press, 2 release) of Button with the state bits State; it looks
  // after the pressed and hover looks of buttons and texts and hands out the
  // action of a released button or text. Nil when nothing is hit, when not
  // Enabled, or when the low 8 bits of State hold anything but bit 4 alone.
  // The object is borrowed: valid until the slide is loaded again or freed
  // (an object reads its values from a property set the slide owns, so a
  // reference to it does not keep it usable beyond that).
  TXylObject* HandleMouse(uint32_t State, int32_t X, int32_t Y, int32_t Button, int32_t Event,
                          core::UString& Action, bool Enabled);

  // ---- overrides ----
  // The backgrounds (unless the transition layer took them over: the
  // TransitionFlag), the custom drawing, then the objects; in the drawer's
  // split pass a slide whose background was taken over draws only its
  // objects after its first splitter-marked one (all of them when it has
  // none).
  void Draw(render3d::T3DDrawer* Drawer) override;
  void UpdatePlacement(bool Recursive) override;
  core::TFloatPoint GetContainerSize() override { return NaturalSize; }
  const core::T3DBasis& GetContainerMatrix() override;
  bool PointToLocal(const core::TFloatPoint&, core::TFloatPoint&) override { return false; }
  void SetTime(double Time, bool Recursive) override;
  TXylSlideHost* GetSlideHost() override { return Host_.Get(); }
  TXylSlide* GetSlide() override { return this; }
  void LoadResources(render3d::T3DDrawer* Drawer) override;
  void MoveToTime(double Time, bool Recursive) override;
  core::TFloatPoint GetNaturalSize(float& Margin) override;
  // Percent, 100 for an ordinary slide.
  virtual float GetSlideOpacity() { return 100; }

  // Show time (ms) of an anchor of the slide, as GetAnchorTime answers it
  // for every object of the slide and for the slide itself; asserted 0 .. 3.
  double SlideAnchorTime(int32_t Anchor) const;
  // The eye point (w / 2, h / 2, -h).
  core::T3DPoint GetEyePoint() const;
  // The slide's filter of hit tests: objects with "TranspForClick" refused.
  // Borrowed, as for HandleMouse.
  TXylObject* ObjectAt(const core::TFloatPoint& Screen, core::TFloatPoint& Local);
  // Samples the tree at its distinct keyframe times and stores each object's
  // largest on-screen size (run by the first placement after a load).
  void MeasureSizes();
  void InvalidateSlideMeasure() { Measured_ = false; }
  bool Measured() const { return Measured_; }
  // While MeasureSizes samples the tree (texts make no pictures then).
  bool Measuring() const { return Measuring_; }

  double Begin = 0;  // show time of the slide's begin (its incoming transition), ms
  // Show time at which the outgoing transition starts, and the two durations, ms.
  double NextBegin = 0, IncomingTime = 0, OutgoingTime = 0;
  double SlideTime = 0;  // slide-relative time of the last SetTime
  int32_t Index = 0;
  const int32_t Tag;
  core::TRefObject* const Owner;  // borrowed
  core::TFloatPoint ReferenceSize{0, 0};
  bool ForcedMove = false;
  bool CustomEffectBackground = false;
  // The slide's incoming transition (the slide producer makes it), or nil.
  // When it is a custom one (kind tkCustom), LoadResources makes its filter
  // ahead of the first frame through render3d::CreateDrawFilterHook (kept in
  // it; the drawer draws through it later) and, when that filter plays an
  // item of its own, sizes it to the drawer's viewport and loads that item's
  // resources.
  core::TRef<TXylFilter> Transition;
  // Called after the backgrounds, before the objects.
  std::function<void(TXylSlide* Slide, render3d::T3DDrawer* Drawer)> OnCustomDraw;
  // Called when an asynchronous text or shadow of an object has arrived.
  std::function<void(TXylSlide* Slide)> OnRepaint;

 protected:
  void Dispose() override;
  bool BoundBySet() const override { return false; }

 private:
  // A carried object with its property set (the object reads its values
  // from the set, which its own slide would otherwise free).
  struct TCarriedObject {
    core::TRef<TXylObjectProps> Set;
    core::TRef<TXylObject> Object;
  };

  void CarryFrom(TXylSlide* Source, TXylSlide*& Side, std::vector<TCarriedObject>& Into);
  void TellCarriers(bool Gone);
  void SetDisplayColors(TSlideBackground& Background);
  void DrawBackground(render3d::T3DDrawer* Drawer, const TSlideBackground& Background, uint8_t Alpha,
                      const core::TFloatPoint (&Corners)[4]);
  void DrawCarried(render3d::T3DDrawer* Drawer, const std::vector<TCarriedObject>& Objects,
                   const render3d::TViewState& View);
  void PlaceSlide(bool Recursive);
  void TakeGradeTable(raster::TImage* Picture);
  void PrepareTransition(render3d::T3DDrawer* Drawer);
  size_t FirstChildDrawn(const render3d::T3DDrawer* Drawer) const;

  core::TRef<TXylSlideHost> Host_;
  core::TRef<TXylObjectProps> OwnProps_;
  core::TRef<ini::TIniItem> MainCopy_, SlideCopy_, TimesCopy_;
  bool Measured_ = false;
  bool Measuring_ = false;
  double LastMove_;
  struct TCachedBackground {
    core::UString Key;
    core::TRef<raster::TImage> Image;
    raster::TSize Size;  // of the picture as loaded
  };
  std::vector<TCachedBackground> BgCache_;  // at most two, oldest first
  core::TRef<raster::TSysBitmap> GradeTable_;
  TSlideBackground Background_, Second_;
  float SecondOpacity_ = 0;
  std::vector<TCarriedObject> PrevObjects_, NextObjects_;
  // The slides carried from (borrowed; each tells this one when it reloads
  // or goes) and the slides that carry from this one (once per side).
  TXylSlide* PrevSource_ = nullptr;
  TXylSlide* NextSource_ = nullptr;
  std::vector<TXylSlide*> Carriers_;
  render3d::T3DDrawer* PreparedFor_ = nullptr;          // compared only
  std::vector<TWalkHint> WalkHints_;                    // of the tree's last move
  // The time of the objects the slide's walk has still to move, and whether
  // a walk is under way (a measure then changes that time).
  double WalkTime_ = 0;
  bool Walking_ = false;
};

// Inline: every object asks it twice per move.
inline double TXylSlide::SlideAnchorTime(int32_t Anchor) const {
  switch (Anchor) {
    case xoSlideBegin:
      return Begin;
    case xoPrevEffectEnd:
      return Begin + IncomingTime;
    case xoNextEffectBegin:
      return NextBegin;
    case xoSlideEnd:
      return NextBegin + OutgoingTime;
  }
  XYL_ASSERT(false, "TXylSlide.GetAnchorTime: no such anchor");
  return Begin;
}

// ---- the object factory and the main-image lookup ----

// The scene's own factory: the class registered for Kind (object classes
// register at their start), nil for a kind without one. The factory hook
// points to it at start.
core::TRef<TXylObject> CreateDefaultSceneObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);
// Registers the maker of a kind (0 .. 11) for CreateDefaultSceneObject; nil
// removes it. Answers the one it replaced. For start-up.
TCreateSceneObjectFunc RegisterSceneObjectClass(uint8_t Kind, TCreateSceneObjectFunc Make);

// The main picture of the slide that holds Object: FileName and Picture (nil
// when not loaded) of the first object, depth first from Object, that says it
// is a main image (TXylObject::GetMainImage); nil when none. A replaceable
// process-wide lookup; the scene installs FindFirstMainImage.
using TFindMainImageFunc = TXylObject* (*)(TXylObject* Object, core::UString& FileName,
                                           core::TRef<raster::TImage>& Picture);
TFindMainImageFunc SetFindMainImageHook(TFindMainImageFunc Hook);
TXylObject* FindMainImage(TXylObject* Object, core::UString& FileName, core::TRef<raster::TImage>& Picture);
TXylObject* FindFirstMainImage(TXylObject* Object, core::UString& FileName, core::TRef<raster::TImage>& Picture);

}  // namespace scene
