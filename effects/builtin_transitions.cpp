// The built-in transitions of a show source: the readers that turn a slide's
// effect entry into a TXylEffect, the pool of checked effects that "default"
// slides draw from, and the narrowing of a pooled record to one variant.
#include <algorithm>
#include <cmath>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/log.h"
#include "effects/show_source.h"

namespace effects {
namespace {

using core::UString;

// The parameter's text with the store's fallbacks.
UString Param(TEffectProp* Effect, const char16_t* Name) { return GetParamValue(Effect, Name); }
// The text of the entry's own item only (nothing from the store effect).
bool OwnParam(TEffectProp* Effect, const char16_t* Name, UString& Value) {
  // Value keeps what the caller passed in when the entry has no such item, so ReadCurling, which
  // ignores the result, goes on with an empty text.
  const ini::TIniItem* item = Effect ? Effect->FindParam(Name, false) : nullptr;
  if (!item) return false;
  Value = item->GetValue();
  return true;
}

double ToNumber(const UString& Text, double Default) {
  // ToFloatDef covers text that does not parse; the finite check also turns an infinity or NaN
  // into Default, so no such value reaches the records.
  const double v = core::StrToByteString(Text).ToFloatDef(Default);
  return std::isfinite(v) ? v : Default;
}
int32_t ToInteger(const UString& Text, int32_t Default) { return core::StrToByteString(Text).ToIntDef(Default); }
float ToSingle(const UString& Text, float Default) {
  const double v = ToNumber(Text, Default);
  // The bound lies just under the largest float. A double such as 1e39 parses well but has no
  // float value, so Default replaces it before the cast.
  return std::fabs(v) <= 3.4e38 ? float(v) : Default;
}
// True only for "1", false only for "0", else Default.
bool ToBool(const UString& Text, bool Default) {
  if (Text == u"1") return true;
  if (Text == u"0") return false;
  return Default;
}

// Whether character Position (1 based) of Flags is "1".
uint8_t FlagAt(const UString& Flags, size_t Position) {
  // Position is unsigned, so the test against 1 has to come before Position - 1. A text shorter
  // than the flags asked for simply reads as unset: "01" gives 0, 1, 0, 0 for positions 1 to 4.
  return Position >= 1 && Position <= Flags.size() && Flags[Position - 1] == u'1' ? 1 : 0;
}

// Counts the half-open range From to To, cut at the end of the list. The readers multiply two such
// counts when an action combines with a direction.
int32_t CountSet(const std::vector<uint8_t>& Flags, size_t From, size_t To) {
  int32_t n = 0;
  for (size_t i = From; i < To && i < Flags.size(); ++i) n += Flags[i] ? 1 : 0;
  return n;
}

// The record when it has a variant, else nil.
core::TRef<TXylEffect> Usable(core::TRef<TXylEffect> Record) {
  // Readers end here so that a null result means nothing is enabled; whoever gets a record can
  // divide by its VariantCount.
  return Record->VariantCount > 0 ? std::move(Record) : nullptr;
}

// Own "smoothline" through the setter, Default when the entry has none or
// it does not parse.
void ReadOwnSmoothLine(TXylEffect* Record, TEffectProp* Effect, double Default) {
  UString text;
  Record->SetSmoothLine(OwnParam(Effect, u"smoothline", text) ? ToNumber(text, Default) : Default);
}

// An entry counts as checked unless its own item is exactly "0"; a missing or odd text leaves it
// on.
bool OwnChecked(TEffectProp* Effect) {
  UString text;
  return OwnParam(Effect, u"checked", text) ? ToBool(text, true) : true;
}

// A custom transition: one variant, its section the first checked variant's.
core::TRef<TXylEffect> CustomRecord(TEffectProp* Effect) {
  // The record is returned even when Effect is null or has no checked variant. VariantCount is
  // still 1 then, and Data stays as the new record had it.
  auto record = core::New<TXylEffect>(scene::tkCustom);
  if (Effect) {
    const int32_t n = Effect->GetVariantCount();
    for (int32_t i = 0; i < n; ++i)
      if (Effect->IsVariantChecked(i)) {
        record->Data = Effect->BuildVariantSection(i);
        break;
      }
  }
  record->VariantCount = 1;
  record->BoolParams = {1};
  return record;
}

// Directions of push, slide, flip and swap: positions 2, 1, 3, 4.
void ReadFourDirections(std::vector<uint8_t>& Flags, const UString& Direction) {
  // The stored order swaps the first two characters of the text: "1000" becomes 0, 1, 0, 0.
  // Whoever reads these flags must use this order, not the order of the source text.
  for (size_t p : {2, 1, 3, 4}) Flags.push_back(FlagAt(Direction, p));
}

}  // namespace

// One flag and at most one variant, so an unchecked dissolve comes back as null.
core::TRef<TXylEffect> ReadDissolve(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkDissolve);
  r->BoolParams = {uint8_t(OwnChecked(Effect) ? 1 : 0)};
  r->VariantCount = r->BoolParams[0];
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadHourhand(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkHourhand);
  const UString action = Param(Effect, u"action"), direction = Param(Effect, u"direction");
  // Two action flags come first and nine direction flags follow, at indexes 2 to 10.
  // NarrowToVariant relies on this layout and its limit of 11, so the two must change together.
  for (size_t p = 1; p <= 2; ++p) r->BoolParams.push_back(FlagAt(action, p));
  for (size_t p = 1; p <= 9; ++p) r->BoolParams.push_back(FlagAt(direction, p));
  r->FloatParams = {ToSingle(Param(Effect, u"offset"), 0)};
  ReadOwnSmoothLine(r.Get(), Effect, 0.35);
  // Each enabled action pairs with each enabled direction: 2 actions and 3 directions give 6
  // variants. If either group is empty the product is 0 and the reader returns null.
  r->VariantCount = CountSet(r->BoolParams, 0, 2) * CountSet(r->BoolParams, 2, 11);
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadShapes(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkShapes);
  const UString action = Param(Effect, u"action"), direction = Param(Effect, u"direction");
  // Same layout as the hourhand, with three directions at indexes 2 to 4, which is the limit of 5
  // in NarrowToVariant.
  for (size_t p = 1; p <= 2; ++p) r->BoolParams.push_back(FlagAt(action, p));
  for (size_t p = 1; p <= 3; ++p) r->BoolParams.push_back(FlagAt(direction, p));
  r->IntParams = {ToInteger(Param(Effect, u"centerx"), 50), ToInteger(Param(Effect, u"centery"), 50)};
  ReadOwnSmoothLine(r.Get(), Effect, 0);
  r->VariantCount = CountSet(r->BoolParams, 0, 2) * CountSet(r->BoolParams, 2, 5);
  return Usable(std::move(r));
}

