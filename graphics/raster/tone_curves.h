// TCurvesData, the contour curve of soft shadows: up to 255 control points
// from First to Last through which a Catmull-Rom spline gives a 256-entry
// lookup table, ten built-in presets, and storage as a point list in a stream
// or as INI keys ("cdCount", "cdIndex", "cd<i>X", "cd<i>Y").
//
// A control point is valid when 0 <= x <= 255 and 0 <= y <= 255. Malformed
// point lists and INI values reset the curve to the identity and answer
// False; nothing raises. A plain object (not reference counted); one thread at
// a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "core/types.h"

namespace ini {
class TIniFile;
}

namespace raster {

struct TCurvePoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TCurvePoint&) const = default;
};

constexpr int32_t kCurvePresetCount = 10;

class TCurvesData {
 public:
  TCurvesData();  // reset, preset 0

  core::UString PresetName;        // of the loaded preset; empty for a custom curve
  int32_t EditorState = -4;        // kept for the shadow dialog's curve editor
  int32_t PresetIndex = 0;         // 0 .. 9 for a preset, -1 for a custom curve
  bool Changed = false;            // cleared whenever a curve is loaded or reset
  std::array<uint8_t, 256> Table;  // output value for each input value
  TCurvePoint First, Last;
  std::vector<TCurvePoint> Points;  // between First and Last

  // First (0, 0), Last (255, 255), no points, the identity, Changed False.
  void Reset();
  // 0 .. 9 loads that preset; another index makes the curve custom (PresetIndex
  // -1, empty name) and leaves its points.
  void LoadPreset(int32_t Index);
  // The point list: big-endian u16 count n (2 <= n < 256), then n (x, y)
  // pairs. Middle points stop at the first invalid one, and the pair after it
  // is Last. The curve becomes custom. False (reset) on a malformed list.
  bool LoadFromStream(core::TStream* Stream);
  bool LoadFromIni(const ini::TIniFile* Ini, const core::UString& Section);
  void SaveToIni(ini::TIniFile* Ini, const core::UString& Section) const;
  // Table entry of Index (limited to 0 .. 255).
  uint8_t Value(int32_t Index) const { return Table[size_t(Index < 0 ? 0 : Index > 255 ? 255 : Index)]; }
  // Recomputes Table from First, Points and Last.
  void BuildTable();

 private:
  // Reads a point list from Data (all of it must be there); False on failure.
  bool ReadPointList(const uint8_t* Data, size_t Size, size_t& Used);
};

// The name of preset Index (0 .. 9) and its stored record: a 32-bit
// little-endian name length, the name's bytes, then the point list.
const char* CurvePresetName(int32_t Index);
std::vector<uint8_t> CurvePresetRecord(int32_t Index);

}  // namespace raster
