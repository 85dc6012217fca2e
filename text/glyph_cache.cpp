/*
 * Turns lines of text into glyph references plus a shared store of outlines, and moves both to and
 * from streams. CreateCachedVectorText fills the store through the vectorizer while it records the
 * references; the text's Get methods later join the two again by font id and glyph index. A font
 * must therefore be in the store before its glyphs are asked for: ReadCachedVectorText calls back
 * with the id of each glyph it reads, and TFileAccessorCacheReader answers by loading that font's
 * entry. Each writer and its reader must keep the same field order, since the streams carry no
 * tags.
 */
#include "text/glyph_cache.h"

#include <atomic>

#include "core/exceptions.h"
#include "core/log.h"
#include "ini/ini_text.h"
#include "text/text_utils.h"

namespace text {

namespace {

// Items go into the lists as TRefObject pointers, so they come back through that same type before
// the step down to T. Nothing checks T at run time: the caller must name the type the list holds.
template <class T>
T* ItemAt(core::TList* List, int32_t Index) {
  return static_cast<T*>(static_cast<core::TRefObject*>(List->GetItem(Index)));
}

// A count read from a stream: at most Cap, and no more items than the
// remaining bytes can hold at MinBytes each.
uint32_t ReadCount(core::TStream* Stream, uint32_t Cap, uint32_t MinBytes) {
  const uint32_t n = Stream->ReadCardinal();
  // Taken after the count itself is read, so it covers only the bytes behind it. With MinBytes 12
  // and 120 bytes left, 10 items pass and 11 raise, before the caller allocates for them. A
  // negative value sets no bound, and then only Cap applies. The 64-bit product keeps a large
  // count from wrapping past the test.
  const int64_t remaining = Stream->GetRemaining();
  if (n > Cap || (remaining >= 0 && int64_t(n) * MinBytes > remaining))
    throw core::EStreamReadError("Stream read error");
  return n;
}

core::UString ReadFontId(core::TStream* Stream) {
  const uint32_t length = ReadCount(Stream, kMaxFontIdLength, 2);
  core::UString id(length, u'\0');
  for (uint32_t i = 0; i < length; ++i) id[i] = char16_t(Stream->ReadWord());
  return id;
}

// Writers keep to the readers' caps: what one writes, the other must take.
void CheckWritable(size_t Count, uint32_t Cap) {
  if (Count > Cap) throw core::EStreamWriteError("Cached text exceeds the readable size");
}

// A 32-bit count of UTF-16 units, then 16 bits for each unit. The length is not checked here:
// callers run CheckWritable over their ids before their first write.
void WriteFontId(core::TStream* Stream, const core::UString& Id) {
  Stream->WriteCardinal(uint32_t(Id.size()));
  for (char16_t c : Id) Stream->WriteWord(uint16_t(c));
}

// Read without the lock on the fast path of FontCache(). TheFontCacheLock covers only making and
// freeing the cache; its contents have their own Lock_.
std::atomic<TFontCache*> TheFontCache{nullptr};
std::mutex TheFontCacheLock;

}  // namespace

// --- TGlyphCache -----------------------------------------------------------------

TGlyphCache::TGlyphCache() : GlyphData(core::Create<core::TList>()) {}

// The glyphs go before the list, which holds the only pointers to them here, and the base class
// comes last.
void TGlyphCache::Dispose() {
  if (GlyphData) GlyphData->FreeItems();
  core::FreeAndNilObj(GlyphData);
  TRefObject::Dispose();
}

// A linear search that ignores the size. A glyph first met at size 24 also answers for a text laid
// out at 12, and GetGlyphPath scales the outline.
TGlyphData* TGlyphCache::FindGlyph(uint16_t GlyphIndex, int32_t& Index) const {
  for (int32_t i = 0; i < GlyphData->Count(); ++i) {
    TGlyphData* d = ItemAt<TGlyphData>(GlyphData, i);
    if (d->Info.ID.GlyphIndex == GlyphIndex) {
      Index = i;
      return d;
    }
  }
  Index = -1;
  return nullptr;
}

// Does not look for an entry with the same index; AddGlyphOnce does that first, under the cache's
// lock.
int32_t TGlyphCache::AddGlyph(const TGlyphInfo& Info, const raster::TPath& Path) {
  XYL_ASSERT(Info.ID.FontId == FontId, "TGlyphCache.AddGlyph: font id differs from the cache's");
  auto* d = core::Create<TGlyphData>();
  d->Info = Info;
  // Points may be longer than Count when the path is a reused buffer, so only the first Count
  // points belong to this glyph.
  d->Path.Points.assign(Path.Points.begin(), Path.Points.begin() + Path.Count);
  d->Path.Count = Path.Count;
  return GlyphData->Add(static_cast<core::TRefObject*>(d));
}

void TGlyphCache::SaveToStream(core::TStream* Stream) const {
  CheckWritable(size_t(GlyphData->Count()), kMaxGlyphsPerFont);
  CheckWritable(FontId.size(), kMaxFontIdLength);
  // A pass of its own over all the glyphs, so that an outline over the cap raises before the count
  // and font id are in the stream.
  for (int32_t i = 0; i < GlyphData->Count(); ++i)
    CheckWritable(size_t(std::max(ItemAt<TGlyphData>(GlyphData, i)->Path.Count, 0)), kMaxPathPoints);
  Stream->WriteCardinal(uint32_t(GlyphData->Count()));
  WriteFontId(Stream, FontId);
  for (int32_t i = 0; i < GlyphData->Count(); ++i) {
    const TGlyphData* d = ItemAt<TGlyphData>(GlyphData, i);
    Stream->WriteWord(d->Info.ID.GlyphIndex);
    // Signed values travel as their 32-bit pattern: -3 is written as 4294967293, and ReadInteger
    // takes it back as -3.
    for (int32_t v : {d->Info.A, d->Info.B, d->Info.C, d->Info.Ascent, d->Info.Descent})
      Stream->WriteCardinal(uint32_t(v));
    Stream->WriteSingle(d->Info.ID.Size);
    Stream->WriteCardinal(uint32_t(d->Path.Count));
    for (int32_t k = 0; k < d->Path.Count; ++k) {
      const raster::TPathPoint& p = d->Path.Points[size_t(k)];
      Stream->WriteSingle(p.X);
      Stream->WriteSingle(p.Y);
      Stream->WriteCardinal(uint32_t(p.Kind));
    }
  }
}

void TGlyphCache::LoadFromStream(core::TStream* Stream) {
  GlyphData->FreeItems();
  FontId.clear();
  try {
    // 4 is only a lower bound for a glyph. The fields of one take 30 bytes, and each path point
    // adds 12; a stream that ends too soon raises in the loop.
    const uint32_t count = ReadCount(Stream, kMaxGlyphsPerFont, 4);
    FontId = ReadFontId(Stream);
    for (uint32_t i = 0; i < count; ++i) {
      // The reference owns the glyph until Detach hands it to the list, so a read that raises
      // halfway frees the unfinished glyph.
      auto d = core::New<TGlyphData>();
      // The stream holds the font id once, ahead of the glyphs, and each glyph gets its own copy
      // here.
      d->Info.ID.FontId = FontId;
      d->Info.ID.GlyphIndex = Stream->ReadWord();
      d->Info.A = Stream->ReadInteger();
      d->Info.B = Stream->ReadInteger();
      d->Info.C = Stream->ReadInteger();
      d->Info.Ascent = Stream->ReadInteger();
      d->Info.Descent = Stream->ReadInteger();
      d->Info.ID.Size = Stream->ReadSingle();
      const uint32_t points = ReadCount(Stream, kMaxPathPoints, 12);
      d->Path.Points.resize(points);
      for (uint32_t k = 0; k < points; ++k) {
        raster::TPathPoint& p = d->Path.Points[k];
        p.X = Stream->ReadSingle();
        p.Y = Stream->ReadSingle();
        const uint32_t kind = Stream->ReadCardinal();
        // Only the four drawing kinds; anything else would trip the rasterizer.
        if (kind > uint32_t(raster::pkCubic)) throw core::EStreamReadError("Stream read error");
        p.Kind = int32_t(kind);
      }
      d->Path.Count = int32_t(points);
      GlyphData->Add(static_cast<core::TRefObject*>(d.Detach()));
    }
  } catch (...) {
    // Drops the glyphs read before the error, so a caller that catches it does not find part of a
    // font.
    GlyphData->FreeItems();
    throw;
  }
}

// --- TFontCache ------------------------------------------------------------------

TFontCache::TFontCache() : Fonts(core::Create<core::TList>()) {}

void TFontCache::Dispose() {
  if (Fonts) Fonts->FreeItems();
  core::FreeAndNilObj(Fonts);
  TRefObject::Dispose();
}

// The caller must hold Lock_, as the walk reads Fonts while other threads may add to it or clear
// it.
TGlyphCache* TFontCache::FindFontLocked(const core::UString& FontId, int32_t& Index) {
  for (int32_t i = 0; i < Fonts->Count(); ++i) {
    TGlyphCache* c = ItemAt<TGlyphCache>(Fonts, i);
    if (c->FontId == FontId) {
      Index = i;
      return c;
    }
  }
  Index = -1;
  return nullptr;
}

TGlyphCache* TFontCache::FindFont(const core::UString& FontId, int32_t& Index) {
  std::lock_guard guard(Lock_);
  return FindFontLocked(FontId, Index);
}

// Appends without a search. The id should not be in the cache yet, because FindFontLocked stops at
// the first match and would not reach a second entry.
TGlyphCache* TFontCache::AddFont(const core::UString& FontId, int32_t& Index) {
  std::lock_guard guard(Lock_);
  auto* c = core::Create<TGlyphCache>();
  c->FontId = FontId;
  Index = Fonts->Add(static_cast<core::TRefObject*>(c));
  return c;
}

TGlyphCache* TFontCache::LoadFont(core::TStream* Stream) {
  auto c = core::New<TGlyphCache>();
  c->LoadFromStream(Stream);  // outside the lock: the stream may be slow
  std::lock_guard guard(Lock_);
  int32_t index;
  // Another thread may have added the font while this one was reading. The entry already there
  // wins as it stands, without merging, and the newly loaded one is freed when its reference goes.
  if (TGlyphCache* existing = FindFontLocked(c->FontId, index)) return existing;
  // Add comes before Detach: should Add raise, the reference still owns the cache and frees it.
  Fonts->Add(static_cast<core::TRefObject*>(c.Get()));
  return c.Detach();
}

// Search and insertion share one hold of the lock, so when two threads bring the same glyph, the
// second finds it present and its copy is ignored. A font not yet known gets its entry here.
void TFontCache::AddGlyphOnce(const TGlyphInfo& Info, const raster::TPath& Path) {
  std::lock_guard guard(Lock_);
  int32_t index;
  TGlyphCache* c = FindFontLocked(Info.ID.FontId, index);
  if (!c) {
    c = core::Create<TGlyphCache>();
    c->FontId = Info.ID.FontId;
    Fonts->Add(static_cast<core::TRefObject*>(c));
  }
  if (!c->FindGlyph(Info.ID.GlyphIndex, index)) c->AddGlyph(Info, Path);
}

bool TFontCache::HasGlyph(const core::UString& FontId, uint16_t GlyphIndex) {
  std::lock_guard guard(Lock_);
  int32_t index;
  TGlyphCache* c = FindFontLocked(FontId, index);
  return c && c->FindGlyph(GlyphIndex, index);
}

// On false neither Info nor Path is touched, so a caller that reuses a path must reset its Count
// itself, as GetGlyphPath does.
bool TFontCache::CopyGlyph(const core::UString& FontId, uint16_t GlyphIndex, TGlyphInfo& Info,
                           raster::TPath* Path) {
  std::lock_guard guard(Lock_);
  int32_t index;
  TGlyphCache* c = FindFontLocked(FontId, index);
  const TGlyphData* d = c ? c->FindGlyph(GlyphIndex, index) : nullptr;
  if (!d) return false;
  Info = d->Info;
  if (Path) {
    // The buffer grows but never shrinks, which saves allocations when one path serves many
    // glyphs. Readers must go by Count, not by Points.size().
    if (Path->Points.size() < size_t(d->Path.Count)) Path->Points.resize(size_t(d->Path.Count));
    std::copy_n(d->Path.Points.begin(), d->Path.Count, Path->Points.begin());
    Path->Count = d->Path.Count;
  }
  return true;
}

int32_t TFontCache::FontCount() {
  std::lock_guard guard(Lock_);
  return Fonts->Count();
}

// Pointers answered earlier by FindFont, AddFont or LoadFont dangle after this. The owner key
// stays, so SetOwnerKey with the same key still does nothing.
void TFontCache::Clear() {
  std::lock_guard guard(Lock_);
  Fonts->FreeItems();
}

void TFontCache::SetOwnerKey(const core::UString& Key) {
  std::lock_guard guard(Lock_);
  if (Key == OwnerKey_) return;
  OwnerKey_ = Key;
  Fonts->FreeItems();
}

core::UString TFontCache::OwnerKey() {
  std::lock_guard guard(Lock_);
  return OwnerKey_;
}

// The acquire load pairs with the release store below: a thread that sees the pointer also sees
// the finished object, and it takes no lock once the cache exists.
TFontCache* FontCache() {
  TFontCache* cache = TheFontCache.load(std::memory_order_acquire);
  if (cache) return cache;
  std::lock_guard guard(TheFontCacheLock);
  // Looked at again under the lock, since another thread may have made the cache between the first
  // load and this point.
  cache = TheFontCache.load();
  if (!cache) {
    cache = core::Create<TFontCache>();
    TheFontCache.store(cache, std::memory_order_release);
    // Glyphs may still be drawn while statics go.
    core::ReleaseAtProcessEnd(ShutdownFontCache);
  }
  return cache;
}

// The pointer is cleared before the object is freed, so a second call finds nil and does nothing.
void ShutdownFontCache() {
  std::lock_guard guard(TheFontCacheLock);
  if (TFontCache* cache = TheFontCache.exchange(nullptr)) cache->Free();
}

// --- Glyph lines and the cached text -------------------------------------------

TGlyphLine::TGlyphLine() : Pointers(core::Create<core::TList>()) {}

void TGlyphLine::Dispose() {
  if (Pointers) Pointers->FreeItems();
  core::FreeAndNilObj(Pointers);
  TRefObject::Dispose();
}

void TGlyphLine::AddGlyph(const core::UString& FontId, uint16_t GlyphIndex, int32_t X, float Size) {
  auto* p = core::Create<TGlyphPointer>();
  p->FontId = FontId;
  p->GlyphIndex = GlyphIndex;
  p->X = X;
  p->Size = Size;
  Pointers->Add(static_cast<core::TRefObject*>(p));
}

// All lines are made up front, empty, so the builder and the reader can fill them by index. A
// negative total counts as 0.
TCachedVectorText::TCachedVectorText(int32_t LineTotal) : Lines(core::Create<core::TList>()) {
  LineCount = std::max(LineTotal, 0);
  for (int32_t i = 0; i < LineCount; ++i)
    Lines->Add(static_cast<core::TRefObject*>(core::Create<TGlyphLine>()));
}

void TCachedVectorText::Dispose() {
  if (Lines) Lines->FreeItems();
  core::FreeAndNilObj(Lines);
  TVectorText::Dispose();
}

TGlyphPointer* TCachedVectorText::Pointer(int32_t LineIndex, int32_t Glyph) const {
  TGlyphLine* line = Line(LineIndex);
  return line ? line->Pointer(Glyph) : nullptr;
}

// Glyphs that the cache does not hold add nothing to the bounds. For a line without glyphs, the
// builder finishes from the font metrics alone.
TLineBounds TCachedVectorText::GetLineBounds(int32_t LineIndex) {
  TLineBoundsBuilder builder;
  if (TGlyphLine* line = Line(LineIndex)) {
    TFontCache* cache = FontCache();
    TGlyphInfo info;
    for (int32_t j = 0; j < line->Pointers->Count(); ++j) {
      const TGlyphPointer* p = line->Pointer(j);
      if (cache->CopyGlyph(p->FontId, p->GlyphIndex, info, nullptr))
        builder.Add(p->X, info.A, info.B, info.C, info.Ascent, info.Descent);
    }
  }
  return builder.Finish(FontMetrics);
}

int32_t TCachedVectorText::GetGlyphCount(int32_t LineIndex) {
  TGlyphLine* line = Line(LineIndex);
  return line ? line->Pointers->Count() : 0;
}

void TCachedVectorText::GetGlyphPath(int32_t LineIndex, int32_t Glyph, raster::TPath& Path) {
  Path.Count = 0;
  const TGlyphPointer* p = Pointer(LineIndex, Glyph);
  TGlyphInfo info;
  if (!p || !FontCache()->CopyGlyph(p->FontId, p->GlyphIndex, info, &Path)) {
    Path.Count = 0;
    return;
  }
  // The copy is already right when the sizes match. A stored size of 0 gives no ratio, and testing
  // it here keeps the division below from dividing by zero.
  if (p->Size == info.ID.Size || info.ID.Size == 0) return;
  // An outline stored at size 24 and asked for at 12 gives 0.5, so the point (10, -8) becomes (5,
  // -4). Path is the caller's copy, so the shared outline keeps its size.
  const float f = p->Size / info.ID.Size;
  for (int32_t k = 0; k < Path.Count; ++k) {
    Path.Points[size_t(k)].X *= f;
    Path.Points[size_t(k)].Y *= f;
  }
}

TGlyphMetrics TCachedVectorText::GetGlyphMetrics(int32_t LineIndex, int32_t Glyph) {
  const TGlyphPointer* p = Pointer(LineIndex, Glyph);
  TGlyphInfo g;
  if (!p || !FontCache()->CopyGlyph(p->FontId, p->GlyphIndex, g, nullptr)) return {};
  return {g.A, g.B, g.C, g.Advance, g.Ascent, g.Descent, g.Height, p->X};
}

// Walks the lines, records a reference for each glyph and asks the vectorizer for an outline only
// when the cache lacks it. Nil Lines gives a text of no lines.
core::TRef<TCachedVectorText> CreateCachedVectorText(TFontParams& Font, core::TStringList* Lines) {
  core::TRef<TVectorizer> vectorizer = CreateVectorizer();
  if (!vectorizer) return nullptr;
  // Must come before the metrics and the elements, so that both are taken from the font really
  // used. Only the name is replaced; size and style stay.
  if (!vectorizer->CanVectorize(Font)) Font.Name = DefaultFontParams().Name;
  const int32_t n = Lines ? Lines->GetCount() : 0;
  auto text = core::New<TCachedVectorText>(n);
  text->FontMetrics = vectorizer->GetFontMetrics(Font);
  TFontCache* cache = FontCache();
  raster::TPath path;
  TGlyphInfo info;
  for (int32_t i = 0; i < n; ++i) {
    core::TRef<TTextElementEx> element = vectorizer->CreateTextElement(Font, Lines->GetString(i));
    // The line stays in place without glyphs, so the lines after it keep their indices.
    if (!element) continue;
    TGlyphLine* line = text->Line(i);
    for (int32_t j = 0, count = element->GetGlyphCount(); j < count; ++j) {
      element->GetGlyphInfo(j, info);
      // Spares the outline extraction for glyphs already stored. The lock is not held between this
      // test and AddGlyphOnce, which therefore searches again.
      if (!cache->HasGlyph(info.ID.FontId, info.ID.GlyphIndex)) {
        path.Count = 0;
        vectorizer->GetGlyphOutline(info, path);
        cache->AddGlyphOnce(info, path);
      }
      line->AddGlyph(info.ID.FontId, info.ID.GlyphIndex, info.X, info.ID.Size);
    }
  }
  return text;
}

// Goes over the text twice: first to check each count and id, then to write. The metrics lie
// between the line count and the lines, as ReadCachedVectorText expects.
void WriteCachedVectorText(TVectorText* Text, core::TStream* Stream) {
  auto* text = dynamic_cast<TCachedVectorText*>(Text);
  XYL_ASSERT(text, "WriteCachedVectorText: not a TCachedVectorText");
  CheckWritable(size_t(text->LineCount), kMaxCachedLines);
  for (int32_t i = 0; i < text->LineCount; ++i) {
    const TGlyphLine* line = text->Line(i);
    CheckWritable(size_t(line->Pointers->Count()), kMaxCachedGlyphsPerLine);
    for (int32_t j = 0; j < line->Pointers->Count(); ++j)
      CheckWritable(line->Pointer(j)->FontId.size(), kMaxFontIdLength);
  }
  Stream->WriteCardinal(uint32_t(text->LineCount));
  Stream->WriteCardinal(uint32_t(text->FontMetrics.Ascent));
  Stream->WriteCardinal(uint32_t(text->FontMetrics.Descent));
  Stream->WriteSingle(text->FontMetrics.UnderlinePosition);
  Stream->WriteSingle(text->FontMetrics.UnderlineSize);
  Stream->WriteSingle(text->FontMetrics.StrikeoutPosition);
  Stream->WriteSingle(text->FontMetrics.StrikeoutSize);
  for (int32_t i = 0; i < text->LineCount; ++i) {
    TGlyphLine* line = text->Line(i);
    Stream->WriteCardinal(uint32_t(line->Pointers->Count()));
    for (int32_t j = 0; j < line->Pointers->Count(); ++j) {
      const TGlyphPointer* p = line->Pointer(j);
      Stream->WriteCardinal(uint32_t(p->X));
      Stream->WriteSingle(p->Size);
      Stream->WriteWord(p->GlyphIndex);
      WriteFontId(Stream, p->FontId);
    }
  }
}

core::TRef<TCachedVectorText> ReadCachedVectorText(core::TStream* Stream, TFontLoadCallback LoadFont) {
  // The writer leaves the position at the end of what it wrote; rewinding here lets a stream just
  // built be read directly.
  Stream->SetPosition(0);
  const uint32_t lines = ReadCount(Stream, kMaxCachedLines, 4);
  auto text = core::New<TCachedVectorText>(int32_t(lines));
  text->FontMetrics.Ascent = Stream->ReadInteger();
  text->FontMetrics.Descent = Stream->ReadInteger();
  text->FontMetrics.UnderlinePosition = Stream->ReadSingle();
  text->FontMetrics.UnderlineSize = Stream->ReadSingle();
  text->FontMetrics.StrikeoutPosition = Stream->ReadSingle();
  text->FontMetrics.StrikeoutSize = Stream->ReadSingle();
  for (uint32_t i = 0; i < lines; ++i) {
    TGlyphLine* line = text->Line(int32_t(i));
    // 14 bytes is a glyph with no id text: 4 for X, 4 for the size, 2 for the index and 4 for the
    // id's length.
    const uint32_t glyphs = ReadCount(Stream, kMaxCachedGlyphsPerLine, 14);
    for (uint32_t j = 0; j < glyphs; ++j) {
      const int32_t x = Stream->ReadInteger();
      const float size = Stream->ReadSingle();
      const uint16_t index = Stream->ReadWord();
      const core::UString id = ReadFontId(Stream);
      line->AddGlyph(id, index, x, size);
      if (LoadFont) LoadFont(id);
    }
  }
  return text;
}

core::UString BuildVectorTextKey(const TFontParams& Font, core::TStringList* Lines) {
  return kVectorTextKeyPrefix + Font.Name + u":" + FontStyleToStr(Font.Style) + u":" +
         LinesToQuotedText(Lines);
}

// The name ends at the first colon after the prefix and the style at the next, so only the text
// may hold colons. In VectTxt2: Arial:s:"Hi" the name starts at 10, the colons lie at 15 and 17,
// and the text is the 4 characters from 18. The prefix is skipped by its length, not compared.
void ParseVectorTextKey(const core::UString& Key, core::TStringList* Lines, TFontParams& Font) {
  // The extra colon ends the last part, so a key that stops after the name or the style still
  // parses.
  const core::UString key = Key + u":";
  const size_t start = std::min(key.size(), std::char_traits<char16_t>::length(kVectorTextKeyPrefix));
  const size_t nameEnd = key.find(u':', start);
  Font.Name = key.substr(start, nameEnd - start);
  const size_t styleEnd = nameEnd + 1 < key.size() ? key.find(u':', nameEnd + 1) : core::UString::npos;
  // A key with only a name leaves Font's style and the lines as they were.
  if (styleEnd == core::UString::npos) return;
  // When nothing follows the style, the length computed below wraps to a huge value, which substr
  // cuts at the end of the key, giving an empty text.
  Font.Style = StrToFontStyle(key.substr(nameEnd + 1, styleEnd - nameEnd - 1));
  // Everything after the style is the text (without the colon appended above).
  QuotedTextToLines(key.substr(styleEnd + 1, key.size() - styleEnd - 2), Lines);
}

core::TRef<core::TStream> BuildCachedVectorTextStream(const core::UString& Key) {
  // The key carries no size, so the default's size stays in force, and so does its style when the
  // key names none.
  TFontParams font = DefaultFontParams();
  auto lines = core::New<core::TStringList>();
  ParseVectorTextKey(Key, lines.Get(), font);
  core::TRef<TCachedVectorText> text = CreateCachedVectorText(font, lines.Get());
  if (!text) return nullptr;
  auto stream = core::New<core::TMemoryStream>();
  WriteCachedVectorText(text.Get(), stream.Get());
  return stream;
}

// --- TFileAccessorCacheReader ------------------------------------------------------

TFileAccessorCacheReader::TFileAccessorCacheReader(TFileAccessor* Accessor) : Accessor_(Accessor) {}

void TFileAccessorCacheReader::Dispose() {
  Accessor_.Reset();
  TRefObject::Dispose();
}

// Called for each glyph of a text being read, so the cheap comparison comes first, then the search
// in the cache, and the accessor is opened last.
void TFileAccessorCacheReader::LoadFontCache(const core::UString& FontId) {
  // Consecutive glyphs nearly always share a font: skip the search for them.
  if (FontId == LastLoaded_) return;
  int32_t index;
  // The answer is only tested, not used: a Clear in another thread could free the object as soon
  // as the lock is released.
  if (FontCache()->FindFont(FontId, index)) {
    LastLoaded_ = FontId;
    return;
  }
  if (!Accessor_) return;
  core::TRef<core::TStream> stream = Accessor_->OpenStream(kGlyphCacheEntryPrefix + FontId);
  LastLoaded_ = FontId;  // tried once per run of glyphs, loaded or not
  if (!stream) return;
  // A stream error ends here with a log entry, so the text that asked for the font can still be
  // read; its glyphs then have empty paths. Exceptions of other kinds go on to the caller.
  try {
    FontCache()->LoadFont(stream.Get());
  } catch (const core::EStreamError&) {
    core::GetLog()->Add(u"Unreadable glyph cache of font " + FontId);
  }
}

}  // namespace text
