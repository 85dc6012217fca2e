/*
 * Moves old transition settings, show-wide or of one slide, into a child object "TheEffect", and
 * imports custom transitions from other project files. Variant characters from the old keys become
 * flags in a TVariantFlags, and one set of text builders lays them out as strings of 0 and 1 for
 * show and slides alike. Slides must be converted before the show, because ConvertSlideTransition
 * still reads the smooth line and custom keys of "main" that ConvertShowTransitions takes away.
 * ImportCustomEffect clones the "slide1" section of another file into a new section and gathers
 * its objects under a root.
 */
#include "project/convert/transition_effects.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/object_key_rules.h"
#include "project/model/object_tree.h"
#include "project/model/property_values.h"
#include "scene/library_macros.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;

// The enabled variants of the nineteen old effects: Set[N][v] for effect N
// (1 .. 19) and variant character v ("1" .. "8", "a" .. "h").
class TVariantFlags {
 public:
  // Characters come straight from file text, so what lies outside the table is dropped here:
  // effects other than 1 to 19 and bytes of 128 or more. The cast keeps a negative char from
  // becoming a negative index.
  void Set(int32_t Effect, char Variant) {
    if (Effect >= 1 && Effect <= 19 && uint8_t(Variant) < 128) Flags_[size_t(Effect)][uint8_t(Variant)] = true;
  }
  // Has no range check, unlike Set: Effect must be 0 to 19 and Variant below 128. The text
  // builders meet this by passing constants.
  bool Get(int32_t Effect, char Variant) const { return Flags_[size_t(Effect)][uint8_t(Variant)]; }
  // Any of Variants of Effect.
  bool Any(int32_t Effect, std::string_view Variants) const {
    for (char v : Variants)
      if (Get(Effect, v)) return true;
    return false;
  }

 private:
  std::array<std::array<bool, 128>, 20> Flags_{};
};

char Flag(bool Set) { return Set ? '1' : '0'; }

// One flag character per (effect, variant) pair.
std::string Flags(const TVariantFlags& F, std::initializer_list<std::pair<int32_t, char>> Pairs) {
  // The order of the pairs is the order of the characters in the stored text, so a layout must not
  // be re-sorted.
  std::string text;
  for (const auto& [effect, variant] : Pairs) text += Flag(F.Get(effect, variant));
  return text;
}

// One flag per pair of pairs, set when either is.
std::string EitherFlags(const TVariantFlags& F,
                        std::initializer_list<std::pair<std::pair<int32_t, char>, std::pair<int32_t, char>>> Pairs) {
  std::string text;
  for (const auto& [a, b] : Pairs) text += Flag(F.Get(a.first, a.second) || F.Get(b.first, b.second));
  return text;
}

// Two group flags (variants 1 to 4, then 5 to 8, of effects 15 and 16), eight flags that each join
// a variant with the one four higher, then Fields. Effect 15 with variant 2 alone gives
// "10,01000000," and Fields.
std::string CurlingText(const TVariantFlags& F, const std::string& Fields) {
  std::string text;
  text += Flag(F.Any(15, "1234") || F.Any(16, "1234"));
  text += Flag(F.Any(15, "5678") || F.Any(16, "5678"));
  text += ',';
  text += EitherFlags(F, {{{16, '1'}, {16, '5'}}, {{15, '2'}, {15, '6'}}, {{16, '2'}, {16, '6'}},
                          {{15, '1'}, {15, '5'}}, {{15, '3'}, {15, '7'}}, {{16, '4'}, {16, '8'}},
                          {{15, '4'}, {15, '8'}}, {{16, '3'}, {16, '7'}}});
  return text + ',' + Fields;
}

