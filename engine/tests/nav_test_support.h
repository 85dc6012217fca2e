// Helpers of the navigation-bar tests: skins from text, plain pictures, the
// pictures of files, and comparisons with raw R, G, B, A references.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/log.h"
#include "engine/nav_bar.h"
#include "graphics/raster/image.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace engine::nav_test {

inline core::TRef<ini::TIniFile> IniOf(const std::string& Text) {
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  ini->LoadFromBytes(core::TByteString::FromString(Text));
  return ini;
}

// A W x H picture of one colour (0xAARRGGBB).
inline core::TRef<raster::TSysBitmap> Solid(int32_t W, int32_t H, uint32_t Color) {
  core::TRef<raster::TSysBitmap> b = NewNavBitmap(W, H);
  b->FillRect({0, 0, W, H}, Color);
  return b;
}

// Pictures by name (the folder is cut off); counts the loads.
struct TPictures {
  std::map<UString, core::TRef<raster::TSysBitmap>> Items;
  std::vector<UString> Asked;
  void Install(TCustomNavBar* Bar) {
    Bar->LoadPicture = [this](TCustomNavBar*, const UString& Path) -> core::TRef<raster::TSysBitmap> {
      Asked.push_back(Path);
      const size_t p = Path.find_last_of(u"/\\");
      auto it = Items.find(p == UString::npos ? Path : Path.substr(p + 1));
      return it == Items.end() ? nullptr : it->second;
    };
  }
};

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Where MaxDifference found its worst pixel, and that pixel (R, G, B, A) with the reference's.
inline core::TPoint WorstAt;
inline std::vector<int32_t> WorstPixel;

// The largest channel difference between Bitmap and the raw R, G, B, A file.
inline int32_t MaxDifference(raster::TSysBitmap* Bitmap, const std::string& RgbaFile) {
  const std::vector<uint8_t> ref = ReadBytes(RgbaFile);
  EXPECT_EQ(ref.size(), size_t(Bitmap->Width()) * Bitmap->Height() * 4) << RgbaFile;
  if (ref.size() != size_t(Bitmap->Width()) * Bitmap->Height() * 4) return 256;
  int32_t worst = 0;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* row = Bitmap->ScanLines8(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      const uint8_t* r = &ref[(size_t(y) * Bitmap->Width() + x) * 4];
      const uint8_t* p = row + x * 4;  // B, G, R, A
      const int32_t d[4] = {std::abs(p[2] - r[0]), std::abs(p[1] - r[1]), std::abs(p[0] - r[2]), std::abs(p[3] - r[3])};
      for (int32_t k = 0; k < 4; ++k) {
        if (d[k] > worst) {
          worst = d[k];
          WorstAt = {x, y};
          WorstPixel = {p[2], p[1], p[0], p[3], r[0], r[1], r[2], r[3]};
        }
      }
    }
  }
  return worst;
}

// Collects the log's lines while alive.
struct TLogLines {
  std::vector<UString> Lines;
  TLogLines() {
    core::TLog* log = core::Create<core::TLog>();
    log->OnOutput = [this](const UString& Line) { Lines.push_back(Line); };
    core::SetLog(log);
  }
  ~TLogLines() { core::SetLog(nullptr); }
};

}  // namespace engine::nav_test
