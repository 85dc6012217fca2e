// TEffectProp: one effect entry of a store (see effect_manager.h), and the
// flag-text and descriptor helpers it reads check states and user properties
// with.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

#include "core/case_folding.h"
#include "core/string_list.h"
#include "effects/effect_manager.h"
#include "effects/effect_names.h"
#include "effects/hash_list_ignore_case.h"

namespace effects {

namespace {

// Variant item names are "slide_" and the digits of every key: a name longer
// than this (keys of thousands of choices) names no variant, so that building
// one costs a bounded time whatever the keys hold.
constexpr size_t kMaxVariantNameLength = 8192;

core::TSystemTime SystemUtcTime() {
  // The nanoseconds are cut, not rounded, to milliseconds: 999999999 gives 999, so the result
  // never reaches 1000 and needs no carry into the seconds.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return core::UnixTimeToUtcSystemTime(int64_t(now.tv_sec), uint16_t(now.tv_nsec / 1000000));
}

// Nil stands for the system clock. The pointer is swapped and read atomically, so a reader gets
// either the old clock or the new one whole.
std::atomic<TUtcClock> RevisionClock{nullptr};

// Used in two roles: the key that holds the check state when an effect lists no keys, and the
// "sectionfield" value that means the effect has no variant keys.
const char16_t kChecked[] = u"checked";

bool IsCustomType(const UString& Type) { return SameName(Type, u"custom"); }

}  // namespace

// --- Flag texts and descriptors ------------------------------------------------

int32_t FlagTextState(const UString& Text) {
  if (Text.empty()) return 0;
  int32_t state = Text[0] == u'1' ? 2 : 0;
  // The first character sets the expectation and the first one that contradicts it settles the
  // answer as mixed: "110" goes from 2 to 1, "001" from 0 to 1. Characters other than "0" and "1"
  // change nothing, so "1x1" reads as 2.
  for (size_t i = 1; i < Text.size() && state != 1; ++i) {
    if ((state == 0 && Text[i] == u'1') || (state == 2 && Text[i] == u'0')) state = 1;
  }
  return state;
}

// The length of the text is kept, since each character stands for one choice; only an empty text
// grows, to one character. State 1 turns "0110" into "0100" and "000" into "100".
UString SetFlagText(const UString& Text, int32_t State) {
  UString result = Text.empty() ? UString(u"0") : Text;
  switch (State) {
    case 0:
      std::fill(result.begin(), result.end(), u'0');
      break;
    case 1: {
      const size_t first = result.find(u'1');
      if (first == UString::npos) {
        result[0] = u'1';
      } else {
        for (size_t i = first + 1; i < result.size(); ++i)
          if (result[i] == u'1') result[i] = u'0';
      }
      break;
    }
    case 2:
      std::fill(result.begin(), result.end(), u'1');
      break;
    default:
      break;
  }
  return result;
}

UString GetDescriptorField(const core::TCommaList& Parts, const UString& Name) {
  for (int32_t n = 0; n < Parts.Count(); ++n) {
    const UString part = Parts.GetStr(n);
    // Only the first colon separates name and value, so "name:a:b" answers "a:b". A part without a
    // colon is passed over, and the name is compared as it stands, without trimming.
    const size_t colon = part.find(u':');
    if (colon != UString::npos && core::SameText(std::u16string_view(part).substr(0, colon), Name))
      return part.substr(colon + 1);
  }
  return {};
}

int32_t RemoveItemsNotIn(ini::TIniList* List, const std::vector<UString>& Names) {
  if (!List) return 0;
  const core::TRef<THashListIgnoreCase> names = core::New<THashListIgnoreCase>(251);
  for (const UString& name : Names) names->GetOrAdd(name);
  int32_t removed = 0;
  // Running from the end keeps the indexes still to be visited valid, because a deletion only
  // moves the children behind it.
  for (int32_t i = List->Count() - 1; i >= 0; --i) {
    if (names->Contains(List->Item(i)->GetName())) continue;
    List->Delete(i);
    ++removed;
  }
  return removed;
}

// --- The revision clock -----------------------------------------------------------

TUtcClock SetRevisionClock(TUtcClock Clock) { return RevisionClock.exchange(Clock); }

core::TSystemTime CurrentUtcTime() {
  // Read once into a local, so the nil test and the call use the same pointer even when
  // SetRevisionClock swaps it in between.
  const TUtcClock clock = RevisionClock.load();
  return clock ? clock() : SystemUtcTime();
}

core::TByteString DateTimeText(double DateTime) {
  // Zero, infinities and NaN have no usable logarithm, and converting such a result to an integer
  // is undefined; they are all written as 0.
  if (!std::isfinite(DateTime) || DateTime == 0) return core::FloatToByteString(0, 0);
  // Decimals for 16 significant digits: the digits before the point count.
  const int32_t magnitude = int32_t(std::floor(std::log10(std::fabs(DateTime))));
  // For 45000.5 the logarithm is about 4.65, the magnitude 4 and the decimals 11: five digits
  // before the point and eleven after make 16. From 1e16 upwards no decimals are left, and very
  // small numbers stop at 60.
  const int32_t decimals = std::clamp(15 - magnitude, 0, 60);
  return core::FloatToByteString(DateTime, decimals);
}

// --- TEffectProp: identity -----------------------------------------------------------

TEffectProp::TEffectProp(ini::TIniObject* Node, TXYLEffectManager* Manager)
    : Manager_(Manager), Node_(Node) {
  XYL_ASSERT(Node && Manager, "");
  // Needs both members set: it reads the block's type and, for a reference, goes through the
  // manager to the store effect, which may create that effect's prop.
  ReadKeys();
}

void TEffectProp::Dispose() {
  Node_.Reset();
  core::TRefObject::Dispose();
}

// Fills the cached keys from the "key" item, a comma-separated list. A later edit of that item in
// the document is not noticed here; AssignFrom calls this again after it has replaced the block's
// contents.
void TEffectProp::ReadKeys() {
  if (!IsReference()) {
    ini::SplitValue(Node_->FindValue(u"key"), Keys_, ',');
    return;
  }
  TEffectProp* store = StoreEffect();
  if (store)
    ini::SplitValue(store->GetNode()->FindValue(u"key"), Keys_, ',');
  else
    Keys_ = core::TCommaList::SplitStr(kChecked, ',');
}

bool TEffectProp::IsReference() {
  // 0 means not yet known, 1 a reference, -1 a store effect. The type is compared once and then
  // remembered, so code that changes the block's type must set the state back to 0, as
  // SetNameAndType does.
  if (RefState_ == 0) RefState_ = SameName(Node_->GetValue(), u"AnEffect") ? 1 : -1;
  return RefState_ > 0;
}

// The folded result is what lets callers compare it with lower-case literals such as u"defowntime"
// by plain equality.
UString TEffectProp::GetName() {
  if (IsReference()) return core::FoldCase(ini::GetValue(Node_->FindValue(u"ref")));
  return core::FoldCase(Node_->GetName());
}

TEffectProp* TEffectProp::StoreEffect() {
  if (!IsReference()) return this;
  // A stored block that is itself a reference would name itself again: it
  // counts as missing (and gets no prop here), so no lookup follows
  // references in a circle.
  const ini::TIniObject* block = Manager_->GetStoreRoot()->FindObject(GetName());
  if (!block || SameName(block->GetValue(), u"AnEffect")) return nullptr;
  // The block's position among the root's objects serves as the effect index; this relies on
  // GetEffect listing the stored effects first, in document order.
  return Manager_->GetEffect(block->ObjectIndex());
}

UString TEffectProp::GetEffectType() {
  if (!IsReference()) return Node_->GetValue();
  if (TEffectProp* store = StoreEffect()) return store->GetEffectType();
  return ini::GetValue(Node_->FindValue(u"ref"));
}

int32_t TEffectProp::GetTypeIndex() {
  if (IsReference()) {
    // A stored effect decides by its own "stdidx", even when it bears a built-in name; the names
    // below count only when the store has no such effect.
    if (TEffectProp* store = StoreEffect()) return store->GetTypeIndex();
    const UString name = GetName();
    if (name == u"default") return 0;
    if (name == u"defowntime") return 1;
    if (name == u"quick") return 3;
    return 2;
  }
  return ini::GetInteger(Node_->FindValue(u"stdidx"), -1);
}

// --- Parameters --------------------------------------------------------------------

ini::TIniItem* TEffectProp::FindParam(const UString& Name, bool Create) {
  ini::TIniList* list = Node_.Get();
  // The time of a store effect lives one level up, in the list that holds its block, so all
  // effects of that list share one value. A reference keeps its own "time". A block without a
  // parent has no place for it and gets nil.
  if (!IsReference() && SameName(Name, u"time")) list = Node_->Parent();
  if (!list) return nullptr;
  return Create ? list->GetOrAddValue(Name) : list->FindValue(Name);
}

// Tells a missing item from an empty one, which a plain read of the value would not. Value is left
// untouched when the answer is false.
bool TEffectProp::OwnValue(const UString& Name, UString& Value) {
  const ini::TIniItem* item = Node_->FindValue(Name);
  if (!item) return false;
  Value = item->GetValue();
  return true;
}

UString TEffectProp::GetParamValue(const UString& Name) {
  const ini::TIniItem* item = FindParam(Name, false);
  if (IsReference()) {
    // The caption always comes from the named effect, even when the reference has an item of its
    // own. FindEffect is used rather than StoreEffect because it also finds the built-in entries;
    // the reference test keeps the call from going round in a circle.
    if (SameName(Name, u"caption")) {
      TEffectProp* named = Manager_->FindEffect(GetName());
      return named && !named->IsReference() ? named->GetParamValue(Name) : UString();
    }
    if (item) return item->GetValue();
    // The order is own item, store effect, store root. A slide that names an effect the store
    // lacks and has no "time" of its own therefore reads the root's "time".
    if (TEffectProp* store = StoreEffect()) return store->GetParamValue(Name);
    return ini::GetValue(Manager_->GetStoreRoot()->FindValue(Name));
  }
  // The time of this entry is taken from the store root directly instead of from its block's
  // parent, as FindParam would do.
  if (SameName(Name, u"time") && GetName() == u"defowntime")
    return ini::GetValue(Manager_->GetStoreRoot()->FindValue(u"time"));
  return ini::GetValue(item);
}

void TEffectProp::ChangedIfStored() {
  if (!IsReference()) Manager_->Changed();
}

bool TEffectProp::SetParamValue(const UString& Name, const UString& Text) {
  if (Manager_->ReadOnly) return false;
  if (IsReference()) {
    // The store effect is written first, and that nested call reports the change to the manager;
    // the write to the reference's own block reports nothing.
    if (Name == u"caption" || Name == u"group") {
      if (TEffectProp* store = StoreEffect()) store->SetParamValue(Name, Text);
    }
    ini::TIniItem* item = Node_->GetOrAddValue(Name);
    if (!item) return false;
    item->SetValue(Text);
    return true;
  }
  ini::TIniList* list = Name == u"time" ? Node_->Parent() : Node_.Get();
  ini::TIniItem* item = list ? list->GetOrAddValue(Name) : nullptr;
  if (!item) return false;
  item->SetValue(Text);
  Manager_->Changed();
  return true;
}

int32_t TEffectProp::GetDuration() {
  if (!IsReference()) {
    const ini::TIniItem* item = FindParam(u"time", false);
    return item ? item->GetInteger(Manager_->GetDefaultTime()) : Manager_->GetDefaultTime();
  }
  return GetReferenceDuration(Manager_, Node_.Get());
}

namespace {

enum class TBuiltinRef { Default, Quick, DefOwnTime, Other };

// Which built-in entry a reference names (its "ref" case-folded). An ASCII
// name, the rule, folds as ASCII does: it is matched without decoding.
TBuiltinRef BuiltinRefOf(const ini::TIniObject* Node) {
  const ini::TIniItem* ref = Node->FindValue(u"ref");
  const std::string_view bytes = ini::GetValueBytes(ref).View();
  // Only the document's byte is lowered, so Name has to be passed in lower case.
  const auto is = [&](std::string_view Name) {
    return bytes.size() == Name.size() &&
           std::equal(bytes.begin(), bytes.end(), Name.begin(),
                      [](char A, char B) { return (A >= 'A' && A <= 'Z' ? char(A + 32) : A) == B; });
  };
  if (std::all_of(bytes.begin(), bytes.end(), [](char C) { return uint8_t(C) < 0x80; })) {
    if (is("default")) return TBuiltinRef::Default;
    if (is("quick")) return TBuiltinRef::Quick;
    if (is("defowntime")) return TBuiltinRef::DefOwnTime;
    return TBuiltinRef::Other;
  }
  // A name with other characters can still fold to a built-in one: the Kelvin sign U+212A folds to
  // "k". Such names take the slow way through decoding and full folding.
  const UString name = core::FoldCase(ini::GetValue(ref));
  if (name == u"default") return TBuiltinRef::Default;
  if (name == u"quick") return TBuiltinRef::Quick;
  if (name == u"defowntime") return TBuiltinRef::DefOwnTime;
  return TBuiltinRef::Other;
}

}  // namespace

int32_t GetReferenceDuration(TXYLEffectManager* Manager, ini::TIniObject* Node) {
  const TBuiltinRef builtin = BuiltinRefOf(Node);
  // The default transition picks among the checked effects, so with none checked nothing plays and
  // the time is 0.
  if (builtin == TBuiltinRef::Default) return Manager->AnyEffectChecked() ? Manager->GetDefaultTime() : 0;
  if (builtin == TBuiltinRef::Quick) return 0;
  if (builtin == TBuiltinRef::DefOwnTime) {
    // Asked before the time is looked at, so an entry is not given a "time" while no effect is
    // checked. With a store time of 2000 the first read writes "2000" into the entry; if the store
    // later changes to 3000, this entry still answers 2000.
    if (!Manager->AnyEffectChecked()) return 0;
    if (const ini::TIniItem* own = Node->FindValue(u"time")) return own->GetInteger(0);
    // The entry keeps the time it played with (a reader that must not change
    // the document only answers it).
    if (!Manager->NoCreate() && !Manager->ReadOnly)
      Node->GetOrAddValue(u"time")->SetValue(Manager->GetDefaultTimeText());
    return Manager->GetDefaultTime();
  }
  // Any other reference answers only its own "time", 0 when it has none; unlike GetParamValue
  // there is no fallback to the store.
  return ini::GetInteger(Node->FindValue(u"time"), 0);
}

bool TEffectProp::IsLocal() { return ini::GetBool(Node_->FindValue(u"islocal"), false); }

// --- Check states --------------------------------------------------------------------

core::TCommaList TEffectProp::GetKeyList() {
  if (!IsReference()) return Keys_;
  TEffectProp* store = StoreEffect();
  return store ? store->GetKeyList() : core::TCommaList();
}

// Without keys the state is a plain yes or no, 2 or 0. With keys a variant needs a "1" in each of
// them, so one key of all zeros makes the whole effect unchecked: "11" and "01" give 1, "11" and
// "00" give 0.
int32_t TEffectProp::GetCheckState() {
  const core::TCommaList keys = GetKeyList();
  if (keys.Count() == 0) return ini::GetBool(Node_->FindValue(kChecked), false) ? 2 : 0;
  int32_t state = 2;
  for (int32_t n = 0; n < keys.Count(); ++n) {
    const int32_t s = FlagTextState(ini::GetValue(FindParam(keys.GetStr(n), false)));
    if (s == 1) state = 1;
    if (s == 0) return 0;
  }
  return state;
}

void TEffectProp::SetChecked(int32_t State) {
  if (Manager_->ReadOnly) return;
  // State 1 is let through even when it is already the current state, because "011" is in state 1
  // too and still has to be reduced to "010".
  if (State != 1 && State == GetCheckState()) return;
  const core::TCommaList keys = GetKeyList();
  if (keys.Count() == 0) {
    SetParamValue(kChecked, State != 0 ? u"1" : u"0");
  } else {
    for (int32_t n = 0; n < keys.Count(); ++n) {
      // The key names may come from the store effect, but the flags are written to this entry's
      // own block, so checking a slide's reference leaves the store effect's flags alone.
      if (ini::TIniItem* item = Node_->GetOrAddValue(keys.GetStr(n)))
        item->SetValue(SetFlagText(item->GetValue(), State));
    }
  }
  ChangedIfStored();
}

// --- Variants ----------------------------------------------------------------------------

core::TCommaList TEffectProp::GetVariantKeys() {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantKeys() : core::TCommaList();
  }
  const ini::TIniItem* field = Node_->FindValue(u"sectionfield");
  // An empty list does not mean no variants: GetVariantCount then answers 1 for a custom effect,
  // and GetVariantItem uses "slide_1" for that single variant.
  if (!IsCustomType(Node_->GetValue()) || !field || field->ValueIs(kChecked, false)) return {};
  core::TCommaList keys;
  field->SplitValue(keys, ',');
  return keys;
}