// Serves two kinds that share eight directions and no actions, so the variant count is just the
// number of set flags.
core::TRef<TXylEffect> ReadGatesPage(TEffectProp* Effect, int32_t Kind) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(Kind);
  const UString direction = Param(Effect, u"direction");
  for (size_t p = 1; p <= 8; ++p) r->BoolParams.push_back(FlagAt(direction, p));
  ReadOwnSmoothLine(r.Get(), Effect, 0);
  r->VariantCount = CountSet(r->BoolParams, 0, 8);
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadMosaic(TEffectProp* Effect) {
  auto r = core::New<TXylEffect>(scene::tkMosaic);
  r->BoolParams = {uint8_t(!Effect || OwnChecked(Effect) ? 1 : 0)};
  r->IntParams = {ToInteger(Param(Effect, u"cols"), 1), ToInteger(Param(Effect, u"rows"), 1),
                  ToInteger(Param(Effect, u"appearence"), 0)};
  r->VariantCount = r->BoolParams[0];
  return Usable(std::move(r));
}

// Push and slide differ only in Kind. The flags hold nothing but the four directions, which lets
// NarrowToVariant walk the whole list.
core::TRef<TXylEffect> ReadPushSlide(TEffectProp* Effect, int32_t Kind) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(Kind);
  ReadFourDirections(r->BoolParams, Param(Effect, u"direction"));
  r->VariantCount = CountSet(r->BoolParams, 0, 4);
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadCurling(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkCurling);
  const UString action = Param(Effect, u"action");
  UString direction;
  // Direction is taken from the entry alone, unlike the action, which may fall back to the store.
  // Without an own item all eight flags are 0 and the reader returns null.
  OwnParam(Effect, u"direction", direction);
  for (size_t p = 1; p <= 2; ++p) r->BoolParams.push_back(FlagAt(action, p));
  // The directions are stored back to front: character 8 lands at index 2 and character 1 at index
  // 9. The loop ends when p reaches 0, before the unsigned counter could wrap.
  for (size_t p = 8; p >= 1; --p) r->BoolParams.push_back(FlagAt(direction, p));
  // The two switches sit at indexes 10 and 11, behind the directions, so that neither the variant
  // count nor NarrowToVariant touches them.
  r->BoolParams.push_back(Param(Effect, u"usecolor") == u"1" ? 1 : 0);
  r->BoolParams.push_back(Param(Effect, u"usevolume") == u"1" ? 1 : 0);
  // The colour as the drawing side takes it: red in the low byte.
  const uint32_t argb = core::ByteStringToColorDefault(core::StrToByteString(Param(Effect, u"color")));
  // Swaps the red and blue bytes and drops alpha: 0xFF112233 becomes 0x00332211.
  const uint32_t colorRef = (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
  r->IntParams = {ToInteger(Param(Effect, u"pipe"), 1), int32_t(colorRef)};
  r->FloatParams = {ToSingle(Param(Effect, u"radius"), 0), ToSingle(Param(Effect, u"3dvolume"), 0.125f)};
  r->VariantCount = CountSet(r->BoolParams, 0, 2) * CountSet(r->BoolParams, 2, 10);
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadFlip(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkFlip);
  ReadFourDirections(r->BoolParams, Param(Effect, u"direction"));
  // Appended after the four directions and left out of the count below; NarrowToVariant stops at
  // four flags for this kind to keep both options as read.
  r->BoolParams.push_back(Param(Effect, u"spin_center") == u"1" ? 1 : 0);
  r->BoolParams.push_back(Param(Effect, u"nonlinear_speed") == u"1" ? 1 : 0);
  r->FloatParams = {ToSingle(Param(Effect, u"3dvolume"), 0.5f)};
  r->VariantCount = CountSet(r->BoolParams, 0, 4);
  return Usable(std::move(r));
}

