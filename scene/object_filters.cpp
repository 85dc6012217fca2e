/*
 * Adjusts colours and values of scene objects through chains of filters described by project
 * nodes. CreateFilterFromNode finds a class in the registry by the node's name and attaches the
 * node, which runs Prepare to turn its keys into ready numbers; ApplyChainToPixels or
 * EvaluateChain then use those numbers without reading the node. Parameter edits are written to
 * the node and step the filter's revision, so the next AttachNode prepares again and stamps made
 * from the revision change. Each filter owns the one behind it, and a filter table owns one chain
 * per slot. The registry and the parameter descriptions have locks of their own; the filters and
 * tables have none.
 */
#include "scene/object_filters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "ini/ini_bytes.h"
#include "ini/localisation.h"
#include "scene/hsl_adjust.h"

namespace scene {

namespace {

// Nil both without a node and without the key, so a detached filter reads like one whose keys are
// absent.
ini::TIniItem* Key(const TObjectFilter* Filter, const char16_t* Name) {
  return Filter->Node() ? Filter->Node()->FindValue(Name) : nullptr;
}

// Project values outside the range are pulled to its ends: a contrast of 500 reads as 100. The
// Prepare methods rely on this for their arithmetic.
int32_t ReadClamped(const TObjectFilter* Filter, const char16_t* Name, int32_t Default, int32_t Low,
                    int32_t High) {
  return std::clamp(ini::GetInteger(Key(Filter, Name), Default), Low, High);
}

core::UString Quoted(const core::UString& Text) { return u"\"" + Text + u"\""; }

// Revisions come from the project ("$rev" may be any 64-bit number): their
// sums and steps wrap instead of overflowing.
int64_t WrappingAdd(int64_t A, int64_t B) { return int64_t(uint64_t(A) + uint64_t(B)); }

}  // namespace

TFilterParam MakeFilterParam(const char16_t* Name, const char16_t* Title, uint8_t Kind, double Min,
                             double Max, double Default) {
  TFilterParam p;
  p.Name = core::StrToByteString(Name);
  // Without a title the name serves both as the translation key and as the text shown when there
  // is no translation.
  const core::UString key = Title ? Title : Name;
  p.Title = ini::GetTranslation(u"Objects", u"filteropt_" + key, key);
  p.Kind = Kind;
  p.Min = Min;
  p.Max = Max;
  p.Default = Default;
  return p;
}

// --- the base ---------------------------------------------------------------------------

void TObjectFilter::SetNext(core::TRef<TObjectFilter> Next) {
  // The new link is in place before the old chain is let go, and the old one goes through
  // ReleaseChain, not through nested Dispose calls.
  core::TRef<TObjectFilter> old = std::move(Next_);
  Next_ = std::move(Next);
  ReleaseChain(std::move(old));
}

// Leaves this filter with nothing behind it, so it can be released or relinked without touching
// the rest.
core::TRef<TObjectFilter> TObjectFilter::DetachNext() { return std::move(Next_); }

// The walk stops at a filter that is also held elsewhere: that one keeps its followers, and just
// this chain's reference to it is dropped.
void TObjectFilter::ReleaseChain(core::TRef<TObjectFilter> Chain) {
  // Link by link, not by recursion: each filter that only this chain holds
  // gives up its rest before it goes, so a chain of any length is safe.
  while (Chain && Chain->RefCount() == 1) {
    // The rest is taken out before the head is released by the assignment below, so the head's own
    // Dispose finds an empty Next_.
    core::TRef<TObjectFilter> after = std::move(Chain->Next_);
    Chain = std::move(after);
  }
}

void TObjectFilter::Dispose() {
  ReleaseChain(std::move(Next_));
  Node_.Reset();
  TRefObject::Dispose();
}

void TObjectFilter::ApplyToPixels(raster::TFColorA*, int32_t, int32_t) {}
double TObjectFilter::Evaluate() { return 0; }
uint8_t TObjectFilter::GetKind() { return fkChannel; }

// One shared empty table serves the filters that don't override this.
std::shared_ptr<const TFilterParams> TObjectFilter::ParamTable() {
  static const auto empty = std::make_shared<const TFilterParams>();
  return empty;
}

int32_t TObjectFilter::GetParamCount() { return int32_t(ParamTable()->size()); }
TFilterParams TObjectFilter::GetParamNames() { return *ParamTable(); }
core::UString TObjectFilter::GetTitle() { return Title; }

// For a combo the stored value is translated to its caption; a value without a caption gives an
// empty text, as do a bad index and a missing node.
core::UString TObjectFilter::GetParamValue(int32_t Index) {
  const std::shared_ptr<const TFilterParams> params = ParamTable();
  if (Index < 0 || size_t(Index) >= params->size() || !Node()) return {};
  const TFilterParam& p = (*params)[size_t(Index)];
  const core::UString value = ini::GetValue(Node()->FindValueBytes(p.Name));
  if (p.Kind != fpCombo) return value;
  for (size_t i = 0; i < p.Values.size() && i < p.Captions.size(); ++i)
    if (p.Values[i] == value) return p.Captions[i];
  return {};
}

// Answers 1 when the node was changed and 0 when the index, the caption or the node is missing or
// the value is already there.
int32_t TObjectFilter::StoreParam(const TFilterParams& Params, int32_t Index, const core::UString& Text) {
  if (Index < 0 || size_t(Index) >= Params.size() || !Node()) return 0;
  const TFilterParam& p = Params[size_t(Index)];
  core::UString value = Text;
  if (p.Kind == fpCombo) {
    const size_t n = std::min(p.Values.size(), p.Captions.size());
    // Searches from the back, with i one above the candidate, so of equal captions the last one
    // wins. For captions a, b, c and Text b it stops at i = 2 and stores Values[1]; i = 0 means no
    // match and nothing is written.
    size_t i = n;
    while (i > 0 && p.Captions[i - 1] != Text) --i;
    if (i == 0) return 0;
    value = p.Values[i - 1];
  }
  ini::TIniItem* item = Node()->GetOrAddValueBytes(p.Name, 0, p.Name.Length());
  // An equal value leaves the revision alone and so causes no new Prepare.
  if (!item || item->GetValue() == value) return 0;
  item->SetValue(value);
  TouchFilter(this);
  return 1;
}

int32_t TObjectFilter::SetParam(int32_t Index, const core::UString& Text) {
  return StoreParam(*ParamTable(), Index, Text);
}

// A preset names a set of values, so once one of them is changed the name goes. A change count of
// 1 becomes 2; 0 passes through and keeps the preset.
int32_t TObjectFilter::DropPreset(int32_t Changes) {
  if (Changes <= 0) return Changes;
  if (ini::TIniItem* preset = Key(this, u"Preset")) preset->Free();
  return Changes + 1;
}

void TObjectFilter::Report(const core::UString& Text) {
  Reported_ = true;
  core::GetLog()->Add(Text);
}

// A filter that already has an Id accepts just a block with the same id and revision, and is left
// as it was otherwise. A filter without one takes its identity from the block.
bool AttachNode(TObjectFilter* Filter, ini::TIniList* Block) {
  if (!Filter || !Block) return false;
  if (!Filter->Id.IsEmpty()) {
    if (!ini::GetValueBytes(Block->FindValue(u"id")).SameAsRange(Filter->Id) ||
        ini::GetInt64(Block->FindValue(u"$rev"), 0) != Filter->Rev)
      return false;
    Filter->Node_ = core::TRef<ini::TIniList>(Block);
  } else {
    // A title set beforehand stays, which is how CreateFilterFromNode keeps its translated one.
    if (Filter->Title.empty()) Filter->Title = Block->GetName();
    ini::TIniItem* id = Block->FindValue(u"id");
    if (!id) {
      id = Block->GetOrAddValue(u"id");
      // The new id is written into the block, so attaching the same block again finds the same
      // identity.
      id->SetValueBytes(core::GUIDToByteString(core::CreateGUID()));
    }
    Filter->Node_ = core::TRef<ini::TIniList>(Block);
    Filter->Id = id->GetValueBytes();
    Filter->Rev = ini::GetInt64(Block->FindValue(u"$rev"), 0);
  }
  Filter->Disabled = ini::GetBool(Block->FindValue(u"Disable"), false);
  // PreparedRev holds the revision at the last Prepare plus one. Prepared at 5 it is 6, and a
  // further attach at 5 skips the work; after TouchFilter Rev is 6, differs from 5 and Prepare
  // runs again. Prepared_ covers the first attach, when PreparedRev means nothing yet.
  if (!Filter->Prepared_ || Filter->Rev != WrappingAdd(Filter->PreparedRev, -1)) {
    Filter->Prepared_ = true;
    Filter->PreparedRev = WrappingAdd(Filter->Rev, 1);
    // Must follow the assignment of Node_, because Prepare reads its keys through it.
    Filter->Invalid = !Filter->Prepare();
  }
  return true;
}

// Member and "$rev" key move together; if they differed, AttachNode would refuse the filter's own
// block.
void TouchFilter(TObjectFilter* Filter) {
  if (!Filter) return;
  Filter->Rev = WrappingAdd(Filter->Rev, 1);
  if (Filter->Node()) Filter->Node()->GetOrAddValue(u"$rev")->SetInt64(Filter->Rev);
}

// A missing "state" counts as on, and a number other than 1 as off.
bool IsFilterOn(const TObjectFilter* Filter) {
  return Filter && ini::GetInteger(Key(Filter, u"state"), 1) == 1;
}

// The revision does not move, since the Prepare methods here don't read "state".
void SetFilterOn(TObjectFilter* Filter, bool On) {
  if (Filter && Filter->Node()) Filter->Node()->GetOrAddValue(u"state")->SetInteger(On ? 1 : 0);
}

core::UString GetFilterId(const TObjectFilter* Filter) {
  return Filter ? ini::DecodeIniBytes(Filter->Id) : core::UString();
}

// The stamp joins id and revision, so it changes both when another filter takes the place and when
// the same one is edited. Nil has the empty stamp. True tells the caller that Stamp was replaced.
bool UpdateFilterStamp(const TObjectFilter* Filter, core::TByteString& Stamp) {
  core::TByteString now;
  if (Filter) {
    core::TByteStringBuilder b;
    b.InsertByteString(-1, Filter->Id);
    b.InsertInt64(-1, Filter->Rev);
    now = b.ToByteString();
  }
  if (Stamp.SameAsRange(now) && Stamp.Length() == now.Length()) return false;
  Stamp = now;
  return true;
}

// Disabled filters count too, so editing one changes the key as well. A sum below 1 gives the same
// empty key as no chain at all.
core::TByteString ChainRevisionKey(const TObjectFilter* Chain) {
  int64_t sum = 0;
  for (const TObjectFilter* f = Chain; f; f = f->Next()) sum = WrappingAdd(sum, f->Rev);
  if (sum < 1) return {};
  core::TByteStringBuilder b;
  b.InsertInt64(-1, sum);
  return b.ToByteString();
}

// --- chains -------------------------------------------------------------------------------

namespace {

const char16_t kMixedChain[] = u"Error: Value filters can`t be combined";

}  // namespace

// The strongest colour kind among the enabled filters decides; fkValue comes out just when no
// colour filter is enabled, and fkNone when nothing is.
uint8_t CombinedKind(TObjectFilter* Chain) {
  uint8_t colour = fkNone;
  bool value = false;
  // Once fkMixing is found the answer is settled and the walk ends.
  for (TObjectFilter* f = Chain; f && colour < fkMixing; f = f->Next()) {
    if (!f->IsEnabled()) continue;
    const uint8_t kind = f->GetKind();
    if (kind == fkValue)
      value = true;
    else
      colour = std::max(colour, kind);
  }
  if (!value) return colour;
  if (colour == fkNone) return fkValue;
  // Project data put modifiers among colour filters: they are left out.
  for (TObjectFilter* f = Chain; f; f = f->Next())
    if (f->IsEnabled() && f->GetKind() == fkValue)
      f->ReportOnce([f] {
        return core::UString(kMixedChain) + u": the value filter " + Quoted(f->Title) +
               u" is left out of a colour chain";
      });
  return colour;
}

void ApplyChainToPixels(TObjectFilter* Chain, raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  std::vector<TObjectFilter*> enabled;
  for (TObjectFilter* f = Chain; f; f = f->Next())
    if (f->IsEnabled()) enabled.push_back(f);
  // Runs from the tail to the head: in a chain Levels, Invert the picture is inverted first and
  // the levels work on the result. The filters clip to bytes, so the order shows in the picture.
  for (auto f = enabled.rbegin(); f != enabled.rend(); ++f) (*f)->ApplyToPixels(Pixels, Width, Rows);
}

// The first enabled value filter supplies the result, and those behind it are not evaluated. With
// none, Value keeps what the caller put there and false is returned.
bool EvaluateChain(TObjectFilter* Chain, double& Value) {
  TObjectFilter* found = nullptr;
  for (TObjectFilter* f = Chain; f && !found; f = f->Next())
    if (f->IsEnabled() && f->GetKind() == fkValue) found = f;
  // Stops at the filter found. What lies before it is enabled but of another kind, or it would
  // have been found itself; with nothing found the whole chain is walked.
  for (TObjectFilter* f = Chain; f && f != found; f = f->Next())
    if (f->IsEnabled())
      f->ReportOnce([f] {
        return core::UString(kMixedChain) + u": the colour filter " + Quoted(f->Title) +
               u" is left out of a value chain";
      });
  if (!found) return false;
  Value = found->Evaluate();
  return true;
}

bool EvaluateChain(TObjectFilter* Chain, float& Value) {
  // Goes through a local, so the caller's float is also left alone on failure.
  double v = 0;
  if (!EvaluateChain(Chain, v)) return false;
  Value = float(v);
  return true;
}

core::TRef<TObjectFilter> ReverseChain(core::TRef<TObjectFilter> Chain) {
  core::TRef<TObjectFilter> reversed;
  while (Chain) {
    // The rest has to be detached first, because SetNext releases whatever still hangs behind the
    // filter. A, B, C becomes A, then B, A, then C, B, A.
    core::TRef<TObjectFilter> rest = Chain->DetachNext();
    Chain->SetNext(std::move(reversed));
    reversed = std::move(Chain);
    Chain = std::move(rest);
  }
  return reversed;
}

// The head comes back alone and Chain keeps the rest; an empty chain gives nil and stays empty.
core::TRef<TObjectFilter> TakeChainHead(core::TRef<TObjectFilter>& Chain) {
  core::TRef<TObjectFilter> head = std::move(Chain);
  if (head) Chain = head->DetachNext();
  return head;
}

// --- the registry -------------------------------------------------------------------------

namespace {

template <class T>
core::TRef<TObjectFilter> Make() {
  return core::New<T>();
}

// A linked list that grows at the front. Writers take the lock, readers walk it without one, which
// works because an entry is not changed or removed once published, until the registry itself goes.
struct TFilterRegistry {
  std::mutex Lock;
  std::atomic<TFilterInfo*> Head{nullptr};

