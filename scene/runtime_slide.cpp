/*
 * Builds a slide from its ini nodes, places and measures its objects in time, and draws it, while
 * a host object supplies the pictures that are asked for by generated names. The host registers a
 * loader with the file source, and the loader picks a generator by the prefix of the name.
 * LoadSlide fills the background and the property tree, and the first placement after it also
 * measures the objects over the keyframe times. Neighbouring slides can lend each other the
 * objects before a splitter, so loading and disposing must tell the borrowers. Measured_,
 * LastMove_ and ChangedA carry between calls what has to be done again.
 */
#include "scene/runtime_slide.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/load_callback.h"
#include "core/log.h"
#include "core/string_list.h"
#include "core/string_utils.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_bitmap_utils.h"
#include "graphics/raster/sys_image.h"
#include "project/model/action_commands.h"
#include "project/model/object_tree.h"
#include "render3d/box_drawing.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "render3d/transitions.h"
#include "scene/image_cache.h"
#include "scene/image_object.h"
#include "scene/shadow_generator.h"
#include "text/glyph_cache.h"
#include "text/text_bitmap_store.h"

namespace scene {

namespace {

// Copied into TextureScale when a host is constructed, so a later change reaches new hosts and
// leaves existing ones as they are.
std::atomic<double> g_TextureScale{1.3333};
// Starts with the plain tree search, so FindMainImage works before a hook is set.
std::atomic<TFindMainImageFunc> g_FindMainImage{&FindFirstMainImage};
// One maker for each kind. An entry that is still nil makes CreateDefaultSceneObject return nil
// for that kind.
std::atomic<TCreateSceneObjectFunc> g_Classes[kXylKindCount] = {};

bool StartsWith(const core::UString& Text, std::u16string_view Prefix) {
  return Text.size() >= Prefix.size() && std::u16string_view(Text).substr(0, Prefix.size()) == Prefix;
}

// A blank 32-bit picture of W x H named Name, or nil for a refused size.
core::TRef<raster::TSysBitmap> NewBitmap(int32_t W, int32_t H) {
  // The sides are checked before anything is allocated, since they can come from names or from the
  // size callback. 0 x 100 gives nil, as does a side above kMaxSizedTextSide.
  if (W < 1 || H < 1 || W > kMaxSizedTextSide || H > kMaxSizedTextSide) return nullptr;
  return raster::CreateSysBitmap({W, H}, raster::pfA8R8G8B8.Get());
}

// Nil passes straight through, so a caller can hand over the result of a refused size. The
// bitmap's reference is given up to the new image by Detach.
core::TRef<raster::TImage> ImageOf(core::TRef<raster::TSysBitmap> Bitmap, const core::UString& Name) {
  if (!Bitmap) return nullptr;
  return raster::CreateImageFromBitmap(Bitmap.Detach(), true, Name);
}

// Alpha goes into the top byte, then red, green and blue: pure red with Alpha 128 gives
// 0x80FF0000.
uint32_t ARGB(const raster::TFColor& C, uint8_t Alpha) {
  return uint32_t(Alpha) << 24 | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B;
}

// A nil node counts as a missing key, which lets LoadSlide run without a Times or slide node.
int32_t ReadInt(const ini::TIniList* Node, const core::UString& Key, int32_t Default) {
  return Node ? ini::GetInteger(Node->FindValue(Key), Default) : Default;
}

// Milliseconds rounded into int32 (the times come from the project's keys:
// sums of them must not overflow); NaN gives 0.
int32_t SaturatedMs(double Ms) {
  // NaN is the one value that differs from itself. It has to be caught here, because clamp would
  // let it through and converting it to int32 is undefined.
  if (!(Ms == Ms)) return 0;
  return int32_t(std::clamp(std::round(Ms), double(INT32_MIN), double(INT32_MAX)));
}

// Nil stays nil through the cast, so a clone that was not made can be passed in as it is.
ini::TIniList* AsList(ini::TIniItem* Item) { return dynamic_cast<ini::TIniList*>(Item); }

// Every object of the tree below Root, depth first.
template <class F>
void ForEachBelow(TXylObject* Root, F&& Visit) {
  // Root itself is not visited, and a child comes before its own children. The loops run over the
  // live Children lists, so Visit must not add or remove objects.
  for (TXylObject* child : Root->Children) {
    Visit(child);
    ForEachBelow(child, Visit);
  }
}

}  // namespace

double GetProcessTextureScale() { return g_TextureScale.load(); }
void SetProcessTextureScale(double Scale) { g_TextureScale.store(Scale); }

// ---- names and the ExeGUID file ---------------------------------------------------------

bool ParseTextWithSizeName(const core::UString& Name, int32_t& Width, int32_t& Height, core::UString& Text) {
  // The first two colons after the prefix split the name and later ones belong to the text:
  // "320:200:a:b" gives 320, 200 and "a:b". The outputs are written once both numbers have been
  // read, so a refused name leaves them untouched.
  if (!StartsWith(Name, kTextWithSizePrefix)) return false;
  const std::u16string_view rest = std::u16string_view(Name).substr(std::size(kTextWithSizePrefix) - 1);
  const size_t a = rest.find(u':');
  if (a == rest.npos) return false;
  const size_t b = rest.find(u':', a + 1);
  if (b == rest.npos) return false;
  int64_t w, h;
  if (!core::TryStrToInt64(rest.substr(0, a), w, INT32_MIN, INT32_MAX) ||
      !core::TryStrToInt64(rest.substr(a + 1, b - a - 1), h, INT32_MIN, INT32_MAX))
    return false;
  Width = int32_t(w);
  Height = int32_t(h);
  Text = core::UString(rest.substr(b + 1));
  return true;
}

// The stream holds a four-byte count of UTF-16 units, lowest byte first, then the units in the
// same byte order: 02 00 00 00 41 00 42 00 reads as "AB". Text changes on success alone.
bool ReadExeGuid(core::TStream* Stream, core::UString& Text) {
  if (!Stream) return false;
  uint8_t head[4];
  if (Stream->ReadData(head, 4) != 4) return false;
  const uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
  // The count comes from a file: it must fit in what the file holds.
  if (n > kMaxExeGuidUnits || int64_t(n) * 2 > Stream->GetSize() - Stream->GetPosition()) return false;
  std::vector<uint8_t> bytes(size_t(n) * 2);
  // A count of 0 skips the read and succeeds with an empty text.
  if (n && Stream->ReadData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) return false;
  core::UString text(n, u'\0');
  for (uint32_t i = 0; i < n; ++i) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  Text = std::move(text);
  return true;
}

// Accepts a relative name whose parts stay below the folder it is appended to. "skin/a.png"
// passes; "../a.png", "c:a.png" and "/a.png" do not. Both kinds of slash separate parts, whatever
// the platform.
bool InsideFolderName(const core::UString& Name) {
  if (Name.empty() || Name[0] == u'/' || Name[0] == u'\\') return false;
  size_t from = 0;
  // Equality is allowed so that the empty part after a trailing slash is still visited. When the
  // last part ends at Name.size(), from becomes one more than that and the loop stops. Empty parts
  // are accepted, so "a//b" passes.
  while (from <= Name.size()) {
    size_t end = Name.find_first_of(u"/\\", from);
    if (end == core::UString::npos) end = Name.size();
    const core::UString part = Name.substr(from, end - from);
    if (part == u".." || part.find(u':') != core::UString::npos || part.find(u'\0') != core::UString::npos)
      return false;
    from = end + 1;
  }
  return true;
}

// ---- TXylSlideHost ------------------------------------------------------------------------

TXylSlideHost::TXylSlideHost(TFileAccessor* Accessor, bool OwnsAccessor, core::UString ButtonsFolder,
                             TSizeCallback SizeCallback, TSectionCallback SectionCallback,
                             TEffectResourceCallback EffectResourceCallback)
    : SizeCallback_(std::move(SizeCallback)),
      EffectResourceCallback_(std::move(EffectResourceCallback)),
      Accessor_(Accessor),
      OwnsAccessor_(OwnsAccessor),
      ButtonsFolder_(std::move(ButtonsFolder)),
      SectionCallback_(std::move(SectionCallback)) {
  XYL_ASSERT(Accessor != nullptr, "TXylSlideHost: no file accessor");
  // The members are tested, not the parameters: those were moved from in the initialiser list and
  // may be empty by now.
  XYL_ASSERT(bool(SizeCallback_), "TXylSlideHost: no size callback");
  XYL_ASSERT(bool(SectionCallback_), "TXylSlideHost: no section callback");
  // The callbacks below capture this, so the producers that hold them must not call back once the
  // host is disposed; Dispose lets go of them before the accessor.
  ButtonLoader_ = [this](const core::UString& FileName) -> core::TRef<raster::TImage> {
    // The names come from a theme's "btn.ini": none may leave the buttons folder.
    if (!InsideFolderName(FileName)) return nullptr;
    return LoadImage(Accessor_.Get(), ButtonsFolder_ + FileName);
  };
  ButtonProgress_ = [this](text::TButtonProducer* Sender, bool& Stop) { Stop = ProducerProgress(Sender); };
  TextProgress_ = [this](text::TTextProducer* Sender, bool& Stop) { Stop = ProducerProgress(Sender); };
  ButtonHost_ = core::New<text::TButtonProducerHost>();
  ButtonHost_->OnLoadImage = ButtonLoader_;
  ButtonHost_->OnProgress = ButtonProgress_;
  TextProducer_ = core::New<text::TTextProducer>();
  TextProducer_->OnProgress = TextProgress_;
  MaskGenerator_ = core::New<raster::TMaskGenerator>();
  MaskGenerator_->OnProgress = [this](core::TRefObject* Sender, bool& Cancel) { Cancel = ProducerProgress(Sender); };
  // Taken once here; the host does not follow later calls of SetProcessTextureScale.
  TextureScale = GetProcessTextureScale();
  core::TRef<TShadowGenerator> shadows = core::New<TShadowGenerator>();
  TImageProviderFunc shadowProvider = shadows->ImageProvider();
  // The provider stays registered for as long as LoaderHandle_ is held. Shadow names go to the
  // shadow generator, and the rest go to LoadGeneratedImage, which answers nil for a prefix it
  // does not know.
  LoaderHandle_ = Accessor_->Source()->AddImageProvider(
      [this, shadowProvider](TFileSource* Source, const core::UString& Name) -> core::TRef<raster::TImage> {
        if (StartsWith(Name, kShadowPrefix)) return shadowProvider(Source, Name);
        return LoadGeneratedImage(Name);
      });
  ApplyExeGuid();
}

// The order matters: producers read pictures through the accessor and therefore go before it, and
// the base class is disposed last.
void TXylSlideHost::Dispose() {
  LoaderHandle_ = nullptr;  // unregisters the loader before anything it uses goes
  ButtonHost_ = nullptr;
  TextProducer_ = nullptr;
  MaskGenerator_ = nullptr;
  // Dropping the reference would not end the producer's work if someone else still held it, so it
  // is stopped explicitly first.
  if (AsyncTextProducer) AsyncTextProducer->Stop();
  AsyncTextProducer = nullptr;
  MaskBackdrop = nullptr;
  Accessor_ = nullptr;
  Extractors_.clear();
  OutputProfile = nullptr;
  core::TRefObject::Dispose();
}

// LoadCallBack answers whether to carry on, while the producers expect a flag that stops them,
// hence the negation.
bool TXylSlideHost::ProducerProgress(const void* Sender) { return !core::LoadCallBack(Sender); }

// True means stop. MeasureSizes asks after each keyframe time and breaks off its measuring on
// true.
bool TXylSlideHost::AskLoadPolicy() { return !core::LoadCallBack(this); }

// Runs at the end of the constructor because it needs the accessor. A missing file is passed over
// silently and a malformed one is logged; in both cases the font cache is left as it was.
void TXylSlideHost::ApplyExeGuid() {
  core::TRef<core::TStream> stream = Accessor_->OpenStream(u"ExeGUID");
  if (!stream) stream = Accessor_->OpenFileDirect(u"ExeGUID");
  core::UString key;
  if (!ReadExeGuid(stream.Get(), key)) {
    if (stream) core::GetLog()->Add(u"ExeGUID: the file's length does not fit its bytes; ignored");
    return;
  }
  text::FontCache()->SetOwnerKey(key);
}

// Zeroed first, so a callback that writes nothing yields 0 x 0, which NewBitmap then refuses.
void TXylSlideHost::GetBufferSize(int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  SizeCallback_(Width, Height);
}

// Names are not checked for duplicates when wrappers are added, so of two with the same name the
// one added first is found.
core::TRef<TAbstractExtractorWrapper> TXylSlideHost::FindExtractor(const core::UString& Name) {
  for (const auto& wrapper : Extractors_)
    if (wrapper->Name == Name) return wrapper;
  return nullptr;
}

void TXylSlideHost::AddExtractor(core::TRef<TAbstractExtractorWrapper> Wrapper) {
  if (Wrapper) Extractors_.push_back(std::move(Wrapper));
}

// Matches by identity, not by name. The reference is moved out before the entry is erased, so the
// wrapper outlives its place in the list and passes to the caller; nil if it was not listed.
core::TRef<TAbstractExtractorWrapper> TXylSlideHost::RemoveExtractor(TAbstractExtractorWrapper* Wrapper) {
  const auto it = std::find_if(Extractors_.begin(), Extractors_.end(),
                               [&](const auto& W) { return W.Get() == Wrapper; });
  if (it == Extractors_.end()) return nullptr;
  core::TRef<TAbstractExtractorWrapper> out = std::move(*it);
  Extractors_.erase(it);
  return out;
}

// Searched from the end, so of two producers with the same SkinName the later one in the list
// wins. The pointer is borrowed from the list.
text::TButtonProducer* TXylSlideHost::FindButtonTheme(const core::UString& Theme) {
  core::TList* list = ButtonHost_ ? ButtonHost_->Producers : nullptr;
  for (int32_t i = list ? list->Count() - 1 : -1; i >= 0; --i) {
    auto* producer = static_cast<text::TButtonProducer*>(list->GetItem(i));
    if (producer->SkinName == Theme) return producer;
  }
  return nullptr;
}

// The prefixes are tried from top to bottom, so where one prefix begins like another the earlier
// branch takes the name. A new kind of name has to be placed with that in mind.
core::TRef<raster::TImage> TXylSlideHost::LoadGeneratedImage(const core::UString& Name) {
  if (StartsWith(Name, text::kButtonKeyPrefix)) {
    const text::TButtonKey key = text::ParseButtonKey(Name);
    text::TButtonProducer* producer = FindButtonTheme(key.Skin);
    // A theme that is not loaded yet gives no picture; loading is not started from here.
    if (!producer || !producer->Loaded) return nullptr;
    return producer->GetButtonImage(key.State, key.Width, key.Hue, key.Saturation, key.Lightness);
  }
  if (StartsWith(Name, text::kTextKeyPrefix)) return text::CreateTextImage(Name, Accessor_.Get());
  if (StartsWith(Name, u"Mask: ")) return LoadMaskImage(Name);
  if (StartsWith(Name, raster::kMaskNamePrefix)) {
    raster::TMaskParams params;
    raster::NameToMaskParams(Name, params);
    return MaskGenerator_->Generate(params);
  }
  // What follows the colon plays no part here: such a name gives a blank picture of the output
  // buffer's size.
  if (StartsWith(Name, u"SlideEffectBuffer:")) return BufferImage(u"zaglushka for slide-effect buffer", nullptr);
  if (StartsWith(Name, u"EffectResource:")) {
    // std::size counts the literal's terminating zero, so at is the index of the first character
    // after the colon, 15 here. One digit is read there, which allows the resources 0 to 9.
    const size_t at = std::size(u"EffectResource:") - 1;
    if (Name.size() <= at || Name[at] < u'0' || Name[at] > u'9' || !EffectResourceCallback_) return nullptr;
    core::TRef<raster::TImage> resource = EffectResourceCallback_(int32_t(Name[at] - u'0'));
    if (!resource) return nullptr;
    return BufferImage(u"effect resource", resource.Get());
  }
  if (StartsWith(Name, kTextWithSizePrefix)) return SizedTextImage(Name);
  return nullptr;
}

// A picture of the output buffer's size, blank or with Content scaled into it.
core::TRef<raster::TImage> TXylSlideHost::BufferImage(const core::UString& Name, raster::TImage* Content) {
  int32_t w, h;
  GetBufferSize(w, h);
  core::TRef<raster::TSysBitmap> bitmap = NewBitmap(w, h);
  if (!bitmap) return nullptr;
  // Content that yields no bitmap leaves the picture blank instead of making the call fail.
  if (Content)
    if (raster::TBitmap* source = Content->GetSysBitmap(true, false, false))
      raster::ResampleBitmap(bitmap.Get(), source);
  return ImageOf(std::move(bitmap), Name);
}

core::TRef<raster::TImage> TXylSlideHost::LoadMaskImage(const core::UString& Name) {
  core::TRef<file_access::TXylImage> picture =
      LoadImage(Accessor_.Get(), Name.substr(std::size(u"Mask: ") - 1));
  raster::TSysBitmap* source = picture ? picture->GetSysBitmap(true, false, false) : nullptr;
  if (!source) return nullptr;
  // The alpha is written into a copy, since the loaded picture belongs to the image cache's caller
  // chain and not to this mask.
  core::TRef<raster::TSysBitmap> mask = raster::CreateSysBitmap(source->Size(), raster::pfA8R8G8B8.Get());
  if (!mask || !mask->CopyFrom(source)) return nullptr;
  // A picture with transparency is used with its own alpha. An opaque one has none to offer, so
  // its brightness takes that role: black becomes transparent and white opaque.
  if (raster::IsOpaque(source))
    for (int32_t y = 0; y < mask->Height(); ++y) {
      uint32_t* row = mask->ScanLines32(y);
      for (int32_t x = 0; x < mask->Width(); ++x) {
        const uint32_t p = row[x];
        // The strongest of the three channels becomes the alpha and the colour is kept: 0xFF204060
        // turns into 0x60204060.
        const uint32_t a = std::max({p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF});
        row[x] = (p & 0xFFFFFF) | a << 24;
      }
    }
  return ImageOf(std::move(mask), Name);
}

// A grey placeholder with the text centred on it.
core::TRef<raster::TImage> TXylSlideHost::SizedTextImage(const core::UString& Name) {
  int32_t w = 0, h = 0;
  core::UString caption;
  if (!ParseTextWithSizeName(Name, w, h, caption)) return nullptr;
  // The sizes come from the project's names: out of range is no picture.
  if (w < 1 || h < 1 || w > kMaxSizedTextSide || h > kMaxSizedTextSide) return nullptr;
  core::TRef<raster::TSysBitmap> bitmap = NewBitmap(w, h);
  if (!bitmap) return nullptr;
  bitmap->FillRect({0, 0, w, h}, raster::MakeFColorA(170, 170, 170, 255));
  // The lighter border is 2% of the height on all four sides: 4 pixels for a height of 200. At a
  // height of 20 it rounds to 0 and the darker fill covers the whole picture.
  const int32_t inset = int32_t(std::lround(h * 0.02));
  if (w - 2 * inset > 0 && h - 2 * inset > 0)
    bitmap->FillRect({inset, inset, w - inset, h - inset}, raster::MakeFColorA(100, 100, 100, 255));
  core::TStringList lines;
  lines.Add(caption);
  core::TRef<text::TSimpleVectorText> vector = text::CreateVectorText(text::DefaultFontParams(), &lines);
  if (vector) {
    float tw = 0, th = 0;
    // Measured before the vector text is handed to the producer, because Detach leaves the local
    // reference empty.
    vector->GetSize(1, 0, tw, th);
    TextProducer_->SetVectorText(vector.Detach(), true);
    if (tw > 0 && th > 0) {
      // The text must fit into 90% of the width and 20% of the height, and comparing the
      // proportions tells which limit binds. For 400 x 200 the box is 360 x 40, ratio 9: a 20 x 1
      // text is limited by width and scaled by 18, a 4 x 1 text by height and scaled by 40.
      const double scale = (w * 0.9) / (h * 0.2) <= double(tw) / th ? w * 0.9 / tw : h * 0.2 / th;
      core::TRef<raster::TImage> rendered = TextProducer_->RenderBitmapEx(
          raster::MakeFColorA(170, 170, 170, 255), raster::MakeFColorA(100, 100, 100, 255), scale, false, false,
          {0, 0}, u"");
      raster::TSysBitmap* text = rendered ? rendered->GetSysBitmap(true, false, false) : nullptr;
      // If the text could not be rendered, the grey placeholder is still returned without it.
      if (text)
        raster::BlendOver32(bitmap.Get(), (w - text->Width()) / 2, (h - text->Height()) / 2, text->Width(),
                            text->Height(), text, 0, 0);
    }
  }
  return ImageOf(std::move(bitmap), u"Sized Text Zaglushka");
}

// ---- the background tiles ------------------------------------------------------------------

bool BackgroundTileGrid(double W, double H, double& Dw, double& Dh, int32_t& J, int32_t& K) {
  // J and K count the tiles on each side of a central one, so 2J + 1 by 2K + 1 tiles are drawn.
  // For W = 1000 and Dw = 400, ceil(2.5 * 0.5) is 2, which makes five columns.
  J = K = 0;
  // Written as !(x > 0) so that NaN fails as well; the product test refuses infinite values. On
  // false Dw and Dh are unchanged and both counts are 0.
  if (!(W > 0) || !(H > 0) || !(Dw > 0) || !(Dh > 0) || !std::isfinite(W * H * Dw * Dh)) return false;
  // A tiny tile size (a "bsize" near 0) would ask for millions of tiles a frame.
  const double grow = std::max({1.0, W / (kMaxTilesPerSide * Dw), H / (kMaxTilesPerSide * Dh)});
  Dw *= grow;
  Dh *= grow;
  J = int32_t(std::ceil(W / Dw * 0.5));
  K = int32_t(std::ceil(H / Dh * 0.5));
  return true;
}

// ---- TXylSlide: construction --------------------------------------------------------------------

TXylSlide::TXylSlide(TXylSlideHost* Host, int32_t ATag, core::TRefObject* AOwner)
    : TXylObject(nullptr, core::New<TXylObjectProps>().Detach()),
      Tag(ATag),
      Owner(AOwner),
      Host_(Host),
      LastMove_(std::numeric_limits<double>::quiet_NaN()) {
  // The initialiser gave up its reference to the new property object when passing it to the base
  // class. OwnProps_ takes that reference over and keeps the tree until Dispose.
  OwnProps_ = core::TRef<TXylObjectProps>::Adopt(Props);
  XYL_ASSERT(Host != nullptr, "TXylSlide: no slide host");
  PosMode = pmAbsolute;
}

// The order matters. Carriers hold references to this slide's objects and must drop them before
// the base class and the property tree go, and the slide must sign off from its own sources so
// that none of them keeps a pointer to it.
void TXylSlide::Dispose() {
  Transition = nullptr;  // with its filter, which may play a slide of its own
  GradeWrappers.clear();
  GradeTable_ = nullptr;
  BgCache_.clear();
  TellCarriers(true);
  CarryFrom(nullptr, PrevSource_, PrevObjects_);
  CarryFrom(nullptr, NextSource_, NextObjects_);
  TXylObject::Dispose();
  OwnProps_ = nullptr;  // the whole property tree, and with it the objects
  MainCopy_ = SlideCopy_ = TimesCopy_ = nullptr;
  Host_ = nullptr;
}

// ---- loading -----------------------------------------------------------------------------------

void TXylSlide::LoadSlide(ini::TIniList* Main, ini::TIniList* SlideNode, ini::TIniList* Times, bool Copy,
                          int32_t AIndex, double Incoming, double Outgoing, bool KeepTimes) {
  // New content needs new measurements; the next placement makes them.
  Measured_ = false;
  // With Copy the slide reads clones that it owns, which live until the next copying load or
  // Dispose. Without it the caller's nodes are read directly.
  if (Copy) {
    MainCopy_ = Main ? Main->Clone() : nullptr;
    SlideCopy_ = SlideNode ? SlideNode->Clone() : nullptr;
    TimesCopy_ = Times ? Times->Clone() : nullptr;
    Main = AsList(MainCopy_.Get());
    SlideNode = AsList(SlideCopy_.Get());
    Times = AsList(TimesCopy_.Get());
  }
  Index = AIndex;
  const int32_t n = ReadInt(Times, u"opt_slidescount", 0);
  if (!KeepTimes) {
    // With positions 0, 4000 and 9000 for three slides, slide 2 begins at 4000 and its next begins
    // at 9000. The last slide has no following position, so NextBegin equals Begin and its
    // duration comes from Outgoing alone.
    Begin = AIndex < 1 || AIndex > n ? 0 : ReadInt(Times, u"opt_synchpos" + core::IntToUString(AIndex), 0);
    NextBegin = AIndex < 0 || AIndex >= n
                    ? Begin
                    : ReadInt(Times, u"opt_synchpos" + core::IntToUString(AIndex + 1), int32_t(Begin));
  }
  IncomingTime = Incoming;
  OutgoingTime = Outgoing;
  const int32_t out = SaturatedMs(Outgoing);
  // The sum is made in double and cut afterwards, so extreme positions from the project saturate
  // instead of overflowing.
  const int32_t duration = SaturatedMs(std::round(NextBegin - Begin) + out);
  const int32_t incoming = SaturatedMs(Incoming);

  // Keyframes made for other durations move with the slide's timing.
  double x = 0;
  int32_t d[3] = {0, 0, 0};
  const int32_t mode = ReadInt(SlideNode, u"ScaleMode", 0);
  // Mode 1 compares whole durations, outgoing time included; mode 2 compares them without it. With
  // ScaleTimes "4000,500,1000", a new duration of 11000 and an outgoing time of 1000, mode 1 gives
  // 11000 / 5000 = 2.2 and mode 2 gives 10000 / 4000 = 2.5.
  if (mode == 1 || mode == 2) {
    const ini::TIniItem* times = SlideNode->FindValue(u"ScaleTimes");
    const core::TCommaList parts =
        core::TCommaList::Split(times ? times->GetValueBytes() : core::TByteString(), ',');
    for (int32_t i = 0; i < 3; ++i) d[i] = int32_t(parts.GetIntDef(i, 0));
    const double g = mode == 2 ? duration - out : duration;
    const double base = mode == 2 ? d[0] : double(d[0]) + d[2];
    // A base of 0 leaves x at 0, which below means loading without rescaling; it also avoids a
    // division by zero.
    if (base != 0) x = g / base;
  }

  ReadBackground(Main, SlideNode);
  Name = SlideNode ? SlideNode->GetName() : core::UString();

  ini::TIniObject* root = project::GetOrAddRootObject(SlideNode);
  if (x != 0) {
    // The stored keyframes belong to the old durations, so they are loaded against those first and
    // then moved to the new ones. Loading with the new durations would lose the reference the
    // scaling needs.
    Props->LoadFromIni(root, SaturatedMs(double(d[0]) + d[2]), d[1], d[2]);
    Props->RescaleTimes(duration, incoming, out, float(x), false);
  } else {
    Props->LoadFromIni(root, duration, incoming, out);
  }
  BuildChildren();
  // NaN equals nothing, itself included, so the next MoveToTime cannot be taken for a repeat.
  LastMove_ = std::numeric_limits<double>::quiet_NaN();
  ChangedA = 1;
  // Runs after BuildChildren, so that the carriers pick up the new objects and let go of the
  // previous ones.
  TellCarriers(false);
}

void TXylSlide::ReadBackground(ini::TIniList* Main, ini::TIniList* SlideNode) {
  Background_ = TSlideBackground{};
  // A "bstyle" of 0, or none, on the slide means the project's common background. The same keys
  // are then read from Main with "opt_" in front, "opt_bstyle" among them.
  const bool fromMain = ReadInt(SlideNode, u"bstyle", 0) == 0;
  ini::TIniList* node = fromMain ? Main : SlideNode;
  const core::UString prefix = fromMain ? u"opt_" : u"";
  auto key = [&](const char16_t* Name) { return node ? node->FindValue(prefix + Name) : nullptr; };
  auto colour = [&](const char16_t* Name, raster::TFColor Default) {
    const ini::TIniItem* item = key(Name);
    if (!item) return Default;
    int64_t v;
    // The range covers signed and unsigned spellings of 32 bits: "-1" and "4294967295" both give
    // 0xFFFFFFFF. Text that is no such number keeps the default colour.
    if (!core::TryStrToInt64(core::TrimSpaces(item->GetValue()), v, INT32_MIN, UINT32_MAX)) return Default;
    return raster::ColorToRGBTriple(uint32_t(v));
  };
  TSlideBackground& b = Background_;
  switch (ini::GetInteger(key(u"bstyle"), 0)) {
    case 1:
      b.Kind = bkColor;
      b.Color1 = colour(u"bcolor", b.Color1);
      break;
    case 2: {
      if (const ini::TIniItem* file = key(u"bfn")) b.FileName = file->GetValue();
      // Without a file name the background keeps its default kind, so there is no picture
      // background with nothing to load.
      if (!b.FileName.empty()) b.Kind = bkPicture;
      const double size = ini::GetFloat(key(u"bsize"), b.Size);
      if (std::isfinite(size)) b.Size = float(size);
      break;
    }
    case 3: {
      const int32_t direction = ini::GetInteger(key(u"bcolorstyle"), 0);
      // A direction other than 1 or 2 leaves the default kind in place, and the colours are then
      // not read either.
      if (direction != 1 && direction != 2) break;
      b.Kind = direction == 1 ? bkGradient2 : bkGradient1;
      b.Color1 = colour(u"bcolor1", b.Color1);
      b.Color2 = colour(u"bcolor2", b.Color2);
      break;
    }
    default:
      break;
  }
  // Comes after the switch because the conversion depends on the kind and on both colours.
  SetDisplayColors(b);
}

// Color1 and Color2 stay as the project gave them and the display pair is derived, so repeated
// calls do not convert a colour twice.
void TXylSlide::SetDisplayColors(TSlideBackground& B) {
  B.Display1 = B.Color1;
  B.Display2 = B.Color2;
  if (!raster::ColorManagementEnabled()) return;
  raster::TColorProfile* profile = Host_->OutputProfile.Get();
  raster::TColorProfile::ConvertColor(profile, B.Display1, B.Color1);
  // A plain colour background has no use for a second colour, and equal colours convert alike, so
  // one conversion serves for both.
  const bool same = B.Kind == bkColor || (B.Color1.R == B.Color2.R && B.Color1.G == B.Color2.G &&
                                          B.Color1.B == B.Color2.B);
  if (same)
    B.Display2 = B.Display1;
  else
    raster::TColorProfile::ConvertColor(profile, B.Display2, B.Color2);
}

void TXylSlide::SetBackgroundKind(uint8_t Kind) {
  if (Background_.Kind == Kind) return;
  Background_.Kind = Kind;
  // The kind takes part in the conversion: for a plain colour Display2 is just a copy of Display1,
  // so a change to a gradient has to derive it properly.
  SetDisplayColors(Background_);
  ChangedA = 1;
}

void TXylSlide::SetBackgroundFile(const core::UString& FileName) {
  if (core::SameText(Background_.FileName, FileName)) return;
  Background_.FileName = FileName;
  ChangedA = 1;
}

void TXylSlide::SetBackgroundSize(float Size) {
  if (Background_.Size == Size) return;
  Background_.Size = Size;
  ChangedA = 1;
}

void TXylSlide::SetBackgroundColor1(raster::TFColor Color) {
  Background_.Color1 = Color;
  SetDisplayColors(Background_);
  ChangedA = 1;
}

void TXylSlide::SetBackgroundColor2(raster::TFColor Color) {
  Background_.Color2 = Color;
  SetDisplayColors(Background_);
  ChangedA = 1;
}

void TXylSlide::SetSecondBackground(float Opacity, uint8_t Kind, raster::TFColor Color1, raster::TFColor Color2,
                                    const core::UString& FileName, float Size) {
  // Finiteness is tested first, since clamp would hand NaN on to the rounding in Draw. A value
  // that is not finite counts as 0, which hides the second background.
  SecondOpacity_ = std::clamp(std::isfinite(Opacity) ? Opacity : 0.0f, 0.0f, 1.0f);
  Second_.Kind = Kind;
  Second_.Color1 = Color1;
  Second_.Color2 = Color2;
  Second_.FileName = FileName;
  Second_.Size = Size;
  SetDisplayColors(Second_);
  ChangedA = 1;
}

// ---- neighbours ---------------------------------------------------------------------------------

void TXylSlide::SetNeighbourObjects(TXylSlide* Previous, TXylSlide* Next) {
  // A nil argument leaves that side as it is; it does not clear it.
  if (Previous) CarryFrom(Previous, PrevSource_, PrevObjects_);
  if (Next) CarryFrom(Next, NextSource_, NextObjects_);
}

// Side becomes Source (registered with it) and Into its children before the
// first splitter-marked one; nil Source: the side is emptied.
void TXylSlide::CarryFrom(TXylSlide* Source, TXylSlide*& Side, std::vector<TCarriedObject>& Into) {
  // Side and the source's Carriers_ list change together: this slide is listed once for each side
  // that names the source. The find below relies on it, and if one slide serves both sides, each
  // erase takes off one of the two entries.
  if (Side != Source) {
    if (Side) {
      auto& list = Side->Carriers_;
      list.erase(std::find(list.begin(), list.end(), this));
    }
    Side = Source;
    if (Source) Source->Carriers_.push_back(this);
  }
  Into.clear();
  if (!Source) return;
  // With children A, B, splitter, C the slide carries A and B. A source without a splitter lends
  // nothing, although the registration stays, so a later load can bring objects.
  const auto& list = Source->Children;
  const auto splitter = std::find_if(list.begin(), list.end(), [](TXylObject* O) { return O->SplitterMark; });
  if (splitter == list.end()) return;
  for (auto it = list.begin(); it != splitter; ++it)
    Into.push_back({core::TRef<TXylObjectProps>((*it)->Props), core::TRef<TXylObject>(*it)});
}

// After a load the carriers take the new objects; when this slide goes they
// let go of its objects while it can still release them.
void TXylSlide::TellCarriers(bool Gone) {
  // Works on a copy because CarryFrom erases entries from Carriers_ when the slide goes, which
  // would upset a loop over the list itself.
  const std::vector<TXylSlide*> carriers = Carriers_;
  for (TXylSlide* carrier : carriers) {
    TXylSlide* source = Gone ? nullptr : this;
    if (carrier->PrevSource_ == this) carrier->CarryFrom(source, carrier->PrevSource_, carrier->PrevObjects_);
    if (carrier->NextSource_ == this) carrier->CarryFrom(source, carrier->NextSource_, carrier->NextObjects_);
  }
}

namespace {
// The pointers are borrowed: the references stay in the carried list, so the result is good until
// that list is filled again or emptied.
std::vector<TXylObject*> CarriedList(const auto& Carried) {
  std::vector<TXylObject*> out;
  out.reserve(Carried.size());
  for (const auto& c : Carried) out.push_back(c.Object.Get());
  return out;
}
}  // namespace

std::vector<TXylObject*> TXylSlide::PreviousObjects() const { return CarriedList(PrevObjects_); }
std::vector<TXylObject*> TXylSlide::NextObjects() const { return CarriedList(NextObjects_); }

// ---- time and placement --------------------------------------------------------------------------

const core::T3DBasis& TXylSlide::GetContainerMatrix() { return Basis(); }

core::TFloatPoint TXylSlide::GetNaturalSize(float& Margin) {
  Margin = 0;
  return NaturalSize;
}

// The eye stands one slide height in front of the centre: for 1920 x 1080 it is at (960, 540,
// -1080).
core::T3DPoint TXylSlide::GetEyePoint() const { return {NaturalSize.X / 2, NaturalSize.Y / 2, -NaturalSize.Y}; }

void TXylSlide::SetTime(double Time, bool Recursive) {
  // Time is show time and SlideTime counts from the slide's beginning: with Begin 4000, a Time of
  // 4500 gives 500.
  SlideTime = Time - Begin;
  TXylObject::SetTime(Time, Recursive);
}

void TXylSlide::MoveToTime(double Time, bool Recursive) {
  // A repeated move to the same time is dropped unless it is forced or something in the tree has
  // changed.
  if (Time == LastMove_ && !ForcedMove && !IsChanged()) return;
  // The measuring placement moves the whole tree itself, to the slide's
  // last time or 0, and then places it there: that move times the whole
  // tree before the slide's placement measures, not object by object.
  if (Recursive && !Measured_ && !Measuring_) {
    SetTime(Time, true);
    UpdatePlacement(true);
  } else if (Recursive) {
    // The walk's time is kept in a member because an object met on the way can trigger
    // MeasureSizes, which then sets the time for the objects still to come. Walking_ tells it that
    // such a walk is under way.
    WalkTime_ = Time;
    Walking_ = true;
    MoveTreeAhead(WalkTime_, WalkHints_);
    Walking_ = false;
  } else {
    TXylObject::MoveToTime(Time, false);
  }
  // Keeps the time that was asked for, not WalkTime_, which a measurement may have changed, so the
  // same request is recognised next time.
  LastMove_ = Time;
}

void TXylSlide::UpdatePlacement(bool Recursive) {
  // Measuring moves the tree and so leads back here; the flag keeps that from starting another
  // measurement. A reference size that is zero, negative or NaN is replaced by the natural size.
  if (!Measuring_) {
    if (!(ReferenceSize.X > 0) || !(ReferenceSize.Y > 0)) ReferenceSize = NaturalSize;
    if (!Measured_) MeasureSizes();
  }
  PlaceSlide(Recursive);
}

// The pivot at the slide's centre, its axes the slide's own scaled by "Scale".
void TXylSlide::PlaceSlide(bool Recursive) {
  // The scales are percentages, so 50 gives 0.5. Depth has no scale of its own and follows the
  // vertical one.
  const double sx = GetScaleX() * 0.01, sy = GetScaleY() * 0.01;
  const float m[3][3] = {{float(sx), 0, 0}, {0, float(sy), 0}, {0, 0, float(sy)}};
  std::copy(&m[0][0], &m[0][0] + 9, &World[0][0]);
  ScaleFactorX = sx;
  ScaleFactorY = sy;
  const core::T3DBasis previous = Basis();
  core::T3DBasis basis;
  const bool valid = core::Init3DBasis(basis, {NaturalSize.X / 2, NaturalSize.Y / 2, 0}, {m[0][0], 0, 0},
                                       {0, m[1][1], 0}, {0, 0, m[2][2]});
  SetBasis(basis, valid);
  CenterOffset = {-NaturalSize.X / 2, -NaturalSize.Y / 2};
  FrameRect = {0, 0, NaturalSize.X, NaturalSize.Y};
  // The flag is raised here but not lowered: a change noted earlier and not yet drawn must survive
  // a placement that changes nothing.
  if (!ChangedB) ChangedB = !SameBasis(previous, Basis()) || GetOpacity() != DrawnOpacity ? 1 : 0;
  if (Recursive) PlaceChildren();
}

// Moves the tree through its keyframe times, records each object's longest edges and nearest
// depth, and derives LargestSize from them. The flag is set at the start, so a measurement that is
// broken off still counts as made, with the sizes found up to then.
void TXylSlide::MeasureSizes() {
  Measured_ = true;
  // The time to return to afterwards. LastTime counts from the slide's beginning, and a negative
  // one is taken as 0.
  const double back = std::max(Props->LastTime, 0.0) + Begin;
  // The distinct keyframe times of the tree, in the order met (a set of the
  // times seen keeps a large tree's search linear).
  std::vector<double> times;
  std::unordered_set<double> seen;
  // The list grows while it is read, so the loop goes by index; an iterator would not survive a
  // reallocation.
  std::vector<TXylObjectProps*> sets{Props};
  for (size_t i = 0; i < sets.size(); ++i) {
    TXylObjectProps* set = sets[i];
    for (int32_t k = 0; k < set->KeyFrameCount(); ++k) {
      const double t = set->KeyFrame(k)->Time;
      if (seen.insert(t).second) times.push_back(t);
    }
    for (int32_t c = 0; c < set->ChildCount(); ++c) sets.push_back(set->Child(c));
  }
  ForEachBelow(this, [](TXylObject* O) {
    O->MaxEdgeX = O->MaxEdgeY = 0;
    // A start value far behind the slide, so that an ordinary corner depth replaces it.
    O->NearestDepth = 1000000;
  });
  Measuring_ = true;
  for (double t : times) {
    // Calls the base class's move on purpose: the slide's own would drop repeated times and record
    // LastMove_ for a time that nobody asked for.
    TXylObject::MoveToTime(Begin + t, true);
    if (Host_->AskLoadPolicy()) break;
    ForEachBelow(this, [](TXylObject* O) {
      core::T3DPoint c[4];
      O->GetCorners(c, 4, 0);
      auto len = [](const core::T3DPoint& A, const core::T3DPoint& B) {
        return std::sqrt(double(A.X - B.X) * (A.X - B.X) + double(A.Y - B.Y) * (A.Y - B.Y) +
                         double(A.Z - B.Z) * (A.Z - B.Z));
      };
      const double zoom = O->GetFrameZoom() * 0.01;
      // Opposite edges can differ in length, so the longer of each pair counts, enlarged by the
      // frame zoom, which is a percentage.
      O->MaxEdgeX = std::max(O->MaxEdgeX, zoom * std::max(len(c[2], c[3]), len(c[0], c[1])));
      O->MaxEdgeY = std::max(O->MaxEdgeY, zoom * std::max(len(c[1], c[2]), len(c[0], c[3])));
      for (const core::T3DPoint& p : c) O->NearestDepth = std::min(O->NearestDepth, double(p.Z));
    });
  }
  TXylObject::MoveToTime(back, true);
  // Run by an object in the middle of the slide's walk (a text made again):
  // the whole tree is at back now, and the objects the walk has still to
  // move stay there, as a placement after timing the whole tree leaves them.
  if (Walking_) WalkTime_ = back;
  Measuring_ = false;
  LargestSize = {float(GetScaleX() * ReferenceSize.X * 0.01), float(GetScaleY() * ReferenceSize.Y * 0.01)};
  const double e = -2.0 * NaturalSize.Y;
  std::function<void(TXylObject*, bool)> store = [&](TXylObject* O, bool Above) {
    // Enlarges the size for objects that come nearer. With a height of 1000, e is -2000: depth 0
    // gives 1, depth -1000 gives 2 and depth 2000 gives 0.5. At e or beyond the formula would
    // divide by zero or turn negative, so a fixed 10 is used.
    const double k = O->NearestDepth <= e ? 10 : 1 / (1 - O->NearestDepth / e);
    const core::TFloatPoint size{float(O->MaxEdgeX * k), float(O->MaxEdgeY * k)};
    const bool changed = std::fabs(size.X - O->LargestSize.X) > 0.000001 ||
                         std::fabs(size.Y - O->LargestSize.Y) > 0.000001;
    O->LargestSize = size;
    // An object is also told when a size above it changed, even if its own stayed the same.
    // Differences up to 0.000001 do not count as a change.
    if (changed || Above) O->LargestSizeChanged();
    for (TXylObject* child : O->Children) store(child, changed || Above);
  };
  for (TXylObject* child : Children) store(child, false);
}

// ---- drawing ---------------------------------------------------------------------------------

core::TRef<raster::TImage> TXylSlide::BackgroundPicture(const TSlideBackground& B, double& Dw, double& Dh) {
  Dw = Dh = 0;
  // The key holds the size and the file name, so two backgrounds with the same file and size share
  // one entry, while a new size makes another one with its own reduction.
  const core::UString key = u"SlideBg: " + text::FormatKeyNumber(B.Size, 6) + u":" + B.FileName;
  const double W = NaturalSize.X, H = NaturalSize.Y;
  auto tile = [&](raster::TSize Size) {
    if (Size.Width <= 0 || Size.Height <= 0 || !(W > 0) || !(H > 0)) return;
    // At size 100 the tile covers the slide: on 1600 x 900 a 1000 x 1000 picture gives a tile of
    // 1600 x 1600, and a 2000 x 1000 picture one of 1800 x 900. B.Size scales that as a
    // percentage.
    if (W / H >= double(Size.Width) / Size.Height) {
      Dw = B.Size / 100.0 * W;
      Dh = Dw * Size.Height / Size.Width;
    } else {
      Dh = B.Size / 100.0 * H;
      Dw = Dh * Size.Width / Size.Height;
    }
  };
  for (const TCachedBackground& cached : BgCache_)
    if (cached.Key == key) {
      // The tile size follows the picture as loaded, not as reduced.
      tile(cached.Size);
      return cached.Image;
    }
  core::TRef<raster::TImage> picture = LoadImage(Host_->Accessor(), B.FileName);
  if (!picture) return nullptr;
  const raster::TSize loaded = picture->Params().Size;
  tile(loaded);
  // A picture without a tile size is never drawn nor kept, so it is loaded
  // again every frame: it takes no table (a colour transform and a cube).
  if (!(Dw > 0) || !(Dh > 0)) return nullptr;
  // Reads the colour profile from the loaded picture's store, so it has to run before picture is
  // replaced by the reduced copy.
  TakeGradeTable(picture.Get());
  // Reduced by halving to at most twice the tile size: the store's level of
  // that size is all that is decoded (a large photo's full size never is),
  // and the slide keeps a copy of it, so the shared picture can go.
  raster::TSize size = loaded;
  int32_t level = 0;
  // Halving goes on while both sides are at least twice the tile, so the result does not fall
  // below the tile's size. An 8000 x 6000 picture for a 1000 x 750 tile ends at 1000 x 750 on
  // level 3.
  while (size.Width > 1 && size.Height > 1 && 2 * Dw <= size.Width && 2 * Dh <= size.Height) {
    size = {(size.Width + 1) / 2, (size.Height + 1) / 2};
    ++level;
  }
  if (level > 0) {
    raster::TBitmap* source =
        picture->Store()->GetMipLevel(level, raster::pfA8R8G8B8.Get(), raster::TSysBitmap::StaticClass());
    core::TRef<raster::TSysBitmap> reduced = raster::CreateSysBitmap(size, raster::pfA8R8G8B8.Get());
    // If the level or the copy cannot be made, the loaded picture is kept and drawn instead.
    if (source && reduced && raster::ResampleBitmap(reduced.Get(), source))
      picture = ImageOf(std::move(reduced), key);
  }
  // Two entries suffice for the first and second background; the one added earliest makes room.
  if (BgCache_.size() >= 2) BgCache_.erase(BgCache_.begin());
  BgCache_.push_back({key, picture, loaded});
  return picture;
}

// The table that converts Picture from its profile into the host's output
// profile, or none (colour management off, or no transform between them).
void TXylSlide::TakeGradeTable(raster::TImage* Picture) {
  core::TRef<raster::TSysBitmap> table;
  if (raster::ColorManagementEnabled()) {
    const core::TRef<raster::TColorProfile> target =
        Host_->OutputProfile ? Host_->OutputProfile : raster::CurrentColorProfile();
    table = MakeConversionTable(codecs::GetStoreColorProfile(Picture->Store()), target.Get());
  }
  // With neither an old nor a new table there is nothing to replace. If just the old one exists,
  // it is dropped below, so a picture that needs no conversion is not drawn with it.
  if (!table && !GradeTable_) return;
  GradeTable_ = std::move(table);
  // The wrapper's texture borrowed the table it was filled from.
  if (!GradeWrappers.empty()) GradeWrappers[0] = nullptr;
}

namespace {

// Pixel bytes of Picture at Size as drawing decodes it, or what its store
// holds already when that is more.
int64_t HeldBytes(const raster::TImage& Picture, raster::TSize Size) {
  // The width is widened to 64 bits before multiplying, so large pictures do not overflow. 4000 x
  // 3000 counts as 48,000,000 bytes.
  return std::max(int64_t(Size.Width) * Size.Height * 4, Picture.Store()->DecodedBytes());
}

// Calls Visit with every photo object under Object, depth first: the plain
// image objects of a file (texts and buttons make their pictures
// themselves, effect buffers show the transition's slides).
template <class TVisit>
void ForEachPhotoObject(TXylObject* Object, const TVisit& Visit) {
  // The exact type is compared because the cast also accepts derived classes, which are meant to
  // be left out. The search goes on below every child, photo or not.
  for (TXylObject* child : Object->Children) {
    if (auto* image = dynamic_cast<TXylImage*>(child);
        image && typeid(*image) == typeid(TXylImage) && image->EffectBuffer() == 0)
      Visit(image);
    ForEachPhotoObject(child, Visit);
  }
}

}  // namespace

// The returned pictures are not needed here: the calls fill BgCache_, which drawing and
// PictureBytes then use. An invisible second background is not loaded.
void TXylSlide::PreparePictures() {
  double dw, dh;
  if (Background_.Kind == bkPicture) BackgroundPicture(Background_, dw, dh);
  if (Second_.Kind == bkPicture && SecondOpacity_ > 0) BackgroundPicture(Second_, dw, dh);
  // Opening reads a photo's header only: its size is known before the slide
  // is drawn, so the slide cache can count it.
  ForEachPhotoObject(this, [](TXylImage* Image) { Image->OpenSource(); });
}

int64_t TXylSlide::PictureBytes() {
  int64_t bytes = 0;
  // Backgrounds count with the size of the copy that is kept, which may be a reduced one.
  for (const TCachedBackground& cached : BgCache_)
    if (cached.Image) bytes += HeldBytes(*cached.Image, cached.Image->Params().Size);
  // A photo object's texture level follows its size on screen, which is
  // known only once it is drawn: counted whole, the most it can hold.
  ForEachPhotoObject(this, [&bytes](TXylImage* Image) {
    if (raster::TImage* picture = Image->Picture()) bytes += HeldBytes(*picture, picture->Params().Size);
  });
  return bytes;
}

void TXylSlide::DrawBackground(render3d::T3DDrawer* Drawer, const TSlideBackground& B, uint8_t Alpha,
                               const core::TFloatPoint (&C)[4]) {
  if (Alpha == 0) return;
  // The slide's quad widened by 2 pixels on every side.
  auto unit = [](core::TFloatPoint V) {
    // An edge of length zero gives a zero direction instead of a division by zero, so a collapsed
    // slide is simply not widened along it.
    const double l = std::hypot(V.X, V.Y);
    return l > 0 ? core::TFloatPoint{float(V.X / l), float(V.Y / l)} : core::TFloatPoint{0, 0};
  };
  const core::TFloatPoint ux = unit({C[1].X - C[0].X, C[1].Y - C[0].Y});
  const core::TFloatPoint uy = unit({C[3].X - C[0].X, C[3].Y - C[0].Y});
  // Shifts a corner by 2 along both edge directions: on an unrotated slide (0, 0) becomes (-2,
  // -2). Three corners are enough, since they fix a parallelogram.
  auto moved = [&](const core::TFloatPoint& P, float Sx, float Sy) {
    return core::TFloatPoint{P.X + 2 * (Sx * ux.X + Sy * uy.X), P.Y + 2 * (Sx * ux.Y + Sy * uy.Y)};
  };
  const core::TFloatPoint tl = moved(C[0], -1, -1), tr = moved(C[1], 1, -1), bl = moved(C[3], -1, 1);
  if (B.Kind == bkColor) {
    render3d::DrawParallelogram(*Drawer, tl, tr, bl, ARGB(B.Color1, Alpha));
    return;
  }
  if (B.Kind == bkGradient1 || B.Kind == bkGradient2) {
    render3d::TBoxParams box;
    box.Gradient = B.Kind == bkGradient1 ? 6 : 5;
    box.Colour1 = ARGB(B.Display1, Alpha);
    box.Colour2 = ARGB(B.Display2, Alpha);
    render3d::DrawBox(*Drawer, {tl.X, tl.Y, 0}, {0, 0}, {tr.X - tl.X, tr.Y - tl.Y, 0},
                      {bl.X - tl.X, bl.Y - tl.Y, 0}, box);
    return;
  }
  if (B.Kind != bkPicture) return;
  double dw, dh;
  core::TRef<raster::TImage> picture = BackgroundPicture(B, dw, dh);
  int32_t J, K;
  if (!picture || !BackgroundTileGrid(NaturalSize.X, NaturalSize.Y, dw, dh, J, K)) return;
  const raster::TSize ps = picture->Params().Size;
  const core::TFloatPoint ex{C[1].X - C[0].X, C[1].Y - C[0].Y}, ey{C[3].X - C[0].X, C[3].Y - C[0].Y};
  const core::TFloatPoint centre{(C[0].X + C[2].X) / 2, (C[0].Y + C[2].Y) / 2};
  // The part of the slide that one tile covers. Multiplied by the slide's edges on screen it gives
  // the tile's edges there, so the tiles follow the slide's rotation and scale.
  const double fx = dw / NaturalSize.X, fy = dh / NaturalSize.Y;
  render3d::TImageDrawParams params;
  // Alpha runs from 0 to 255 but Opacity is a percentage: 128 becomes about 50.2.
  params.Opacity = float(Alpha / 255.0 * 100);
  if (GradeTable_ && Drawer->Screen) {
    if (GradeWrappers.empty()) GradeWrappers.resize(1);
    // Made when first drawn, and again after TakeGradeTable dropped the wrapper because its table
    // was replaced.
    if (!GradeWrappers[0]) GradeWrappers[0] = core::New<TColorGradeWrapper>(nullptr);
    TColorGradeWrapper* grade = GradeWrappers[0].Get();
    grade->Update(Drawer->Screen, 3, GradeTable_.Get());
    params.Lookup1 = params.Lookup2 = grade->Texture();
    params.GradeMix = 0;
    params.ColourMode = 1;
  }
  // The step on screen for one pixel of the picture. If the slide's edge is 1600 long, the tile
  // takes half of it and the picture is 400 wide, each pixel covers 2.
  const core::T3DPoint ax{float(ex.X * fx / ps.Width), float(ex.Y * fx / ps.Width), 0};
  const core::T3DPoint ay{float(ey.X * fy / ps.Height), float(ey.Y * fy / ps.Height), 0};
  for (int32_t k = -K; k <= K; ++k)
    for (int32_t j = -J; j <= J; ++j) {
      const core::T3DPoint origin{float(centre.X + j * ex.X * fx + k * ey.X * fy),
                                  float(centre.Y + j * ex.Y * fx + k * ey.Y * fy), 0};
      render3d::DrawImage(*Drawer, picture.Get(), origin, {ps.Width / 2.0f, ps.Height / 2.0f}, ax, ay, params);
    }
}

void TXylSlide::DrawCarried(render3d::T3DDrawer* Drawer, const std::vector<TCarriedObject>& Objects,
                            const render3d::TViewState& View) {
  for (const TCarriedObject& carried : Objects) {
    TXylObject* object = carried.Object.Get();
    // A slide that was freed let go of its children: nothing left to carry.
    TXylObject* root = object;
    while (root->GetParent()) root = root->GetParent();
    auto* slide = root != object ? dynamic_cast<TXylSlide*>(root) : nullptr;
    if (!slide) continue;
    // The view takes the size of the slide the object comes from, not of the slide drawing it, so
    // the object keeps its place when the two sizes differ.
    const core::TFloatPoint size = slide->NaturalSize;
    render3d::TViewState own = View;
    own.ViewRect = {0, 0, size.X, size.Y};
    own.SizeX = size.X;
    own.SizeY = size.Y;
    render3d::TViewState centred;
    Drawer->CenterInTarget(centred, own);
    Drawer->DrawItemInView(object, centred);
  }
}

void TXylSlide::Draw(render3d::T3DDrawer* Drawer) {
  core::TFloatPoint corners[4];
  GetScreenCorners(corners, 4, 0);
  const render3d::TViewState view = Drawer->CurrentView;
  // With TransitionFlag set the slide draws neither backgrounds nor carried objects, just its
  // custom drawing and its children.
  if (!TransitionFlag) {
    render3d::TRenderTargetTexture* layer = nullptr;
    // The next slide's carried objects must fade in together with the second background. Both are
    // therefore drawn opaque into a layer first, and the layer as a whole is blended over the
    // first background.
    const bool carriedNext = !NextObjects_.empty();
    if (carriedNext) {
      layer = Drawer->BeginLayer();
      DrawBackground(Drawer, Second_, 255, corners);
      DrawCarried(Drawer, NextObjects_, view);
      Drawer->ResetRenderTarget();
    }
    // Set back to the view on entry, so that drawing into the layer has no effect on what follows.
    Drawer->CurrentView = view;
    DrawBackground(Drawer, Background_, 255, corners);
    DrawCarried(Drawer, PrevObjects_, view);
    // 255 - c is the second background's alpha: a SecondOpacity_ of 0.25 gives c = 191 and an
    // alpha of 64. At 0 the alpha is 0, and at 1 it is 255.
    const uint8_t c = uint8_t(std::lround((1 - SecondOpacity_) * 255));
    if (!carriedNext)
      DrawBackground(Drawer, Second_, uint8_t(255 - c), corners);
    else
      Drawer->EndLayer(layer, uint8_t(255 - c), view);
  }
  // Called between the background and the children, so what it draws lies over the one and under
  // the other.
  if (OnCustomDraw) OnCustomDraw(this, Drawer);
  StoreDrawnState(false);
  DrawChildren(Drawer, FirstChildDrawn(Drawer));
}

// In the split pass of a transition that took the background over, the
// objects before the first splitter travel with the background (carried by
// the slide that draws it): they are not drawn a second time here.
size_t TXylSlide::FirstChildDrawn(const render3d::T3DDrawer* Drawer) const {
  // For children A, B, splitter, C the result is 3 and drawing starts at C; the splitter itself is
  // skipped too. Without a splitter the result is 0 and all children are drawn.
  if (!TransitionFlag || !Drawer->SplitPass) return 0;
  for (size_t i = 0; i < Children.size(); ++i)
    if (Children[i]->SplitterMark) return i + 1;
  return 0;
}

void TXylSlide::LoadResources(render3d::T3DDrawer* Drawer) {
  // The work is done once for a drawer. If the screen is not ready, PreparedFor_ is left unset, so
  // a later call tries again.
  if (!Drawer || !render3d::IsScreenReady(Drawer->Screen) || Drawer == PreparedFor_) return;
  // The first placement measures the tree, so the objects have their LargestSize before their
  // resources are loaded.
  UpdatePlacement(true);
  if (Background_.Kind == bkPicture) {
    double dw, dh;
    if (core::TRef<raster::TImage> picture = BackgroundPicture(Background_, dw, dh))
      Drawer->PrepareImage(picture.Get(), render3d::TTextureKey{});
  }
  TXylObject::LoadResources(Drawer);
  PrepareTransition(Drawer);
  PreparedFor_ = Drawer;
}

// A custom transition plays a slide of its own: its filter is made now, so
// that the first frame of the transition does not build and load that slide.
void TXylSlide::PrepareTransition(render3d::T3DDrawer* Drawer) {
  TXylFilter* transition = Transition.Get();
  const TXylEffect* effect = transition ? transition->GetEffect() : nullptr;
  if (!effect || effect->Kind != tkCustom) return;
  const render3d::TRect port = Drawer->Viewport;
  // A filter that exists already is kept. Without an installed hook none is made, and the cast
  // below then ends the method.
  if (!transition->Filter)
    if (const render3d::TCreateDrawFilterFunc make = render3d::CreateDrawFilterHook.load())
      transition->Filter = make(port, transition->Effect, transition->Duration, transition->Parameter, this);
  auto* filter = dynamic_cast<render3d::TSlideEffFilter*>(transition->Filter);
  if (!filter) return;
  // Set each time, since a filter that was kept may have been made for another viewport.
  filter->Rect = port;
  filter->LoadResources(Drawer);
}

// ---- the mouse ----------------------------------------------------------------------------------

TXylObject* TXylSlide::ObjectAt(const core::TFloatPoint& Screen, core::TFloatPoint& Local) {
  // Objects marked TranspForClick are passed over, so an object beneath them can be hit.
  return FindObjectAt(Screen, Local, [](TXylObject* Object) { return !Object->TranspForClick; });
}

TXylObject* TXylSlide::HandleMouse(uint32_t State, int32_t X, int32_t Y, int32_t Button, int32_t Event,
                                   core::UString& Action, bool Enabled) {
  // The looks are reset before the tests below, so an object the mouse has left loses its look
  // even when the call ends early.
  ForEachBelow(this, [](TXylObject* O) {
    if (O->HasMouseLook()) O->SetMouseLook(0);
  });
  Action.clear();
  if (!Enabled) return nullptr;
  // The low byte of State must be 0 or exactly 16; with anything else no object is reported.
  if ((State & 0xFF) != 0 && (State & 0xFF) != 16) return nullptr;
  core::TFloatPoint local;
  TXylObject* hit = ObjectAt({float(X), float(Y)}, local);
  if (!hit) return nullptr;
  int32_t kind = 0;
  core::UString argument;
  project::ParseObjectAction(hit->Action, kind, argument);
  const bool button1 = Button == 1;
  if (hit->HasMouseLook() && !hit->Action.empty()) {
    if (Event == 0) {
      hit->SetMouseLook((State & 16) ? 2 : 1);
    } else if (Event == 1 && button1) {
      hit->SetMouseLook(2);
      hit->SetPressed(true);
    } else if (Event == 2 && button1) {
      hit->SetMouseLook(1);
      // Action is reported if Event 1 was seen on this object before, which Pressed records. It
      // has to be read before the next line clears it, and an Event 2 whose Event 1 fell on
      // another object reports nothing.
      if (hit->Pressed) Action = hit->Action;
      hit->SetPressed(false);
    }
  } else if (Event == 2) {
    hit->SetPressed(true);
  }
  return hit;
}

// ---- the factory and the main image -------------------------------------------------------------

core::TRef<TXylObject> CreateDefaultSceneObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props) {
  if (Kind >= kXylKindCount) return nullptr;
  // Loaded once into a local, so the nil test and the call use the same maker even if another
  // thread registers a new one in between.
  const TCreateSceneObjectFunc make = g_Classes[Kind].load();
  return make ? make(Kind, Parent, Props) : nullptr;
}