int32_t TEffectProp::GetVariantCount() {
  if (!IsCustomType(GetEffectType())) return 0;
  const core::TCommaList keys = GetVariantKeys();
  // Starts at 1, the empty product. Texts "010" and "10" give 3 * 2 = 6 variants, and an empty
  // text gives 0 and ends the loop. 64 bits hold the largest step, 4096 times a 32-bit length,
  // before it is cut.
  int64_t count = 1;
  size_t nameLength = 0;
  int32_t names = 0;
  for (int32_t n = 0; n < keys.Count() && count > 0; ++n) {
    const UString name = keys.GetStr(n);
    if (name.empty()) continue;
    // Also a key without an item costs a lookup for each variant.
    if (++names > kMaxVariantKeys) return 0;
    const ini::TIniItem* item = FindParam(name, false);
    if (!item) continue;
    const int32_t length = item->GetValueBytes().Length();
    // The extra one is for the "_" between the parts of an item name, so the sum bounds the name
    // VariantItemName would build.
    nameLength += size_t(length) + 1;
    // The product saturates: keys of project data may hold any lengths.
    count = std::min<int64_t>(count * length, kMaxVariantCount);
  }
  return nameLength > kMaxVariantNameLength ? 0 : int32_t(count);
}

bool TEffectProp::VariantItemName(int32_t I, const core::TCommaList& Keys, UString& Name) {
  std::vector<UString> digits;
  int64_t rest = I;
  // The 6 characters of "slide_". The length is checked before each part is allocated, so long key
  // texts cannot make this build a huge name.
  size_t length = 6;
  for (int32_t n = Keys.Count() - 1; n >= 0; --n) {
    const UString key = Keys.GetStr(n);
    if (key.empty()) continue;
    const ini::TIniItem* item = Node_->FindValue(key);
    const int32_t choices = item ? item->GetValueBytes().Length() : 0;
    if (choices == 0) return false;
    length += size_t(choices) + 1;
    if (length > kMaxVariantNameLength) return false;
    UString part(size_t(choices), u'0');
    part[size_t(rest % choices)] = u'1';
    rest /= choices;
    digits.push_back(std::move(part));
  }
  Name = u"slide_";
  // The parts were collected from the last key to the first, so they are joined backwards to put
  // the first key in front.
  for (size_t n = digits.size(); n-- > 0;) {
    Name += digits[n];
    if (n > 0) Name += u'_';
  }
  return !digits.empty();
}

