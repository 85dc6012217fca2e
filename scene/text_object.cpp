/*
 * Turns a text object's stored lines into a picture, then places, shadows and hit-tests that
 * picture like an image. Bind and LoadFromIni take lines and style from the property set; a
 * placement update calls OpenSource, which expands the macros and compares the resulting cache key
 * with the one last produced. When a new picture is due, ProduceText measures the layout, chooses
 * a render scale and gets the picture from the file accessor or from the host's asynchronous
 * producer. Both ways end in ApplyTextPicture, which sets the picture, its rectangles and the
 * natural size together. ReRender_, ValuesPending_ and NotMade_ are the shared flags that keep
 * unchanged frames from repeating this work.
 */
#include "scene/text_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "core/case_folding.h"
#include "core/log.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_text.h"
#include "project/model/property_values.h"
#include "render3d/draw_screen.h"
#include "scene/button_object.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/runtime_slide.h"
#include "text/font_params.h"
#include "text/glyph_cache.h"
#include "text/text_utils.h"
#include "text/vector_text.h"

namespace scene {
namespace {

// The line-rectangle tag of a rendered text picture, or nil.
const text::TRectList* GlyphRects(raster::TImage* Picture) {
  if (!Picture || !Picture->Store()) return nullptr;
  auto* tag = Picture->Store()->FindTag<text::TRectListWrapper>();
  return tag ? &tag->List : nullptr;
}

// The text picture of Key through the accessor; nil, logged, when the text
// layer cannot make it (a font name too long for its cache, say): the text is
// then left undrawn instead of the error reaching the frame loop.
core::TRef<raster::TImage> LoadTextPicture(TFileAccessor* Accessor, const core::UString& Key) {
  try {
    core::TRef<file_access::TXylImage> image = LoadImage(Accessor, Key);
    return core::TRef<raster::TImage>(image.Get());
  } catch (const std::exception& E) {
    core::UString message = u"Text picture not made: ";
    for (const char* c = E.what(); *c; ++c)
      message += char16_t(uint8_t(*c));  // the layer's messages are ASCII
    core::GetLog()->Add(message);
    return nullptr;
  }
}

// Nil both for a missing picture and for one whose store is not a text store, so callers use it as
// the test of whether the text layer delivered something usable.
text::TTextBitmapStore* TextStore(raster::TImage* Picture) {
  return Picture ? dynamic_cast<text::TTextBitmapStore*>(Picture->Store()) : nullptr;
}

}  // namespace

double TextRenderScale(double M, double ParentHeight, const core::TFloatPoint& Layout) {
  const double w = Layout.X, h = Layout.Y;
  // The negated comparisons also reject NaN. A width of 0 passes, since the scale is derived from
  // the height alone.
  if (!(h > 0) || !(w >= 0) || !std::isfinite(w) || !std::isfinite(h)) return 0;
  // With M = 50, a parent 1080 pixels high and a layout 200 x 40, this is 50 x 1080 / 100 / 40 =
  // 13.5 pixels per layout unit, a picture of 2702 x 542 with its margins.
  double s = M * ParentHeight / 100 / h;
  if (!std::isfinite(s) || !(s > 0)) return 0;
  s = std::min(s, text::kMaxTextKeyScale);
  const double side = std::min<double>(kMaxTextSide, text::kMaxTextBitmapSide);
  // The stricter limit of the two sets wins. By the header's limits alone, a 200 x 40 layout at
  // scale 400 is halved to 200 and 100 for its width, then to 50 and 25 for its area: 5002 x 1002
  // is the first size that fits.
  const double area = std::min<double>(kMaxTextArea, double(text::kMaxTextBitmapPixels));
  // The picture carries a one-pixel margin on each side.
  while (s > 0 && (s * h + 2 > side || s * w + 2 > side || (s * w + 2) * (s * h + 2) > area)) s /= 2;
  return s > 0 && std::isfinite(s) ? s : 0;
}

// ---- set-up and keys -----------------------------------------------------------------------

void TXylText::Dispose() {
  // A result on its way must not reach a text that is gone.
  if (Async_) Async_->CancelTasks(TaskOwner());
  Async_ = nullptr;
  Measured_ = nullptr;
  Raw_ = nullptr;
  Expanded_ = nullptr;
  // The callback is bound to this object, so it is cleared before the reference goes: a parser
  // held elsewhere must not call into a disposed text.
  if (Parser_) Parser_->OnGetValue = nullptr;
  Parser_ = nullptr;
  TXylImage::Dispose();
}

// Creates the parser and both line lists. Bind, the line editing and the expansion use them
// without a nil check, so this has to run before any of those.
void TXylText::InitDefaults(bool First) {
  TXylImage::InitDefaults(First);
  Parser_ = core::New<codecs::TMTParser>();
  Parser_->OnGetValue = codecs::TMTGetValue::Of<&TXylText::GetMacroValue>(this);
  Raw_ = core::New<core::TStringList>();
  Raw_->Add(u"Text");
  Expanded_ = core::New<core::TStringList>();
  State_ = 0;
  Antialiased_ = false;
  FontName_ = u"Arial";
  FontStyle_ = 0;
  Align_ = taCenter;
  LineSpacing_ = 0;
  IsComment_ = false;
  // A caption keeps its state colours as they are here; a plain text is reset to white in all
  // three states.
  if (IsCaption()) {
    TranspForClick = true;
    ShadowEnabled = false;
  } else {
    for (raster::TFColor& c : Read_) c = {255, 255, 255};
    for (raster::TFColor& c : Colors_) c = {255, 255, 255};
    ShadowEnabled = true;
  }
}

// Compares property sets, not objects: the caption is the text whose Props is the first child of
// the button's Props. The answer is worked out on each call, so reordering the button's children
// changes which text is the caption.
bool TXylText::IsCaption() const {
  TXylObject* parent = GetParent();
  return parent && dynamic_cast<TXylButton*>(parent) && parent->Props->ChildCount() > 0 &&
         parent->Props->Child(0) == Props;
}

TXylButton* TXylText::Button() const { return IsCaption() ? static_cast<TXylButton*>(GetParent()) : nullptr; }

void TXylText::Bind(TXylObjectProps* AProps, bool Reused) {
  const ini::TIniItem* item = Props->FindKey(u"Text");
  // A missing key gives the word "Text", whereas a key with an empty value gives an empty text,
  // handled below.
  const core::UString value = item ? ini::UnescapeIniText(item->GetValueBytes()) : core::UString(u"Text");
  // BoundText_ is the text ProduceText last worked from. Rebinding to the same text keeps the
  // picture on show while a new one is prepared.
  if (value != BoundText_) DropPicture();
  if (Async_) Async_->CancelTasks(TaskOwner());
  // A zero layout height makes the next ProduceText use a relative size of 1, so the keyframed
  // scales of the new text are not multiplied by a ratio to the old one.
  LayoutSize_ = {0, 0};
  Raw_->Clear();
  text::QuotedTextToLines(value, Raw_.Get());
  if (IsCaption())
    while (Raw_->GetCount() > 1) Raw_->Remove(Raw_->GetCount() - 1);
  Empty_ = true;
  for (int32_t i = 0; i < Raw_->GetCount(); ++i) Empty_ = Empty_ && Raw_->GetString(i).empty();
  // A single space stands in for an empty text, so that the layout still has a line. Empty_
  // remembers the substitution and lets LineCount report 0.
  if (Empty_) {
    Raw_->Clear();
    Raw_->Add(u" ");
  }
  ReRender_ = true;
  ChangedA = 1;
  TXylImage::Bind(AProps, Reused);
}

void TXylText::LoadFromIni() {
  const TXylObjectProps* p = Props;
  Read_[0] = project::IniItemGetRGB(p->FindKey(u"TextColor"), {255, 255, 255});
  // Hover and click fall back to the normal colour. With all three equal, the colour is rendered
  // into the picture instead of white.
  Read_[1] = project::IniItemGetRGB(p->FindKey(u"TextColorHover"), Read_[0]);
  Read_[2] = project::IniItemGetRGB(p->FindKey(u"TextColorClick"), Read_[0]);
  core::UString font = p->ReadKeyString(u"FontName", u"Arial");
  // No font has a name longer than the text layer's font ids carry: such a
  // name falls back like any missing font instead of leaving the text undrawn.
  if (font.size() + 1 + text::FontStyleWords(0x0F).size() > text::kMaxFontIdLength)
    font = text::DefaultTextParams().FontName;
  const uint8_t style = text::StrToFontStyle(p->ReadKeyString(u"FontStyle", u""));
  // Anything but "Left" or "Right", a misspelt value included, leaves the text centred.
  uint8_t align = taCenter;
  const core::UString a = p->ReadKeyString(u"TextAlign", u"Center");
  if (core::SameText(a, u"Left"))
    align = taLeft;
  else if (core::SameText(a, u"Right"))
    align = taRight;
  // Clamped to the range a text key can carry, because the spacing becomes part of the picture's
  // cache name.
  const int32_t spacing = std::clamp(ini::GetInteger(p->FindKey(u"LineSpacing"), 0),
                                     text::kMinTextKeyLineSpacing, text::kMaxTextKeyLineSpacing);
  if (font != FontName_ || style != FontStyle_ || align != Align_ || spacing != LineSpacing_)
    ReRender_ = true;
  FontName_ = font;
  FontStyle_ = style;
  Align_ = align;
  LineSpacing_ = spacing;
  Rasterize_ = ini::GetBool(p->FindKey(u"Rasterize"), false);
  RasterizedGUID_ = p->ReadKeyString(u"RasterizedGUID", u"");
  IsComment_ = ini::GetBool(p->FindKey(u"IsComment"), false);
  ReadColors();
  TXylImage::LoadFromIni();
  // Set after the base class has loaded its keys, so this value holds whatever was read there.
  Antialiased_ = false;
  // A caption lets clicks through to its button and casts no shadow of its own.
  if (IsCaption()) {
    TranspForClick = true;
    ShadowEnabled = false;
  }
  // Clears the flag on the other texts of the tree, so if several texts carry the key, the one
  // loaded last keeps it.
  if (IsComment_) SetIsComment(true);
}

void TXylText::ReadColors() {
  const bool managed = raster::ColorManagementEnabled();
  TXylSlideHost* host = GetSlideHost();
  raster::TColorProfile* profile = host ? host->OutputProfile.Get() : nullptr;
  // The normal colour has to be converted first: a hover or click colour equal to it takes over
  // the converted value, so colours that were equal as read stay equal as shown.
  for (int32_t i = 0; i < 3; ++i) {
    if (!managed)
      Colors_[i] = Read_[i];
    else if (i > 0 && raster::SameFColor(Read_[i], Read_[0]))
      Colors_[i] = Colors_[0];
    else
      raster::TColorProfile::ConvertColor(profile, Colors_[i], Read_[i]);
  }
}

void TXylText::SetColors(raster::TFColor Normal, raster::TFColor Hover, raster::TFColor Click) {
  const raster::TFColor next[3] = {Normal, Hover, Click};
  // Three equal colours are rendered into the picture; otherwise the picture is white and the
  // state's colour comes from TintColor. Red/red/red to red/blue/red therefore needs a new
  // picture, while red/blue/red to red/green/red changes the tint alone.
  const bool allBefore = raster::SameFColor(Read_[0], Read_[1]) && raster::SameFColor(Read_[0], Read_[2]);
  const bool allAfter = raster::SameFColor(Normal, Hover) && raster::SameFColor(Normal, Click);
  bool changed = false;
  for (int32_t i = 0; i < 3; ++i) changed = changed || !raster::SameFColor(next[i], Read_[i]);
  if (!changed) return;
  for (int32_t i = 0; i < 3; ++i) Read_[i] = next[i];
  ReadColors();
  if (allBefore || allAfter) {
    ReRender_ = true;
    ChangedA = 1;
  }
}

void TXylText::SetTime(double Time, bool Recursive) {
  // Kept for ApplyTextPicture, which evaluates the properties again at this time after it has
  // changed the keyframes.
  Time_ = Time;
  TXylImage::SetTime(Time, Recursive);
}

// Look indexes the colours: 0 normal, 1 hover, 2 click, with other values clamped. No new picture
// is asked for, since states either share one colour or differ in tint alone.
void TXylText::SetMouseLook(int32_t Look) {
  const int32_t s = std::clamp(Look, 0, 2);
  if (s == State_) return;
  State_ = s;
  ChangedB = 1;
}

raster::TFColor TXylText::TintColor() { return Colors_[std::clamp(State_, 0, 2)]; }

// Opacities are percentages, so a caption at 80 on a button at 50 shows at 50 x 80 / 100 = 40.
float TXylText::GetContentOpacity() {
  if (TXylObject* button = IsCaption() ? GetParent() : nullptr)
    return button->GetOpacity() * GetOpacity() / 100;
  return GetOpacity();
}

void TXylText::SetIsComment(bool Value) {
  IsComment_ = Value;
  if (!Value) return;
  // Climbs to the root, then walks the whole tree with an explicit stack, clearing the flag on
  // each text but this one. Setting the flag to false returned above and leaves the others alone.
  TXylObject* root = this;
  while (root->GetParent()) root = root->GetParent();
  std::vector<TXylObject*> todo{root};
  while (!todo.empty()) {
    TXylObject* o = todo.back();
    todo.pop_back();
    if (auto* t = dynamic_cast<TXylText*>(o); t && t != this) t->IsComment_ = false;
    todo.insert(todo.end(), o->Children.begin(), o->Children.end());
  }
}

void TXylText::CaptionChanged() {
  if (TXylButton* button = Button()) button->CaptionChanged();
}

int32_t TXylText::LineCount() { return Empty_ ? 0 : Raw_->GetCount(); }

// Lines are cut from or added at the end, so the remaining ones keep their index. A negative count
// works like 0 and leaves a single space as the layout's line.
void TXylText::SetLineCount(int32_t Count) {
  if (IsCaption()) Count = std::min(Count, 1);
  Count = std::max(0, Count);
  while (Raw_->GetCount() > Count) Raw_->Remove(Raw_->GetCount() - 1);
  while (Raw_->GetCount() < Count) Raw_->Add(u"");
  if (Raw_->GetCount() == 0) Raw_->Add(u" ");
  ReRender_ = true;
  ChangedA = 1;
}

void TXylText::SetLine(int32_t I, const core::UString& Line) {
  // An index out of range is ignored, not appended: SetLineCount has to make room first.
  if (I < 0 || I >= Raw_->GetCount() || (IsCaption() && I != 0)) return;
  if (Raw_->GetString(I) == Line) return;
  Raw_->SetString(I, Line);
  Empty_ = false;
  ReRender_ = true;
  ChangedA = 1;
}

// The GUID alone may be shared (a copied block, a slide made twice over one
// host): the producer would let one text's request replace the other's.
core::UString TXylText::TaskOwner() const {
  // The address tells apart live texts that share a GUID. AddTask and each CancelTasks must use
  // this same name, or a queued task could not be withdrawn.
  return GetGUIDText() + u"@" + core::IntToUString(int64_t(reinterpret_cast<uintptr_t>(this)));
}

// ---- macros ----------------------------------------------------------------------------

core::UString TXylText::GetMacroValue(codecs::TMTParser*, const core::UString& Macro) {
  TXylSlide* slide = GetSlide();
  // The macro name arrives with its delimiters. The slide index counts from 0 and is shown from 1,
  // so the first slide gives "1".
  if (core::SameText(Macro, u"<%SlideIndex%>")) return core::IntToUString(int64_t(slide->Index) + 1);
  if (core::SameText(Macro, u"<%SlidesCount%>")) {
    TXylSlideHost* host = GetSlideHost();
    return core::IntToUString(host ? host->SlidesCount : 0);
  }
  return MainImageValue(Macro);
}

core::UString TXylText::MainImageValue(const core::UString& Macro) {
  core::UString file;
  core::TRef<raster::TImage> picture;
  TXylObject* main = FindMainImage(GetSlide(), file, picture);
  if (!main) return u"";
  // The file name is answered before the picture is looked at, so it is available while the
  // picture is still loading.
  if (core::SameText(Macro, u"<%MainImg.PathNameExt%>")) return file;
  if (core::SameText(Macro, u"<%MainImg.Width%>") || core::SameText(Macro, u"<%MainImg.Height%>")) {
    // A picture not loaded yet has no size to tell: asked again next frame.
    // One whose source failed to open never will: the empty value is final.
    if (!picture) {
      if (!main->SourceFailed()) ValuesPending_ = true;
      return u"";
    }
    const raster::TSize size = picture->Params().Size;
    return core::IntToUString(core::SameText(Macro, u"<%MainImg.Width%>") ? size.Width : size.Height);
  }
  // The metadata macros read the file of a plain image object only.
  if (typeid(*main) != typeid(TXylImage)) return u"";
  TXylSlideHost* host = GetSlideHost();
  if (!host) return u"";
  codecs::TExif exif;
  core::TRef<codecs::TIPTCData> iptc = core::New<codecs::TIPTCData>();
  try {
    core::TRef<core::TStream> stream = host->Accessor()->OpenStream(file);
    if (!stream) return u"";
    exif.ReadFromStream(stream.Get());
    // The EXIF reader has moved the position, and the IPTC reader needs the file from its start.
    stream->SetPosition(0);
    iptc->LoadFromJPEG(stream.Get());
  } catch (const std::exception&) {
    // A file that cannot be opened or parsed gives an empty value instead of an exception in the
    // middle of the expansion.
    return u"";
  }
  return codecs::MetadataMacroValue(Macro, exif, *iptc);
}

// ---- producing the picture -------------------------------------------------------------------

void TXylText::RefreshTextParams() {
  Params_ = text::DefaultTextParams();
  Params_.FontName = FontName_;
  Params_.Style = FontStyle_;
  Params_.Align = Align_;
  Params_.LineSpacing = LineSpacing_;
  const bool same = raster::SameFColor(Read_[0], Read_[1]) && raster::SameFColor(Read_[0], Read_[2]);
  const raster::TFColor c = same ? Colors_[std::clamp(State_, 0, 2)] : raster::TFColor{255, 255, 255};
  Params_.Color = raster::MakeFColorA(c.R, c.G, c.B, 255);
  Expanded_->Clear();
  // Cleared before the loop, because parsing calls back into GetMacroValue, and MainImageValue may
  // set it again for a picture that is still loading.
  ValuesPending_ = false;
  for (int32_t i = 0; i < Raw_->GetCount(); ++i) Expanded_->Add(Parser_->Parse(Raw_->GetString(i)));
}

// The name covers the expanded lines as well as Params, so RefreshTextParams must have run since
// the last change of text. TextReady reverses the case encoding when it reads a name back.
core::UString TXylText::CacheName(const text::TTextParams& Params) {
  // The list comes made (one reference), which the holder takes over.
  const auto encoded = core::TRef<core::TStringList>::Adopt(text::EncodeTextCase(Expanded_.Get()));
  return text::BuildTextKey(Params, encoded.Get());
}

core::TFloatPoint TXylText::MeasureText() {
  RefreshTextParams();
  const core::UString name = CacheName(Params_);
  TXylSlideHost* host = GetSlideHost();
  // The size is remembered by name, failures included, so a repeated call with unchanged text
  // neither loads nor logs again.
  if (host && name != MeasuredName_) {
    MeasuredName_ = name;
    MeasuredSize_ = {0, 0};
    core::TRef<raster::TImage> image = LoadTextPicture(host->Accessor(), name);
    Measured_ = TextStore(image.Get()) ? image : nullptr;
    if (Measured_) {
      MeasuredSize_ = Measured_->Params().Size;
    } else {
      // Too large a picture for the text layer at this scale: its size is
      // still known from the laid-out text.
      core::TRef<text::TVectorText> laidOut;
      text::TTextParams params;
      try {
        MeasuredSize_ = text::LoadVectorText(name, host->Accessor(), laidOut, params);
      } catch (const std::exception&) {
        MeasuredSize_ = {0, 0};  // told in the log by the picture's attempt
      }
    }
  }
  // Takes off the one-pixel margin on each side: a 202 x 42 picture measures 200 x 40. A failed
  // measurement gives 0 x 1, so the height can still be divided by.
  return {float(std::max(0, MeasuredSize_.Width - 2)), float(std::max(1, MeasuredSize_.Height - 2))};
}

// A caption is scaled by its button's keyframes, so those are searched. Mirrored objects have
// negative scales, hence the absolute values: keys of 50 and -120 give 120. Without a usable key
// the object's current scales decide.
double TXylText::LargestKeyScale() {
  TXylObjectProps* set = Props;
  if (TXylObject* button = IsCaption() ? GetParent() : nullptr) set = button->Props;
  double m = 0;
  for (int32_t i = 0; i < set->KeyFrameCount(); ++i) {
    const TXylKeyFrame* key = set->KeyFrame(i);
    if (!key->DefinesGroup(xgScale)) continue;
    m = std::max(
        {m, std::fabs(double(key->StoredValue(xpScaleX))), std::fabs(double(key->StoredValue(xpScaleY)))});
  }
  return m > 0 ? m : std::max(std::fabs(double(GetScaleX())), std::fabs(double(GetScaleY())));
}

void TXylText::ProduceText() {
  TXylSlide* slide = GetSlide();
  // The render scale rests on the parent's largest size, so the slide is measured first. The
  // Measuring test keeps this from starting a second pass inside a running one.
  if (!slide->Measuring() && !slide->Measured()) slide->MeasureSizes();
  const core::TFloatPoint previous = LayoutSize_;
  const core::TFloatPoint l = MeasureText();
  // Scale.Y sets the height of the whole block, so added lines would shrink the letters. Growing
  // from a layout height of 40 to 80 gives a ratio of 2, by which ApplyTextPicture multiplies the
  // keyframed scales.
  const double q = IsCaption() || !(previous.Y > 0) ? 1 : double(l.Y) / previous.Y;
  LayoutSize_ = l;
  // The height in pixels the text may reach: its parent's largest on-screen height.
  auto parentHeight = [](TXylObject* O) -> double {
    if (!O) return 0;
    return O->LargestSize.Y > 0 ? double(O->LargestSize.Y) : double(O->NaturalSize.Y);
  };
  const double m = LargestKeyScale();
  double s;
  // A caption's scale is a percentage of the button and m is the button's percentage of its own
  // parent: 60 and 50 combine to 30 percent of that parent's height.
  if (TXylObject* button = IsCaption() ? GetParent() : nullptr)
    s = TextRenderScale(double(GetScaleY()) * m / 100, parentHeight(button->GetParent()), l);
  else
    s = TextRenderScale(m, parentHeight(GetParent()), l);
  ReRender_ = false;
  RenderScale_ = s;
  // Made from Params_ before scale, offset and relative size are set, so that OpenSource can
  // compare it with a freshly expanded key.
  ShownKey_ = CacheName(Params_);
  BoundText_.clear();
  if (const ini::TIniItem* item = Props->FindKey(u"Text"))
    BoundText_ = ini::UnescapeIniText(item->GetValueBytes());
  if (s == 0) {
    // No usable scale: no picture rather than an unbounded one.
    DropPicture();
    Previous_ = nullptr;
    return;
  }
  text::TTextParams params = Params_;
  params.Scale = s;
  params.RelativeSize = q;
  // The picture's pixels fall on the screen's: the fractional part of where
  // the text's corner lands.
  if (TextRect_.Right <= TextRect_.Left)
    if (text::TTextBitmapStore* store = TextStore(Measured_.Get())) TextRect_ = store->GetTextRect(s);
  const double w = std::trunc(double(TextRect_.Right) - TextRect_.Left);
  const double h = std::trunc(double(TextRect_.Bottom) - TextRect_.Top);
  const core::TFloatPoint c = GetCenter();
  // The centre maps -100, 0 and 100 to 0, 0.5 and 1 of the width and height, which finds the
  // text's corner relative to its anchor.
  const double cx = TextRect_.Left - w * (c.X * 0.005 + 0.5), cy = TextRect_.Top - h * (c.Y * 0.005 + 0.5);
  const double dx = Basis().Origin.X - cx, dy = Basis().Origin.Y - cy;
  // Keeps the fraction with its sign: 12.75 gives 0.75 and -3.25 gives -0.25. Non-finite positions
  // give 0, so they cannot enter the cache name.
  params.Offset = {std::isfinite(dx) ? float(dx - std::trunc(dx)) : 0.0f,
                   std::isfinite(dy) ? float(dy - std::trunc(dy)) : 0.0f};
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  PictureName_ = CacheName(params);
  text::TAsynTextProducer* async = host->AsyncTextProducer.Get();
  if (Picture_ && async) {
    // The shown picture stays until the new one arrives.
    core::UString shadowKey;
    // The shadow is requested under the new picture's name in the same task, so TextReady receives
    // both together.
    if (ShadowEnabled && Shadow_) {
      TShadowParams shadow = Shadow_->Params;
      shadow.ImageName = PictureName_;
      shadowKey = ShadowKey(shadow);
    }
    Async_ = core::TRef<text::TAsynTextProducer>(async);
    async->AddTask(text::TImageTaskDone::Of<&TXylText::TextReady>(this), TaskOwner(), PictureName_, shadowKey,
                   false);
    return;
  }
  // A task still queued would later replace the picture loaded here with an older one.
  if (Async_) Async_->CancelTasks(TaskOwner());
  core::TRef<raster::TImage> picture = LoadTextPicture(host->Accessor(), PictureName_);
  SourceOpened_ = true;
  ApplyTextPicture(TextStore(picture.Get()) ? picture : nullptr, params);
}

void TXylText::TextReady(const core::UString& Name, core::TRef<raster::TImage> Image,
                         core::TRef<core::TRefObject> Shadow) {
  if (!TextStore(Image.Get())) return;  // nothing made: the shown picture stays
  text::TTextParams params = text::DefaultTextParams();
  core::TRef<core::TStringList> lines = core::New<core::TStringList>();
  // The parameters are read back from the delivered name, not from Params_, because the text may
  // have changed since the task was queued.
  text::ParseTextKey(text::DecodeTextCase(Name), lines.Get(), params);
  PictureName_ = Name;
  ApplyTextPicture(std::move(Image), params);
  if (auto* shadow = dynamic_cast<TShadow*>(Shadow.Get())) Shadow_ = core::TRef<TShadow>(shadow);
  SourceOpened_ = false;
  ChangedA = 1;
  TXylSlide* slide = GetSlide();
  // The picture arrives apart from the drawing of a frame, so the slide has to be told to show it.
  if (slide && slide->OnRepaint) slide->OnRepaint(slide);
}

void TXylText::ApplyTextPicture(core::TRef<raster::TImage> Picture, const text::TTextParams& Params) {
  text::TTextBitmapStore* store = TextStore(Picture.Get());
  if (!store) {
    DropPicture();
    Previous_ = nullptr;
    return;
  }
  TextOffset_ = Params.Offset;
  const double q = Params.RelativeSize;
  TextRect_ = store->GetTextRect(0);
  FontHeight_ = float(store->GetLineHeight());
  Picture_ = std::move(Picture);
  Previous_ = nullptr;
  PictureSize_ = Picture_->Params().Size;
  SetNaturalSize({TextRect_.Right - TextRect_.Left, TextRect_.Bottom - TextRect_.Top});
  ContentSize_ = NaturalSize;
  CropRect_ = {0, 0, float(PictureSize_.Width), float(PictureSize_.Height)};
  TextOrigin_ = {TextRect_.Left + 1, TextRect_.Top + 1};
  // KeepScales_ suppresses this for a single applied picture. With a ratio of 2, a keyframed scale
  // of 10 becomes 20, so the letters keep their size as the block grows.
  if (!KeepScales_ && q != 1 && std::isfinite(q) && q > 0) {
    for (int32_t i = 0; i < Props->KeyFrameCount(); ++i) {
      TXylKeyFrame* key = Props->KeyFrame(i);
      if (!key->DefinesGroup(xgScale)) continue;
      key->SetValue(xpScaleX, float(key->StoredValue(xpScaleX) * q));
      key->SetValue(xpScaleY, float(key->StoredValue(xpScaleY) * q));
    }
    // The current values still come from the old keyframes; they are evaluated again at the time
    // counted from the slide's begin.
    Props->UpdateToTime(Time_ - GetSlide()->Begin, false);
  }
  KeepScales_ = false;
  const core::TFloatPoint cs = GetContainerSize();
  // A 1920 x 1080 container (1.78) uses fmPlaceInto for a 100 x 100 text (1.0) and fmCover for a
  // 400 x 100 one (4.0). The zero tests protect both divisions.
  if (!IsCaption() && NaturalSize.Y != 0 && cs.Y != 0)
    FitMode = cs.X / cs.Y >= NaturalSize.X / NaturalSize.Y ? fmPlaceInto : fmCover;
  ChangedA = 1;
}

void TXylText::OpenSource() {
  if (Rasterize_) {
    if (Picture_) return;
    TXylSlideHost* host = GetSlideHost();
    if (!host) return;
    core::TRef<file_access::TXylImage> picture = LoadImage(host->Accessor(), ImageName_);
    TakePicture(core::TRef<raster::TImage>(picture.Get()));
    if (Picture_) {
      TextRect_ = {0, 0, float(PictureSize_.Width), float(PictureSize_.Height)};
      ContentSize_ = NaturalSize;
      CropRect_ = TextRect_;
      const double n = Raw_->GetCount();
      // The height in units of one line: n lines plus n - 1 gaps of LineSpacing_ / 200 each. Three
      // lines at spacing 100 make 3 + 2 x 0.5 = 4, so a picture 400 high has lines of 100.
      const double d = n + (n - 1) * LineSpacing_ / 200.0;
      FontHeight_ = d > 0 ? float(NaturalSize.Y / d) : NaturalSize.Y;
    }
    return;
  }
  // Expanding the lines asks each macro for its value (a metadata macro reads
  // the main picture's file): only for a changed text, or while a value waits
  // for its picture, never every frame. A text the layer could not make is
  // not tried again every frame either.
  const bool made = Picture_ || NotMade_;
  if (made && !ReRender_ && !ValuesPending_) return;
  RefreshTextParams();
  // The expansion ran only to see whether a pending value has arrived; with the same key the
  // present picture, or the failure to make one, still stands.
  if (made && !ReRender_ && CacheName(Params_) == ShownKey_) return;
  ProduceText();
  NotMade_ = !Picture_;
}

// ---- placement, drawing, hit tests ----------------------------------------------------------

void TXylText::ComputeFrame() {
  FrameMode = 0;
  FrameActive = false;
  FrameRect = {0, 0, NaturalSize.X, NaturalSize.Y};
}

void TXylText::UpdatePlacement(bool Recursive) {
  if (Rasterize_) {
    TXylImage::UpdatePlacement(Recursive);
    return;
  }
  // The measuring pass samples placements only: pictures wait for its sizes.
  if (!GetSlide()->Measuring()) {
    // Comes before the base placement, because a new picture changes NaturalSize, by which
    // PlacementScale divides. The shadow follows the picture it is made from.
    OpenSource();
    UpdateShadow();
  }
  TXylObject::UpdatePlacement(Recursive);
}

// The text's height follows "Scale.Y" percent of its container's height;
// "Scale.X" against "Scale.Y" stretches it.
void TXylText::PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy) {
  if (Rasterize_) {
    TXylImage::PlacementScale(Container, Sx, Sy);
    return;
  }
  const double h = NaturalSize.Y;
  const double sy = GetScaleY(), sx = GetScaleX();
  // With Scale.Y 10, a container 1080 high and a natural height of 54 this is 0.1 x 1080 / 54 = 2;
  // a Scale.X of 20 then gives 4 across. The next line avoids dividing by a Scale.Y close to 0.
  const double fy = h > 0 ? sy / 100 * Container.Y / h : 0;
  const double fx = std::fabs(sy) < 0.0001 ? sx * fy * 0.0001 : sx * fy / sy;
  Sx = std::isfinite(fx) ? fx : 0;
  Sy = std::isfinite(fy) ? fy : 0;
}

