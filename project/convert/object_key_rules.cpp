/*
 * Applies the rules that add, rewrite or drop keys of old slide objects and retype or move their
 * blocks, one walk over the block tree per rule. Simple rules hand a lambda to WalkObjects; those
 * that move blocks or carry state down recurse by themselves. The rules meet in the document
 * itself, so their order matters: several match the plain image type and miss a main image until
 * NumberPictures has renamed it, and MarkRestoreAlpha looks for the stencil blocks that
 * ConvertViewports creates.
 */
#include "project/convert/object_key_rules.h"

#include <algorithm>
#include <cmath>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/log.h"
#include "core/string_list.h"
#include "ini/ini_text.h"
#include "os/path_strings.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/gif_animation_keys.h"
#include "project/convert/object_geometry.h"
#include "project/convert/text_comments.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;

bool IsKeyframe(const TIniObject* O) { return IsObjectType(O, u"KeyPoint"); }

// Calls Rule for each block of List and then walks the block's own list;
// keyframes are neither handed over nor entered when SkipKeyframes.
template <typename Rule>
void WalkObjects(TIniList* List, bool SkipKeyframes, Rule&& Apply) {
  // The successor is read after Apply has run, so a rule must not remove or move the block it is
  // given. Blocks it adds inside that block are walked as well.
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (SkipKeyframes && IsKeyframe(o)) continue;
    Apply(o);
    WalkObjects(o, SkipKeyframes, Apply);
  }
}

// "#RRGGBB" of three components, each held to 0 .. 255.
core::UString HashColorText(int32_t R, int32_t G, int32_t B) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  core::UString text(u"#");
  for (int32_t v : {R, G, B}) {
    const int32_t b = std::clamp(v, 0, 255);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TIniObject* NewFilter(TIniList* Parent, const core::UString& Name) {
  return TIniObject::Create(Parent, Name, u"Filter");
}

void SetColorizationFilter(TIniObject* Filter, int32_t Amount, const core::UString& Color) {
  WriteIntKey(Filter, u"Amount", Amount);
  Filter->WriteValueString(u"Color", Color);
  Filter->WriteValueString(u"Preset", u"Custom");
}

}  // namespace

void ConvertAnimatedPictures(TXylConverter1* Converter, ini::TIniList* List) {
  // Looks at the direct blocks of List and does not descend, unlike the other rules here.
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (!IsObjectType(o, u"image") && !IsObjectType(o, u"mainimage")) continue;
    const core::UString file =
        ResolveOldPath(o->ReadValueString(u"ImageName", u""), Converter->FileName, Converter->ProjectDir);
    if (core::SameText(os::ExtractFileExt(file), u".gif")) SetGifAnimationKeys(o, file);
  }
}

void ConvertMipLevels(TXylConverter1* Converter, ini::TIniList* List) {
  RemoveKey(List, u"ZSort");
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyframe(o)) continue;
    if (IsObjectType(o, u"image") || IsObjectType(o, u"mainimage") || IsObjectType(o, u"text") ||
        IsObjectType(o, u"textcomment")) {
      // One flag without the other writes no bias. A missing flag reads as false, so a picture or
      // text with neither key gets -0.5. Both are read before the removal below.
      const bool blur = ReadBoolKey(o, u"SimpleBlure", false), mip = ReadBoolKey(o, u"MipLevels", false);
      if (mip && blur) WriteFloatKey(o, u"MipLodBias", 0.5);
      if (!mip && !blur) WriteFloatKey(o, u"MipLodBias", -0.5);
    }
    RemoveKey(o, u"MipLevels");
    RemoveKey(o, u"SimpleBlure");
    ConvertMipLevels(Converter, o);
  }
}

void NumberPictures(TXylConverter1* Converter, ini::TIniList* List, std::vector<core::UString>& Used) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyframe(o)) continue;
    const core::UString index = o->ReadValueString(u"ImageIndex", u"");
    if (!index.empty()) Used.push_back(index);
    if (IsObjectType(o, u"mainimage") || IsObjectType(o, u"mainvideo")) {
      // Cuts the leading "main": "mainimage" becomes "image" and "mainvideo" becomes "video".
      o->SetValue(o->GetValue().substr(4, 5));
      if (index.empty()) {
        // Takes the smallest positive number not met so far in the walk: with 1, 2 and 4 in Used
        // it is 3. The comparison is by text, so "03" does not occupy 3. Used is shared by the
        // whole recursion.
        int32_t n = 1;
        while (std::find(Used.begin(), Used.end(), core::IntToUString(n)) != Used.end()) ++n;
        WriteIntKey(o, u"ImageIndex", n);
        Used.push_back(core::IntToUString(n));
      }
    }
    NumberPictures(Converter, o, Used);
  }
}

