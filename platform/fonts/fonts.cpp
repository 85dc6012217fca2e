#include "platform/fonts/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/kernel/utf8_text.h"

namespace platform {
namespace {

// Windows family names and the Debian families that stand in for them
// (metric-compatible where one exists, else one that covers the same scripts).
struct TAlias {
  const char* Name;
  const char* Family;
};
constexpr TAlias kAliases[] = {
    {"arial", "Liberation Sans"},
    {"helvetica", "Liberation Sans"},
    {"ms sans serif", "Liberation Sans"},
    {"microsoft sans serif", "Liberation Sans"},
    {"times new roman", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"segoe ui", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"georgia", "DejaVu Serif"},
    {"wingdings", "DejaVu Sans"},
    {"emojione color", "DejaVu Sans"},
    {"ebrima", "Noto Sans Ethiopic"},
    {"gadugi", "Noto Sans Cherokee"},
    {"leelawadee ui", "Noto Sans Thai"},
    {"nirmala ui", "Noto Sans Devanagari"},
    {"mangal", "Noto Sans Devanagari"},
    {"mongolian baiti", "Noto Sans Mongolian"},
    {"microsoft phagspa", "Noto Sans PhagsPa"},
    {"malgun gothic", "WenQuanYi Micro Hei"},
    {"microsoft jhenghei ui", "WenQuanYi Micro Hei"},
    {"microsoft yahei ui", "WenQuanYi Micro Hei"},
    {"yu gothic ui", "WenQuanYi Micro Hei"},
    {"ms gothic", "WenQuanYi Micro Hei"},
    {"sylfaen", "Noto Sans Armenian"},
};

std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return S;
}

std::string TrimSpace(const std::string& S) {
  size_t a = 0, b = S.size();
  while (a < b && (S[a] == ' ' || S[a] == '\t')) ++a;
  while (b > a && (S[b - 1] == ' ' || S[b - 1] == '\t')) --b;
  return S.substr(a, b - a);
}

// The ABC widths of 256 consecutive glyphs of one sized font, each once found.
// A width is written once, under its font's lock, before its bit is set;
// readers that see the bit read it without the lock.
struct TAbcPage {
  std::array<TABC, 256> Abc{};
  std::array<std::atomic<uint64_t>, 4> Known{};
};

// A face at one em size in pixels: its immutable HarfBuzz font, which keeps
// its tables' caches between the handles made at that size, and the ABC
// widths of the glyphs asked for. Handles of one size are used from several
// threads: widths are found and pages made under Lock; a width found before
// is read without it (every laid-out run asks for all its glyphs).
struct TSizedFont {
  hb_font_t* Hb = nullptr;
  std::mutex Lock;
  // By glyph / 256 for the face's glyphs (at most 65,536), made on first use
  // and kept as long as the font; glyphs past them are measured each time.
  std::unique_ptr<std::atomic<TAbcPage*>[]> Pages;
  uint32_t PageCount = 0;
  ~TSizedFont() {
    for (uint32_t p = 0; p < PageCount; ++p) delete Pages[p].load(std::memory_order_relaxed);
  }
};

// One font file's face, shared by every handle that uses it; never freed, so
// handles stay valid through static teardown.
struct TFace {
  FT_Face Ft = nullptr;
  hb_face_t* Hb = nullptr;
  int32_t Upem = 1000;
  int32_t WinAscent = 0, WinDescent = 0;
  int32_t UnderlinePos = 0, UnderlineSize = 0;
  int32_t StrikeoutPos = 0, StrikeoutSize = 0;
  bool Proportional = true;
  // A noncharacter, which no font maps: placing it gives the missing glyph,
  // the glyph that shaping shows for every character the font lacks.
  char16_t DefaultChar = 0xFFFF;
  std::vector<TWCRange> Ranges;
  uint32_t Covered = 0;
  // FreeType's face (its glyph slot and its stream) serves one thread at a
  // time; HarfBuzz has its own face of the same file and needs no lock.
  std::mutex GlyphLock;
  // The face by em size in pixels (the map guarded by the system lock).
  std::map<int32_t, std::unique_ptr<TSizedFont>> Sizes;
};

struct TResolved {
  TFace* Face = nullptr;
  bool Installed = false;
};

// What a handle made from one set of font fields holds, found once: the
// face, its em size in pixels, its cell and its HarfBuzz font at that size.
struct THandleTemplate {
  TFace* Face = nullptr;  // null: the name resolves to no face
  bool Installed = false;
  int32_t Ppem = 0;
  int32_t Ascent = 0, Descent = 0;
  TSizedFont* Sized = nullptr;  // owned by the face's Sizes
};

// The fields a handle depends on: face name, bold and italic, height.
struct THandleKey {
  std::array<char16_t, 32> Name{};
  uint8_t Style = 0;
  int32_t Height = 0;
  bool operator==(const THandleKey& O) const {
    return Height == O.Height && Style == O.Style && Name == O.Name;
  }
};
struct THandleKeyHash {
  size_t operator()(const THandleKey& K) const {
    uint64_t h = 1469598103934665603ull ^ uint64_t(uint32_t(K.Height)) ^ (uint64_t(K.Style) << 32);
    for (char16_t c : K.Name) {
      if (!c) break;
      h = (h ^ c) * 1099511628211ull;
    }
    return size_t(h);
  }
};

// At most this many templates are kept; past it they are let go and found
// again (they are small, but the heights a show can ask for are not few).
constexpr size_t kMaxHandleTemplates = 4096;

struct TFontSystem {
  std::mutex Lock;
  FT_Library Ft = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<TFace>> Faces;
  std::map<std::string, TResolved> Resolved;  // "name|bold|italic"
  std::unordered_map<THandleKey, THandleTemplate, THandleKeyHash> Handles;
};

TFontSystem& System() {
  static TFontSystem* system = [] {
    auto* s = new TFontSystem;
    FcInit();
    FT_Init_FreeType(&s->Ft);
    // HarfBuzz makes the default language (every buffer's) on first use and
    // publishes it lock-free; made here, under the guard of this one-time
    // start, shaping threads only ever read it.
    hb_language_get_default();
    return s;
  }();
  return *system;
}

void ReadCoverage(TFace& Face, FcPattern* Pattern) {
  FcCharSet* set = nullptr;
  if (FcPatternGetCharSet(Pattern, FC_CHARSET, 0, &set) != FcResultMatch || !set) return;
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  uint32_t runStart = 0, runEnd = 0;  // [start, end)
  bool inRun = false;
  auto flush = [&] {
    for (uint32_t c = runStart; c < runEnd;) {
      uint32_t n = std::min<uint32_t>(runEnd - c, 0xFFFF);
      Face.Ranges.push_back({c, uint16_t(n)});
      Face.Covered += n;
      c += n;
    }
  };
  for (FcChar32 base = FcCharSetFirstPage(set, map, &next); base != FC_CHARSET_DONE;
       base = FcCharSetNextPage(set, map, &next)) {
    for (uint32_t w = 0; w < FC_CHARSET_MAP_SIZE; ++w)
      for (uint32_t b = 0; b < 32; ++b) {
        uint32_t c = base + w * 32 + b;
        if (map[w] & (1u << b)) {
          if (inRun && c == runEnd) {
            ++runEnd;
          } else {
            if (inRun) flush();
            runStart = c, runEnd = c + 1, inRun = true;
          }
        }
      }
  }
  if (inRun) flush();
}

TFace* LoadFace(TFontSystem& S, const std::string& File, int Index, FcPattern* Pattern) {
  auto key = std::make_pair(File, Index);
  auto it = S.Faces.find(key);
  if (it != S.Faces.end()) return it->second.get();
  FT_Face ft = nullptr;
  if (FT_New_Face(S.Ft, File.c_str(), Index, &ft) != 0) return nullptr;
  auto face = std::make_unique<TFace>();
  face->Ft = ft;
  // HarfBuzz reads the file through a face of its own: one made over the
  // FreeType face would load its tables through FreeType's stream, whose read
  // position is shared with the glyph loader, from any thread that shapes.
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(File.c_str());
  if (!blob) {
    FT_Done_Face(ft);
    return nullptr;
  }
  face->Hb = hb_face_create(blob, unsigned(Index));
  hb_blob_destroy(blob);
  face->Upem = ft->units_per_EM ? ft->units_per_EM : 1000;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    face->WinAscent = os2->usWinAscent;
    face->WinDescent = os2->usWinDescent;
  } else {
    face->WinAscent = ft->ascender;
    face->WinDescent = -ft->descender;
  }
  face->UnderlinePos = ft->underline_position;
  face->UnderlineSize = ft->underline_thickness;
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    face->StrikeoutPos = os2->yStrikeoutPosition;
    face->StrikeoutSize = os2->yStrikeoutSize;
  } else {
    // No OS/2 bar: a bar of the underline's thickness at a quarter of the em.
    face->StrikeoutPos = face->Upem / 4;
    face->StrikeoutSize = std::max<int32_t>(1, face->UnderlineSize);
  }
  face->Proportional = !FT_IS_FIXED_WIDTH(ft);
  ReadCoverage(*face, Pattern);
  TFace* raw = face.get();
  S.Faces.emplace(key, std::move(face));
  return raw;
}