  ~TFilterRegistry() {
    for (TFilterInfo* info = Head.exchange(nullptr); info;) {
      // Read before Free, which ends the entry that holds it.
      TFilterInfo* next = info->Next;
      info->Free();
      info = next;
    }
  }
  // Under the lock.
  void Add(TFilterFactory FilterClass, const char16_t* Name, const char16_t* Title) {
    TFilterInfo* info = core::Create<TFilterInfo>();
    info->Name = Name;
    info->Title = Title ? Title : Name;
    info->FilterClass = FilterClass;
    // Relaxed is enough here, as the lock keeps other writers away.
    info->Next = Head.load(std::memory_order_relaxed);
    // Published last, with release order: a reader that gets this pointer through the acquire load
    // in FirstFilterInfo sees the fields filled in.
    Head.store(info, std::memory_order_release);
  }
};

TFilterRegistry& FilterRegistry() {
  static TFilterRegistry registry;
  static std::once_flag started;
  // The built-in classes are added before the first caller gets the registry, so classes
  // registered from outside always stand in front of them.
  std::call_once(started, [] {
    const std::lock_guard<std::mutex> hold(registry.Lock);
    registry.Add(&Make<TLevelsGenerator>, u"Levels", nullptr);
    registry.Add(&Make<TColorizationGenerator>, u"Colorization", nullptr);
    registry.Add(&Make<TBrightContrastGenerator>, u"BrightContrast", nullptr);
    registry.Add(&Make<THSLGenerator>, u"HSL", nullptr);
    registry.Add(&Make<TColorMultiply>, u"Colorisation2", nullptr);
    registry.Add(&Make<TDoubleColorMultiply>, u"Colorisation3", nullptr);
    registry.Add(&Make<TInvertColor>, u"Invert", nullptr);
  });
  return registry;
}

}  // namespace

// New entries go to the front and CreateFilterFromNode takes the first match, so registering a
// name again overrides the earlier class, built-in ones included.
void RegisterFilter(TFilterFactory FilterClass, const char16_t* Name, const char16_t* Title) {
  if (!FilterClass || !Name) return;
  TFilterRegistry& registry = FilterRegistry();
  const std::lock_guard<std::mutex> hold(registry.Lock);
  registry.Add(FilterClass, Name, Title);
}

const TFilterInfo* FirstFilterInfo() { return FilterRegistry().Head.load(std::memory_order_acquire); }

// Nil when there is no block or no class has its name. A failed Prepare still returns the filter,
// marked Invalid.
core::TRef<TObjectFilter> CreateFilterFromNode(ini::TIniList* Block) {
  if (!Block) return nullptr;
  const core::UString name = Block->GetName();
  for (const TFilterInfo* info = FirstFilterInfo(); info; info = info->Next) {
    if (!core::SameText(info->Name, name)) continue;
    core::TRef<TObjectFilter> filter = info->FilterClass();
    filter->Title = ini::GetTranslation(u"Objects", u"filter_" + name, info->Title);
    AttachNode(filter.Get(), Block);
    return filter;
  }
  return nullptr;
}

// --- parameter descriptions -------------------------------------------------------------

namespace {

// The descriptions of the four classes with parameters, made on first use
// and made again when the language changes.
enum { ptBrightContrast, ptLevels, ptColorization, ptHSL, ptCount };

// The order of the entries is the Index that GetParamValue and SetParam take. The integer ranges
// and defaults repeat those the Prepare methods read with, so change both together.
TFilterParams BuildParams(int32_t Table) {
  switch (Table) {
    case ptBrightContrast:
      return {MakeFilterParam(u"Bright", u"Brightness", fpInt, -100, 100, 0),
              MakeFilterParam(u"Contrast", nullptr, fpInt, -100, 100, 0)};
    case ptLevels:
      return {MakeFilterParam(u"Min", nullptr, fpInt, 0, 255, 0),
              MakeFilterParam(u"Med", nullptr, fpInt, -100, 100, 0),
              MakeFilterParam(u"Max", nullptr, fpInt, 0, 255, 255)};
    case ptColorization:
      return {MakeFilterParam(u"Color", nullptr, fpColor, 0, 100, 0),
              MakeFilterParam(u"Amount", nullptr, fpInt, 0, 100, 100)};
    default:
      return {MakeFilterParam(u"Hue", nullptr, fpInt, -180, 180, 0),
              MakeFilterParam(u"Saturation", nullptr, fpInt, -100, 100, 0),
              MakeFilterParam(u"Lightness", nullptr, fpInt, -100, 100, 0)};
  }
}

// Hands out shared ownership: a reset after a language change drops the cache's reference, while a
// caller still reading the old table keeps it alive.
std::shared_ptr<const TFilterParams> CachedParams(int32_t Table) {
  static std::mutex lock;
  static std::shared_ptr<const TFilterParams> tables[ptCount];
  static core::UString language;
  static bool seen = false;
  const std::lock_guard<std::mutex> hold(lock);
  // A change of language clears the four tables (the language marker of the
  // translation hook is what GetTranslation answers for empty names).
  const core::UString now = ini::GetTranslation({}, {}, {});
  // The marker may itself be an empty text, so seen is what tells the first call from an unchanged
  // language.
  if (!seen || now != language) {
    for (auto& t : tables) t.reset();
    language = now;
    seen = true;
  }
  if (!tables[Table]) tables[Table] = std::make_shared<const TFilterParams>(BuildParams(Table));
  return tables[Table];
}

}  // namespace

// --- the linear family ------------------------------------------------------------------

namespace {

// A single-precision result truncated to a byte; NaN gives 0.
uint8_t TruncToByte(float V) {
  // Written as a negation because each comparison with NaN is false, which sends NaN here.
  if (!(V > 0)) return 0;
  // Tested before the cast, since converting a float beyond the byte's range is undefined. 254.9
  // still becomes 254.
  if (V >= 255) return 255;
  return uint8_t(V);
}

// Each pixel of the rows; alpha 255.
template <class Fn>
void ForEachPixel(raster::TFColorA* Pixels, int32_t Width, int32_t Rows, Fn&& Transform) {
  // The count is formed in 64 bits: 65536 x 32768 pixels would overflow an int32_t. The rows must
  // lie directly behind one another.
  raster::TFColorA* end = Pixels + int64_t(Width) * Rows;
  for (raster::TFColorA* p = Pixels; p < end; ++p) {
    Transform(*p);
    p->A = 255;
  }
}

}  // namespace

void TLinearGenerator::SetLinear(float K, float D) {
  std::fill(std::begin(Factor), std::end(Factor), K);
  std::fill(std::begin(Offset), std::end(Offset), D);
}

bool TLinearGenerator::Prepare() {
  // The offset is stored as a fraction of full scale: d = 0.1 adds 25.5. Without keys, k = 1 and d
  // = 0 leave the colours as they are.
  SetLinear(float(ini::GetFloat(Key(this, u"k"), 1)), float(ini::GetFloat(Key(this, u"d"), 0) * 255));
  return true;
}

void TLinearGenerator::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  // Every row is computed: a ramp's rows are all alike, and a colour cube run
  // through a chain that also mixes channels needs each of its rows.
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  ForEachPixel(Pixels, Width, Rows, [this](raster::TFColorA& c) {
    // Index 0 is blue, 1 green and 2 red, so Factor and Offset are in that order too.
    uint8_t* channel[3] = {&c.B, &c.G, &c.R};
    for (int32_t i = 0; i < 3; ++i) {
      const float scaled = float(*channel[i]) * Factor[i];
      *channel[i] = TruncToByte(scaled + Offset[i]);
    }
  });
}