// Digits of effect 12 and variant 1 of effect 4 set the first group flag; letters and variant 2
// set the second. The nine flags after them join digit and letter (1 with a, up to 8 with h), with
// effect 4 in the fifth place: its variant 1 alone gives "10,000010000," and Offset.
std::string HourhandText(const TVariantFlags& F, const std::string& Offset) {
  std::string text;
  text += Flag(F.Any(12, "12345678") || F.Get(4, '1'));
  text += Flag(F.Any(12, "abcdefgh") || F.Get(4, '2'));
  text += ',';
  text += EitherFlags(F, {{{12, '8'}, {12, 'h'}}, {{12, '1'}, {12, 'a'}}, {{12, '5'}, {12, 'e'}},
                          {{12, '4'}, {12, 'd'}}, {{4, '1'}, {4, '2'}}, {{12, '2'}, {12, 'b'}},
                          {{12, '7'}, {12, 'g'}}, {{12, '3'}, {12, 'c'}}, {{12, '6'}, {12, 'f'}}});
  return text + ',' + Offset;
}

// The first two flags tell which variants occur in effects 5 to 7, the next three which of the
// effects occur. Effect 6 with variant 2 gives "01,010," and the centre.
std::string ShapesText(const TVariantFlags& F, const std::string& CenterX, const std::string& CenterY) {
  std::string text;
  text += Flag(F.Get(5, '1') || F.Get(6, '1') || F.Get(7, '1'));
  text += Flag(F.Get(5, '2') || F.Get(6, '2') || F.Get(7, '2'));
  text += ',';
  for (int32_t effect : {5, 6, 7}) text += Flag(F.Any(effect, "12"));
  return text + ',' + CenterX + ',' + CenterY;
}

// Odd variants of effects 8 and 9 come first, then the even ones: effect 9 with variant 1 gives
// 00100000.
std::string GatesText(const TVariantFlags& F) {
  return Flags(F, {{8, '1'}, {8, '3'}, {9, '1'}, {9, '3'}, {8, '2'}, {8, '4'}, {9, '2'}, {9, '4'}});
}

// The eight places mix effects 10 and 11 in a fixed order of their own: effect 10 with variant 1
// is the fifth place, 00001000.
std::string PageText(const TVariantFlags& F) {
  return Flags(F, {{11, '2'}, {10, '4'}, {11, '3'}, {10, '2'}, {10, '1'}, {11, '4'}, {10, '3'}, {11, '1'}});
}

// The four-direction layouts of push (13), slide (14), flip (17) and swap (18).
std::string FourFlags(const TVariantFlags& F, int32_t Effect) {
  // The places stand for variants 4, 2, 1 and 3, so variant 1 alone gives 0010.
  return Flags(F, {{Effect, '4'}, {Effect, '2'}, {Effect, '1'}, {Effect, '3'}});
}

// Taken old keys joined by ",".
std::string TakeFields(TIniList* List, std::initializer_list<const char16_t*> Names) {
  std::string text;
  bool first = true;
  for (const char16_t* name : Names) {
    // The comma depends on the flag, not on the text being empty, because an empty first field
    // must keep its place: "", "5" and "" give ",5,".
    if (!first) text += ',';
    first = false;
    text += TakeKeyText(List, name);
  }
  return text;
}

// The old key read as a number (Default when it is none), times Factor, as
// float text; Single takes the read value to single precision first.
std::string TakeScaled(TIniList* List, const char16_t* Name, double Default, double Factor, bool Single = false) {
  // The default is scaled too: with 400 and 0.001, a text that is no number gives 0.4.
  double v = TextToDouble(TakeKeyText(List, Name), Default);
  if (Single) v = IsFiniteSingle(v) ? double(ToSingle(v)) : Default;
  return core::UTF16ToUTF8(FloatToIniText(v * Factor));
}

// The curling fields after the flags: variants, diameter (x 0.001), use
// back colour, back colour, 3D, curving.
std::string TakeRollFields(TIniList* List, const char16_t* const (&Names)[6], bool Single) {
  std::string text = TakeKeyText(List, Names[0]);
  text += ',' + TakeScaled(List, Names[1], 400, 0.001, Single);
  for (int32_t i = 2; i < 6; ++i) text += ',' + TakeKeyText(List, Names[i]);
  return text;
}

std::string NonEmptyFlag(bool Enabled, const std::string& Text) { return !Enabled || Text.empty() ? "0" : Text; }

