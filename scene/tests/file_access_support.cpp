/*
 * Decodes eight-byte pictures into one-colour bitmaps and counts each decode under the upper-cased
 * file name. RegisterCountingLoader hooks the decoder into the image library; from then on each
 * accepted file raises a per-name counter and a total, which DecodesOf and TotalDecodes read and
 * ResetDecodes clears, all under one mutex.
 */
#include "scene/tests/file_access_support.h"

#include <fstream>
#include <span>

#include "core/case_folding.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"

namespace scene::test_support {
namespace {

std::mutex g_Lock;
std::map<core::UString, int32_t> g_Decodes;
int32_t g_Total = 0;

core::TRef<raster::TBitmapStore> LoadCounting(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser&) {
  uint8_t head[8] = {};
  const int64_t start = Stream->GetPosition();
  // A short read, wrong letters or a zero side is refused before anything is counted. The stream
  // goes back to where it stood and is not freed, even with OwnsStream set.
  if (Stream->ReadData(head, 8) != 8 || head[0] != 'C' || head[1] != 'N' || head[2] != 'T' || head[3] == 0 ||
      head[4] == 0) {
    Stream->SetPosition(start);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(g_Lock);
    ++g_Decodes[core::UnicodeUpperCase(Name)];
    ++g_Total;
  }
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(head[3], head[4], raster::pfA8R8G8B8);
  // The file stores blue first, so the bytes are passed in reverse, 7, 6, 5, with full alpha.
  raster::FillBitmapRect(bitmap.Get(), {0, 0, head[3], head[4]},
                         raster::MakeFColorA(head[7], head[6], head[5], 255));
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(bitmap.Detach(), true, Name);
  if (OwnsStream) Stream->Free();
  return core::TRef<raster::TBitmapStore>(image->Store());
}

}  // namespace

void RegisterCountingLoader() {
  static std::once_flag once;
  std::call_once(once, [] { raster::RegisterImageLoader(&LoadCounting, {u".cnt"}); });
}

int32_t DecodesOf(const core::UString& Name) {
  std::lock_guard<std::mutex> guard(g_Lock);
  auto it = g_Decodes.find(core::UnicodeUpperCase(Name));
  // Looking up with find keeps a query for an undecoded name from adding an entry.
  return it == g_Decodes.end() ? 0 : it->second;
}

int32_t TotalDecodes() {
  std::lock_guard<std::mutex> guard(g_Lock);
  return g_Total;
}

void ResetDecodes() {
  std::lock_guard<std::mutex> guard(g_Lock);
  g_Decodes.clear();
  g_Total = 0;
}

void WriteCountingPicture(const std::string& Path, uint8_t W, uint8_t H, uint32_t Rgb) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  // 0x112233 is stored as 33 22 11. The shift binds tighter than the mask.
  const char bytes[8] = {
      'C', 'N', 'T', char(W), char(H), char(Rgb & 0xFF), char(Rgb >> 8 & 0xFF), char(Rgb >> 16 & 0xFF)};
  std::ofstream(Path, std::ios::binary).write(bytes, 8);
}

uint32_t FirstPixel(raster::TImage* Image) {
  uint32_t pixel = 0;
  Image->GetBitmap()->GetPixels32(std::span<uint32_t>(&pixel, 1), 0, 0, 0, 1);
  // Drops alpha, so 0xFF112233 compares as 0x112233.
  return pixel & 0xFFFFFF;
}

core::UString U(const std::string& Text) { return core::UString(Text.begin(), Text.end()); }

}  // namespace scene::test_support