bool TBrightContrastGenerator::Prepare() {
  const int32_t b = ReadClamped(this, u"bright", 0, -100, 100);
  const int32_t c = ReadClamped(this, u"contrast", 0, -100, 100);
  // The angle is kept in double precision: rounded to a single, contrast 0
  // would give a factor of 0.99999994 and take 129 and others down by one.
  const double x = (100 - c) * std::numbers::pi * 0.0025;
  // Contrast 0 gives x = pi/4 and a factor of 1, contrast 50 about 2.414, and contrast -100
  // practically 0. At contrast 100 x is 0, where the tangent can't be divided by, so the factor is
  // set to 10000, nearly a hard threshold.
  const double e = std::fabs(x) > 0.001 ? std::clamp(1 / std::tan(x), 0.0, 10000.0) : 10000.0;
  // Amounts to (v + b) * e + 127.5 * (1 - e): brightness is added before contrast, and contrast
  // turns about middle grey. With b = 0 and contrast 50 the offset is about -180.3, so 100 becomes
  // 61.
  SetLinear(float(e), float((b / 255.0 * e + (1 - e) * 0.5) * 255));
  return true;
}

std::shared_ptr<const TFilterParams> TBrightContrastGenerator::ParamTable() {
  return CachedParams(ptBrightContrast);
}