// The show-wide custom transition keys "custom" + i of Effect.
void ConvertShowCustoms(TIniList* Main, TIniObject* Effect, bool Enabled) {
  const std::string countText = TakeKeyText(Main, u"opt_fx_custom_count");
  SetKeyText(Effect, u"custom_count", countText);
  const int64_t count = core::TByteString::FromString(countText).ToIntDef(0);
  core::TCommaList parts;
  ini::SplitValue(Main->FindValue(u"opt_fx_eff19"), parts, ',');
  // Past the numbered keys and the variant parts the section holds, every
  // entry would be empty: a hostile count costs nothing.
  std::vector<int32_t> indices = ExistingIndexedKeys(Main, "opt_fx_custom", count);
  // A count of 1000000000 in a section of 40 keys with 2 parts gives dense = 42; an existing key
  // numbered 500 is then added from indices.
  const int64_t dense = std::min<int64_t>(count, int64_t(Main->Count()) + parts.Count());
  std::vector<int32_t> all;
  // A negative count makes dense negative; the max keeps the size from wrapping to a huge value.
  all.reserve(size_t(std::max<int64_t>(dense, 0)) + indices.size());
  for (int32_t i = 0; i < dense; ++i) all.push_back(i);
  for (int32_t i : indices)
    if (i >= dense) all.push_back(i);
  for (int32_t i : all) {
    const core::UString index = core::IntToUString(i);
    // Entry i of opt_fx_eff19 belongs to custom transition i. With transitions off the entry
    // becomes 0, while the custom text is still carried over.
    std::string value = Enabled ? std::string(parts.GetByteString(i).View()) : std::string("0");
    value += ',' + KeyText(Main, u"opt_fx_custom" + index);
    SetKeyText(Effect, u"custom" + index, value);
  }
  // The old keys go together: one by one each would cost the keys after it.
  RemoveIndexedKeys(Main, "opt_fx_custom", all);
  RemoveKey(Main, u"opt_fx_eff19");
  RemoveKey(Main, u"opt_fx_custom_count");
  // Effect 1 has no key in the new object, so its old key is only removed.
  RemoveKey(Main, u"opt_fx_eff1");
}

constexpr const char16_t* kShowRollKeys[6] = {u"opt_fx_rollvariants",     u"opt_fx_rolldiameter",
                                              u"opt_fx_rollusebackcolor", u"opt_fx_rollbackcolor",
                                              u"opt_fx_roll3d",           u"opt_fx_rollcurving"};
constexpr const char16_t* kSlideRollKeys[6] = {u"EffectRollVariants",     u"EffectRollDiameter",
                                               u"EffectRollUseBackColor", u"EffectRollBackColor",
                                               u"EffectRoll3D",           u"EffectRollCurving"};

// A slide's one flag: (class + 1, type), and for effect 12 also its letter.
TVariantFlags SlideFlags(int32_t Class, const std::string& Type) {
  TVariantFlags flags;
  // Classes outside the nineteen effects have no flag (nor an overflowing
  // class + 1).
  if (Class < 0 || Class > 18) return flags;
  // Slides count classes from 0 and the flags count effects from 1: class 11 with type "3" sets
  // effect 12, variant 3.
  const int32_t effect = Class + 1;
  const int32_t type = core::TByteString::FromString(Type).ToIntDef(0);
  // A letter reads as number 0 and sets variant 0, which no layout looks at; the letter itself is
  // set below for effect 12. Numbers of 10 and above set nothing.
  if (type >= 0 && type <= 9) flags.Set(effect, char('0' + type));
  if (effect == 12 && Type.size() == 1 && Type[0] >= 'a' && Type[0] <= 'h') flags.Set(12, Type[0]);
  return flags;
}

// The last path element of Name: "" when it ends in a separator.
core::UString LastElement(const core::UString& Name) {
  size_t i = Name.size();
  while (i > 0 && !os::IsPathSeparator(Name[i - 1])) --i;
  return Name.substr(i);
}

// Only a regular file is read as a project: a device would read without end
// (or block), and the loader's size limit holds for files.
bool IsRegularFile(const core::UString& Path) {
  if (!os::FileExists(Path)) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::status(os::ToNativePath(Path), error)) && !error;
}