core::TRef<TXylEffect> ReadSwap(TEffectProp* Effect) {
  if (!Effect) return nullptr;
  auto r = core::New<TXylEffect>(scene::tkSwap);
  ReadFourDirections(r->BoolParams, Param(Effect, u"direction"));
  r->FloatParams = {ToSingle(Param(Effect, u"depth"), 4), ToSingle(Param(Effect, u"distance"), 1),
                    ToSingle(Param(Effect, u"angle"), 60)};
  r->VariantCount = CountSet(r->BoolParams, 0, 4);
  return Usable(std::move(r));
}

// Copies the lists and settings of a pooled template into a new record. PickPoolTransition needs
// this because narrowing, and the number added for a mosaic, would otherwise change the template
// for later slides.
core::TRef<TXylEffect> CloneTransition(const TXylEffect* Template) {
  auto r = core::New<TXylEffect>(Template->Kind);
  r->IntParams = Template->IntParams;
  r->FloatParams = Template->FloatParams;
  r->BoolParams = Template->BoolParams;
  r->Name = Template->Name;
  r->SetSmoothLine(Template->SmoothLine);
  r->Data = Template->Data;
  r->VariantCount = Template->VariantCount;
  return r;
}

// Works in place on the flags, with V counted from 0 over the enabled variants. V must be below
// VariantCount: past the end no variant is kept. VariantCount itself is not adjusted.
void NarrowToVariant(TXylEffect* Record, uint32_t V) {
  std::vector<uint8_t>& f = Record->BoolParams;
  const int32_t kind = Record->Kind;
  if (kind == scene::tkHourhand || kind == scene::tkShapes || kind == scene::tkCurling) {
    // Actions x directions: the V-th enabled pair in action-major order.
    const size_t last = kind == scene::tkHourhand ? 11 : kind == scene::tkShapes ? 5 : 10;
    // A list too short for the layout is left as it is, since the iterators below would run past
    // its end.
    if (f.size() < last) return;
    std::vector<uint8_t> rows[2] = {{f.begin() + 2, f.begin() + ptrdiff_t(last)},
                                    {f.begin() + 2, f.begin() + ptrdiff_t(last)}};
    uint32_t k = 0;
    for (size_t a = 0; a < 2; ++a) {
      if (!f[a]) continue;
      // The action flag is cleared first and set again only if the V-th pair turns up in its row.
      f[a] = 0;
      for (size_t d = 0; d + 2 < last; ++d) {
        if (!rows[a][d]) continue;
        rows[a][d] = k == V ? 1 : 0;
        if (k == V) f[a] = 1;
        ++k;
      }
    }
    for (size_t d = 0; d + 2 < last; ++d) f[d + 2] = rows[0][d] || rows[1][d] ? 1 : 0;
    return;
  }
  // Flip has two option flags behind its directions that must survive, so its walk ends at four.
  // For the rest, flags 1, 0, 1, 1 with V = 1 become 0, 0, 1, 0: unset flags are skipped and do
  // not advance k.
  const size_t n = kind == scene::tkFlip ? std::min<size_t>(4, f.size()) : f.size();
  uint32_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!f[i]) continue;
    f[i] = k == V ? 1 : 0;
    ++k;
  }
}