ini::TIniItem* TEffectProp::GetVariantItem(int32_t I) {
  if (I < 0) return nullptr;
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantItem(I) : nullptr;
  }
  const core::TCommaList keys = GetVariantKeys();
  // Without keys there is only variant 0, whose item is always "slide_1".
  if (keys.Count() == 0 || keys.GetStr(0).empty()) {
    if (I != 0) return nullptr;
    if (ini::TIniItem* item = Node_->FindValue(u"slide_1")) return item;
    if (Manager_->NoCreate() || Manager_->ReadOnly) return nullptr;
    ini::TIniItem* item = Node_->GetOrAddValue(u"slide_1");
    // The value names the variant's section, so a new item leads to "effect_" plus the effect's
    // own folded name. This makes a lookup of variant 0 a possible write to the document.
    item->SetValue(GetName());
    return item;
  }
  // An index past the variants would wrap round to another variant's digits.
  UString name;
  return I < GetVariantCount() && VariantItemName(I, keys, name) ? Node_->FindValue(name) : nullptr;
}

int64_t TEffectProp::VariantOfItemName(const UString& Name, const std::vector<int32_t>& Choices) {
  constexpr std::u16string_view kPrefix = u"slide_";
  if (Name.size() < kPrefix.size() || !core::SameText(std::u16string_view(Name).substr(0, kPrefix.size()), kPrefix))
    return -1;
  // One part per key, first key first, each its choices long with a single
  // "1" at the chosen place; the last key varies fastest.
  size_t at = kPrefix.size();
  int64_t index = 0;
  for (size_t k = 0; k < Choices.size(); ++k) {
    // The increment consumes the separator, and runs only once the bounds test before it has
    // passed.
    if (k > 0 && (at >= Name.size() || Name[at++] != u'_')) return -1;
    const size_t length = size_t(Choices[k]);
    if (Name.size() - at < length) return -1;
    // Exactly one "1" is accepted: a second one fails the first test and, not being "0", rejects
    // the name.
    int64_t choice = -1;
    for (size_t c = 0; c < length; ++c) {
      const char16_t d = Name[at + c];
      if (d == u'1' && choice < 0)
        choice = int64_t(c);
      else if (d != u'0')
        return -1;
    }
    if (choice < 0) return -1;
    // "slide_001_01" with lengths 3 and 2 gives 2, then 2 * 2 + 1 = 5. The cap keeps many long
    // keys from overflowing; a capped index lies far above the largest variant count, so the
    // caller drops it.
    index = std::min<int64_t>(index * Choices[k] + choice, INT32_MAX);
    at += length;
  }
  return at == Name.size() ? index : -1;
}