void ReorderCropRects(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, true, [](TIniObject* o) {
    if (!IsObjectType(o, u"Image")) return;
    ini::TIniItem* crop = o->FindValue(u"CropRect");
    if (!crop) return;
    core::TCommaList parts;
    crop->SplitValue(parts, ',');
    if (parts.Count() != 6) return;
    core::UString text;
    // Six parts "a,b,c,d,e,f" become "e,b,f,d"; the first and third are dropped. The result has
    // four parts, so the count test above keeps a second run from changing it.
    for (int32_t i : {4, 1, 5, 3}) {
      if (i != 4) text += u',';  // before every part but the first
      text += parts.GetStr(i);
    }
    crop->SetValue(text);
  });
}

void ConvertTextComments(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, true, [](TIniObject* o) {
    if (IsObjectType(o, u"TextComment")) {
      WriteIntKey(o, u"IsComment", 1);
      // With the new type the block passes the test below, so a comment's line breaks are made
      // uniform like those of any other text.
      o->SetValue(u"Text");
    }
    if (!IsObjectType(o, u"Text")) return;
    auto lines = core::New<core::TStringList>();
    SplitTextLines(o->ReadValueString(u"Text", u""), lines.Get());
    core::UString joined;
    for (int32_t i = 0; i < lines->GetCount(); ++i) {
      if (i > 0) joined += u"\r\n";
      joined += lines->GetString(i);
    }
    o->GetOrAddValue(u"Text")->SetValueBytes(ini::EscapeIniText(joined));
  });
}

void SwitchAnimations(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, true, [](TIniObject* o) {
    if (IsObjectType(o, u"Image") && (ReadIntKey(o, u"AnimColumns", 1) > 1 || ReadIntKey(o, u"AnimRows", 1) > 1))
      WriteIntKey(o, u"AnimEnable", 1);
  });
}

void ConvertColorisation(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, false, [](TIniObject* o) {
    if (!IsKeyframe(o)) return;
    const ini::TIniItem* item = FindKeyByScan(o, u"Colorisation");
    if (!item) return;
    core::TCommaList parts;
    item->SplitValue(parts, ',');
    int32_t v[4] = {0, 0, 0, 0};
    bool integers = parts.Count() == 4;
    for (int32_t i = 0; i < 4 && integers; ++i) {
      // A part that is no integer reads as both defaults apart.
      const int32_t a = parts.GetIntDef(i, 0), b = parts.GetIntDef(i, 1);
      integers = a == b;
      v[i] = a;
    }
    // The numbers are already in v, and item must not be used after this. The key goes even when
    // its value is malformed; in that case no filter replaces it.
    o->Delete(item->Index());
    RemoveKey(o, u"Colorisation");  // any earlier line of the same name
    if (!integers) return;
    TIniObject* filter = NewFilter(o, u"Colorization");
    // The fourth number is in tenths of a percent: "255,128,0,500" gives amount 50 and colour
    // "#FF8000".
    SetColorizationFilter(filter, RoundHalfEvenInt(v[3] * 0.1, 0), HashColorText(v[0], v[1], v[2]));
  });
}

void ConvertViewports(TXylConverter1* Converter, ini::TIniList* List) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyframe(o)) continue;
    if (IsObjectType(o, u"viewport")) {
      TIniObject* content = TIniObject::Create(o, u"Content1", u"MaskContent");
      content->WriteValueString(u"GUID", NewGUIDText());
      TIniObject* stencil = TIniObject::Create(o, u"Stencil1", u"MaskStencil");
      stencil->WriteValueString(u"GUID", NewGUIDText());
      TIniObject* next = nullptr;
      // Stops at the new content block, so the new containers are not moved into each other. The
      // successor is fetched first because Add takes b out of this list. Keyframes and existing
      // mask containers stay directly in the viewport.
      for (TIniObject* b = o->GetFirstObject(); b && b != content; b = next) {
        next = o->GetNextObject(b);
        if (IsKeyframe(b) || IsObjectType(b, u"MaskStencil") || IsObjectType(b, u"MaskContent")) continue;
        if (IsObjectType(b, u"mask")) {
          b->SetValue(u"Image");
          stencil->Add(b);
        } else if (IsObjectType(b, u"videomask")) {
          const bool invert = ReadBoolKey(b, u"Invert", false);
          b->SetValue(u"Video");
          for (TIniObject* k = b->GetFirstObject(); k; k = b->GetNextObject(k)) {
            if (!IsKeyframe(k)) continue;
            if (invert) NewFilter(k, u"Invert");
            SetColorizationFilter(NewFilter(k, u"Colorization"), 100, u"#808080");
          }
          stencil->Add(b);
        } else {
          content->Add(b);
        }
      }
    }
    // Runs after the moves, so viewports that now lie inside the new containers are converted too.
    ConvertViewports(Converter, o);
  }
}

