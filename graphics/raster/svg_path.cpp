#include "graphics/raster/svg_path.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

bool IsSeparator(char16_t C) { return C <= 32; }
bool IsNumberChar(char16_t C) {
  return (C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.' || C == 'e' || C == 'E';
}
bool StartsNumber(char16_t C) { return (C >= '0' && C <= '9') || C == '-' || C == '.'; }

// Index-based reader over the text (0-based inside, 1-based at the interface).
struct TSvgReader {
  const core::UString& Text;
  bool Chained;
  TPath& Path;
  size_t I = 0;
  core::TFloatPoint Current{0, 0};
  char16_t Command = 0;     // 0: a move must come next
  char16_t LastFamily = 0;  // 'L', 'Q', 'C' after a line or curve, else 0
  int32_t Failed = 0;       // the 1-based stop position

  void SkipSeparators() {
    while (I < Text.size() && IsSeparator(Text[I])) ++I;
  }

  bool Number(float& V) {
    int32_t pos = int32_t(I) + 1;
    if (!ParseSvgNumber(Text, pos, V)) {
      Failed = pos;
      return false;
    }
    I = size_t(pos - 1);
    return true;
  }

  // One coordinate pair made absolute against Base.
  bool Pair(core::TFloatPoint Base, bool Relative, core::TFloatPoint& P) {
    if (!Number(P.X) || !Number(P.Y)) return false;
    if (Relative) {
      P.X += Base.X;
      P.Y += Base.Y;
    }
    return true;
  }

  // The point added before the current point, reflected about it.
  core::TFloatPoint Reflected() const {
    const TPathPoint& before = Path.Points[size_t(Path.Count - 2)];
    return {2 * Current.X - before.X, 2 * Current.Y - before.Y};
  }

  void Add(core::TFloatPoint P, int32_t Kind) { AddPathPoint(Path, P.X, P.Y, Kind); }

  // Reads the pairs of one curve repetition (after any reflected point) and adds
  // them with Kinds; the base of relative points follows the chaining rule.
  bool Curve(int32_t Pairs, const int32_t* Kinds, bool Relative, bool WithReflection) {
    core::TFloatPoint start = Current, base = Current, points[3];
    int32_t n = 0;
    if (WithReflection) {
      points[n++] = Reflected();
      if (Chained) base = points[0];
    }
    for (int32_t k = 0; k < Pairs; ++k, ++n) {
      if (!Pair(Chained ? base : start, Relative, points[n])) return false;
      base = points[n];
    }
    for (int32_t k = 0; k < n; ++k) Add(points[k], Kinds[k]);
    Current = points[n - 1];
    return true;
  }

  bool Repeat() {
    const bool relative = Command >= 'a';
    static constexpr int32_t kQuad[] = {pkQuadratic, pkLineTo};
    static constexpr int32_t kCubic[] = {pkCubic, pkQuadratic, pkLineTo};
    core::TFloatPoint p = Current;
    switch (Command | 0x20) {
      case 'm':
      case 'l': {
        if (!Pair(Current, relative, p)) return false;
        const bool move = (Command | 0x20) == 'm';
        Add(p, move ? pkMoveTo : pkLineTo);
        Current = p;
        LastFamily = move ? 0 : 'L';
        // A number after a move repeats it as a line.
        if (move) Command = relative ? 'l' : 'L';
        return true;
      }
      case 'h':
      case 'v': {
        float v;
        if (!Number(v)) return false;
        float& axis = (Command | 0x20) == 'h' ? p.X : p.Y;
        axis = relative ? axis + v : v;
        Add(p, pkLineTo);
        Current = p;
        LastFamily = 'L';
        return true;
      }
      case 'q':
      case 't':
        LastFamily = 'Q';
        return Curve((Command | 0x20) == 'q' ? 2 : 1, kQuad, relative, (Command | 0x20) == 't');
      case 'c':
      case 's':
        LastFamily = 'C';
        return Curve((Command | 0x20) == 'c' ? 3 : 2, kCubic, relative, (Command | 0x20) == 's');
    }
    return false;  // not reached: only known letters become the command
  }

  // A command letter at I; false (Failed set) when it is not allowed here.
  bool Letter(char16_t C) {
    ++I;
    const char16_t lower = C | 0x20;
    if (Command == 0 && lower != 'm') return Fail(int32_t(I) + 1);
    if ((lower == 's' || lower == 't') && LastFamily == 0) return Fail(int32_t(I) + 1);
    if (lower == 'z') {
      Command = 0;
      LastFamily = 0;
      return true;
    }
    Command = C;
    return Repeat();
  }

  bool Fail(int32_t Pos) {
    Failed = Pos;
    return false;
  }

  int32_t Run() {
    for (;;) {
      SkipSeparators();
      if (I >= Text.size()) return 0;
      const char16_t c = Text[I];
      bool ok;
      if (c < 128 && std::u16string_view(u"MmLlHhVvQqTtCcSsZz").find(c) != std::u16string_view::npos)
        ok = Letter(c);
      else if (StartsNumber(c) && Command != 0)
        ok = Repeat();
      else
        ok = Fail(int32_t(I) + 1);
      if (!ok) return Failed;
    }
  }
};

}  // namespace