std::vector<int32_t> TEffectProp::VariantsWithItems() {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->VariantsWithItems() : std::vector<int32_t>();
  }
  const int32_t count = GetVariantCount();
  if (count < 1) return {};
  const core::TCommaList keys = GetVariantKeys();
  if (keys.Count() == 0 || keys.GetStr(0).empty()) {
    // Goes through GetVariantItem so that the answer agrees with it, including the case where it
    // adds "slide_1".
    if (GetVariantItem(0)) return {0};
    return {};
  }
  std::vector<int32_t> choices;
  for (int32_t n = 0; n < keys.Count(); ++n) {
    const UString key = keys.GetStr(n);
    if (key.empty()) continue;
    const ini::TIniItem* item = Node_->FindValue(key);
    const int32_t length = item ? item->GetValueBytes().Length() : 0;
    if (length == 0) return {};  // no variant has an item name
    choices.push_back(length);
  }
  std::vector<int32_t> found;
  UString name;
  for (ini::TIniItem* item : Node_->Items()) {
    if (!item->IsValue()) continue;
    const int64_t v = VariantOfItemName(item->GetName(), choices);
    // The item must be the one GetVariantItem answers (the first of its name).
    if (v < 0 || v >= count || !VariantItemName(int32_t(v), keys, name) || Node_->FindValue(name) != item) continue;
    found.push_back(int32_t(v));
  }
  // The items were met in document order, while callers are promised ascending indexes.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