// Where a custom transition's file is: the expanded name, else its last
// element beside the project; empty when neither is a regular file.
core::UString FindEffectFile(const TXylConverter1* Converter, const core::UString& EffectFile) {
  if (EffectFile.empty()) return {};
  const core::UString path = scene::ExpandLibraryMacros(EffectFile);
  if (IsRegularFile(path)) return path;
  const core::UString name = LastElement(path);
  // These names mean a folder or nothing, so they cannot be a file beside the project; without a
  // project name there is no folder to look in.
  if (name.empty() || name == u"." || name == u".." || Converter->FileName.empty()) return {};
  const core::UString beside = os::ExtractParentPath(Converter->FileName, true) + name;
  return IsRegularFile(beside) ? beside : core::UString();
}

}  // namespace

void CopyEffectBackground(ini::TIniList* Target, const ini::TIniList* Main, bool CustomBackground) {
  SetKeyText(Target, u"bstyle", CustomBackground ? std::string("4") : KeyText(Main, u"opt_bstyle"));
  // With colour style 1 the main colour is taken from opt_bname; any other style takes it from
  // opt_bcolor1.
  SetKeyText(Target, u"bcolor",
             KeyText(Main, ReadIntKey(Main, u"opt_bcolorStyle", 0) == 1 ? u"opt_bname" : u"opt_bcolor1"));
  SetKeyText(Target, u"bcolor1", KeyText(Main, u"opt_bcolor1"));
  SetKeyText(Target, u"bcolor2", KeyText(Main, u"opt_bcolor2"));
  SetKeyText(Target, u"bfn", KeyText(Main, u"opt_bfn"));
  SetKeyText(Target, u"bsize", KeyText(Main, u"opt_bsize"));
  SetKeyText(Target, u"bcolorStyle", KeyText(Main, u"opt_bcolorStyle"));
}

void ConvertShowTransitions(ini::TIniList* Main) {
  TIniObject* effect = TIniObject::Create(Main, u"TheEffect", u"AnEffect");
  const bool enabled = ReadBoolKey(Main, u"opt_fx_enable", true);
  RemoveKey(Main, u"opt_fx_enable");
  SetKeyText(effect, u"time", TakeKeyText(Main, u"opt_fx_time"));
  SetKeyText(effect, u"smoothline", TakeScaled(Main, u"opt_fx_smoothline", 350, 0.001));

  TVariantFlags flags;
  // The old key is taken whether or not transitions are enabled. When they are off only the flags
  // stay unset, so the layouts keep their length and hold zeros.
  auto takeVariants = [&](int32_t N) {
    const std::string text = TakeKeyText(Main, u"opt_fx_eff" + core::IntToUString(N));
    if (enabled)
      for (char v : text) flags.Set(N, v);
  };
  // Each group's variants must be taken before its text is built. One flags object serves all
  // groups, since each effect has its own row.
  for (int32_t n : {15, 16}) takeVariants(n);
  SetKeyText(effect, u"curling", CurlingText(flags, TakeRollFields(Main, kShowRollKeys, false)));
  SetKeyText(effect, u"dissolve", NonEmptyFlag(enabled, TakeKeyText(Main, u"opt_fx_eff3")));
  for (int32_t n : {4, 12}) takeVariants(n);
  SetKeyText(effect, u"hourhand", HourhandText(flags, TakeScaled(Main, u"opt_fx_broomoffset", 20, 0.01)));
  for (int32_t n : {5, 6, 7}) takeVariants(n);
  SetKeyText(effect, u"shapes", ShapesText(flags, TakeKeyText(Main, u"opt_fx_center_x"),
                                           TakeKeyText(Main, u"opt_fx_center_y")));
  for (int32_t n : {8, 9}) takeVariants(n);
  SetKeyText(effect, u"gates", GatesText(flags));
  for (int32_t n : {10, 11}) takeVariants(n);
  SetKeyText(effect, u"page", PageText(flags));
  SetKeyText(effect, u"mosaic",
             NonEmptyFlag(enabled, TakeKeyText(Main, u"opt_fx_eff2")) + ',' +
                 TakeFields(Main, {u"opt_fx_mosaic_dx", u"opt_fx_mosaic_dy", u"opt_fx_mosaic_sc"}));
  takeVariants(13);
  SetKeyText(effect, u"push", FourFlags(flags, 13));
  takeVariants(14);
  SetKeyText(effect, u"slide", FourFlags(flags, 14));
  takeVariants(17);
  SetKeyText(effect, u"flip", FourFlags(flags, 17) + ',' +
                                  TakeFields(Main, {u"opt_fx_flipcurving", u"opt_fx_flipcenter", u"opt_fx_flipsmooth"}));
  takeVariants(18);
  SetKeyText(effect, u"swap",
             FourFlags(flags, 18) + ',' +
                 TakeFields(Main, {u"opt_fx_swapdepth", u"opt_fx_swapwidth", u"opt_fx_swapmaxangle"}));
  ConvertShowCustoms(Main, effect, enabled);
}

