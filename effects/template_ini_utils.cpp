/*
 * Reads and rewrites a tree of INI blocks and holds the small text parsers that its values need.
 * Path lookups share one recursive search, and the walks over nested blocks share one recursive
 * walker. The keypoint converters run on that walker and pass each "KeyPoint" block to the
 * function that reads or writes a single keypoint. No state is kept between calls: results go into
 * the tree, the reference arguments or the answer. Times are added and subtracted in 64 bits and
 * clamped before they are narrowed to 32.
 */
#include "effects/template_ini_utils.h"

#include <algorithm>
#include <limits>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "effects/effect_names.h"
#include "scene/object_props.h"

namespace effects {

namespace {

int32_t ClampToInt32(int64_t Value) {
  return int32_t(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// Takes one name off Path per level. For "A:B:Key" it enters each block "A" with "B:Key", then
// each block "B" with "Key". A last name that is itself a block recurses with an empty rest and so
// answers that block, ahead of a plain value of the same name.
ini::TIniItem* FindInBlocks(ini::TIniList* List, const UString& Path, bool Create) {
  if (Path.empty()) return List;
  const size_t colon = Path.find(u':');
  const std::u16string_view head = std::u16string_view(Path).substr(0, colon);
  const UString rest = colon == UString::npos ? UString() : Path.substr(colon + 1);
  for (ini::TIniObject* block = List->GetFirstObject(); block; block = List->GetNextObject(block)) {
    if (!ini::SameNameText(block->GetNameBytes(), head.data(), int32_t(head.size()))) continue;
    if (ini::TIniItem* found = FindInBlocks(block, rest, Create)) return found;
  }
  // Reached when no matching block gave an answer. Path is then looked up or added as a single
  // key, colons included, in the list of this level. Because the inner call adds what it does not
  // find, a search with Create settles in the first block whose name matches.
  return Create ? List->GetOrAddValue(Path) : List->FindValue(Path);
}

// Both walks: Skip leaves out the callback of a block whose inner walk stopped.
bool WalkObjects(ini::TIniList* List, const UString* Type, TIniObjectCallback& Callback, bool Skip) {
  bool stop = false;
  for (ini::TIniObject* block = List ? List->GetFirstObject() : nullptr; block && !stop;) {
    // Fetched before the inner walk and the callback, so the loop does not depend on what they do
    // to this block.
    ini::TIniObject* next = List->GetNextObject(block);
    stop = WalkObjects(block, Type, Callback, Skip);
    // Without Skip, the enclosing blocks of the right type still get their callback after an inner
    // stop, and they receive stop already true. With Skip they are passed over while the stop
    // travels up.
    if (!(stop && Skip) && (!Type || ini::ValueIs(block, *Type, false))) Callback(block, stop);
    block = next;
  }
  return stop;
}

char16_t EscapeDigit(uint32_t Value) {
  XYL_ASSERT(Value <= 15, "");
  // 10 to 15 land on "K" to "P": 11 + 65 is 76, the code of "L".
  return char16_t(Value < 10 ? u'0' + Value : Value + 65);
}

// "A" to "F" and "K" to "P" do not overlap, so ordinary hexadecimal and the letters written by
// EscapeDigit can both be read without a mark telling them apart.
uint32_t UnescapeDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'K' && C <= u'P') return C - u'K' + 10;
  return 0;
}

// A 32-bit integer filling Text (the strict reader's rules); false otherwise.
bool ReadInt32(std::u16string_view Text, int32_t& Value) {
  int64_t value;
  if (Text.empty() || !core::TryStrToInt64(Text, value, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()))
    return false;
  // Written only on success; callers that need a default must set it themselves.
  Value = int32_t(value);
  return true;
}

UString FloatText(double Value) { return core::FloatToByteString(Value, 3).ToStr(); }

}  // namespace

// --- Paths and walks -----------------------------------------------------------------

ini::TIniItem* FindIniItemByPath(ini::TIniList* List, const UString& Path, bool Create) {
  if (Path.empty()) return List;
  return List ? FindInBlocks(List, Path, Create) : nullptr;
}

ini::TIniObject* FindIniObjectByPath(ini::TIniList* List, const UString& Path) {
  ini::TIniItem* item = FindIniItemByPath(List, Path, false);
  // The path may end at a plain value as well as at a block, so the kind has to be checked before
  // the cast.
  return item && item->Kind() == ini::TIniKind::Object ? static_cast<ini::TIniObject*>(item) : nullptr;
}

bool ForEachObjectOfType(ini::TIniList* List, const UString& Type, TIniObjectCallback Callback) {
  return Callback && WalkObjects(List, &Type, Callback, false);
}

bool ForEachObject(ini::TIniList* List, TIniObjectCallback Callback) {
  return Callback && WalkObjects(List, nullptr, Callback, true);
}

ini::TIniObject* FindNextObjectOfType(ini::TIniList* List, const UString& Type, const ini::TIniObject* After) {
  // After must be a direct child of List, since the search goes along one level and does not
  // descend.
  if (!List || (After && After->Parent() != List)) return nullptr;
  for (ini::TIniObject* block = After ? List->GetNextObject(After) : List->GetFirstObject(); block;
       block = List->GetNextObject(block)) {
    if (block->ValueIs(Type, false)) return block;
  }
  return nullptr;
}

void MoveObjectBlocks(ini::TIniList* Source, ini::TIniList* Target) {
  // Moving a list into itself would keep putting its first block at the end, and the loop below
  // would not finish.
  if (!Source || !Target || Source == Target) return;
  // Takes the first block anew each time, because a block that was added to Target has left
  // Source. After a refusal the same block would come first again, hence the break; the blocks
  // behind it then stay in Source too.
  while (ini::TIniObject* block = Source->GetFirstObject()) {
    // A target inside the block cannot take it: the block stays where it is.
    if (Target->Add(block) < 0) break;
  }
}

// --- Keypoints -------------------------------------------------------------------------

int32_t GetKeyPointTime(const ini::TIniList* KeyPoint, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                        int32_t NextEffectDuration) {
  // Held in 64 bits so that adding an anchor cannot overflow. With "Time" -500 at the slide end,
  // NextEffectBegin 3000 and NextEffectDuration 2000, the result is 4500.
  int64_t time = scene::ReadKeyTime(KeyPoint ? KeyPoint->FindValue(u"Time") : nullptr);
  switch (scene::ReadKeyOrigin(KeyPoint)) {
    case scene::xoPrevEffectEnd:
      time += PrevEffectEnd;
      break;
    case scene::xoNextEffectBegin:
      time += NextEffectBegin;
      break;
    case scene::xoSlideEnd:
      time += int64_t(NextEffectBegin) + NextEffectDuration;
      break;
    default:
      break;
  }
  return ClampToInt32(time);
}

bool SetKeyPointTime(int32_t T, int32_t PrevEffectEnd, int32_t NextEffectBegin, int32_t NextEffectDuration,
                     ini::TIniList* KeyPoint) {
  if (!KeyPoint) return false;
  uint8_t origin = scene::xoSlideBegin;
  int32_t time = T;
  // The slide end is tested first and wins when the previous effect ends at the same moment. With
  // 1000, 3000 and 2000 as the three times, 5000 becomes "SlideEnd" 0, 1000 becomes
  // "PrevEffectEnd" 0 and 1200 stays "SlideBegin" 1200. A time equal to NextEffectBegin gets no
  // anchor of its own.
  if (int64_t(T) == int64_t(NextEffectBegin) + NextEffectDuration) {
    origin = scene::xoSlideEnd, time = 0;
  } else if (PrevEffectEnd != 0 && T == PrevEffectEnd) {
    origin = scene::xoPrevEffectEnd, time = 0;
  }
  KeyPoint->GetOrAddValue(u"Origin")->SetValue(scene::kXylOriginNames[origin]);
  KeyPoint->GetOrAddValue(u"Time")->SetInteger(time);
  return true;
}

void MakeKeyPointsAbsolute(ini::TIniList* List, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                           int32_t NextEffectDuration) {
  const core::TRef<TKeyPointParser> times = core::New<TKeyPointParser>(PrevEffectEnd, NextEffectBegin,
                                                                      NextEffectDuration);
  ForEachObjectOfType(List, u"KeyPoint", [&times](ini::TIniObject* Block, bool&) {
    // Must be computed before "Origin" is overwritten, since the old origin decides which time is
    // added.
    const int32_t time = GetKeyPointTime(Block, times->PrevEffectEnd, times->NextEffectBegin,
                                         times->NextEffectDuration);
    Block->GetOrAddValue(u"Origin")->SetValue(scene::kXylOriginNames[scene::xoSlideBegin]);
    Block->GetOrAddValue(u"Time")->SetInteger(time);
  });
}

void ReanchorKeyPoints(ini::TIniList* List, int32_t PrevEffectEnd, int32_t NextEffectBegin,
                       int32_t NextEffectDuration) {
  const core::TRef<TKeyPointParser> times = core::New<TKeyPointParser>(PrevEffectEnd, NextEffectBegin,
                                                                      NextEffectDuration);
  ForEachObjectOfType(List, u"KeyPoint", [&times](ini::TIniObject* Block, bool&) {
    // Keypoints with another anchor keep it. To have those anchored anew as well, run
    // MakeKeyPointsAbsolute first.
    if (scene::ReadKeyOrigin(Block) != scene::xoSlideBegin) return;
    SetKeyPointTime(scene::ReadKeyTime(Block->FindValue(u"Time")), times->PrevEffectEnd, times->NextEffectBegin,
                    times->NextEffectDuration, Block);
  });
}

// --- Names -----------------------------------------------------------------------------

UString EscapeFileName(const UString& Name) {
  UString result;
  result.reserve(Name.size());
  for (char16_t c : Name) {
    if (c == u' ') {
      result += u'_';
    } else if (c < 32 || c == u'&' || c == u';' || c == u'=' || c == u'[' || c == u'_') {
      result += u'&';
      for (int shift = 12; shift >= 0; shift -= 4) result += EscapeDigit((uint32_t(c) >> shift) & 15);
    } else {
      result += c;
    }
  }
  return result;
}

UString UnescapeFileName(const UString& Text) {
  UString result;
  result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c == u'&') {
      uint32_t code = 0;
      // Four digits make at most 0xFFFF, which fits one char16_t. A text cut short is filled with
      // zeros on the right: "&41" gives 0x4100.
      for (size_t d = 1; d <= 4; ++d) code = code * 16 + (i + d < Text.size() ? UnescapeDigit(Text[i + d]) : 0);
      result += char16_t(code);
      i += 4;  // the loop's step passes the last digit position
    } else {
      result += c == u'_' ? u' ' : c;
    }
  }
  return result;
}

