/*
 * Applies a show's file-name and orientation tables when files are opened and pictures decoded.
 * LoadShowTables turns each section line back into text, parses it and adds the result to a hash
 * list under the upper-cased name. OpenFile and FileIdentity then pass their name through
 * ResolveName before they ask the base source, while decoding reaches the orientation table
 * through OrientationFixup. Additions and lookups take MapsLock_.
 */
#include "engine/mapped_file_source.h"

#include <utility>

#include "core/case_folding.h"
#include "graphics/codecs/picture_orientation.h"

namespace engine {

namespace {

bool IsLineBlank(char16_t C) { return C == u' ' || C == u'\t'; }

// The range excludes End; when it holds only blanks, Start meets End and the result is empty.
UString Trimmed(const UString& S, size_t Start, size_t End) {
  while (Start < End && IsLineBlank(S[Start])) ++Start;
  while (End > Start && IsLineBlank(S[End - 1])) --End;
  return S.substr(Start, End - Start);
}

// One pair of enclosing quotation marks removed.
UString Unquoted(UString S) {
  // The size test keeps a lone quotation mark, which is both front and back, from making size() -
  // 2 wrap around.
  if (S.size() >= 2 && S.front() == u'"' && S.back() == u'"') return S.substr(1, S.size() - 2);
  return S;
}

bool IsRotationCode(int32_t Code) { return Code == 1 || Code == 3 || Code == 6 || Code == 8; }

}  // namespace

UString IniLineText(const ini::TIniItem* Item) {
  if (!Item || Item->IsList()) return UString();
  UString name = Item->GetName();
  if (name.empty()) return Item->GetValue();
  // The reader trimmed the blanks around the first "=": the two sides are
  // what a parser of the line trims them to anyway.
  name += u'=';
  name += Item->GetValue();
  return name;
}

bool ParseFileMapLine(const UString& Line, UString& Name, UString& Replacement) {
  size_t start = 0;
  while (start < Line.size() && IsLineBlank(Line[start])) ++start;
  if (start < Line.size() && Line[start] == u';') ++start;
  bool quoted = false;
  size_t split = UString::npos;
  // In ;"a=b.jpg" = "c.jpg" the first "=" is passed over because quoted is true there; the split
  // falls on the second, giving a=b.jpg and c.jpg. An unclosed quotation mark hides every "="
  // after it, and the line is refused.
  for (size_t i = start; i < Line.size() && split == UString::npos; ++i) {
    if (Line[i] == u'"')
      quoted = !quoted;
    else if (Line[i] == u'=' && !quoted)
      split = i;
  }
  if (split == UString::npos) return false;
  Name = Unquoted(Trimmed(Line, start, split));
  Replacement = Unquoted(Trimmed(Line, split + 1, Line.size()));
  // Both outputs have been overwritten by now, even when the answer is false.
  return !Name.empty() && !Replacement.empty();
}

bool ParseRotationLine(const UString& Line, UString& Name, int32_t& Code) {
  if (Line.size() < 2 || Line[0] != u';' || Line[1] != u'"') return false;
  // In ;"a.jpg"=6 the closing quotation mark is found at index 7, so the digits start at 9 and the
  // name is the 5 characters from index 2.
  const size_t end = Line.find(u"\"=", 2);
  if (end == UString::npos) return false;
  const size_t digits = end + 2;
  // At most nine digits are accepted, so the sum below stays within 999999999 and cannot overflow
  // an int32_t.
  if (digits >= Line.size() || Line.size() - digits > 9) return false;
  int32_t code = 0;
  for (size_t i = digits; i < Line.size(); ++i) {
    if (Line[i] < u'0' || Line[i] > u'9') return false;
    code = code * 10 + (Line[i] - u'0');
  }
  if (!IsRotationCode(code)) return false;
  Name = Line.substr(2, end - 2);
  Code = code;
  return true;
}

// --- TMappedFileSource --------------------------------------------------------------

void TMappedFileSource::Dispose() {
  // Only the name table gets this call: its slots hold TMappingStr objects, while the rotation
  // table's slots hold plain numbers cast to pointers, which must not be treated as objects.
  if (FileMap_) FileMap_->Clear(true);
  core::FreeAndNilObj(FileMap_);
  core::FreeAndNilObj(RotationMap_);
  TRealFileSource::Dispose();
}

void TMappedFileSource::AddFileMapping(const UString& Name, const UString& Replacement) {
  std::lock_guard<std::mutex> guard(MapsLock_);
  if (!FileMap_) FileMap_ = core::Create<core::THashList>(kShowMapBuckets);
  // A repeated name appends another replacement, but ResolveName reads slot 0, so the first line
  // for a name wins, the opposite of AddRotation.
  FileMap_->GetOrAdd(core::UnicodeUpperCase(Name))->Add(core::Create<TMappingStr>(Replacement));
}

void TMappedFileSource::AddRotation(const UString& Name, int32_t Code) {
  std::lock_guard<std::mutex> guard(MapsLock_);
  if (!RotationMap_) RotationMap_ = core::Create<core::THashList>(kShowMapBuckets);
  // The code is the item's one slot; a later line for the name wins.
  core::TKeyItem* item = RotationMap_->GetOrAdd(core::UnicodeUpperCase(Name));
  item->Clear();
  item->Add(reinterpret_cast<void*>(intptr_t(Code)));
}

void TMappedFileSource::LoadShowTables(ini::TIniFile* Ini) {
  if (!Ini) return;
  UString name, target;
  int32_t code;
  if (ini::TIniSection* section = Ini->FindSection(kFileMapSection)) {
    for (const ini::TIniItem* item : section->Items()) {
      const UString line = IniLineText(item);
      if (line.empty()) continue;
      {
        // The table exists from the section's first line on.
        std::lock_guard<std::mutex> guard(MapsLock_);
        if (!FileMap_) FileMap_ = core::Create<core::THashList>(kShowMapBuckets);
      }
      // Called after the guard's block has closed, because AddFileMapping locks the same
      // non-recursive mutex.
      if (ParseFileMapLine(line, name, target)) AddFileMapping(name, target);
    }
  }
  if (ini::TIniSection* section = Ini->FindSection(kRotationStateSection)) {
    for (const ini::TIniItem* item : section->Items()) {
      const UString line = IniLineText(item);
      if (line.empty()) continue;
      {
        std::lock_guard<std::mutex> guard(MapsLock_);
        if (!RotationMap_) RotationMap_ = core::Create<core::THashList>(kShowMapBuckets);
      }
      if (ParseRotationLine(line, name, code)) AddRotation(name, code);
    }
  }
  // The table exists after any non-blank line, so the callback is set even if no line parsed. It
  // captures this without a reference and must not be called once the source is gone.
  if (RotationMap_)
    DecodeCallback = [this](raster::TImageParams& Params) { return OrientationFixup(Params); };
}

bool TMappedFileSource::ResolveName(const UString& Name, UString& Target) {
  std::lock_guard<std::mutex> guard(MapsLock_);
  Target = Name;
  if (!FileMap_) return true;
  // Iterative, so a cycle costs kMaxFileMapDepth lookups, not the stack.
  for (int32_t replaced = 0;; ++replaced) {
    core::TKeyItem* item = nullptr;
    if (!FileMap_->Find(core::UnicodeUpperCase(Target), item) || !item || item->Count() == 0) return true;
    // With a mapped to b and b to c, two replacements are made and the third lookup finds nothing,
    // so Target is c. After 32 replacements a further match gives up, leaving Target at some name
    // on the way. A name mapped to itself ends here too.
    if (replaced == kMaxFileMapDepth) return false;
    Target = static_cast<TMappingStr*>(item->GetItem(0))->Name;
  }
}

int32_t TMappedFileSource::RotationOf(const UString& Name) {
  std::lock_guard<std::mutex> guard(MapsLock_);
  core::TKeyItem* item = nullptr;
  if (!RotationMap_ || !RotationMap_->Find(core::UnicodeUpperCase(Name), item) || !item || item->Count() == 0)
    return 1;
  return int32_t(reinterpret_cast<intptr_t>(item->GetItem(0)));
}

raster::TLevelFixup TMappedFileSource::OrientationFixup(raster::TImageParams& Params) {
  // The table is searched for Params.Name as it comes; [FileMap] replacements are not followed
  // here.
  const int32_t code = RotationOf(Params.Name);
  if (code != 3 && code != 6 && code != 8) return nullptr;
  const raster::TLevelFixup fixup = codecs::TRotationCallbackClass::UprightTransform(code);
  // A quarter turn exchanges the sides: 4000 x 3000 with code 6 becomes 3000 x 4000, while code 3
  // keeps the size. Without a fix-up the size must stay as it is, since the pixels are not turned.
  if (fixup && code != 3) std::swap(Params.Size.Width, Params.Size.Height);
  return fixup;
}

core::TRef<core::TStream> TMappedFileSource::OpenFile(const UString& Name) {
  UString target;
  if (!ResolveName(Name, target)) return nullptr;
  return TRealFileSource::OpenFile(target);
}

UString TMappedFileSource::FileIdentity(const UString& Name) {
  UString target;
  // With no final name to ask about, this skips TRealFileSource and uses TFileSource's own answer
  // for the name as given.
  if (!ResolveName(Name, target)) return TFileSource::FileIdentity(Name);
  return TRealFileSource::FileIdentity(target);
}

}  // namespace engine