bool TEffectProp::IsVariantChecked(int32_t I) {
  if (I < 0 || !IsCustomType(GetEffectType()) || I >= GetVariantCount()) return false;
  const core::TCommaList keys = GetVariantKeys();
  // The single variant of an effect without keys follows the check state of a store effect; for a
  // reference it counts as checked.
  if (keys.Count() == 0) return IsReference() || GetCheckState() != 0;
  bool checked = true;
  int64_t rest = I;
  for (int32_t n = keys.Count() - 1; n >= 0; --n) {
    const UString key = keys.GetStr(n);
    if (key.empty()) continue;
    const ini::TIniItem* item = FindParam(key, false);
    if (!item) {
      checked = rest == 0;
      continue;
    }
    const core::TByteString& value = item->GetValueBytes();
    // Leaving the step here avoids a remainder by zero below.
    if (value.IsEmpty()) {
      checked = false;
      continue;
    }
    const int32_t choice = int32_t(rest % value.Length());
    rest /= value.Length();
    checked = checked && value.GetByte(choice) == '1';
  }
  return checked;
}

ini::TIniSection* TEffectProp::GetVariantSection(int32_t I, bool Create) {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantSection(I, Create) : nullptr;
  }
  // The way to a section has two steps: the index gives the item "slide_<digits>", and the item's
  // value completes the section name. A variant without an item has no section, and none is made
  // for it.
  const ini::TIniItem* item = GetVariantItem(I);
  return item ? GetVariantSectionByName(item->GetValue(), Create) : nullptr;
}