bool IsPlainName(const UString& Name) {
  return !Name.empty() && Name[0] != u'\\' && Name.find(u':') == UString::npos;
}

UString ReplaceDoubleHash(const UString& Text, const UString& Insert) {
  // Only the first "#" is looked at: "Item##" with "7" gives "Item7", while "a#b##" and "a###"
  // come back unchanged.
  const size_t at = Text.find(u'#');
  if (at == UString::npos || at + 1 >= Text.size() || Text[at + 1] != u'#') return Text;
  if (at + 2 < Text.size() && Text[at + 2] == u'#') return Text;
  return Text.substr(0, at) + Insert + Text.substr(at + 2);
}

// --- Lists ------------------------------------------------------------------------------

int32_t SplitCommaText(const UString& Text, std::span<UString> Parts) {
  int32_t count = 0;
  size_t start = 0;
  for (;;) {
    while (start < Text.size() && (Text[start] == u' ' || Text[start] == u'\t')) ++start;
    // A missing comma becomes the text's end, so the last part needs no case of its own. "a, b,,c"
    // gives four parts, the third empty, and "a," gives two.
    const size_t comma = std::min(Text.find(u',', start), Text.size());
    // Counting goes on past the room in Parts, so an answer above its size tells the caller that
    // parts were left out. Entries beyond the count keep their old content.
    if (size_t(count) < Parts.size()) Parts[size_t(count)] = Text.substr(start, comma - start);
    ++count;
    if (comma >= Text.size()) return count;
    start = comma + 1;
  }
}