bool TInvertColor::Prepare() {
  // Gives 255 - v: 200 becomes 55.
  SetLinear(-1, 255);
  return true;
}

// --- levels -----------------------------------------------------------------------------

bool TLevelsGenerator::Prepare() {
  const int32_t min = ReadClamped(this, u"Min", 0, 0, 255);
  const int32_t med = ReadClamped(this, u"Med", 0, -100, 100);
  const int32_t max = ReadClamped(this, u"Max", 255, 0, 255);
  // Equal ends would divide by zero. With a scale of 1 the clamp later turns every input above Min
  // into full white and the others into black.
  const double scale = min == max ? 1.0 : 1.0 / (max - min);
  // Med 0 gives 1, 50 gives 1/3 (brighter) and -50 gives 3 (darker). Med 100 would give 0 and is
  // held at 0.1; Med -100 has a zero divisor and is set to 10 directly.
  const double gamma = std::clamp(med == -100 ? 10.0 : (100.0 - med) / (med + 100.0), 0.1, 10.0);
  InputMin = uint8_t(min);
  for (int32_t i = 0; i < 3; ++i) {
    Gamma[i] = gamma;
    Scale[i] = scale;
    OutLow[i] = 0;
    OutHigh[i] = 255;
  }
  return true;
}

void TLevelsGenerator::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  ForEachPixel(Pixels, Width, Rows, [this](raster::TFColorA& c) {
    uint8_t* channel[3] = {&c.B, &c.G, &c.R};
    for (int32_t i = 0; i < 3; ++i) {
      // Max below Min makes the scale negative: x is kept in 0 .. 1, so the
      // power never sees a negative base.
      const double x = std::clamp(std::max(0, *channel[i] - int32_t(InputMin)) * Scale[i], 0.0, 1.0);
      const int32_t low = OutLow[i], high = OutHigh[i];
      // Truncates: with Min 50, Max 200 and Med 0 an input of 125 gives x = 0.5 and 127.
      const int32_t v = int32_t(low + (high - low) * std::pow(x, Gamma[i]));
      *channel[i] = uint8_t(std::min(std::max(v, low), high));
    }
  });
}