void SwitchChromaKeys(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, false, [](TIniObject* o) {
    if (IsObjectType(o, u"video") && ReadSingleKey(o, u"ChromaDelta", 0) > 0) WriteIntKey(o, u"ChromaEnable", 1);
  });
}

void ConvertAspects(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, false, [](TIniObject* o) {
    if (!IsObjectType(o, u"video") && !IsObjectType(o, u"image")) return;
    core::TCommaList parts;
    if (const ini::TIniItem* item = o->FindValue(u"AspectParams")) item->SplitValue(parts, ',');
    auto part = [&](int32_t I, double Default) {
      const double v = parts.GetFloatDef(I, Default);
      return IsFiniteSingle(v) ? v : Default;
    };
    const double aspect = part(0, 0);
    const float zoom = ToSingle(part(1, 100)), ox = ToSingle(part(2, 0)), oy = ToSingle(part(3, 0));
    WriteFloatKey(o, u"Aspect", aspect);
    RemoveKey(o, u"AspectParams");
    constexpr float kEps = 0.000001f;
    // A zoom near zero cannot be divided by, and the neutral values 100, 0, 0 leave the keyframes
    // untouched.
    if (!ReadBoolKey(o, u"EnableAspect", false) || !(zoom > kEps)) return;
    if (!(std::fabs(zoom - 100) > kEps || std::fabs(ox) > kEps || std::fabs(oy) > kEps)) return;
    for (TIniObject* k = o->GetFirstObject(); k; k = o->GetNextObject(k)) {
      if (!IsKeyframe(k)) continue;
      // The new zoom is the reciprocal in percent: an old 200 becomes 50.
      WriteFloatKey(k, u"Zoom", 10000.0f / zoom);
      WriteFloatKey(k, u"OffsX", ox);
      WriteFloatKey(k, u"OffsY", oy);
    }
  });
}

void MarkRestoreAlpha(TXylConverter1* Converter, ini::TIniList* List, bool Inside) {
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    // A stencil switches marking on for everything below it, and a nested viewport switches it off
    // until that viewport's own stencil. An image is marked by the block that directly holds it,
    // so images directly in the starting List are left to the caller.
    const bool inside = (Inside && !IsObjectType(o, u"ViewPort")) || IsObjectType(o, u"MaskStencil");
    if (inside)
      for (TIniObject* q = o->GetFirstObject(); q; q = o->GetNextObject(q))
        if (IsObjectType(q, u"Image")) WriteIntKey(q, u"RestoreAlpha", 1);
    MarkRestoreAlpha(Converter, o, inside);
  }
}

void ConvertBoxesAndTexts(TXylConverter1*, ini::TIniList* List) {
  WalkObjects(List, false, [](TIniObject* o) {
    if (IsObjectType(o, u"Text")) WriteIntKey(o, u"Rasterize", 0);
    if (!IsObjectType(o, u"Box")) return;
    // A single keyframe with an opacity other than 0 keeps the box as it is, and a missing
    // "Opacity" counts as 100. A box without keyframes passes the test.
    for (TIniObject* k = o->GetFirstObject(); k; k = o->GetNextObject(k))
      if (IsObjectType(k, u"KeyPoint") && ReadDoubleKey(k, u"Opacity", 100) != 0) return;
    // The fill takes over the invisibility before the keyframes are raised to 100, so the box
    // itself still paints nothing.
    o->WriteValueString(u"FillMode", u"Solid");
    o->WriteValueString(u"Color1", u"0,0,0,0");
    o->WriteValueString(u"Color2", u"0,0,0,0");
    WriteIntKey(o, u"Alpha1", 0);
    WriteIntKey(o, u"Alpha2", 0);
    for (TIniObject* k = o->GetFirstObject(); k; k = o->GetNextObject(k))
      if (IsObjectType(k, u"KeyPoint")) WriteIntKey(k, u"Opacity", 100);
  });
}

}  // namespace project