bool FamilyIs(FcPattern* Pattern, const std::string& Wanted) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(Pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
    if (LowerAscii(reinterpret_cast<const char*>(family)) == Wanted) return true;
  return false;
}

TResolved Resolve(const std::string& Name, bool Bold, bool Italic) {
  TFontSystem& s = System();
  std::lock_guard guard(s.Lock);
  std::string key = LowerAscii(Name) + (Bold ? "|b" : "|") + (Italic ? "i" : "");
  auto found = s.Resolved.find(key);
  if (found != s.Resolved.end()) return found->second;
  std::string family = Name;
  for (const auto& alias : kAliases)
    if (LowerAscii(Name) == alias.Name) family = alias.Family;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  TResolved resolved;
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      resolved.Face = LoadFace(s, reinterpret_cast<const char*>(file), index, match);
      resolved.Installed = resolved.Face && !family.empty() && FamilyIs(match, LowerAscii(family));
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  s.Resolved[key] = resolved;
  return resolved;
}

int32_t Scale(int32_t Units, int32_t Ppem, int32_t Upem) {
  int64_t v = int64_t(Units) * Ppem;
  return int32_t(v >= 0 ? (v + Upem / 2) / Upem : -((-v + Upem / 2) / Upem));
}

}  // namespace

class TFontObject {
 public:
  TLogFont LogFont;
  TFace* Face = nullptr;
  bool Installed = false;
  int32_t Ppem = 0;
  int32_t Ascent = 0, Descent = 0;
  hb_font_t* Hb = nullptr;      // Sized's, not referenced: sized fonts are never freed
  TSizedFont* Sized = nullptr;  // Face's, at Ppem
};

class TFontDC {
 public:
  HFONT Font = nullptr;
  uint8_t* Pixels = nullptr;
  int32_t Width = 0, Height = 0, Stride = 0;
  uint32_t TextColor = 0;
  int32_t BkMode = kOpaqueBk;
  uint32_t BkColor = 0x00FFFFFF;
};

namespace {

// The face, size and cell of a handle made from LogFont, found the first time
// these fields are asked for. Takes the system lock.
THandleTemplate MakeHandleTemplate(TFontSystem& S, const TLogFont& LogFont, size_t NameLength) {
  std::string name = TrimSpace(Utf16ToUtf8(std::u16string(LogFont.lfFaceName, NameLength)));
  TResolved r = Resolve(name, LogFont.lfWeight >= 600, LogFont.lfItalic != 0);
  THandleTemplate t;
  if (!r.Face) return t;
  t.Face = r.Face;
  t.Installed = r.Installed;
  const TFace& f = *r.Face;
  // In 64 bits: a height of INT32_MIN has no 32-bit negation, and a cell
  // height scaled to the em can pass the 32-bit range before the clamp.
  const int64_t height = LogFont.lfHeight;
  const int64_t cell = std::max(1, f.WinAscent + f.WinDescent);
  int64_t ppem = height < 0 ? -height : height > 0 ? (height * f.Upem + cell / 2) / cell : 16;
  t.Ppem = int32_t(std::clamp<int64_t>(ppem, 1, kMaxEmPixels));
  t.Ascent = Scale(f.WinAscent, t.Ppem, f.Upem);
  t.Descent = Scale(f.WinDescent, t.Ppem, f.Upem);
  std::lock_guard guard(S.Lock);
  std::unique_ptr<TSizedFont>& sized = r.Face->Sizes[t.Ppem];
  if (!sized) {
    sized = std::make_unique<TSizedFont>();
    sized->Hb = hb_font_create(f.Hb);
    hb_ot_font_set_funcs(sized->Hb);
    hb_font_set_scale(sized->Hb, t.Ppem, t.Ppem);
    hb_font_make_immutable(sized->Hb);
    sized->PageCount = std::min<uint32_t>((hb_face_get_glyph_count(f.Hb) + 255) / 256, 256);
    sized->Pages = std::make_unique<std::atomic<TAbcPage*>[]>(sized->PageCount);
    for (uint32_t p = 0; p < sized->PageCount; ++p) sized->Pages[p].store(nullptr, std::memory_order_relaxed);
  }
  t.Sized = sized.get();
  return t;
}

}  // namespace