std::shared_ptr<const TFilterParams> TLevelsGenerator::ParamTable() { return CachedParams(ptLevels); }

// --- colorization -----------------------------------------------------------------------

bool TColorizationGenerator::Prepare() {
  Amount = float(ReadClamped(this, u"Amount", 100, 0, 100) * 0.01);
  const uint32_t colour = core::ByteStringToColorDefault(ini::GetValueBytes(Key(this, u"Color")));
  // Takes the three low bytes, lowest first; the top byte is dropped.
  Color = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
  return true;
}

// The weight in 256ths: 100 percent is 256 and replaces the channel completely, 50 is 128, and 30
// rounds from 76.8 to 77.
int32_t TColorizationGenerator::Mix() const { return int32_t(std::nearbyint(double(Amount) * 256)); }

// Luminance draws on all three channels, so an enabled filter can't be reduced to per-channel
// curves. A disabled one answers for what stands behind it.
uint8_t TColorizationGenerator::GetKind() { return IsEnabled() ? uint8_t(fkMixing) : CombinedKind(Next()); }

void TColorizationGenerator::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  const int32_t m = Mix();
  const int32_t tint[3] = {Color.B, Color.G, Color.R};
  ForEachPixel(Pixels, Width, Rows, [&](raster::TFColorA& c) {
    // The weights add up to 68275, not 65536: white has a luminance of 265.
    const uint32_t luminance = (13933u * c.R + 46871u * c.G + 7471u * c.B) >> 16;
    uint8_t* channel[3] = {&c.B, &c.G, &c.R};
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t v = *channel[i];
      // The shift by 7 makes a tint of 128 neutral. Luminance 100 with tint 200 gives 156; a
      // channel of 60 at weight 128 then moves halfway, to 108. Targets above 255 are mixed as
      // they are and the sum is capped.
      const int32_t t = int32_t((luminance * uint32_t(tint[i])) >> 7);
      *channel[i] = uint8_t(std::min(255, v + (t - v) * m / 256));
    }
  });
}