ini::TIniSection* TEffectProp::GetVariantSectionByName(const UString& Guid, bool Create) {
  if (IsReference()) {
    TEffectProp* store = StoreEffect();
    return store ? store->GetVariantSectionByName(Guid, Create) : nullptr;
  }
  ini::TIniFile* file = Manager_->GetIniFile();
  const UString name = u"effect_" + Guid;
  // Create is only honoured when the manager may add to the document; otherwise it becomes a plain
  // lookup that can answer nil.
  if (Create && !Manager_->NoCreate() && !Manager_->ReadOnly) return file->GetOrAddSection(name);
  return file->FindSection(name);
}

core::TRef<ini::TIniSection> TEffectProp::BuildVariantSection(int32_t I) {
  const ini::TIniSection* source = GetVariantSection(I, true);
  if (!source) return nullptr;
  core::TRef<ini::TIniSection> section = core::New<ini::TIniSection>(false);
  section->SetNameBytes(source->GetNameBytes());
  // The clones go in first, so that the two calls below find the existing items and overwrite
  // them. What they write stays in the copy and never reaches the document's section.
  section->AddClonesOf(source);
  AddUserProps(section.Get());
  WriteBackgroundOptions(section.Get());
  return section;
}

void TEffectProp::AddUserProps(ini::TIniList* Section) {
  if (!Section) return;
  ini::TIniObject* root = Section->FindObjectOfType(u"Container", u"Root");
  if (!root) root = ini::TIniObject::Create(Section, u"Container", u"Root");
  // Collects the variant keys to leave them out below: their choice is already expressed by which
  // variant's section was taken. Case is ignored, as for key names elsewhere.
  const core::TRef<core::TStringList> variantKeys = core::New<core::TStringList>();
  variantKeys->SetIgnoreCase(true);
  variantKeys->SetSorted(true);
  if (const ini::TIniItem* field = Node_->FindValue(u"sectionfield")) {
    core::TCommaList keys;
    field->SplitValue(keys, ',');
    for (int32_t n = 0; n < keys.Count(); ++n) variantKeys->Add(keys.GetStr(n));
  }
  const int64_t count = ini::GetInteger(Node_->FindValue(u"userprops"), 0);
  // "userprops" gives the highest number, not a promise that all exist: with 3, items prop1 to
  // prop3 are taken and gaps are passed over.
  for (const auto& [number, item] : NumberedItems(Node_.Get(), u"prop", count)) {
    if (item->GetValueBytes().IsEmpty()) continue;
    core::TCommaList parts;
    item->SplitValue(parts, ';');
    const UString id = GetDescriptorField(parts, u"id");
    if (variantKeys->IndexOf(id) >= 0) continue;
    // Two items go to the root for each property: the descriptor under its old number, and the
    // current value under the property's id. An id of "speed" in prop2 gives "prop2" with the
    // descriptor and "speed" with the value.
    root->GetOrAddValue(u"prop" + DecimalText(number))->SetValueBytes(item->GetValueBytes());
    if (ini::TIniItem* value = root->GetOrAddValue(id)) value->SetValue(GetParamValue(id));
  }
}

