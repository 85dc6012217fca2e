#include "gui/core/styles_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "gui/core/box_generator.h"
#include "gui/core/frame_controls.h"
#include "os/file_stream.h"
#include "os/path_macros.h"
#include "text/font_utils.h"

namespace gui {

using core::UString;
using raster::TColor32;

namespace {

// The key of the state cached for a scale: "%idx" at 1, else "%idx" and the
// scale in hundredths.
const UString kIndexKey = u"%idx";

int32_t ScaleKeyOf(float Scale) { return int32_t(std::nearbyint(double(Scale) * 100.0)); }

ini::TIniItem* FindIndexKey(ini::TIniList* Object, float Scale) {
  return Scale == 1.0f ? Object->FindValue(kIndexKey) : Object->FindValueIndexed(kIndexKey, ScaleKeyOf(Scale));
}

ini::TIniItem* GetOrAddIndexKey(ini::TIniList* Object, float Scale) {
  return Scale == 1.0f ? Object->GetOrAddValue(kIndexKey) : Object->GetOrAddValueIndexed(kIndexKey, ScaleKeyOf(Scale));
}

float SaneScale(float Scale) {
  if (!std::isfinite(Scale) || Scale < 0) return 0;
  return std::min(Scale, TStylesStore::kMaxStateScale);
}

std::string_view TrimmedOfSpacesAndTabs(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The number at the start of S: "-", digits, then "." and digits; false when
// the prefix holds no digit. Read without the locale.
bool ReadRampPosition(std::string_view S, double& T) {
  size_t n = 0;
  if (n < S.size() && S[n] == '-') ++n;
  const size_t firstDigit = n;
  while (n < S.size() && IsDigit(S[n])) ++n;
  bool digits = n > firstDigit;
  if (n + 1 < S.size() && S[n] == '.' && IsDigit(S[n + 1])) {
    ++n;
    while (n < S.size() && IsDigit(S[n])) ++n;
    digits = true;
  }
  if (!digits) return false;
  const auto [end, error] = std::from_chars(S.data(), S.data() + n, T, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    T = S[0] == '-' ? -1e9 : 1e9;  // far beyond either end: clamped there
    return true;
  }
  return error == std::errc() && end == S.data() + n;
}

uint8_t Channel(TColor32 C, int Shift) { return uint8_t(C >> Shift); }

TColor32 FromChannels(int32_t A, int32_t R, int32_t G, int32_t B) {
  return TColor32(A) << 24 | TColor32(R) << 16 | TColor32(G) << 8 | TColor32(B);
}

void DefaultUiFont(text::TFontParams& Font) {
  if (text::TFontUtils* utils = text::FontUtils())
    utils->GetDefaultFont(Font);
  else
    text::GetBuiltInDefaultFont(Font);
}

}  // namespace

// --- States ------------------------------------------------------------------

TStyleState::TStyleState(TStylesStore* AStore, float AScale, ini::TIniList* ASource)
    : Store(AStore), Scale(AScale), Source(ASource) {
  ReadColors();
  if (Scale > 0) BuildGenerator();
}

void TStyleState::Dispose() {
  core::FreeAndNilObj(Generator);
  TRefObject::Dispose();
}

TColor32 TStyleState::ReadColor(const UString& Key, TColor32 Default) const {
  const ini::TIniItem* item = ini::FindValue(Source, Key);
  return item ? Store->ParseColor(item->GetValueBytes().View(), Default) : Default;
}

double TStyleState::ReadFloat(const UString& Key, double Default) const {
  return ini::GetFloat(ini::FindValue(Source, Key), Default);
}

void TStyleState::ReadColors() {
  TextColor = ReadColor(u"color", Store->TextColor);
  FillColor = ReadColor(u"fone", Store->FillColor);
  Font = Store->Font;
  Font.Color = raster::ColorToFColor(TextColor);
  Font.BkColor = raster::ColorToFColor(FillColor);
  Font.Transparent = true;
  FrameColor = ReadColor(u"framecolor", TextColor);
  Kind = uint8_t(ini::ValueIndexOf(ini::FindValue(Source, u"typ"), {u"box", u"9patch"}, true, 0));
}

void TStyleState::BuildGenerator() {
  XYL_ASSERT(Scale > 0, "TStyleState.Scale=0");
  core::FreeAndNilObj(Generator);
  // Nine-patch states draw from images of their own, which a box generator
  // cannot make; such a state draws nothing rather than failing.
  if (Kind == kStyleKindNinePatch) return;
  TBoxGenerator* box = core::Create<TBoxGenerator>(Scale);
  box->FillColor = FillColor;
  box->FrameColor = FrameColor;
  box->FrameWidth = float(ReadFloat(u"frame", 0));
  box->Radius = float(ReadFloat(u"round", 0));
  Generator = box;
}

core::TRef<TStageView> TStyleState::GetView(int32_t Width, int32_t Height) {
  if (!Generator && Scale > 0) BuildGenerator();
  if (!Generator) return {};
  return Generator->GetView(Width, Height);
}

bool TStyleState::GetViewInto(core::TRef<TStageView>& View, int32_t Width, int32_t Height) {
  if (!Generator && Scale > 0) BuildGenerator();
  return UpdateStageView(Generator, View, Width, Height);
}

// --- Items -------------------------------------------------------------------

TStyleItem::TStyleItem(TStylesStore* AStore, const UString& AName, ini::TIniSection* ASection)
    : Name(AName), Store(AStore), Section(ASection) {}

void TStyleItem::Dispose() {
  if (Themes) {
    Themes->FreeItems();
    core::FreeAndNilObj(Themes);
  }
  Memo_.clear();
  TRefObject::Dispose();
}

TStyleState* TStyleItem::GetState(const UString& StateName, float Scale) {
  Scale = SaneScale(Scale);
  for (const TMemo& memo : Memo_)
    if (memo.Scale == Scale && memo.Name == StateName) return memo.State;
  TStyleState* state = Store->StateOfObject(Store->GetStateObject(Section, StateName), Scale);
  if (Memo_.size() < kMemoSize) Memo_.push_back({StateName, Scale, state});
  return state;
}

core::TList* TStyleItem::GetThemeList() {
  if (!Themes) Themes = core::Create<core::TList>();
  return Themes;
}

core::TList* GetThemeList(TStyleItem* Item) { return Item ? Item->GetThemeList() : nullptr; }

// --- The store ---------------------------------------------------------------

TStylesStore::TStylesStore(core::TStream* Stream, const UString& SchemeName)
    : Document(core::New<ini::TIniFile>()) {
  if (Stream) {
    try {
      Loaded = Document->LoadFromStream(Stream);
      if (!Loaded) Document->Clear();
    } catch (const core::TCommonException&) {
      Document->Clear();  // a stream that fails midway reads as no document
    }
  }
  States = core::Create<core::TList>();
  Scheme = Document->GetOrAddSection(SchemeName);
  DefaultSection = Document->GetOrAddSection(u"default");
  DefaultState = DefaultSection->FindObject(u"def");
  if (!DefaultState) DefaultState = ini::TIniObject::Create(DefaultSection, u"def", u"");
  DefaultUiFont(Font);
  // Min and max are read while the ramp still has its default ends.
  const TColor32 minColor = GetColor(u"min", 0xFFFFFFFF);
  const TColor32 maxColor = GetColor(u"max", 0xFF000000);
  MinColor = minColor;
  MaxColor = maxColor;
  const ini::TIniItem* fone = DefaultState->FindValue(u"fone");
  FillColor = fone ? ParseColor(fone->GetValueBytes().View(), MinColor) : MinColor;
  const ini::TIniItem* color = DefaultState->FindValue(u"color");
  TextColor = color ? ParseColor(color->GetValueBytes().View(), MaxColor) : MaxColor;
  Dark = (int32_t(Channel(MinColor, 16)) + Channel(MinColor, 8) + Channel(MinColor, 0)) / 3 < 128;
  for (int32_t i = 0; i < 256; ++i) Ramp[size_t(i)] = GradientColor(float(i) / 255.0f);
}

void TStylesStore::Dispose() {
  IconReader.Reset();
  if (States) {
    States->FreeItems();
    core::FreeAndNilObj(States);
  }
  while (Items) {
    TStyleItem* next = Items->Next;
    Items->Free();
    Items = next;
  }
  ItemNames.clear();
  ItemMemo_.clear();
  Document.Reset();
  TRefObject::Dispose();
}

TColor32 TStylesStore::GradientColor(float T) const {
  // Far beyond either end every channel is clamped anyway; the bound keeps
  // the products finite.
  const double t = std::isnan(T) ? 0.0 : std::clamp(double(T), -1e9, 1e9);
  auto mix = [t](uint8_t C0, uint8_t C1) {
    const double v = double(C0) + std::nearbyint((double(C1) - double(C0)) * t);
    return int32_t(std::clamp(v, 0.0, 255.0));
  };
  return FromChannels(mix(Channel(MinColor, 24), Channel(MaxColor, 24)),
                      mix(Channel(MinColor, 16), Channel(MaxColor, 16)),
                      mix(Channel(MinColor, 8), Channel(MaxColor, 8)), mix(Channel(MinColor, 0), Channel(MaxColor, 0)));
}

TColor32 TStylesStore::ParseColor(std::string_view Text, TColor32 Default) const {
  return ParseColorAt(Text, Default, 0);
}

TColor32 TStylesStore::ParseColorAt(std::string_view Text, TColor32 Default, int32_t Depth) const {
  Text = TrimmedOfSpacesAndTabs(Text);
  if (Text.empty()) return Default;
  if (Text[0] == '#') return core::ByteStringToColor(core::TByteString::FromString(Text), Default);
  if (Text[0] == '-' || IsDigit(Text[0])) {
    double t = 0;
    return ReadRampPosition(Text, t) ? GradientColor(float(std::clamp(t, -1e9, 1e9))) : Default;
  }
  // A name: its key's value, as long as the chain of names stays short.
  if (Depth >= kMaxColorNameDepth) return Default;
  const ini::TIniItem* key = Scheme->FindItemBytes(reinterpret_cast<const uint8_t*>(Text.data()),
                                                   int32_t(Text.size()), ini::TIniItemClass::Value);
  return key ? ParseColorAt(key->GetValueBytes().View(), Default, Depth + 1) : Default;
}

TColor32 TStylesStore::GetColor(const UString& Name, TColor32 Default) const {
  if (Name.empty()) return Default;
  if (Scheme->FindValue(Name)) return GetNamedColor(Name, Default);
  return ParseColorAt(core::UTF16ToUTF8(Name), Default, 0);
}

TColor32 TStylesStore::GetNamedColor(const UString& Name, TColor32 Default) const {
  const ini::TIniItem* key = Name.empty() ? nullptr : Scheme->FindValue(Name);
  return key ? ParseColorAt(key->GetValueBytes().View(), Default, 1) : Default;
}

ini::TIniSection* TStylesStore::GetSection(const UString& ClassName) {
  if (TStylesSectionHook hook = StylesSectionHook())
    if (ini::TIniSection* section = hook(this, ClassName)) return section;
  if (!ClassName.empty())
    if (ini::TIniSection* section = Document->FindSection(ClassName)) return section;
  return DefaultSection;
}

TStyleItem* TStylesStore::GetStyleItem(const UString& ClassName) {
  for (const auto& [name, item] : ItemMemo_)
    if (name == ClassName) return item;
  auto* item = static_cast<TStyleItem*>(core::NameMapFindText(ItemNames, ClassName, true));
  if (!item) {
    item = core::Create<TStyleItem>(this, ClassName, GetSection(ClassName));
    item->Next = Items;
    Items = item;
    core::NameMapAdd(ItemNames, core::TByteString::FromString(core::UTF16ToUTF8(ClassName)), item);
  }
  if (ItemMemo_.size() < kItemMemoSize) ItemMemo_.emplace_back(ClassName, item);
  return item;
}

ini::TIniList* TStylesStore::FindStateIn(ini::TIniSection* Section, const UString& StateName) {
  if (const ini::TIniItem* alias = Section->FindValue(StateName)) {
    const std::string_view target = TrimmedOfSpacesAndTabs(alias->GetValueBytes().View());
    const size_t dot = target.find('.');
    const ini::TIniList* home = DefaultSection;
    std::string_view object = target;
    if (dot != std::string_view::npos) {
      home = Document->FindSectionBytes(reinterpret_cast<const uint8_t*>(target.data()), int32_t(dot));
      object = target.substr(dot + 1);
    }
    if (!home || object.empty()) return nullptr;
    return static_cast<ini::TIniList*>(home->FindItemBytes(reinterpret_cast<const uint8_t*>(object.data()),
                                                           int32_t(object.size()), ini::TIniItemClass::Object));
  }
  return Section->FindObject(StateName);
}

ini::TIniList* TStylesStore::GetStateObject(ini::TIniSection* Section, const UString& StateName) {
  if (Section && Section != DefaultSection)
    if (ini::TIniList* found = FindStateIn(Section, StateName)) return found;
  if (ini::TIniList* found = FindStateIn(DefaultSection, StateName)) return found;
  return DefaultState;
}

TStyleState* TStylesStore::GetStyleState(const UString& ClassName, const UString& StateName, float Scale) {
  return GetStyleItem(ClassName)->GetState(StateName, Scale);
}

TStyleState* TStylesStore::StateOfObject(ini::TIniList* Object, float Scale) {
  Scale = SaneScale(Scale);
  // A cached index counts only when it names a state of this object: the
  // document is outside data and may hold such keys of its own.
  auto cached = [&](const ini::TIniItem* key) -> TStyleState* {
    if (!key || key->GetValueBytes().IsEmpty()) return nullptr;
    auto* state = static_cast<TStyleState*>(States->GetItem(key->GetInteger(-1)));
    return state && state->Source == Object ? state : nullptr;
  };
  // The key of a real scale must also name a state of a scale with that key
  // ("%idx0" keeps naming the unscaled state after its adoption).
  if (TStyleState* state = cached(FindIndexKey(Object, Scale)))
    if (Scale == 0 || ScaleKeyOf(state->Scale) == ScaleKeyOf(Scale)) return state;
  if (Scale > 0) {
    TStyleState* unscaled = cached(Object->FindValueIndexed(kIndexKey, 0));
    if (unscaled && unscaled->Scale == 0) {
      unscaled->Scale = Scale;
      unscaled->BuildGenerator();
      GetOrAddIndexKey(Object, Scale)->SetInteger(States->IndexOf(unscaled));
      return unscaled;
    }
  }
  TStyleState* state = core::Create<TStyleState>(this, Scale, Object);
  const int32_t index = States->Add(state);
  XYL_ASSERT(index >= 0, "TStylesStore: too many states");
  GetOrAddIndexKey(Object, Scale)->SetInteger(index);
  ini::TIniItem* unscaledKey = Object->GetOrAddValueIndexed(kIndexKey, 0);
  if (!cached(unscaledKey)) unscaledKey->SetInteger(index);
  return state;
}

core::TRef<raster::TImage> TStylesStore::GetIcon(const UString& Name, int32_t Width, int32_t Height,
                                                 TColor32 Colour, int32_t Rotation) {
  const ini::TIniSection* icons = Document->FindSection(u"icons");
  if (!icons || Name.empty()) return {};
  const ini::TIniObject* icon = icons->FindObject(Name);
  if (!icon) return {};
  if (!IconReader) {
    IconReader = core::New<raster::TVectorIcon>();
    IconReader->ColourCallback = [this](const UString& Text, TColor32 Default) { return GetColor(Text, Default); };
  }
  if (!IconReader->LoadFromIni(icon)) return {};
  return IconReader->Draw(Width, Height, Colour, Rotation);
}

// --- Sections of the light scheme -------------------------------------------

ini::TIniSection* LightButtonSectionRule(TStylesStore* Store, const UString& ClassName) {
  if (!Store || Store->Dark) return nullptr;
  if (core::SameText(ClassName, u"btn")) return Store->Document->FindSection(u"light_btn");
  if (core::SameText(ClassName, u"spdbtn")) return Store->Document->FindSection(u"light_spdbtn");
  return nullptr;
}

TStylesSectionHook& StylesSectionHook() {
  static TStylesSectionHook hook = LightButtonSectionRule;
  return hook;
}

// --- The process's stores ----------------------------------------------------

namespace {

// Plain data without a destructor: the stores end in an exit handler
// registered when the first one is loaded. It runs before the destructors of
// statics made earlier, among them the object root's leak report, which then
// lists none of them; a request after it loads a store again, kept to the end.
struct TProcessStores {
  TStylesStore* Stores[2] = {nullptr, nullptr};  // one reference each
  bool Tried[2] = {false, false};
  bool ExitHandlerSet = false;
};
TProcessStores g_Stores;

void EndProcessStores() { ReleaseStylesStores(); }

core::TRef<core::TStream> OpenStylesText(const UString& FileName) {
  try {
    return core::ReadFile(FileName);
  } catch (const core::TCommonException&) {
    return {};  // a styles file that exists but cannot be read: the built-in one is used
  }
}

}  // namespace

UString StylesSchemeName(int32_t Index) { return Index == 0 ? u"lightcolors" : u"darkcolors"; }

UString StylesFileName() {
  // Relative to the program's data folder, never to the current folder: a
  // program started from a folder holding a stray "styles.txt" keeps its looks.
  UString name = u"%PROGRAMDATA%/styles.txt";
  os::ExpandPathMacros(name, true, false);
  return name;
}

core::TRef<TStylesStore> LoadStylesStore(int32_t Index) {
  const UString scheme = StylesSchemeName(Index);
  if (core::TRef<core::TStream> file = OpenStylesText(StylesFileName())) {
    core::TRef<TStylesStore> store = core::New<TStylesStore>(file.Get(), scheme);
    if (store->Loaded) return store;
  }
  RegisterStylesResource();
  core::TRef<core::TStream> builtIn = OpenStylesText(u"RES:STYLES");
  if (!builtIn) return {};
  return core::New<TStylesStore>(builtIn.Get(), scheme);
}

TStylesStore* GetStylesStore(int32_t Index) {
  const size_t i = Index == 0 ? 0 : 1;
  if (!g_Stores.Tried[i]) {
    g_Stores.Tried[i] = true;
    if (!std::exchange(g_Stores.ExitHandlerSet, true)) std::atexit(&EndProcessStores);
    g_Stores.Stores[i] = LoadStylesStore(int32_t(i)).Detach();
  }
  XYL_ASSERT(g_Stores.Stores[i], "\"styles.txt\" not found!");
  return g_Stores.Stores[i];
}

void ReleaseStylesStores() {
  // The shared style sets borrow these stores: they go first, or a form
  // asking for a theme afterwards would read a freed store through them.
  ReleaseSharedControlStyles();
  for (size_t i = 0; i < 2; ++i) {
    core::FreeAndNilObj(g_Stores.Stores[i]);
    g_Stores.Tried[i] = false;
  }
}

}  // namespace gui