void TColorMultiply::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  const int32_t m = Mix();
  const int32_t tint[3] = {Color.B, Color.G, Color.R};
  ForEachPixel(Pixels, Width, Rows, [&](raster::TFColorA& c) {
    uint8_t* channel[3] = {&c.B, &c.G, &c.R};
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t v = *channel[i];
      // Dividing by 256 keeps t at or below v, so this filter darkens and does not brighten. 200
      // with tint 128 gives 100, and 150 at weight 128.
      const int32_t t = v * tint[i] / 256;
      // An arithmetic shift: the floor of the quotient, also below zero.
      *channel[i] = uint8_t(std::min(255, v + (((t - v) * m) >> 8)));
    }
  });
}

void TDoubleColorMultiply::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  const int32_t m = Mix();
  const int32_t tint[3] = {Color.B, Color.G, Color.R};
  ForEachPixel(Pixels, Width, Rows, [&](raster::TFColorA& c) {
    uint8_t* channel[3] = {&c.B, &c.G, &c.R};
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t v = *channel[i];
      // Here a tint of 128 is neutral and larger ones brighten, up to nearly double. The target is
      // capped before mixing: 200 with tint 200 gives 312, capped to 255, and at weight 128 the
      // result is 227; uncapped it would reach 255.
      const int32_t t = std::min(255, (v * tint[i]) >> 7);
      *channel[i] = uint8_t(std::min(255, v + (t - v) * m / 256));
    }
  });
}