void TEffectProp::WriteBackgroundOptions(ini::TIniList* Section) {
  if (!Section) return;
  if (IsReference()) {
    if (TEffectProp* store = StoreEffect()) store->WriteBackgroundOptions(Section);
    return;
  }
  // The default stands in only for a missing item; one that is present but empty is passed on as
  // empty.
  const auto own = [this](const char16_t* Key, const char16_t* Default) {
    UString value;
    return OwnValue(Key, value) ? value : UString(Default);
  };
  const auto put = [Section](const char16_t* Key, const UString& Value) {
    Section->GetOrAddValue(Key)->SetValue(Value);
  };
  // Written before the switch so that style 4 can replace it; for the other styles the copy's
  // earlier value is reset to "0".
  put(u"CustomEffBg", u"0");
  switch (ini::GetInteger(Node_->FindValue(u"bstyle"), 0)) {
    case 1:
      put(u"bstyle", u"1");
      put(u"bcolor", own(u"bcolor", u"0"));
      break;
    case 2: {
      put(u"bstyle", u"2");
      UString file;
      // Without an own "bfn" the section keeps what it had, rather than getting an empty file
      // name.
      if (OwnValue(u"bfn", file)) put(u"bfn", file);
      put(u"bsize", own(u"bsize", u"100"));
      break;
    }
    case 3:
      put(u"bstyle", u"3");
      put(u"bcolor1", own(u"bcolor1", u"16711680"));
      put(u"bcolor2", own(u"bcolor2", u"0"));
      put(u"bcolorStyle", own(u"bcolorStyle", u"1"));
      break;
    case 4:
      put(u"bstyle", u"4");
      put(u"CustomEffBg", own(u"CustomEffBg", u"3"));
      break;
    // Other styles write no "bstyle", so the value cloned from the variant's section stays in
    // force.
    default:
      break;
  }
  put(u"TransparentBg", own(u"TransparentBg", u"0"));
  put(u"CoverMode", u"1");
  put(u"opt_scr_width", DecimalText(Manager_->GetWidth()));
  put(u"opt_scr_height", DecimalText(Manager_->GetHeight()));
}

void TEffectProp::WriteCheckedVariants(ini::TIniList* List) {
  if (!List) return;
  List->Clear();
  const int32_t count = GetVariantCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!IsVariantChecked(i)) continue;
    if (const ini::TIniItem* item = GetVariantItem(i)) {
      // The entry is named by the item's value, not by the variant's index, so variants that name
      // the same section share one entry.
      if (ini::TIniItem* entry = List->GetOrAddValue(item->GetValue())) entry->SetValue(u"1");
    }
  }
}