bool ParseSvgNumber(const core::UString& Text, int32_t& Pos, float& Value) {
  // A position past the end (the header allows any) reads an empty number.
  size_t i = Pos < 1 ? 0 : std::min(size_t(Pos - 1), Text.size());
  while (i < Text.size() && IsSeparator(Text[i])) ++i;
  size_t end = i;
  while (end < Text.size() && IsNumberChar(Text[end])) ++end;
  std::string run(Text.begin() + std::ptrdiff_t(i), Text.begin() + std::ptrdiff_t(end));
  // from_chars takes no leading plus; a sign after it is still an error.
  size_t skip = !run.empty() && run[0] == '+' && (run.size() < 2 || (run[1] != '-' && run[1] != '+')) ? 1 : 0;
  const char* first = run.data() + skip;
  auto [stop, ec] = std::from_chars(first, run.data() + run.size(), Value, std::chars_format::general);
  if (ec != std::errc() || stop != run.data() + run.size() || run.size() == skip) {
    const size_t bad = ec != std::errc() ? i : i + size_t(stop - run.data());
    Pos = int32_t(bad) + 1;
    return false;
  }
  while (end < Text.size() && IsSeparator(Text[end])) ++end;
  if (end < Text.size() && Text[end] == ',') ++end;
  Pos = int32_t(end) + 1;
  return true;
}

bool ParseSvgPair(const core::UString& Text, int32_t& Pos, float& X, float& Y) {
  return ParseSvgNumber(Text, Pos, X) && ParseSvgNumber(Text, Pos, Y);
}

int32_t ParseSvgPath(const core::UString& Text, TPath& Path, bool ChainedRelative) {
  TSvgReader reader{Text, ChainedRelative, Path};
  return reader.Run();
}

bool DrawPathTextFit(TDirectBitmap* Bitmap, const core::UString& Text, const core::TRect& Rect,
                     TColor32 Colour, bool ChainedRelative) {
  if (!Bitmap || Bitmap->PixelFormat()->BytesPerPixel() != 4) return false;
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top || Rect.Left < 0 || Rect.Top < 0 ||
      Rect.Right > Bitmap->Width() || Rect.Bottom > Bitmap->Height())
    return false;
  TPath path;
  if (ParseSvgPath(Text, path, ChainedRelative) != 0 || path.Count == 0) return false;
  const core::TFloatRect bounds = PathBounds(path);
  const float bw = bounds.Right - bounds.Left, bh = bounds.Bottom - bounds.Top;
  if (!(bw > 0) || !(bh > 0)) return false;
  TMatrix m =
      MultiplyMatrix(MakeTranslateMatrix(-bounds.Left, -bounds.Top),
                     MakeScaleMatrix(float(Rect.Right - Rect.Left) / bw, float(Rect.Bottom - Rect.Top) / bh));
  if (Rect.Left > 0 || Rect.Top > 0)
    m = MultiplyMatrix(m, MakeTranslateMatrix(float(Rect.Left), float(Rect.Top)));
  core::TRef<TRasterHelper> painter = core::New<TRasterHelper>();
  painter->Colour = Colour;
  painter->SetMatrix(m);
  painter->BeginPaint(Bitmap);
  painter->DrawPath(path, 0);
  painter->EndPaint();
  return true;
}

core::TRef<TImage> CreatePathIcon(const core::UString& Text, int32_t Width, int32_t Height, TColor32 Colour,
                                  bool ChainedRelative) {
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Width, Height, pfA8R8G8B8);
  if (!bitmap) return {};
  DrawPathTextFit(bitmap.Get(), Text, {0, 0, Width, Height}, Colour, ChainedRelative);
  return CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

}  // namespace raster
