// The glyph cache and cached vector text: texts stored as lines of glyph
// references (font id, glyph index, pen position, size), with each font's
// outlines and metrics kept once in the process-wide font cache. A built show
// stores both, so a player draws its texts exactly as the editor did without
// the fonts installed; the editor builds, writes and reads back the same data.
//
// Streams are little-endian; readers treat every byte as hostile: counts are
// checked against what the stream still holds and against the caps below, and
// a short or malformed stream raises core::EStreamReadError.
//
// Threads: the font cache is used by the engine, workers and the GUI at once,
// so every TFontCache operation takes the cache's lock, and a glyph is copied
// out under it (glyph caches and glyph data are never changed once added,
// only dropped whole by Clear). Cached texts hold no reference to cache
// objects.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/rasterizer_types.h"
#include "text/file_accessor.h"
#include "text/font_params.h"
#include "text/text_element.h"
#include "text/vector_text.h"

namespace text {

// Caps of the stream readers.
constexpr uint32_t kMaxCachedLines = 65536;
constexpr uint32_t kMaxCachedGlyphsPerLine = 1 << 20;
constexpr uint32_t kMaxFontIdLength = 1024;  // UTF-16 code units
constexpr uint32_t kMaxGlyphsPerFont = 65536;
constexpr uint32_t kMaxPathPoints = 1 << 20;  // of one glyph

inline constexpr char16_t kVectorTextKeyPrefix[] = u"VectTxt2: ";
inline constexpr char16_t kGlyphCacheEntryPrefix[] = u"VectTextCache: ";

class TGlyphData : public core::TRefObject {
 public:
  TGlyphInfo Info;     // as first met (size, widths, ascent, descent, height)
  raster::TPath Path;  // at Info's size
};

// One font's glyphs, found by glyph index alone.
class TGlyphCache : public core::TRefObject {
 public:
  TGlyphCache();

  core::UString FontId;
  core::TList* GlyphData;  // of TGlyphData, owned, insertion order

  // Nil and -1 when absent.
  TGlyphData* FindGlyph(uint16_t GlyphIndex, int32_t& Index) const;
  // A new entry with copies of both; Info's font id must be FontId (assertion).
  int32_t AddGlyph(const TGlyphInfo& Info, const raster::TPath& Path);
  // Raises EStreamWriteError before writing anything when the reader would
  // refuse the cache (a count or the font id beyond the caps).
  void SaveToStream(core::TStream* Stream) const;
  // Replaces glyphs and font id. Raises EStreamReadError on a short or
  // malformed stream (the cache is then left empty).
  void LoadFromStream(core::TStream* Stream);

 protected:
  void Dispose() override;
};

class TFontCache : public core::TRefObject {
 public:
  TFontCache();

  // Exact comparison; nil and -1 when absent. The answer stays valid until
  // Clear (callers that may race a Clear copy out with CopyGlyph instead).
  TGlyphCache* FindFont(const core::UString& FontId, int32_t& Index);
  TGlyphCache* AddFont(const core::UString& FontId, int32_t& Index);
  // Appends a glyph cache loaded from Stream; on a read error nothing is added
  // and the error goes on to the caller.
  TGlyphCache* LoadFont(core::TStream* Stream);
  // Adds Info's glyph with Path unless its font already holds that index.
  void AddGlyphOnce(const TGlyphInfo& Info, const raster::TPath& Path);
  // True when the cache holds the glyph.
  bool HasGlyph(const core::UString& FontId, uint16_t GlyphIndex);
  // Copies the glyph's info and (when Path is given) its outline; false when
  // font or glyph is absent.
  bool CopyGlyph(const core::UString& FontId, uint16_t GlyphIndex, TGlyphInfo& Info, raster::TPath* Path);
  // Writes every glyph cache under its entry name through Store (publishing).
  template <class F>
  void ForEachFont(F&& Visit) {
    std::lock_guard guard(Lock_);
    for (int32_t i = 0; i < Fonts->Count(); ++i) Visit(*static_cast<TGlyphCache*>(Fonts->GetItem(i)));
  }
  int32_t FontCount();
  void Clear();
  // A different key is stored and empties the cache; an equal one keeps it.
  void SetOwnerKey(const core::UString& Key);
  core::UString OwnerKey();

  core::TList* Fonts;  // of TGlyphCache, owned; read under the lock

 protected:
  void Dispose() override;