HFONT CreateFontIndirectW(const TLogFont& LogFont) {
  size_t n = 0;
  while (n < 32 && LogFont.lfFaceName[n]) ++n;
  THandleKey key;
  std::copy_n(LogFont.lfFaceName, n, key.Name.begin());
  key.Style = uint8_t((LogFont.lfWeight >= 600 ? 1 : 0) | (LogFont.lfItalic != 0 ? 2 : 0));
  key.Height = LogFont.lfHeight;
  TFontSystem& s = System();
  THandleTemplate t;
  bool known = false;
  {
    std::lock_guard guard(s.Lock);
    auto it = s.Handles.find(key);
    if (it != s.Handles.end()) t = it->second, known = true;
  }
  if (!known) {
    // Two threads may both make it: they find the same.
    t = MakeHandleTemplate(s, LogFont, n);
    std::lock_guard guard(s.Lock);
    if (s.Handles.size() >= kMaxHandleTemplates) s.Handles.clear();
    s.Handles.emplace(key, t);
  }
  if (!t.Face) return nullptr;
  auto font = std::make_unique<TFontObject>();
  font->LogFont = LogFont;
  font->Face = t.Face;
  font->Installed = t.Installed;
  font->Ppem = t.Ppem;
  font->Ascent = t.Ascent;
  font->Descent = t.Descent;
  font->Sized = t.Sized;
  font->Hb = t.Sized->Hb;
  return font.release();
}

void DeleteFont(HFONT Font) { delete Font; }
bool FontFaceInstalled(HFONT Font) { return Font && Font->Installed; }

HDC GetScreenDC() { return new TFontDC; }
void ReleaseDC(HDC DC) { delete DC; }
HFONT SelectFont(HDC DC, HFONT Font) {
  if (!DC) return nullptr;
  return std::exchange(DC->Font, Font);
}
int32_t GetLogPixelsX(HDC) { return kLogPixels; }
int32_t GetLogPixelsY(HDC) { return kLogPixels; }

bool GetTextMetricsW(HDC DC, TTextMetric& M) {
  if (!DC || !DC->Font) return false;
  const TFontObject& f = *DC->Font;
  M = {};
  M.tmAscent = f.Ascent;
  M.tmDescent = f.Descent;
  M.tmHeight = f.Ascent + f.Descent;
  M.tmInternalLeading = std::max(0, M.tmHeight - f.Ppem);
  M.tmWeight = f.LogFont.lfWeight ? f.LogFont.lfWeight : 400;
  M.tmDefaultChar = f.Face->DefaultChar;
  M.tmItalic = f.LogFont.lfItalic;
  M.tmUnderlined = f.LogFont.lfUnderline;
  M.tmStruckOut = f.LogFont.lfStrikeOut;
  // TMPF_TRUETYPE only for outline faces: bitmap-only faces have no outlines.
  M.tmPitchAndFamily =
      uint8_t((f.Face->Proportional ? kTmpfFixedPitchClear : 0) | (FT_IS_SCALABLE(f.Face->Ft) ? 4 : 0));
  M.tmCharSet = kDefaultCharset;
  hb_codepoint_t x = 0;
  if (hb_font_get_nominal_glyph(f.Hb, 'x', &x)) M.tmAveCharWidth = hb_font_get_glyph_h_advance(f.Hb, x);
  M.tmMaxCharWidth = Scale(int32_t(f.Face->Ft->max_advance_width), f.Ppem, f.Face->Upem);
  return true;
}

bool GetOutlineUnderscore(HDC DC, int32_t& Position, int32_t& Size) {
  if (!DC || !DC->Font) return false;
  const TFontObject& f = *DC->Font;
  Position = Scale(f.Face->UnderlinePos, f.Ppem, f.Face->Upem);
  Size = std::max(1, Scale(f.Face->UnderlineSize, f.Ppem, f.Face->Upem));
  return true;
}

namespace {

TABC GlyphABC(hb_font_t* Font, hb_codepoint_t Glyph) {
  TABC abc;
  int32_t advance = hb_font_get_glyph_h_advance(Font, Glyph);
  hb_glyph_extents_t ext{};
  if (hb_font_get_glyph_extents(Font, Glyph, &ext) && ext.width > 0) {
    abc.abcA = ext.x_bearing;
    abc.abcB = uint32_t(ext.width);
  } else {
    abc.abcA = 0;
    abc.abcB = uint32_t(std::max(advance, 0));
  }
  abc.abcC = advance - abc.abcA - int32_t(abc.abcB);
  return abc;
}

// GlyphABC of the sized font, found once per glyph. Called with Font.Lock held.
TABC CachedGlyphABC(TSizedFont& Font, hb_codepoint_t Glyph) {
  const uint32_t page = Glyph >> 8, slot = Glyph & 255;
  if (page >= Font.PageCount) return GlyphABC(Font.Hb, Glyph);
  TAbcPage* p = Font.Pages[page].load(std::memory_order_relaxed);
  if (!p) {
    p = new TAbcPage;
    Font.Pages[page].store(p, std::memory_order_release);
  }
  const uint64_t known = p->Known[slot >> 6].load(std::memory_order_relaxed), bit = uint64_t(1) << (slot & 63);
  if (!(known & bit)) {
    p->Abc[slot] = GlyphABC(Font.Hb, Glyph);
    p->Known[slot >> 6].store(known | bit, std::memory_order_release);
  }
  return p->Abc[slot];
}

// The width of a glyph found before, read without the lock; false when it
// has not been found yet (or is not kept).
bool KnownGlyphABC(const TSizedFont& Font, uint32_t Glyph, TABC& Abc) {
  const uint32_t page = Glyph >> 8, slot = Glyph & 255;
  if (page >= Font.PageCount) return false;
  const TAbcPage* p = Font.Pages[page].load(std::memory_order_acquire);
  if (!p || !(p->Known[slot >> 6].load(std::memory_order_acquire) >> (slot & 63) & 1)) return false;
  Abc = p->Abc[slot];
  return true;
}

}  // namespace

