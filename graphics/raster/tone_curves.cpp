/*
 * Holds a tone curve as control points and turns them into a 256-entry lookup table. Streams and
 * built-in presets share one binary point-list parser, while INI sections are read key by key;
 * each successful load ends in BuildTable, which must also be called after the points are edited
 * directly. A saved preset is stored as its index alone, and a custom curve as its points.
 */
#include "graphics/raster/tone_curves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/log.h"
#include "ini/ini_document.h"

namespace raster {
namespace {

struct TPreset {
  const char* Name;
  std::vector<TCurvePoint> Points;  // First, middle points, Last
};

// The array is allocated once and never destroyed, so the names handed out stay valid until the
// program ends. Index is not checked here; callers must do so.
const TPreset& Preset(int32_t Index) {
  static const TPreset* const presets = new TPreset[kCurvePresetCount]{
      {"Linear", {{0, 0}, {255, 255}}},
      {"Cone", {{0, 0}, {128, 255}, {255, 0}}},
      {"Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}},
      {"Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}},
      {"Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}},
      {"Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
      {"Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
      {"Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
      {"Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
      {"Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
  };
  return presets[Index];
}

bool Valid(TCurvePoint P) { return P.X >= 0 && P.X <= 255 && P.Y >= 0 && P.Y <= 255; }

void PutWordBE(std::vector<uint8_t>& Out, int32_t V) {
  Out.push_back(uint8_t(V >> 8));
  Out.push_back(uint8_t(V));
}

// Clamping keeps spline overshoot inside the table: 261.4 becomes 255 and -3.2 becomes 0.
int32_t RoundByte(double V) { return int32_t(std::clamp(std::nearbyint(V), 0.0, 255.0)); }

core::UString Key(int32_t Index, char Axis) {
  return core::UString(u"cd") + core::IntToUString(Index) + char16_t(Axis);
}

}  // namespace

const char* CurvePresetName(int32_t Index) {
  return Index >= 0 && Index < kCurvePresetCount ? Preset(Index).Name : "";
}

// The name length is little-endian but the point list is big-endian. "Cone" takes 4 length bytes,
// 4 name bytes, 2 for the count and 12 for its three points, 22 in all. An index out of range
// gives an empty record.
std::vector<uint8_t> CurvePresetRecord(int32_t Index) {
  std::vector<uint8_t> out;
  if (Index < 0 || Index >= kCurvePresetCount) return out;
  const TPreset& p = Preset(Index);
  const uint32_t length = uint32_t(std::char_traits<char>::length(p.Name));
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(length >> (8 * k)));
  out.insert(out.end(), p.Name, p.Name + length);
  PutWordBE(out, int32_t(p.Points.size()));
  for (TCurvePoint q : p.Points) {
    PutWordBE(out, q.X);
    PutWordBE(out, q.Y);
  }
  return out;
}

TCurvesData::TCurvesData() { Reset(); }

void TCurvesData::Reset() {
  First = {0, 0};
  Last = {255, 255};
  Points.clear();
  for (int32_t i = 0; i < 256; ++i) Table[size_t(i)] = uint8_t(i);
  Changed = false;
}

// Members are assigned only after both end points prove valid, so a failure leaves the curve as it
// was and the caller decides whether to reset it. Used covers the full declared list even when the
// middle points stop early.
bool TCurvesData::ReadPointList(const uint8_t* Data, size_t Size, size_t& Used) {
  auto word = [&](size_t At) { return int32_t(Data[At]) << 8 | Data[At + 1]; };
  Used = 0;
  if (Size < 2) return false;
  const int32_t n = word(0);
  if (n < 2 || n >= 256 || Size < 2 + size_t(n) * 4) return false;
  auto pair = [&](int32_t I) { return TCurvePoint{word(2 + size_t(I) * 4), word(4 + size_t(I) * 4)}; };
  TCurvePoint first = pair(0), last{};
  std::vector<TCurvePoint> middle;
  int32_t i = 1;
  for (; i < n - 1; ++i) {
    const TCurvePoint p = pair(i);
    if (!Valid(p)) break;
    middle.push_back(p);
  }
  // An invalid middle point ends the list: the pair after it is Last.
  last = pair(i < n - 1 ? i + 1 : n - 1);
  if (!Valid(first) || !Valid(last)) return false;
  First = first;
  Last = last;
  Points = std::move(middle);
  Used = 2 + size_t(n) * 4;
  return true;
}

bool TCurvesData::LoadFromStream(core::TStream* Stream) {
  uint8_t head[2];
  std::vector<uint8_t> data;
  bool ok = false;
  // The count is read first because it fixes how much follows, at most 255 * 4 = 1020 bytes. A
  // count out of range stops the read after these two bytes.
  if (Stream && Stream->Read(head, 0, 2) == 2) {
    const int32_t n = int32_t(head[0]) << 8 | head[1];
    if (n >= 2 && n < 256) {
      data.assign(head, head + 2);
      data.resize(2 + size_t(n) * 4);
      size_t used;
      ok = Stream->Read(data, 2, n * 4) == n * 4 && ReadPointList(data.data(), data.size(), used);
    }
  }
  if (!ok) {
    Reset();
    return false;
  }
  PresetIndex = -1;
  PresetName.clear();
  Changed = false;
  BuildTable();
  return true;
}

void TCurvesData::LoadPreset(int32_t Index) {
  if (Index < 0 || Index >= kCurvePresetCount) {
    PresetIndex = -1;
    PresetName.clear();
    return;
  }
  // The preset goes through its stored form so that it is parsed exactly like a streamed list. The
  // parser must start past the length field and the name, hence the offset 4 + length.
  const std::vector<uint8_t> record = CurvePresetRecord(Index);
  const uint32_t length =
      uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24;
  size_t used;
  ReadPointList(record.data() + 4 + length, record.size() - 4 - length, used);
  PresetName = core::AsciiToUString(std::string(record.begin() + 4, record.begin() + 4 + length));
  PresetIndex = Index;
  Changed = false;
  BuildTable();
}

bool TCurvesData::LoadFromIni(const ini::TIniFile* Ini, const core::UString& Section) {
  // A count of -1 marks a preset. A null Ini or a missing key gives 0, which the check further
  // down rejects before any point is read, so the lambda never uses a null Ini.
  const int32_t count = Ini ? Ini->ReadInteger(Section, u"cdCount", 0) : 0;
  if (count == -1) {
    const int32_t index = Ini->ReadInteger(Section, u"cdIndex", 0);
    if (index < 0 || index >= kCurvePresetCount) {
      Reset();
      return false;
    }
    LoadPreset(index);
    return true;
  }
  // A missing coordinate reads as -1, which Valid refuses.
  auto point = [&](int32_t I) {
    return TCurvePoint{Ini->ReadInteger(Section, Key(I, 'X'), -1),
                       Ini->ReadInteger(Section, Key(I, 'Y'), -1)};
  };
  if (count < 2 || count > 255 || !Valid(point(0)) || !Valid(point(count - 1))) {
    Reset();
    return false;
  }
  First = point(0);
  Last = point(count - 1);
  Points.clear();
  // Here an invalid middle point only shortens the list; Last remains the point at count - 1,
  // unlike in the stream format.
  for (int32_t i = 1; i < count - 1; ++i) {
    const TCurvePoint p = point(i);
    if (!Valid(p)) break;
    Points.push_back(p);
  }
  PresetIndex = -1;
  PresetName.clear();
  Changed = false;
  BuildTable();
  return true;
}

// Ini must not be null. Keys of an earlier, longer curve are not removed here, but the new count
// keeps LoadFromIni from reading them.
void TCurvesData::SaveToIni(ini::TIniFile* Ini, const core::UString& Section) const {
  if (PresetIndex != -1) {
    Ini->WriteInteger(Section, u"cdCount", -1);
    Ini->WriteInteger(Section, u"cdIndex", PresetIndex);
    return;
  }
  const int32_t count = int32_t(Points.size()) + 2;
  Ini->WriteInteger(Section, u"cdCount", count);
  auto put = [&](int32_t I, TCurvePoint P) {
    Ini->WriteInteger(Section, Key(I, 'X'), P.X);
    Ini->WriteInteger(Section, Key(I, 'Y'), P.Y);
  };
  put(0, First);
  for (int32_t i = 0; i < int32_t(Points.size()); ++i) put(i + 1, Points[size_t(i)]);
  put(count - 1, Last);
}

// Each pair of neighbouring knots becomes one cubic segment, sampled in x and y separately and
// written to the table by rounded x. A middle point with the same x as the knot before it is
// dropped.
void TCurvesData::BuildTable() {
  std::vector<TCurvePoint> knots{First};
  for (TCurvePoint p : Points)
    if (p.X != knots.back().X) knots.push_back(p);
  knots.push_back(Last);
  // Start from the identity so that x values no segment reaches do not keep
  // an earlier curve's entries.
  for (int32_t i = 0; i < 256; ++i) Table[size_t(i)] = uint8_t(i);
  // Rows give the coefficients of t^3, t^2, t and 1; columns are the four knots around the
  // segment. At the ends the outer knot is doubled, so the curve still passes through First and
  // Last.
  static constexpr double kBasis[4][4] = {
      {-0.5, 1.5, -1.5, 0.5}, {1, -2.5, 2, -0.5}, {-0.5, 0, 0.5, 0}, {0, 1, 0, 0}};
  const size_t n = knots.size();
  for (size_t k = 0; k + 1 < n; ++k) {
    const TCurvePoint g[4] = {knots[k == 0 ? 0 : k - 1], knots[k], knots[k + 1],
                              knots[k + 2 < n ? k + 2 : k + 1]};
    double cx[4], cy[4];
    for (int r = 0; r < 4; ++r) {
      cx[r] = cy[r] = 0;
      for (int c = 0; c < 4; ++c) {
        cx[r] += kBasis[r][c] * g[c].X;
        cy[r] += kBasis[r][c] * g[c].Y;
      }
    }
    // Forward differences of a t^3 + b t^2 + c t + d, step h.
    const double h = 0.001, h2 = h * h, h3 = h2 * h;
    // The differences turn each sample into three additions per axis. For the identity curve, x
    // moves at most about 0.32 per step, so no column is skipped.
    double x = cx[3], dx = cx[0] * h3 + cx[1] * h2 + cx[2] * h, d2x = 6 * cx[0] * h3 + 2 * cx[1] * h2,
           d3x = 6 * cx[0] * h3;
    double y = cy[3], dy = cy[0] * h3 + cy[1] * h2 + cy[2] * h, d2y = 6 * cy[0] * h3 + 2 * cy[1] * h2,
           d3y = 6 * cy[0] * h3;
    int32_t px = -1, py = -1;
    for (int step = 0; step <= 1000; ++step) {
      const int32_t ix = RoundByte(x), iy = RoundByte(y);
      // When several samples round to the same x, the last one wins.
      if (ix != px || iy != py) Table[size_t(ix)] = uint8_t(iy);
      px = ix;
      py = iy;
      x += dx;
      dx += d2x;
      d2x += d3x;
      y += dy;
      dy += d2y;
      d2y += d3y;
    }
  }
  // These writes must follow the spline, because they overrule it. "Cove - Deep" starts at (1, 63)
  // and ends at (192, 255), so entry 0 becomes 63 and entries 192 to 255 become 255. The knots
  // come last so that control points are met exactly.
  for (int32_t i = 0; i < First.X; ++i) Table[size_t(i)] = uint8_t(First.Y);
  for (int32_t i = Last.X; i < 256; ++i) Table[size_t(i)] = uint8_t(Last.Y);
  for (TCurvePoint p : knots) Table[size_t(p.X)] = uint8_t(p.Y);
}

}  // namespace raster