bool TXylText::PointToLocal(const core::TFloatPoint& Screen, core::TFloatPoint& Local) {
  if (!TXylImage::PointToLocal(Screen, Local)) return false;
  if (Rasterize_) return true;
  // Hits count on the line rectangles alone, so the space beside a short line lets the point
  // through. A rasterized text has returned already and is hit anywhere in its picture.
  const text::TRectList* rects = GlyphRects(Picture_.Get());
  if (!rects) return false;
  // Local units are the picture's pixels, the content rectangle being the ink rectangle.
  const double x = std::floor(double(Local.X) - CenterOffset.X + TextRect_.Left);
  // Rounded down, not towards zero: -0.5 must become -1, outside the picture, and not its first
  // row.
  const double y = std::floor(double(Local.Y) - CenterOffset.Y + TextRect_.Top);
  return rects->Contains(int32_t(x), int32_t(y));
}

float TXylText::ShadowZoom() {
  int32_t height = int32_t(FontHeight_);
  // Each mip level halves the height: 400 at level 1 is 200, a zoom of 200 / 400 x 1.1 = 0.55. The
  // cap of 30 keeps the shift within the 32-bit type.
  if (MipLevel_ > 0) height >>= std::min(MipLevel_, 30);
  return float(height / 400.0 * 1.1);
}

void TXylText::DrawContent(render3d::T3DDrawer* Drawer) {
  if (!Picture_ || !Drawer || GetContentOpacity() == 0) return;
  const core::T3DBasis& basis = Basis();
  const core::TFloatPoint offset{-CenterOffset.X + TextRect_.Left + TextOffset_.X,
                                 -CenterOffset.Y + TextRect_.Top + TextOffset_.Y};
  // Drawn before the picture so that it lies behind the letters.
  if (ShadowEnabled && Shadow_) DrawShadow(Drawer, std::nearbyint(FontHeight_ * 3));
  LastSource = CropRect_;
  LastOffset = offset;
  render3d::TImageDrawParams params = GetDrawParams(Drawer);
  render3d::DrawImage(*Drawer, Picture_.Get(), basis.Origin, offset, basis.U, basis.V, params);
}

core::TRef<TXylObject> MakeTextObject(uint8_t, TXylObject* Parent, TXylObjectProps* Props) {
  return core::New<TXylText>(Parent, Props);
}

}  // namespace scene