bool GetCharABCWidthsW(HDC DC, uint32_t First, uint32_t Last, TABC* Widths) {
  if (!DC || !DC->Font || !Widths || Last < First) return false;
  TSizedFont& sized = *DC->Font->Sized;
  std::lock_guard guard(sized.Lock);
  for (uint32_t c = First; c <= Last; ++c) {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(sized.Hb, c, &g);
    Widths[c - First] = CachedGlyphABC(sized, g);
  }
  return true;
}

bool GetCharABCWidthsI(HDC DC, uint32_t First, uint32_t Count, const uint16_t* Glyphs, TABC* Widths) {
  if (!DC || !DC->Font || !Widths) return false;
  TSizedFont& sized = *DC->Font->Sized;
  // Nearly every glyph of a line was measured before: those are read without
  // the lock, the first one that was not and all after it under it.
  uint32_t i = 0;
  while (i < Count && KnownGlyphABC(sized, Glyphs ? Glyphs[i] : First + i, Widths[i])) ++i;
  if (i == Count) return true;
  std::lock_guard guard(sized.Lock);
  for (; i < Count; ++i) Widths[i] = CachedGlyphABC(sized, Glyphs ? Glyphs[i] : First + i);
  return true;
}

namespace {

// A buffer that held more glyphs than this is let go rather than kept.
constexpr unsigned kKeptBufferGlyphs = 1u << 16;

// A shaping buffer with the settings every shaping call uses: clusters of
// single characters, so that each character of a cluster of marks keeps a
// glyph of its own.
hb_buffer_t* MakeShapingBuffer() {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
  return buffer;
}

// The calling thread's shaping buffer, emptied: making a buffer costs more
// than shaping a short run, so each thread keeps one between calls. Emptying
// keeps the settings (nothing changes them), so they are made once.
hb_buffer_t* ThreadBuffer() {
  struct THolder {
    hb_buffer_t* Buffer = MakeShapingBuffer();
    ~THolder() { hb_buffer_destroy(Buffer); }
  };
  thread_local THolder holder;
  if (hb_buffer_get_length(holder.Buffer) > kKeptBufferGlyphs) {
    hb_buffer_destroy(holder.Buffer);
    holder.Buffer = MakeShapingBuffer();
  }
  hb_buffer_clear_contents(holder.Buffer);
  return holder.Buffer;
}

// Shapes Text[0..Count) as one run of one direction; glyphs come out in visual
// order. The buffer is the thread's own: valid until its next ShapeRun, not
// to be destroyed.
hb_buffer_t* ShapeRun(hb_font_t* Font, const char16_t* Text, int32_t TextLength, int32_t Start, int32_t Count,
                      bool Rtl) {
  hb_buffer_t* buffer = ThreadBuffer();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(Text), TextLength, unsigned(Start), Count);
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_direction(buffer, Rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(Font, buffer, nullptr, 0);
  return buffer;
}

}  // namespace

namespace {

// The classes other than L, as ranges of code points, ascending.
struct TBidiClassRange {
  uint32_t First, Last;
  TBidiCharClass Class;
};
constexpr TBidiClassRange kBidiClassRanges[] = {
#include "platform/fonts/bidi_class_data.inc"
};

TBidiCharClass BidiClassFromData(uint32_t C) {
  const auto* end = std::end(kBidiClassRanges);
  const auto* r = std::upper_bound(std::begin(kBidiClassRanges), end, C,
                                   [](uint32_t V, const TBidiClassRange& R) { return V < R.First; });
  if (r == std::begin(kBidiClassRanges)) return kBidiL;
  --r;
  return C <= r->Last ? r->Class : kBidiL;
}

}  // namespace

const TBidiCharClass* BmpBidiCharClasses() {
  // Made once: every line asks for every character.
  static const std::vector<TBidiCharClass> table = [] {
    std::vector<TBidiCharClass> t(0x10000);
    for (uint32_t c = 0; c < 0x10000; ++c) t[c] = BidiClassFromData(c);
    return t;
  }();
  return table.data();
}

TBidiCharClass GetBidiCharClass(uint32_t C) {
  // The planes above the basic one by a search of the ranges.
  return C < 0x10000 ? BmpBidiCharClasses()[C] : BidiClassFromData(C);
}

namespace {

// A run of one embedding level.
struct TLevelRun {
  int32_t Start, Count;
  uint8_t Level;
  bool Rtl;
};

// The working arrays of placement, kept per thread between calls.
struct TPlacementScratch {
  std::vector<uint8_t> Level;  // the levels of a placement given none
  std::vector<TLevelRun> Runs;
};

// A scratch array that grew past this many entries is let go at the next call.
constexpr size_t kKeptScratch = 1u << 16;

TPlacementScratch& ThreadPlacementScratch() {
  thread_local TPlacementScratch scratch;
  auto trim = [](auto& V) {
    if (V.capacity() > kKeptScratch) std::decay_t<decltype(V)>().swap(V);
  };
  trim(scratch.Level), trim(scratch.Runs);
  return scratch;
}

}  // namespace