int32_t SplitColonPath(const UString& Text, std::span<UString> Parts) {
  int32_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = Text.find(u':', start);
    const size_t end = colon == UString::npos ? Text.size() : colon;
    // "A:B:" counts 2 and an empty text 0, but an empty part in the middle counts: "A::B" gives 3.
    if (colon == UString::npos && end == start) return count;  // the empty last part
    if (size_t(count) < Parts.size()) Parts[size_t(count)] = Text.substr(start, end - start);
    ++count;
    if (colon == UString::npos) return count;
    start = colon + 1;
  }
}

void SplitBarList(const UString& Text, core::TStringList* List) {
  if (!List) return;
  List->Clear();
  size_t start = 0;
  // A bar in the last position is text of the last part.
  const size_t limit = Text.empty() ? 0 : Text.size() - 1;
  // "a|b|" gives "a" and "b|", because the bar at index 3 is not below the limit of 3.
  for (size_t bar = Text.find(u'|'); bar != UString::npos && bar < limit; bar = Text.find(u'|', start)) {
    List->Add(Text.substr(start, bar - start));
    start = bar + 1;
  }
  // Fails only for an empty text, as every bar taken above lies before the last character.
  if (start < Text.size()) List->Add(Text.substr(start));
}

UString JoinWithBar(core::TStringList* List) {
  UString result;
  const int32_t count = List ? List->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) result += u'|';
    result += List->GetString(i);
  }
  return result;
}