core::TRef<TXylEffect> TXylSource::CreateTransitionByType(TEffectProp* Effect, int32_t Index) {
  switch (GetTypeIndex(Effect)) {
    case 0:
    case 1:
      // A negative Index marks a call from BuildTransitionPool. Returning null there keeps entries
      // of these types from drawing on the pool while it is being filled.
      return Index >= 0 ? PickPoolTransition(Index) : nullptr;
    case 3:
      return nullptr;
    case 2:
      return ReadDissolve(Effect);
    case 4:
      return ReadHourhand(Effect);
    case 5:
      return ReadShapes(Effect);
    case 6:
      return ReadGatesPage(Effect, scene::tkGates);
    case 7:
      return ReadGatesPage(Effect, scene::tkPage);
    case 8:
      return ReadMosaic(Effect);
    case 9:
      return ReadPushSlide(Effect, scene::tkPush);
    case 10:
      return ReadPushSlide(Effect, scene::tkSlide);
    case 11:
      return ReadCurling(Effect);
    case 12:
      return ReadFlip(Effect);
    case 13:
      return ReadSwap(Effect);
    default:
      return CustomRecord(Effect);
  }
}

void TXylSource::AddPoolTemplate(core::TRef<TXylEffect> Template) {
  if (!Template) return;
  // PickPoolTransition takes a remainder by VariantCount, so a template with none must never enter
  // the pool.
  if (Template->VariantCount < 1) {
    core::GetLog()->Add(u"Transition pool: an effect without an enabled variant left out");
    return;
  }
  Pool.push_back(std::move(Template));
}