uint32_t GetCharacterPlacementW(HDC DC, const char16_t* Text, int32_t Count, int32_t, TGcpResults& R,
                                uint32_t Flags) {
  if (!DC || !DC->Font || !Text || Count <= 0) return 0;
  hb_font_t* font = DC->Font->Hb;
  TPlacementScratch& scratch = ThreadPlacementScratch();
  const uint8_t* level = R.lpLevels;
  if (!(Flags & kGcpReorder) || !level) {
    scratch.Level.assign(size_t(Count), 0);
    level = scratch.Level.data();
  }
  // Runs of one level in logical order, then in visual order: from the
  // highest level down to the lowest odd one, every sequence of runs at that
  // level or above is reversed.
  using TRun = TLevelRun;
  std::vector<TRun>& runs = scratch.Runs;
  runs.clear();
  for (int32_t i = 0; i < Count;) {
    int32_t j = i;
    while (j < Count && level[size_t(j)] == level[size_t(i)]) ++j;
    runs.push_back({i, j - i, level[size_t(i)], (level[size_t(i)] & 1) != 0});
    i = j;
  }
  uint8_t highest = 0, lowestOdd = UINT8_MAX;
  for (const TRun& run : runs) {
    highest = std::max(highest, run.Level);
    if (run.Level & 1) lowestOdd = std::min(lowestOdd, run.Level);
  }
  for (int32_t l = highest; l >= int32_t(lowestOdd); --l)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].Level < l) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].Level >= l) ++j;
      std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
      i = j;
    }
  if (!R.lpDx && !R.lpGlyphs && !R.lpClass && !R.lpOutString) {
    // Only the order is asked for: the visual position of each character,
    // which needs the direction runs but no shaping.
    uint32_t visual = 0;
    for (const TRun& run : runs)
      for (int32_t k = 0; k < run.Count; ++k, ++visual)
        if (R.lpOrder) R.lpOrder[run.Rtl ? run.Start + run.Count - 1 - k : run.Start + k] = visual;
    if (R.lpCaretPos) std::fill_n(R.lpCaretPos, Count, 0);
    R.nGlyphs = uint32_t(Count);
    R.nMaxFit = Count;
    return 1;
  }
  // The first glyph of each character, found in lpOrder itself.
  constexpr uint32_t kNoGlyph = UINT32_MAX;
  uint32_t* const firstGlyph = R.lpOrder;
  if (firstGlyph) std::fill_n(firstGlyph, Count, kNoGlyph);
  uint32_t made = 0;
  for (const TRun& run : runs) {
    hb_buffer_t* buffer = ShapeRun(font, Text, Count, run.Start, run.Count, run.Rtl);
    unsigned got = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &got);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &got);
    // A copy that the stores below cannot be taken to change.
    const unsigned n = got;
    if (made + n > R.nGlyphs && (R.lpDx || R.lpGlyphs || R.lpClass)) return 0;
    // One array at a time: each loop is then a plain copy.
    if (firstGlyph)
      for (unsigned k = 0; k < n; ++k) {
        const uint32_t cl = info[k].cluster;
        if (cl < uint32_t(Count) && firstGlyph[cl] == kNoGlyph) firstGlyph[cl] = made + k;
      }
    if (R.lpDx)
      for (unsigned k = 0; k < n; ++k) R.lpDx[made + k] = pos[k].x_advance;
    if (R.lpGlyphs)
      for (unsigned k = 0; k < n; ++k) R.lpGlyphs[made + k] = uint16_t(info[k].codepoint);
    if (R.lpClass) std::fill_n(R.lpClass + made, n, run.Rtl ? kGcpClassRtl : kGcpClassLatin);
    made += n;
  }
  // A code unit that starts no cluster (a ligature's second character, a low
  // surrogate) shows the glyph of the cluster it belongs to.
  if (firstGlyph)
    for (const TRun& run : runs)
      for (int32_t i = run.Start; i < run.Start + run.Count; ++i)
        if (firstGlyph[i] == kNoGlyph) firstGlyph[i] = i > run.Start ? firstGlyph[i - 1] : 0;
  if (R.lpOutString) std::memcpy(R.lpOutString, Text, size_t(Count) * 2);
  if (R.lpCaretPos) std::fill_n(R.lpCaretPos, Count, 0);  // carets are the caller's to place
  R.nGlyphs = made;
  R.nMaxFit = Count;
  return 1;
}

bool GetTextExtentPoint32W(HDC DC, const char16_t* Text, int32_t Count, int32_t& Cx, int32_t& Cy) {
  Cx = Cy = 0;
  if (!DC || !DC->Font) return false;
  Cy = DC->Font->Ascent + DC->Font->Descent;
  if (!Text || Count <= 0) return true;
  hb_buffer_t* buffer = ShapeRun(DC->Font->Hb, Text, Count, 0, Count, false);
  unsigned n = 0;
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  // Summed in 64 bits: a long run of a large font passes the 32-bit range.
  int64_t w = 0;
  for (unsigned k = 0; k < n; ++k) w += pos[k].x_advance;
  Cx = int32_t(std::clamp<int64_t>(w, -kMaxTextExtent, kMaxTextExtent));
  return true;
}

uint32_t GetGlyphIndicesW(HDC DC, const char16_t* Text, int32_t Count, uint16_t* Glyphs, uint32_t Flags) {
  if (!DC || !DC->Font || !Glyphs || Count < 0) return kGdiError;
  for (int32_t i = 0; i < Count; ++i) {
    hb_codepoint_t g = 0;
    bool have = hb_font_get_nominal_glyph(DC->Font->Hb, Text[i], &g);
    Glyphs[i] = have ? uint16_t(g) : (Flags & kGgiMarkNonexistingGlyphs) ? kMissingGlyphMark : 0;
  }
  return uint32_t(Count);
}

uint32_t GetFontUnicodeRanges(HDC DC, std::vector<TWCRange>& Ranges) {
  Ranges.clear();
  if (!DC || !DC->Font) return 0;
  Ranges = DC->Font->Face->Ranges;
  return DC->Font->Face->Covered;
}

bool GetMessageFont(TLogFont& Font) {
  Font = {};
  Font.lfHeight = -12;  // 9 points at 96 dpi
  Font.lfWeight = 400;
  Font.lfCharSet = kDefaultCharset;
  const char16_t name[] = u"DejaVu Sans";
  std::copy(std::begin(name), std::end(name), Font.lfFaceName);
  return true;
}

bool IsDirectWriteUsable() { return false; }

void SetDrawTarget(HDC DC, uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride) {
  if (!DC) return;
  DC->Pixels = Pixels, DC->Width = Width, DC->Height = Height, DC->Stride = Stride;
}
void SetTextColor(HDC DC, uint32_t ColorRef) {
  if (DC) DC->TextColor = ColorRef;
}
void SetBkMode(HDC DC, int32_t Mode) {
  if (DC && (Mode == kTransparentBk || Mode == kOpaqueBk)) DC->BkMode = Mode;
}
void SetBkColor(HDC DC, uint32_t ColorRef) {
  if (DC) DC->BkColor = ColorRef;
}