UString TrimBlanks(const UString& Text) {
  size_t first = 0, last = Text.size();
  while (first < last && Text[first] <= u' ') ++first;
  while (last > first && Text[last - 1] <= u' ') --last;
  return Text.substr(first, last - first);
}

int32_t PosChar(const UString& Text, char16_t Ch) {
  const size_t at = Text.find(Ch);
  return at == UString::npos ? int32_t(Text.size()) + 1 : int32_t(at) + 1;
}

int32_t PosCharFrom(const UString& Text, char16_t Ch, int32_t Start) {
  // Start is raised to 1 before the subtraction, so a negative value cannot turn into a huge
  // size_t.
  const size_t from = size_t(std::max(Start, 1) - 1);
  if (from >= Text.size()) return 0;
  const size_t at = Text.find(Ch, from);
  return at == UString::npos ? 0 : int32_t(at) + 1;
}

// --- Compound values -----------------------------------------------------------------------

bool GetAspectParams(const ini::TIniList* Item, double& Aspect, double& Scale, core::TFloatPoint& Offset) {
  // The outputs are left untouched on both false answers.
  if (!Item || !ini::ValueIs(Item->FindValue(u"EnableAspect"), u"1", true)) return false;
  const ini::TIniItem* params = Item->FindValue(u"AspectParams");
  if (!params) return false;
  core::TCommaList parts;
  params->SplitValue(parts, ',');
  double values[4] = {0, 0, 0, 0};
  // With another number of parts the zeros stand and the answer is still true, so callers can
  // receive an Aspect and Scale of 0.
  if (parts.Count() == 4) {
    for (int32_t n = 0; n < 4; ++n) values[n] = parts.GetFloatDef(n, 0);
  }
  Aspect = values[0];
  // Stored as percent, handed out as a fraction: 50 becomes 0.5. SetAspectParams multiplies by 100
  // again.
  Scale = values[1] * 0.01;
  Offset.X = float(values[2] * 0.01);
  Offset.Y = float(values[3] * 0.01);
  return true;
}

void SetAspectParams(ini::TIniList* Item, double Aspect, double Scale, const core::TFloatPoint& Offset) {
  if (!Item) return;
  Item->GetOrAddValue(u"EnableAspect")->SetValue(u"1");
  Item->GetOrAddValue(u"AspectParams")
      ->SetValue(FloatText(Aspect) + u"," + FloatText(Scale * 100) + u"," + FloatText(double(Offset.X) * 100) +
                 u"," + FloatText(double(Offset.Y) * 100));
}

bool ParseAspectRatio(const UString& Text, double& Ratio) {
  // Set ahead of the checks so that every false answer leaves the default in place.
  Ratio = 4.0 / 3.0;
  const size_t colon = Text.find(u':');
  if (colon == UString::npos) return false;
  int32_t width, height;
  if (!ReadInt32(std::u16string_view(Text).substr(0, colon), width) ||
      !ReadInt32(std::u16string_view(Text).substr(colon + 1), height) || height == 0)
    return false;
  Ratio = double(width) / double(height);
  return true;
}

bool ParseReference(const UString& Text, int32_t& A, int32_t& B) {
  A = 0;
  B = 0;
  static constexpr std::u16string_view kPrefix = u"%reference%";
  if (Text.size() < kPrefix.size() || !core::SameText(std::u16string_view(Text).substr(0, kPrefix.size()), kPrefix))
    return false;
  const std::u16string_view rest = std::u16string_view(Text).substr(kPrefix.size());
  const size_t comma = rest.find(u',');
  // Read into locals first: "%reference%12,x" fails at the second number and must leave A at 0,
  // not 12. "%reference%12," is accepted with B 0.
  int32_t a, b = 0;
  if (!ReadInt32(rest.substr(0, comma), a)) return false;
  if (comma != std::u16string_view::npos && comma + 1 < rest.size() && !ReadInt32(rest.substr(comma + 1), b))
    return false;
  A = a;
  B = b;
  return true;
}

int32_t GetSyncPos(const ini::TIniList* Item, int32_t N) {
  return Item ? ini::GetInteger(Item->FindValue(u"opt_synchpos" + DecimalText(N)), 0) : 0;
}

int32_t GetSyncDuration(const ini::TIniList* Item, int32_t N) {
  // Positions 1500 and 4000 for N - 1 and N give 2500. A missing earlier position reads as 0, so
  // the duration then equals the position itself.
  const int64_t duration = int64_t(GetSyncPos(Item, N)) - GetSyncPos(Item, int32_t(int64_t(N) - 1));
  return duration < 0 ? 0 : ClampToInt32(duration);
}

}  // namespace effects