 private:
  TGlyphCache* FindFontLocked(const core::UString& FontId, int32_t& Index);
  std::recursive_mutex Lock_;
  core::UString OwnerKey_;
};

// The process-wide cache, made on first use.
TFontCache* FontCache();
// Frees it at shutdown (when no other thread uses it); the next FontCache()
// makes a new one. Not done in static teardown.
void ShutdownFontCache();

class TGlyphPointer : public core::TRefObject {
 public:
  uint16_t GlyphIndex = 0;
  core::UString FontId;
  int32_t X = 0;   // pen position in the line, font pixels
  float Size = 0;  // the font size the text was laid out at
};

class TGlyphLine : public core::TRefObject {
 public:
  TGlyphLine();
  core::TList* Pointers;  // of TGlyphPointer, owned
  void AddGlyph(const core::UString& FontId, uint16_t GlyphIndex, int32_t X, float Size);
  TGlyphPointer* Pointer(int32_t Index) const {
    return static_cast<TGlyphPointer*>(Pointers->GetItem(Index));
  }

 protected:
  void Dispose() override;
};

// A vector text rebuilt from glyph references; its glyphs are looked up in
// FontCache() (a glyph whose font or index is absent has an empty path and
// zero metrics).
class TCachedVectorText : public TVectorText {
 public:
  explicit TCachedVectorText(int32_t Lines);

  core::TList* Lines;  // of TGlyphLine, exactly LineCount, owned

  TLineBounds GetLineBounds(int32_t Line) override;
  int32_t GetGlyphCount(int32_t Line) override;
  void GetGlyphPath(int32_t Line, int32_t Glyph, raster::TPath& Path) override;
  TGlyphMetrics GetGlyphMetrics(int32_t Line, int32_t Glyph) override;
  TGlyphLine* Line(int32_t Index) const { return static_cast<TGlyphLine*>(Lines->GetItem(Index)); }

 protected:
  void Dispose() override;

 private:
  TGlyphPointer* Pointer(int32_t Line, int32_t Glyph) const;
};

// Built from the installed fonts at Font's size, through the vectorizer;
// outlines go into FontCache() once per (font id, glyph index). A font without
// outlines is replaced by DefaultFontParams' name (Font changes with it).
// Nil when no vectorizer is installed.
core::TRef<TCachedVectorText> CreateCachedVectorText(TFontParams& Font, core::TStringList* Lines);

// Text must be a TCachedVectorText (assertion otherwise). A text the reader
// would refuse (more lines or glyphs of a line than the caps, a font id
// longer than kMaxFontIdLength) raises EStreamWriteError before anything is
// written.
void WriteCachedVectorText(TVectorText* Text, core::TStream* Stream);
// Called with the font id of every glyph read (so it must be cheap for a font
// already loaded).
using TFontLoadCallback = core::TMethod<void(const core::UString& FontId)>;
// Reads from position 0. Raises EStreamReadError on a short stream or a count
// beyond the caps.
core::TRef<TCachedVectorText> ReadCachedVectorText(core::TStream* Stream, TFontLoadCallback LoadFont = {});

// "VectTxt2: " name ":" style words ":" quoted lines.
core::UString BuildVectorTextKey(const TFontParams& Font, core::TStringList* Lines);
// Fills Font's name and style and appends the lines (colons in the lines survive).
void ParseVectorTextKey(const core::UString& Key, core::TStringList* Lines, TFontParams& Font);
// A memory stream holding the cached vector text of a decoded key, built from
// the installed fonts at DefaultFontParams' size; nil without a vectorizer.
core::TRef<core::TStream> BuildCachedVectorTextStream(const core::UString& Key);

// Loads missing fonts' glyph caches ("VectTextCache: " entries) through an
// accessor while a cached text is read.
class TFileAccessorCacheReader : public core::TRefObject {
 public:
  explicit TFileAccessorCacheReader(TFileAccessor* Accessor);
  // Nothing when the font is loaded; an entry that is missing or unreadable
  // leaves the font absent (logged once per font id).
  void LoadFontCache(const core::UString& FontId);
  TFontLoadCallback Callback() {
    return TFontLoadCallback::Of<&TFileAccessorCacheReader::LoadFontCache>(this);
  }

 protected:
  void Dispose() override;

 private:
  core::TRef<TFileAccessor> Accessor_;
  core::UString LastLoaded_;
};

}  // namespace text