void TXylSource::BuildTransitionPool() {
  Pool.clear();
  DefaultEffectTime = ToNumber(Manager->GetDefaultTimeText(), 0);
  const int32_t count = Manager->GetEffectCount();
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* effect = Manager->GetEffect(i);
    // An entry whose check state is 0 contributes nothing, whatever its variants say.
    if (!effect || effect->GetCheckState() == 0) continue;
    if (!core::SameText(effect->GetEffectType(), u"custom")) {
      // The -1 says that the pool is under construction. The readers return null for an entry with
      // nothing enabled, and AddPoolTemplate ignores null.
      AddPoolTemplate(CreateTransitionByType(effect, -1));
      continue;
    }
    // Only variants with an item can be built: walking those, not every
    // variant number, keeps the cost to the size of the store.
    for (int32_t j : effect->VariantsWithItems()) {
      if (!effect->IsVariantChecked(j)) continue;
      auto r = core::New<TXylEffect>(scene::tkCustom);
      // Every checked custom variant becomes a template of its own, so a custom effect with five
      // of them takes five places in the pool, while a built-in effect takes one however many
      // directions it has.
      r->Data = effect->BuildVariantSection(j);
      r->VariantCount = 1;
      r->BoolParams = {1};
      AddPoolTemplate(std::move(r));
    }
  }
  // PoolOrder is a permutation of the indexes of Pool. It has to be rebuilt whenever Pool changes,
  // or PickPoolTransition would index past the end or miss templates.
  PoolOrder.resize(Pool.size());
  for (size_t i = 0; i < PoolOrder.size(); ++i) PoolOrder[i] = int32_t(i);
  ShuffleOrder(PoolOrder);
}

uint32_t TXylSource::Random(uint32_t N) {
  // Covers 0 as well as 1, so the remainder below never divides by zero.
  if (N < 2) return 0;
  // Rejection keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % N;
  uint64_t x;
  do x = Generator_();
  while (x >= limit);
  // The limit is a multiple of N, so the values kept fall evenly on the remainders 0 to N - 1.
  return uint32_t(x % N);
}

void TXylSource::ShuffleOrder(std::vector<int32_t>& Order) {
  // A Fisher-Yates shuffle from the back: place i - 1 swaps with one of the places 0 to i - 1,
  // itself included, which is what makes all orders equally likely.
  for (size_t i = Order.size(); i > 1; --i) std::swap(Order[i - 1], Order[Random(uint32_t(i))]);
}

// Two 12-bit draws side by side give 0 to 16777215.
int32_t TXylSource::RandomSeed24() { return int32_t(Random(4096) * 4096 + Random(4096)); }

core::TRef<TXylEffect> TXylSource::PickPoolTransition(int32_t Index) {
  if (Pool.empty()) return nullptr;
  const uint32_t n = uint32_t(Pool.size());
  uint32_t c;
  if (Deterministic) {
    // Callers pass an Index of 0 or more. The same Index picks the same template until the pool is
    // built again.
    c = uint32_t(Index) % n;
  } else {
    c = uint32_t(PoolCounter) % n;
    // The sum is done unsigned, where passing the largest value wraps instead of being signed
    // overflow.
    PoolCounter = int32_t(uint32_t(PoolCounter) + 1);
    // Every pass through the pool has an order of its own.
    if (c == 0) ShuffleOrder(PoolOrder);
  }
  const TXylEffect* t = Pool[size_t(PoolOrder[c])].Get();
  const uint32_t variants = uint32_t(t->VariantCount);
  uint32_t v;
  if (Deterministic) {
    // Variants also follow the slide number, matching its odd or even parity, or the opposite when
    // Parity is set. With 3 variants and Parity false, Index 4 gives 1 and moves on to 2. Index 5
    // gives 2, would need 3 and wraps to 0, so an odd count can miss the parity.
    v = uint32_t(Index) % variants;
    if ((v & 1) != ((uint32_t(Index) & 1) ^ (Parity ? 1u : 0u))) v = v + 1 >= variants ? 0 : v + 1;
  } else {
    v = Random(variants);
    // Consecutive chance picks alternate between odd and even variants.
    if (((v & 1) == 0) != Parity) v = v + 1 >= variants ? 0 : v + 1;
    // Parity is switched only on this path; the deterministic one reads it without changing it, so
    // its picks do not depend on earlier calls.
    Parity = !Parity;
  }
  core::TRef<TXylEffect> r = CloneTransition(t);
  NarrowToVariant(r.Get(), v);
  return r;
}

