// A navigation-bar skin from an untrusted show: the input is the skin's INI
// text, loaded by both bar kinds (the skinned bar and the video bar) over
// small made-up pictures, given every button the skin offers, rendered,
// scaled and fed a few mouse events. Whatever the skin says, nothing may
// touch memory outside a bitmap, hang, or ask more than a bar of 8192 x 8192.
#include <cstdint>
#include <string>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "engine/nav_bar.h"
#include "engine/video_nav_bar.h"
#include "ini/ini_document.h"
#include "text/win_vectorizer.h"

namespace {

// A picture of a size taken from its name (1 .. 64 on each side).
core::TRef<raster::TSysBitmap> Picture(engine::TCustomNavBar*, const core::UString& Name) {
  uint32_t h = 2166136261u;
  for (char16_t c : Name) h = (h ^ c) * 16777619u;
  if (h % 11 == 0) return nullptr;  // a picture that does not load
  core::TRef<raster::TSysBitmap> b = engine::NewNavBitmap(int32_t(1 + h % 64), int32_t(1 + (h >> 8) % 64));
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) b->ScanLines32(y)[x] = h * uint32_t(x + 1) ^ uint32_t(y * 977);
  return b;
}

void Exercise(engine::TCustomNavBar* Bar, core::TRef<ini::TIniFile> Ini, int32_t Width, double Scale,
              int32_t HostileHeight) {
  Bar->LoadPicture = &Picture;
  Bar->GetDuration = [] { return 3700000.0; };
  bool paused = true;
  Bar->IsPaused = [&paused] { return paused; };
  Bar->OnButtonClick = [&paused](engine::TCustomNavBar*, int32_t I) {
    if (I == -1) paused = !paused;
  };
  Bar->Hue = 45;
  Bar->ShowBackground = true;
  if (!Bar->Load(Ini.Get(), u"skin/")) return;
  Bar->SetAreaWidth(Width);
  Bar->SetScale(Scale);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < Bar->ActionNames->GetCount(); ++i) ids.push_back(i);
  if (!Bar->SetButtons(ids)) return;
  Bar->Update(1234);
  Bar->SetVolume(0.5);
  const int32_t w = Bar->Bitmap ? Bar->Bitmap->Width() : 50, h = Bar->Bitmap ? Bar->Bitmap->Height() : 20;
  const int32_t points[][2] = {{w / 4, h / 2}, {w / 2, h / 2}, {w - 30, h / 2}, {-5, -5}, {w + 5, h}};
  for (auto& p : points) {
    Bar->MouseEvent(0, 0, p[0], p[1], engine::nmMove);
    Bar->MouseEvent(1, 0x10, p[0], p[1], engine::nmDown);
    Bar->MouseEvent(0, 0x10, p[0] + 7, p[1], engine::nmMove);
    Bar->MouseEvent(1, 0, p[0] + 7, p[1], engine::nmUp);
  }
  Bar->Update(4000000);
  paused = !paused;
  Bar->Update(5000);
  Bar->SetVolume(0);
  Bar->SetTargetHeight(h * 2);
  // A view scale from a hostile show: any height at all, then the bar in use.
  Bar->SetTargetHeight(HostileHeight);
  Bar->SetButtons(ids);
  Bar->Update(-1);
  Bar->MouseEvent(1, 0x10, w / 2, h / 2, engine::nmDown);
  Bar->MouseEvent(1, 0, w / 3, h / 2, engine::nmUp);
}

}  // namespace

// The video bar's digits go through the font stack: fontconfig loses a few
// hundred bytes while it parses its configuration, once per process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  static const bool vectorizer = (text::InstallWinVectorizer(), true);
  (void)vectorizer;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  ini->LoadFromBytes(core::TByteString::FromString(text));
  const int32_t width = int32_t(1 + Size % 1999);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < Size; ++i) hash = (hash ^ Data[i]) * 16777619u;
  const int32_t hostileHeight = int32_t(hash);  // any 32-bit height, huge and negative ones included
  Exercise(core::New<engine::TNavBar>().Get(), ini, width, 1, hostileHeight);
  Exercise(core::New<engine::TVideoNavBar>().Get(), ini, width, 0.25 + (Size % 7) * 0.5, hostileHeight);
  return 0;
}