core::UString TColorizationGenerator::GetTitle() {
  // Present until DropPreset removes it, after which the plain title is shown again.
  ini::TIniItem* preset = Key(this, u"Preset");
  if (!preset) return Title;
  const core::UString name = preset->GetValue();
  return Title + u": " + ini::GetTranslation(u"ColorCorrect", name, name);
}

int32_t TColorizationGenerator::SetParam(int32_t Index, const core::UString& Text) {
  return DropPreset(TObjectFilter::SetParam(Index, Text));
}

std::shared_ptr<const TFilterParams> TColorizationGenerator::ParamTable() {
  return CachedParams(ptColorization);
}

// --- HSL ----------------------------------------------------------------------------------

bool THSLGenerator::Prepare() {
  // Degrees become 256ths of the colour circle: 180 gives 128 and -90 gives -64.
  HueShift = int32_t(std::nearbyint(ReadClamped(this, u"Hue", 0, -180, 180) / 360.0 * 256));
  // Percent become 256ths, so 100 gives 256 and -50 gives -128.
  SatShift = int32_t(std::nearbyint(ReadClamped(this, u"Saturation", 0, -100, 100) * 2.56));
  LightShift = int32_t(std::nearbyint(ReadClamped(this, u"Lightness", 0, -100, 100) * 2.56));
  return true;
}