bool FillRect(HDC DC, const TClipRect& Rect, uint32_t ColorRef) {
  if (!DC || !DC->Pixels) return false;
  const int32_t left = std::max(Rect.Left, 0), right = std::min(Rect.Right, DC->Width);
  const int32_t top = std::max(Rect.Top, 0), bottom = std::min(Rect.Bottom, DC->Height);
  const uint32_t pixel = 0xFF000000u | (ColorRef & 0xFF) << 16 | (ColorRef & 0xFF00) | (ColorRef >> 16 & 0xFF);
  for (int32_t y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(DC->Pixels + ptrdiff_t(y) * DC->Stride);
    std::fill(row + std::max(left, 0), row + std::max(right, left), pixel);
  }
  return true;
}

bool ExtTextOutW(HDC DC, int32_t X, int32_t Y, uint32_t Options, const TClipRect* Clip, const char16_t* Text,
                 int32_t Count) {
  if (!DC || !DC->Font || !DC->Pixels || !Text) return false;
  TClipRect clip{0, 0, DC->Width, DC->Height};
  if ((Options & kEtoClipped) && Clip) {
    clip.Left = std::max(clip.Left, Clip->Left), clip.Top = std::max(clip.Top, Clip->Top);
    clip.Right = std::min(clip.Right, Clip->Right), clip.Bottom = std::min(clip.Bottom, Clip->Bottom);
  }
  if (clip.Right <= clip.Left || clip.Bottom <= clip.Top) return true;
  if (DC->BkMode == kOpaqueBk) {
    int32_t cx = 0, cy = 0;
    GetTextExtentPoint32W(DC, Text, Count, cx, cy);
    const TClipRect cell{std::max(X, clip.Left), std::max(Y, clip.Top), std::min(X + cx, clip.Right),
                         std::min(Y + cy, clip.Bottom)};
    if (cell.Right > cell.Left && cell.Bottom > cell.Top) FillRect(DC, cell, DC->BkColor);
  }
  // Drawn into the clip rectangle as a target of its own.
  TFontDC view = *DC;
  view.Pixels = DC->Pixels + ptrdiff_t(clip.Top) * DC->Stride + ptrdiff_t(clip.Left) * 4;
  view.Width = clip.Right - clip.Left, view.Height = clip.Bottom - clip.Top;
  return ExtTextOutW(&view, X - clip.Left, Y - clip.Top, Text, Count);
}

int32_t GetSystemMetrics(int32_t Index) { return Index == kSmCyMenu ? kMenuItemHeight : 0; }

namespace {

// Where gray spans of one glyph are blended: the pen's pixel position, the
// baseline's row, and the colour (blue, green, red).
struct TSpanTarget {
  const TFontDC* DC;
  int32_t Left, Baseline;
  const uint8_t* Colour;
};

void BlendPixel(uint8_t* P, const uint8_t* Colour, uint32_t A) {
  for (int ch = 0; ch < 3; ++ch) P[ch] = uint8_t((Colour[ch] * A + P[ch] * (255 - A) + 127) / 255);
}

// Scanline Y of the outline (y up) covers the target row Baseline - Y - 1.
void BlendSpans(int Y, int Count, const FT_Span* Spans, void* User) {
  const TSpanTarget& t = *static_cast<const TSpanTarget*>(User);
  const int32_t y = t.Baseline - Y - 1;
  if (y < 0 || y >= t.DC->Height) return;
  uint8_t* row = t.DC->Pixels + ptrdiff_t(y) * t.DC->Stride;
  for (int i = 0; i < Count; ++i)
    for (int32_t k = 0; k < Spans[i].len; ++k) {
      const int32_t x = t.Left + Spans[i].x + k;
      if (x >= 0 && x < t.DC->Width) BlendPixel(row + x * 4, t.Colour, Spans[i].coverage);
    }
}

// Up to this em size (pixels) glyphs are drawn from FreeType's image of them,
// whose box is snapped to whole pixels; larger ones go straight into the
// target, clipped, so that drawing costs the pixels drawn, not the glyph's size.
constexpr int32_t kBitmapEmLimit = 512;

// A glyph as FreeType's image (also every glyph that is not an outline, such
// as a bitmap strike).
void BlendBitmap(const TFontDC& DC, FT_GlyphSlot Slot, int32_t Left, int32_t Baseline,
                 const uint8_t* Colour) {
  if (FT_Render_Glyph(Slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bm = Slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  const int32_t left = Left + Slot->bitmap_left, top = Baseline - Slot->bitmap_top;
  for (uint32_t row = 0; row < bm.rows; ++row) {
    const int32_t y = top + int32_t(row);
    if (y < 0 || y >= DC.Height) continue;
    const uint8_t* src = bm.buffer + ptrdiff_t(row) * bm.pitch;
    uint8_t* dst = DC.Pixels + ptrdiff_t(y) * DC.Stride;
    for (uint32_t col = 0; col < bm.width; ++col) {
      const int32_t x = left + int32_t(col);
      if (x >= 0 && x < DC.Width) BlendPixel(dst + x * 4, Colour, src[col]);
    }
  }
}

// The underline of an underlined font: rows from Top for Size, X0 .. X1 - 1, opaque.
void FillUnderline(const TFontDC& DC, int64_t X0, int64_t X1, int64_t Top, int32_t Size,
                   const uint8_t* Colour) {
  for (int64_t y = std::max<int64_t>(Top, 0); y < std::min<int64_t>(Top + Size, DC.Height); ++y)
    for (int64_t x = std::max<int64_t>(X0, 0); x < std::min<int64_t>(X1, DC.Width); ++x)
      BlendPixel(DC.Pixels + ptrdiff_t(y) * DC.Stride + ptrdiff_t(x) * 4, Colour, 255);
}

}  // namespace

bool ExtTextOutW(HDC DC, int32_t X, int32_t Y, const char16_t* Text, int32_t Count) {
  if (!DC || !DC->Font || !DC->Pixels || !Text) return false;
  TFontObject& f = *DC->Font;
  hb_buffer_t* buffer = ShapeRun(f.Hb, Text, Count, 0, Count, false);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  const uint8_t colour[3] = {uint8_t(DC->TextColor >> 16), uint8_t(DC->TextColor >> 8),
                             uint8_t(DC->TextColor)};
  std::lock_guard guard(f.Face->GlyphLock);
  FT_Face ft = f.Face->Ft;
  FT_Set_Pixel_Sizes(ft, 0, FT_UInt(f.Ppem));
  int64_t penX = X;
  const int64_t baseline = int64_t(Y) + f.Ascent;
  for (unsigned k = 0; k < n; ++k) {
    const int64_t left = penX + pos[k].x_offset, base = baseline - pos[k].y_offset;
    penX += pos[k].x_advance;
    // Ink lies within a few ems of the pen: a glyph farther from the target
    // than that draws nothing (and the pen stays in 32 bits where it draws).
    const int64_t reach = 8 * int64_t(f.Ppem);
    if (left < -reach || left > DC->Width + reach || base < -reach || base > DC->Height + reach) continue;
    if (FT_Load_Glyph(ft, info[k].codepoint, FT_LOAD_NO_HINTING) != 0) continue;
    TSpanTarget target{DC, int32_t(left), int32_t(base), colour};
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || f.Ppem <= kBitmapEmLimit) {
      BlendBitmap(*DC, ft->glyph, target.Left, target.Baseline, colour);
      continue;
    }
    // Straight into the target, clipped to it (a glyph of a 16384-pixel em
    // would otherwise be a bitmap of a quarter of a gigabyte).
    FT_Raster_Params params{};
    params.source = &ft->glyph->outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = BlendSpans;
    params.user = &target;
    params.clip_box.xMin = -target.Left;
    params.clip_box.xMax = FT_Pos(DC->Width) - target.Left;
    params.clip_box.yMin = FT_Pos(target.Baseline) - DC->Height;
    params.clip_box.yMax = target.Baseline;
    FT_Outline_Render(ft->glyph->library, &ft->glyph->outline, &params);
  }
  if (f.LogFont.lfUnderline)
    FillUnderline(*DC, X, penX, baseline - Scale(f.Face->UnderlinePos, f.Ppem, f.Face->Upem),
                  std::max(1, Scale(f.Face->UnderlineSize, f.Ppem, f.Face->Upem)), colour);
  return true;
}

// --- font families ------------------------------------------------------------------

namespace {

struct TFamilyEntry {
  std::string Name;  // the first family name, UTF-8
  bool Outline = true;
  bool Fixed = false;
};

// The installed families, each once, in fontconfig's order.
std::vector<TFamilyEntry> ListFamilies() {
  TFontSystem& s = System();
  std::lock_guard guard(s.Lock);  // fontconfig's calls are made under the one lock
  std::vector<TFamilyEntry> families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_OUTLINE, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (set) {
    std::set<std::string> seen;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* family = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      TFamilyEntry entry{reinterpret_cast<const char*>(family)};
      if (!seen.insert(entry.Name).second) continue;
      FcBool outline = FcTrue;
      if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch)
        entry.Outline = outline != FcFalse;
      int spacing = FC_PROPORTIONAL;
      if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch)
        entry.Fixed = spacing == FC_MONO || spacing == FC_CHARCELL;
      families.push_back(std::move(entry));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return families;
}

}  // namespace