// Hands back the previous maker, so a caller can restore it or pass calls on to it. Nil takes the
// kind out of use.
TCreateSceneObjectFunc RegisterSceneObjectClass(uint8_t Kind, TCreateSceneObjectFunc Make) {
  XYL_ASSERT(Kind < kXylKindCount, "RegisterSceneObjectClass: no such kind");
  return g_Classes[Kind].exchange(Make);
}

XYL_DECLARE_HOOK(g_FindMainImageHook, "scene::SetFindMainImageHook");
// Returns the hook that was in place. Nil is accepted and not marked as installed; FindMainImage
// then finds nothing until another hook is set.
TFindMainImageFunc SetFindMainImageHook(TFindMainImageFunc Hook) {
  if (Hook) g_FindMainImageHook.MarkInstalled();
  return g_FindMainImage.exchange(Hook);
}

TXylObject* FindMainImage(TXylObject* Object, core::UString& FileName, core::TRef<raster::TImage>& Picture) {
  const TFindMainImageFunc hook = g_FindMainImage.load();
  return hook && Object ? hook(Object, FileName, Picture) : nullptr;
}

// Asks the object before its children and goes depth first in child order, so the first object
// that supplies an image wins and the rest are not asked.
TXylObject* FindFirstMainImage(TXylObject* Object, core::UString& FileName,
                               core::TRef<raster::TImage>& Picture) {
  if (!Object) return nullptr;
  if (Object->GetMainImage(FileName, Picture)) return Object;
  for (TXylObject* child : Object->Children)
    if (TXylObject* found = FindFirstMainImage(child, FileName, Picture)) return found;
  return nullptr;
}

}  // namespace scene