uint8_t THSLGenerator::GetKind() { return IsEnabled() ? uint8_t(fkMixing) : CombinedKind(Next()); }

void THSLGenerator::ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) {
  if (!Pixels || Width <= 0 || Rows <= 0) return;
  ForEachPixel(Pixels, Width, Rows,
               [this](raster::TFColorA& c) { ShiftColorHSL(c.R, c.G, c.B, HueShift, SatShift, LightShift); });
}

std::shared_ptr<const TFilterParams> THSLGenerator::ParamTable() { return CachedParams(ptHSL); }

// --- the filter table ---------------------------------------------------------------------

bool SetFilterAt(TFilterTable& Table, int32_t Index, core::TRef<TObjectFilter> Filter) {
  if (!Filter) return false;
  if (Index < 0 || Index >= kFilterTableSize) {
    Filter->ReportOnce([&] {
      return u"Filter table: index " + core::IntToUString(Index) + u" is out of range; the filter " +
             Quoted(Filter->Title) + u" is left out";
    });
    return false;
  }
  if (size_t(Index) >= Table.Items.size()) {
    // Doubles until the index fits: a table of 4 slots asked for index 9 grows to 16. The new
    // slots are empty.
    size_t capacity = Table.Items.empty() ? 4 : Table.Items.size();
    while (capacity <= size_t(Index)) capacity *= 2;
    Table.Items.resize(capacity);
  }
  // The filter's own chain goes in front of what the slot held.
  TObjectFilter* tail = Filter.Get();
  while (tail->Next()) tail = tail->Next();
  // With A, B in the slot and C, D coming in, the slot ends up as C, D, A, B. The tail has no
  // follower, so SetNext releases nothing here.
  tail->SetNext(std::move(Table.Items[size_t(Index)]));
  Table.Items[size_t(Index)] = std::move(Filter);
  Table.MinIndex = uint8_t(std::min<int32_t>(Table.MinIndex, Index));
  // Count is one past the highest index used, not the number of filters. The byte fields require
  // kFilterTableSize to be at most 255.
  Table.Count = uint8_t(std::max<int32_t>(Table.Count, Index + 1));
  return true;
}

// Slots beyond the grown part read as empty. The pointer is borrowed: the table stays the owner.
TObjectFilter* GetFilterAt(const TFilterTable& Table, int32_t Index) {
  if (Index < 0 || size_t(Index) >= Table.Items.size()) return nullptr;
  return Table.Items[size_t(Index)].Get();
}

bool HasFilterAt(const TFilterTable& Table, int32_t Index) { return GetFilterAt(Table, Index) != nullptr; }

void FreeFilterTable(TFilterTable& Table) {
  // Used slots lie between MinIndex and Count; an empty table has 255 and 0, so the loop does not
  // run.
  for (int32_t i = Table.MinIndex; i < Table.Count && size_t(i) < Table.Items.size(); ++i)
    Table.Items[size_t(i)].Reset();
  Table.Items.clear();
  // The highest value, so that the first SetFilterAt afterwards lowers it to its own index.
  Table.MinIndex = 255;
  Table.Count = 0;
}

// --- byte ranges ----------------------------------------------------------------------------

bool InByteRange(uint8_t Value, const TByteRange& Range) { return Range.Low <= Value && Value < Range.High; }

void UnionByteRange(TByteRange& Range, const TByteRange& Other) {
  // An empty range is skipped, or its Low would drag the result along; High is exclusive, so Low =
  // High is empty. A gap is covered as well: 2 to 4 joined with 8 to 10 gives 2 to 10.
  if (Other.Low >= Other.High) return;
  if (Range.Low >= Range.High) {
    Range = Other;
    return;
  }
  Range.Low = std::min(Range.Low, Other.Low);
  Range.High = std::max(Range.High, Other.High);
}

// Without a dot the answer is the end of the range, so the bytes from the start up to the result
// are the part before the last dot in either case.
int32_t LastDotInRange(const core::TByteString& Text, int32_t Start, int32_t Length) {
  const int32_t from = std::clamp(Start, 0, Text.Length());
  // Length is limited to what remains before it is added, so a huge value can't overflow the sum.
  const int32_t end = from + std::clamp(Length, 0, Text.Length() - from);
  for (int32_t i = end - 1; i >= from; --i)
    if (Text.GetByte(i) == '.') return i;
  return end;
}

}  // namespace scene