void TEffectProp::ReadCheckedVariants(ini::TIniList* List) {
  const core::TCommaList keys = GetKeyList();
  // With several keys a set of variants need not be expressible as one flag text per key: variants
  // 0 and 3 of a 2 by 2 effect have no such texts. The effect is unchecked instead.
  if (keys.Count() >= 2) {
    SetChecked(0);
    return;
  }
  if (keys.Count() == 0 || !List) return;
  const int32_t count = GetVariantCount();
  UString flags(size_t(count), u'0');
  for (int32_t i = 0; i < count; ++i) {
    const ini::TIniItem* item = GetVariantItem(i);
    if (item && ini::ValueIs(List->FindValue(item->GetValue()), u"1", true)) flags[size_t(i)] = u'1';
  }
  SetParamValue(keys.GetStr(0), flags);
}

// --- Copying -------------------------------------------------------------------------------

void TEffectProp::SetNameAndType(const UString& Name, const UString& Type) {
  if (Manager_->ReadOnly) return;
  // Kept from before the change, because the new type may turn the entry from one kind into the
  // other.
  const bool reference = IsReference();
  if (reference) {
    if (TEffectProp* store = StoreEffect()) store->SetNameAndType(Name, Type);
  }
  Node_->SetName(Name);
  Node_->SetValue(Type);
  // The type may have changed, so the next IsReference has to compare it again.
  RefState_ = 0;
  if (!reference) Manager_->Changed();
}

bool TEffectProp::AssignFrom(TEffectProp* Source, bool CopySections) {
  if (Source == this) return true;
  if (!Source || Manager_->ReadOnly) return false;
  const bool reference = IsReference(), sourceReference = Source->IsReference();
  if (reference && sourceReference) {
    // The copy will name what Source names: an effect this store lacks makes
    // an entry nothing can be read through, so nothing is copied.
    TEffectProp* named = Manager_->FindEffect(Source->GetName());
    if (!named || named->IsReference()) return false;
  }
  CopyContents(Node_.Get(), Source->GetNode());
  if (!reference && !sourceReference && CopySections) {
    const int32_t count = Source->GetVariantCount();
    // The contents are already copied, so the items asked for here carry the section names of
    // Source. The loop ends at the first variant without an item. Within one document both sides
    // are then the same section, and CopyContents does nothing.
    for (int32_t i = 0; i < count && GetVariantItem(i); ++i) {
      const ini::TIniSection* from = Source->GetVariantSection(i, false);
      if (!from) continue;
      CopyContents(GetVariantSection(i, true), from);
    }
  }
  // The copied contents may bring another "key" list, so the cached one is read again.
  if (reference == sourceReference) ReadKeys();
  if (!reference) Manager_->Changed();
  return true;
}

void TEffectProp::Assign(TEffectProp* Source, bool CopySections) {
  if (!Source || Manager_->ReadOnly) return;
  // Comes first because it resets the cached kind: AssignFrom then judges this entry by its new
  // type. For a reference the type is that of the effect it names, not "AnEffect", as long as the
  // store has that effect.
  SetNameAndType(Source->GetName(), Source->GetEffectType());
  AssignFrom(Source, CopySections);
  RefState_ = 0;
}

ini::TIniItem* TEffectProp::TouchRevision() {
  // The stamp belongs to the effect, not to the slide: a reference passes it on to its store
  // effect, whose change is then reported.
  TEffectProp* target = StoreEffect();
  if (!target || Manager_->ReadOnly) return nullptr;
  ini::TIniItem* item = target->GetNode()->GetOrAddValue(u"revision");
  item->SetValueBytes(DateTimeText(core::SystemTimeToDateTime(CurrentUtcTime())));
  target->ChangedIfStored();
  return item;
}

// --- Nil-safe reads ----------------------------------------------------------------------

UString GetName(TEffectProp* Effect) { return Effect ? Effect->GetName() : UString(); }
UString GetEffectType(TEffectProp* Effect) { return Effect ? Effect->GetEffectType() : UString(); }
// Nil answers the same index as an unstored "quick" reference, which fits GetDuration: both have a
// time of 0.
int32_t GetTypeIndex(TEffectProp* Effect) { return Effect ? Effect->GetTypeIndex() : 3; }
UString GetParamValue(TEffectProp* Effect, const UString& Name) {
  return Effect ? Effect->GetParamValue(Name) : UString();
}
int32_t GetDuration(TEffectProp* Effect) { return Effect ? Effect->GetDuration() : 0; }
int32_t GetCheckState(TEffectProp* Effect) { return Effect ? Effect->GetCheckState() : 0; }

}  // namespace effects