void ConvertSlideTransition(ini::TIniList* Slide, ini::TIniList* Main) {
  TIniObject* effect = TIniObject::Create(Slide, u"TheEffect", u"AnEffect");
  const bool own = ReadBoolKey(Slide, u"Pers_Effect", false);
  RemoveKey(Slide, u"Pers_Effect");
  // A slide without its own transition is only marked "default"; its other old effect keys are not
  // touched here.
  if (!own) {
    SetKeyText(effect, u"EffectClass", "default");
    return;
  }
  const std::string classText = KeyText(Slide, u"Effect_Class");
  const int32_t cls = core::TByteString::FromString(classText).ToIntDef(0);
  const std::string type = KeyText(Slide, u"Effect_Type");
  const TVariantFlags flags = SlideFlags(cls, type);

  const bool ownSmooth = ReadBoolKey(Slide, u"EffectUseSmoothline", false);
  // The slide's own smooth line counts only with its switch on; otherwise the show's value
  // applies, with 350 as the default for either.
  double smooth = ownSmooth ? ReadDoubleKey(Slide, u"EffectSmoothline", 350)
                            : ReadDoubleKey(Main, u"opt_fx_smoothline", 350);
  // Written in single precision: a value beyond it would be written "inf".
  if (!IsFiniteSingle(smooth * 0.001)) smooth = 350;
  SetKeyText(effect, u"EffectSmoothline", core::UTF16ToUTF8(FloatToIniText(double(ToSingle(smooth * 0.001)))));
  SetKeyText(effect, u"EffectTime", KeyText(Slide, u"EffectTime"));
  for (const char16_t* name : {u"EffectUseSmoothline", u"EffectSmoothline", u"EffectTime"}) RemoveKey(Slide, name);

  // Stays null for a class that neither switch nor the custom case names, and then no EffectClass
  // or EffectParams is written.
  const char* name = nullptr;
  std::string params;
  bool hasParams = true;
  switch (cls) {
    case -1: name = "defowntime", hasParams = false; break;
    case 0: name = "quick", hasParams = false; break;
    case 2: name = "dissolve", params = "1"; break;
    default: hasParams = false; break;
  }
  // Parameter keys go whatever the class; the mosaic ones only for class 1.
  const std::string offset = TakeScaled(Slide, u"EffectBroomOffset", 20, 0.01);
  const std::string centerX = TakeKeyText(Slide, u"EffectCenterX"), centerY = TakeKeyText(Slide, u"EffectCenterY");
  const std::string flip = TakeFields(Slide, {u"EffectFlipCurving", u"EffectFlipCenter", u"EffectFlipSmooth"});
  const std::string swap = TakeFields(Slide, {u"EffectSwapDepth", u"EffectSwapWidth", u"EffectSwapMaxAngle"});
  const std::string roll = TakeRollFields(Slide, kSlideRollKeys, true);
  auto set = [&](const char* Class, std::string Params) { name = Class, params = std::move(Params), hasParams = true; };
  // Class n is effect n + 1 in the flags. Class 12 with type "2" sets effect 13, variant 2, and
  // FourFlags gives "push" the text 0100.
  switch (cls) {
    case 3: case 11: set("hourhand", HourhandText(flags, offset)); break;
    case 4: case 5: case 6: set("shapes", ShapesText(flags, centerX, centerY)); break;
    case 7: case 8: set("gates", GatesText(flags)); break;
    case 9: case 10: set("page", PageText(flags)); break;
    case 1: set("mosaic", "1," + TakeFields(Slide, {u"EffectMosaicDX", u"EffectMosaicDY", u"EffectMosaicSC"})); break;
    case 12: set("push", FourFlags(flags, 13)); break;
    case 13: set("slide", FourFlags(flags, 14)); break;
    case 16: set("flip", FourFlags(flags, 17) + ',' + flip); break;
    case 17: set("swap", FourFlags(flags, 18) + ',' + swap); break;
    case 14: case 15: set("curling", CurlingText(flags, roll)); break;
    default: break;
  }
  // For class 18 the type is the number of the show's custom transition: type "3" reads
  // opt_fx_custom3 of "main". That key must still be there, so the show's own conversion has to
  // wait.
  const bool custom = classText == "18";
  if (custom) {
    // Read only: the old converter added the key to "main" when it was missing.
    set("custom", KeyText(Main, u"opt_fx_custom" + core::UTF8ToUTF16(type)));
  }
  if (name) SetKeyText(effect, u"EffectClass", name);
  if (name && hasParams) SetKeyText(effect, u"EffectParams", params);
  // The three keys leave the slide in any case but reach the effect only for a custom transition.
  for (const char16_t* key : {u"CoverMode", u"TransparentBg", u"CustomEffBg"}) {
    const std::string text = TakeKeyText(Slide, key);
    if (custom) SetKeyText(effect, key, text);
  }
  RemoveKey(Slide, u"Effect_Class");
  RemoveKey(Slide, u"Effect_Type");
}