int32_t EnumFontFamiliesW(HDC /*DC*/, TFontFamilyProc Proc, void* Data) {
  if (!Proc) return 0;
  int32_t answer = 1;
  for (const TFamilyEntry& family : ListFamilies()) {
    TLogFont lf;
    const std::u16string name = Utf8ToUtf16(family.Name.c_str());
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 31), lf.lfFaceName);
    lf.lfCharSet = kDefaultCharset;
    lf.lfPitchAndFamily = family.Fixed ? kFixedPitch : kVariablePitch;
    TTextMetric tm;
    tm.tmPitchAndFamily = family.Fixed ? 0 : kTmpfFixedPitchClear;
    tm.tmCharSet = kDefaultCharset;
    answer = Proc(lf, tm, family.Outline ? kTrueTypeFontType : kRasterFontType, Data);
    if (answer == 0) break;
  }
  return answer;
}

bool GetOutlineTextMetricsW(HDC DC, TOutlineTextMetric& M) {
  if (!DC || !DC->Font || !FT_IS_SCALABLE(DC->Font->Face->Ft)) return false;
  const TFontObject& f = *DC->Font;
  M = {};
  GetTextMetricsW(DC, M.otmTextMetrics);
  M.otmEMSquare = uint32_t(f.Face->Upem);
  M.otmAscent = f.Ascent;
  M.otmDescent = -f.Descent;
  M.otmsStrikeoutSize = uint32_t(std::max(1, Scale(f.Face->StrikeoutSize, f.Ppem, f.Face->Upem)));
  M.otmsStrikeoutPosition = Scale(f.Face->StrikeoutPos, f.Ppem, f.Face->Upem);
  GetOutlineUnderscore(DC, M.otmsUnderscorePosition, M.otmsUnderscoreSize);
  return true;
}

namespace {

// Builds the polygon buffer of one glyph from FreeType's decomposition of its
// unscaled outline (font units), scaled to 16.16 pixels and transformed.
class TOutlineWriter {
 public:
  TOutlineWriter(int32_t Ppem, int32_t Upem, const TMat2& Matrix, bool Cubic)
      : Scale_(double(Ppem) * 65536.0 / double(Upem)), Matrix_(Matrix), Cubic_(Cubic) {}

  static int MoveTo(const FT_Vector* To, void* User) {
    auto& w = *static_cast<TOutlineWriter*>(User);
    w.EndContour();
    w.Header_ = w.Bytes_.size();
    w.Put32(0);
    w.Put32(kTtPolygonType);
    w.PutPoint(To->x, To->y);
    w.Start_ = w.Last_ = {double(To->x), double(To->y)};
    w.Record_ = SIZE_MAX;
    return 0;
  }
  static int LineTo(const FT_Vector* To, void* User) {
    auto& w = *static_cast<TOutlineWriter*>(User);
    w.Point(kTtPrimLine, To->x, To->y);
    w.Last_ = {double(To->x), double(To->y)};
    return 0;
  }
  static int ConicTo(const FT_Vector* Control, const FT_Vector* To, void* User) {
    auto& w = *static_cast<TOutlineWriter*>(User);
    if (w.Cubic_) {
      // The exact cubic of the quadratic: controls two thirds towards its control point.
      const double cx = Control->x, cy = Control->y, ex = To->x, ey = To->y;
      w.Point(kTtPrimCSpline, w.Last_.first + (cx - w.Last_.first) * 2 / 3,
              w.Last_.second + (cy - w.Last_.second) * 2 / 3);
      w.Point(kTtPrimCSpline, ex + (cx - ex) * 2 / 3, ey + (cy - ey) * 2 / 3);
      w.Point(kTtPrimCSpline, ex, ey);
    } else {
      w.Record_ = SIZE_MAX;  // one control point and its end per record
      w.Point(kTtPrimQSpline, Control->x, Control->y);
      w.Point(kTtPrimQSpline, To->x, To->y);
      w.Record_ = SIZE_MAX;
    }
    w.Last_ = {double(To->x), double(To->y)};
    return 0;
  }
  static int CubicTo(const FT_Vector* C1, const FT_Vector* C2, const FT_Vector* To, void* User) {
    auto& w = *static_cast<TOutlineWriter*>(User);
    if (!w.Cubic_) return 1;  // a cubic font has no quadratic form
    w.Point(kTtPrimCSpline, C1->x, C1->y);
    w.Point(kTtPrimCSpline, C2->x, C2->y);
    w.Point(kTtPrimCSpline, To->x, To->y);
    w.Last_ = {double(To->x), double(To->y)};
    return 0;
  }