core::TRef<TXylEffect> TXylSource::GetSlideTransition(int32_t Index, double& Time, float& SmoothLine) {
  // Both outputs are set before the first exit, so a caller that gets null never reads stale
  // values.
  Time = 0;
  SmoothLine = 0;
  // A show without slides draws the blank slide, which has no transition.
  if (Index < 0 || SlideCount < 1) return nullptr;
  // Slide numbers wrap round: with 10 slides, Index 12 reads the entry of slide 2, and the wrapped
  // number also drives the deterministic choices below.
  Index %= SlideCount;
  TEffectProp* entry = Manager->GetSlideEffect(Index);
  if (!entry) return nullptr;
  Time = ToNumber(entry->GetParamValue(u"time"), 0);
  SmoothLine = ToSingle(entry->GetParamValue(u"smoothline"), 0);
  const UString name = entry->GetName();
  core::TRef<TXylEffect> r;
  if (core::SameText(name, u"default") || core::SameText(name, u"defowntime")) {
    r = PickPoolTransition(Index);
    // The two names share the pool and differ in time only: "default" takes the store's time,
    // while "defowntime" keeps the one read from the entry.
    if (core::SameText(name, u"default")) Time = DefaultEffectTime;
    // The smooth line belongs to the chosen template, so it replaces the entry's own value.
    SmoothLine = r ? float(r->SmoothLine) : 0;
  } else if (core::SameText(name, u"quick")) {
  } else {
    static const char16_t* const kBuiltins[] = {u"dissolve", u"hourhand", u"shapes", u"gates", u"page", u"mosaic",
                                                u"push",     u"slide",    u"curling", u"flip", u"swap"};
    const auto* found = std::find_if(std::begin(kBuiltins), std::end(kBuiltins),
                                     [&](const char16_t* b) { return core::SameText(name, b); });
    if (found == std::end(kBuiltins)) {
      r = CustomRecord(entry);
    } else {
      // The case numbers are positions in kBuiltins, with the last name falling to default. Adding
      // or moving a name means changing both.
      switch (found - std::begin(kBuiltins)) {
        case 0: r = ReadDissolve(entry); break;
        case 1: r = ReadHourhand(entry); break;
        case 2: r = ReadShapes(entry); break;
        case 3: r = ReadGatesPage(entry, scene::tkGates); break;
        case 4: r = ReadGatesPage(entry, scene::tkPage); break;
        case 5: r = ReadMosaic(entry); break;
        case 6: r = ReadPushSlide(entry, scene::tkPush); break;
        case 7: r = ReadPushSlide(entry, scene::tkSlide); break;
        case 8: r = ReadCurling(entry); break;
        case 9: r = ReadFlip(entry); break;
        default: r = ReadSwap(entry); break;
      }
    }
  }
  if (!r) {
    Time = 0;
    return nullptr;
  }
  // Goes behind the columns, rows and appearance. A pooled record is a clone here, so its template
  // keeps three numbers. In deterministic mode the slide number stands in for chance and the slide
  // gets the same value each time.
  if (r->Kind == scene::tkMosaic) r->IntParams.push_back(Deterministic ? Index : RandomSeed24());
  // A transition that takes no time is reported as none, even though a record was built.
  if (Time == 0) return nullptr;
  return r;
}

}  // namespace effects