// Returns false before Document or Guid is changed when the file cannot be found or loaded. Once
// it has loaded, a missing "slide1" section does not stop the import.
bool ImportCustomEffect(TXylConverter1* Converter, ini::TIniFile* Document, const core::UString& EffectFile,
                        core::UString& Guid) {
  const core::UString path = FindEffectFile(Converter, EffectFile);
  if (path.empty()) return false;
  auto source = core::New<ini::TIniFile>();
  try {
    if (!source->LoadFromFile(path)) return false;
  } catch (const core::TCommonException&) {
    return false;  // a file that exists but cannot be read
  }
  Guid = NewGUIDText();
  ini::TIniSection* section = Document->GetOrAddSection(u"effect_" + Guid);
  section->Clear();
  if (const ini::TIniSection* slide = source->FindSection(u"slide1")) section->AddClonesOf(slide);
  const ini::TIniSection* main = source->FindSection(u"main");
  SetKeyText(section, u"opt_scr_width", KeyText(main, u"opt_scr_width"));
  SetKeyText(section, u"opt_scr_height", KeyText(main, u"opt_scr_height"));
  // CustomEffBg is read from the new section itself, so the slide's keys must have been cloned
  // first.
  CopyEffectBackground(section, main, ReadIntKey(section, u"CustomEffBg", 0) != 0);
  WriteIntKey(section, u"CustomEffTime", ReadIntKey(main, u"opt_synchpos1", 2000));
  SetKeyText(section, u"CustomEffectName", KeyText(main, u"CustomEffectName"));
  ReorderCropRects(Converter, section);
  ConvertTextComments(Converter, section);
  // Comes last so that objects the two conversions may add at the top level are wrapped as well.
  WrapObjectsInRoot(section);
  return true;
}

void WrapObjectsInRoot(ini::TIniList* Section) {
  TIniObject* container = TIniObject::Create(Section, u"Container", u"Root");
  std::vector<ini::TIniItem*> moving;
  // Stopping at the container keeps it from being put into itself. Objects are only collected
  // here, as taking them out now would disturb the walk to the next one.
  for (TIniObject* o = Section->GetFirstObject(); o && o != container; o = Section->GetNextObject(o)) {
    if (!IsObjectType(o, u"Root") && !IsObjectType(o, u"AnEffect") && !IsObjectType(o, u"Music")) {
      if (o->ReadValueString(u"GUID", u"").empty()) o->WriteValueString(u"GUID", NewGUIDText());
      moving.push_back(o);
    }
  }
  // Taken out together: one by one each would cost the blocks after it.
  for (core::TRef<ini::TIniItem>& o : Section->ExtractItems(moving)) container->Add(o.Detach());
}

}  // namespace project