  // Contours close implicitly: a final line back to the start is dropped.
  void EndContour() {
    if (Header_ == SIZE_MAX) return;
    if (LastWasLine_ && Record_ != SIZE_MAX && Last_ == Start_) {
      uint16_t count = 0;
      std::memcpy(&count, Bytes_.data() + Record_ + 2, 2);
      Bytes_.resize(Bytes_.size() - 8);
      if (--count == 0)
        Bytes_.resize(Record_);
      else
        std::memcpy(Bytes_.data() + Record_ + 2, &count, 2);
    }
    const uint32_t size = uint32_t(Bytes_.size() - Header_);
    std::memcpy(Bytes_.data() + Header_, &size, 4);
    Header_ = SIZE_MAX;
  }
  std::vector<uint8_t>& Bytes() { return Bytes_; }

 private:
  void Point(uint16_t Type, double X, double Y) {
    LastWasLine_ = Type == kTtPrimLine;
    if (Record_ == SIZE_MAX || RecordType_ != Type) {
      Record_ = Bytes_.size();
      RecordType_ = Type;
      Put16(Type);
      Put16(0);
    }
    uint16_t count = 0;
    std::memcpy(&count, Bytes_.data() + Record_ + 2, 2);
    ++count;
    std::memcpy(Bytes_.data() + Record_ + 2, &count, 2);
    PutPoint(X, Y);
  }
  void PutPoint(double X, double Y) {
    const double x = X * Scale_, y = Y * Scale_;
    Put32(uint32_t(Fixed((Matrix_.eM11 * x + Matrix_.eM21 * y) / 65536.0)));
    Put32(uint32_t(Fixed((Matrix_.eM12 * x + Matrix_.eM22 * y) / 65536.0)));
  }
  static int32_t Fixed(double V) { return int32_t(std::llround(std::clamp(V, -2147483647.0, 2147483647.0))); }
  void Put16(uint16_t V) { Bytes_.insert(Bytes_.end(), {uint8_t(V), uint8_t(V >> 8)}); }
  void Put32(uint32_t V) {
    Bytes_.insert(Bytes_.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)});
  }

  double Scale_;
  TMat2 Matrix_;
  bool Cubic_;
  std::vector<uint8_t> Bytes_;
  size_t Header_ = SIZE_MAX, Record_ = SIZE_MAX;
  uint16_t RecordType_ = 0;
  bool LastWasLine_ = false;
  std::pair<double, double> Start_, Last_;
};

}  // namespace

uint32_t GetGlyphOutlineW(HDC DC, uint32_t Char, uint32_t Format, TGlyphOutlineMetrics* Metrics,
                          uint32_t BufferSize, void* Buffer, const TMat2& Matrix) {
  if (!DC || !DC->Font) return kGdiError;
  const uint32_t kind = Format & ~(kGgoGlyphIndex | kGgoUnhinted);
  if (kind != kGgoNative && kind != kGgoBezier) return kGdiError;
  TFontObject& f = *DC->Font;
  hb_codepoint_t glyph = Char;
  if (!(Format & kGgoGlyphIndex) && !hb_font_get_nominal_glyph(f.Hb, Char, &glyph)) glyph = 0;
  std::vector<uint8_t> bytes;
  {
    std::lock_guard guard(f.Face->GlyphLock);
    FT_Face ft = f.Face->Ft;
    if (glyph >= FT_UInt(ft->num_glyphs)) return kGdiError;
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
      return kGdiError;
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return kGdiError;
    // Doubled first: the implied on-curve points between two control points
    // are then whole units, which the decomposition computes exactly.
    const FT_Matrix doubled{0x20000, 0, 0, 0x20000};
    FT_Outline_Transform(&ft->glyph->outline, &doubled);
    TOutlineWriter writer(f.Ppem, f.Face->Upem * 2, Matrix, kind == kGgoBezier);
    FT_Outline_Funcs funcs{};
    funcs.move_to = &TOutlineWriter::MoveTo;
    funcs.line_to = &TOutlineWriter::LineTo;
    funcs.conic_to = &TOutlineWriter::ConicTo;
    funcs.cubic_to = &TOutlineWriter::CubicTo;
    if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &writer) != 0) return kGdiError;
    writer.EndContour();
    bytes = std::move(writer.Bytes());
  }
  if (Metrics) {
    const TABC abc = GlyphABC(f.Hb, glyph);
    hb_glyph_extents_t ext{};
    hb_font_get_glyph_extents(f.Hb, glyph, &ext);
    *Metrics = {};
    Metrics->gmBlackBoxX = std::max<uint32_t>(1, abc.abcB);
    Metrics->gmBlackBoxY = uint32_t(std::max(1, -ext.height));
    Metrics->gmptGlyphOriginX = abc.abcA;
    Metrics->gmptGlyphOriginY = ext.y_bearing;
    Metrics->gmCellIncX = int16_t(std::clamp(hb_font_get_glyph_h_advance(f.Hb, glyph), -32768, 32767));
  }
  if (bytes.size() > UINT32_MAX / 2) return kGdiError;
  if (!Buffer || BufferSize == 0) return uint32_t(bytes.size());
  if (BufferSize < bytes.size()) return kGdiError;
  if (!bytes.empty()) std::memcpy(Buffer, bytes.data(), bytes.size());
  return uint32_t(bytes.size());
}

}  // namespace platform
