#include "gui/core/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>

#include "core/application.h"
#include "core/case_folding.h"
#include "core/stream.h"
#include "graphics/codecs/bitmap_stores.h"
#include "graphics/codecs/png_writer.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/win_application.h"
#include "os/file_api.h"
#include "platform/window/clipboard.h"

namespace gui {

namespace {

TClipbrd* g_Clipboard = nullptr;

uint16_t Le16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }
void PutLe16(std::vector<uint8_t>& Out, uint16_t V) { Out.push_back(uint8_t(V)), Out.push_back(uint8_t(V >> 8)); }
void PutLe32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out.push_back(uint8_t(V >> (8 * i)));
}

int64_t RowPitch(int64_t Width, int32_t Bits) { return ((Width * Bits + 31) / 32) * 4; }

// Red, green and blue masks that a pixel of Bits bits can hold: each one a
// run of ones (or none), none overlapping another.
bool MasksFit(const uint8_t* Masks, int32_t Bits) {
  uint32_t seen = 0;
  for (int i = 0; i < 3; ++i) {
    const uint32_t m = Le32(Masks + 4 * i);
    if ((m & seen) || (Bits < 32 && (m >> Bits)) || (m & (m + (m & (0u - m))))) return false;
    seen |= m;
  }
  return true;
}

// A palette picture's rows as colours through its table: the DIB's own view
// of 8-bit rows reads the indices as grey levels, and has none for 1 and 4 bits.
core::TRef<raster::TFastDIB> ThroughPalette(raster::TFastDIB* Dib) {
  const int32_t bits = Dib->BitCount();
  core::TRef<raster::TFastDIB> out = core::New<raster::TFastDIB>();
  out->UseDIBSection = false;
  if (!out->SetSize(Dib->Width(), Dib->Height(), 24) || !out->Bits()) return nullptr;
  const platform::TRgbQuad* colors = Dib->Colors();
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t y = 0; y < Dib->AbsHeight(); ++y) {
    const uint8_t* row = Dib->Rows8(y);
    raster::TFColor* to = out->Rows24(y);
    for (int32_t x = 0; x < Dib->Width(); ++x) {
      const uint32_t at = uint32_t(x) * uint32_t(bits);  // the first pixel in a byte's highest bits
      const platform::TRgbQuad& c = colors[(row[at >> 3] >> (8 - bits - (at & 7))) & mask];
      to[x] = {c.Blue, c.Green, c.Red};
    }
  }
  return out;
}

core::TRef<raster::TImage> ImageOfDib(core::TRef<raster::TFastDIB> Dib) {
  if (!Dib || Dib->Width() <= 0 || Dib->AbsHeight() <= 0) return nullptr;
  if (Dib->BitCount() <= 8) Dib = ThroughPalette(Dib.Get());
  if (!Dib) return nullptr;
  core::TRef<raster::TDibBitmap> bitmap = Dib->CreateDibBitmap(true);
  if (!bitmap) return nullptr;
  raster::TDibBitmap* raw = bitmap.Get();
  core::AddRef(raw);  // the image's
  return raster::CreateImageFromBitmap(raw, true, u"");
}

}  // namespace

// --- the clipboard text --------------------------------------------------------

core::UString ClipboardTextOfUtf8(const std::string& Utf8) {
  // The text ends at the first NUL byte. The lenient decoding reads some
  // malformed forms as NUL (an overlong one, which would cut off the rest)
  // or as half a surrogate pair: each of those is U+FFFD, so a paste keeps
  // its rest and holds only whole characters.
  const size_t nul = Utf8.find('\0');
  core::UString text = os::FromNativePath(nul == std::string::npos ? Utf8 : Utf8.substr(0, nul));
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      ++i;
    else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
      text[i] = u'\uFFFD';
  }
  return text;
}

bool Utf8TextBeginsWith(std::string_view Utf8, const core::UString& Text, bool IgnoreCase) {
  // Only the head is decoded: a paste's format check must not cost the
  // whole (possibly huge) text. Each UTF-16 unit takes at most 4 bytes; the
  // cut backs off to the start of a character.
  size_t cut = std::min(Utf8.size(), Text.size() * 4 + 4);
  while (cut < Utf8.size() && cut > 0 && (uint8_t(Utf8[cut]) & 0xC0) == 0x80) --cut;
  const core::UString text = ClipboardTextOfUtf8(std::string(Utf8.substr(0, cut)));
  if (text.size() < Text.size()) return false;
  const std::u16string_view head(text.data(), Text.size());
  return IgnoreCase ? core::SameText(head, Text) : head == Text;
}

// --- the clipboard data --------------------------------------------------------

std::vector<uint8_t> EncodeClipboardDib(raster::TFastDIB* Dib) {
  if (!Dib || !Dib->Bits() || Dib->Width() <= 0 || Dib->AbsHeight() <= 0) return {};
  const platform::TBitmapInfoHeader& h = Dib->Info.Header;
  const int32_t bits = Dib->BitCount();
  const bool masks = (bits == 16 || bits == 32) && h.Compression == platform::kBiBitFields;
  const size_t pixels = size_t(Dib->Stride()) * size_t(Dib->AbsHeight());
  std::vector<uint8_t> out;
  out.reserve(40 + 1024 + pixels);
  PutLe32(out, 40);
  PutLe32(out, uint32_t(h.Width));
  PutLe32(out, uint32_t(h.Height));
  PutLe16(out, 1);
  PutLe16(out, uint16_t(bits));
  PutLe32(out, masks ? platform::kBiBitFields : platform::kBiRgb);
  PutLe32(out, uint32_t(pixels));
  PutLe32(out, uint32_t(h.XPelsPerMeter));
  PutLe32(out, uint32_t(h.YPelsPerMeter));
  PutLe32(out, 0);
  PutLe32(out, 0);
  if (masks) {
    const auto* m = reinterpret_cast<const uint8_t*>(Dib->Info.Colors);
    out.insert(out.end(), m, m + 12);
  } else if (bits <= 8) {
    const auto* c = reinterpret_cast<const uint8_t*>(Dib->Info.Colors);
    out.insert(out.end(), c, c + 4 * (size_t(1) << bits));
  }
  out.insert(out.end(), Dib->Bits(), Dib->Bits() + pixels);
  return out;
}

core::TRef<raster::TFastDIB> DecodeClipboardDib(std::span<const uint8_t> Data, int64_t PixelOffset) {
  const size_t size = Data.size();
  if (size < 40) return nullptr;
  const uint8_t* d = Data.data();
  platform::TBitmapInfo info{};
  platform::TBitmapInfoHeader& h = info.Header;
  const uint32_t headerSize = Le32(d);
  h.Width = int32_t(Le32(d + 4));
  h.Height = int32_t(Le32(d + 8));
  h.BitCount = Le16(d + 14);
  h.Compression = Le32(d + 16);
  h.SizeImage = Le32(d + 20);
  h.XPelsPerMeter = int32_t(Le32(d + 24));
  h.YPelsPerMeter = int32_t(Le32(d + 28));
  h.ClrUsed = Le32(d + 32);
  if (headerSize < 40 || headerSize > size) return nullptr;
  if (h.Width <= 0 || h.Height == 0 || h.Height == INT32_MIN) return nullptr;
  const int32_t bits = h.BitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  const uint32_t c = h.Compression;
  const bool valid = c == platform::kBiRgb || (c == platform::kBiRle8 && bits == 8) ||
                     (c == platform::kBiRle4 && bits == 4) ||
                     (c == platform::kBiBitFields && (bits == 16 || bits == 32));
  if (!valid) return nullptr;
  const int64_t rows = h.Height < 0 ? -int64_t(h.Height) : h.Height;
  if (int64_t(h.Width) * rows > kMaxClipboardPixels) return nullptr;
  size_t at = headerSize;
  if (c == platform::kBiBitFields) {
    // The masks follow a 40-byte header and lie inside a longer one.
    const size_t masksAt = headerSize == 40 ? at : 40;
    if (masksAt + 12 > size) return nullptr;
    std::memcpy(info.Colors, d + masksAt, 12);
    if (headerSize == 40) at += 12;
    if (!MasksFit(d + masksAt, bits)) return nullptr;
  } else if (bits <= 8) {
    const uint32_t full = 1u << bits;
    const uint32_t count = h.ClrUsed ? h.ClrUsed : full;
    if (count > full || at + size_t(count) * 4 > size) return nullptr;
    std::memcpy(info.Colors, d + at, size_t(count) * 4);
    at += size_t(count) * 4;
  }
  if (PixelOffset >= 0) {
    if (size_t(PixelOffset) < at || size_t(PixelOffset) > size) return nullptr;
    at = size_t(PixelOffset);
  }
  const std::span<const uint8_t> rest = Data.subspan(at);
  core::TRef<raster::TFastDIB> dib = core::New<raster::TFastDIB>();
  dib->UseDIBSection = false;
  if (c == platform::kBiRle8 || c == platform::kBiRle4) {
    std::span<const uint8_t> runs = rest;
    if (h.SizeImage > 0 && h.SizeImage < runs.size()) runs = runs.first(h.SizeImage);
    // Runs may rightly be far smaller than their picture: the pixel cap
    // above (2^26 pixels) bounds it.
    if (!dib->SetSizeFromInfo(info)) return nullptr;
    const bool complete = c == platform::kBiRle8 ? dib->LoadRle8(runs) : dib->LoadRle4(runs);
    return complete ? dib : nullptr;
  }
  const int64_t pitch = RowPitch(h.Width, bits);
  if (int64_t(rest.size()) / rows < pitch) return nullptr;  // fewer rows than the header says
  if (!dib->SetSizeFromInfo(info) || !dib->Bits() || dib->Stride() != pitch) return nullptr;
  std::memcpy(dib->Bits(), rest.data(), size_t(pitch * rows));
  return dib;
}

std::vector<uint8_t> EncodeClipboardBmp(raster::TFastDIB* Dib) {
  std::vector<uint8_t> dib = EncodeClipboardDib(Dib);
  if (dib.empty()) return {};
  const uint32_t pixels = Le32(dib.data() + 20);
  std::vector<uint8_t> file;
  file.reserve(14 + dib.size());
  file.push_back('B');
  file.push_back('M');
  PutLe32(file, uint32_t(14 + dib.size()));
  PutLe32(file, 0);
  PutLe32(file, uint32_t(14 + dib.size() - pixels));
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

core::TRef<raster::TFastDIB> DecodeClipboardBmp(std::span<const uint8_t> Data) {
  if (Data.size() < 14 || Data[0] != 'B' || Data[1] != 'M') return nullptr;
  const uint32_t offset = Le32(Data.data() + 10);
  if (offset < 14) return nullptr;
  return DecodeClipboardDib(Data.subspan(14), int64_t(offset) - 14);
}

// --- TClipbrd -------------------------------------------------------------------

TClipbrd::TClipbrd() : os::TEvents(this, 16) {
  Timer.Interval = 100;
  Timer.OnTimer = core::TMultiTimerEvent::TCallback::Of<&TClipbrd::OnTick>(this);
}

void TClipbrd::Dispose() {
  Timer.Done();
  if (g_Clipboard == this) g_Clipboard = nullptr;
  os::TEvents::Dispose();
}

void TClipbrd::SetAsText(const core::UString& Text) {
  SetText(Text);
  ArmChangeWatch();
}

void TClipbrd::SetAsUtf8Text(std::string Text) {
  SetUtf8Text(std::move(Text));
  ArmChangeWatch();
}

bool TClipbrd::CheckChanged() {
  const int32_t sequence = GetSequenceNumber();
  if (sequence == LastSequence) return false;
  LastSequence = sequence;
  Notify(kClipboardChanged, nullptr);
  return true;
}

void TClipbrd::EnableTimer() {
  // Without the application's timers (a tool without a loop) the check runs now.
  if (!core::TimerFactory || !core::Application.load()) return OnTick(nullptr);
  Timer.SetEnabled(true);
  // The exit handlers run newest first: this one frees the clipboard (and
  // its timer) before the multiplexed timers end, which the first timer set up.
  static bool exitHandlerAfterTimers = false;
  if (!std::exchange(exitHandlerAfterTimers, true)) std::atexit(&ReleaseGlobalClipboard);
}

void TClipbrd::ArmChangeWatch() {
  CheckPending = 1;
  EnableTimer();
}

void TClipbrd::NotifyChangedLater() {
  NotifyPending = 1;
  EnableTimer();
}

void TClipbrd::OnTick(core::TTimerEvent*) {
  const core::TRef<TClipbrd> keep(this);
  bool pending = NotifyPending;
  NotifyPending = 0;
  if (CheckPending) {
    CheckPending = 0;
    if (CheckChanged()) pending = false;
  }
  if (pending) Notify(kClipboardChanged, nullptr);
  if (!NotifyPending && !CheckPending) Timer.SetEnabled(false);
}

// --- TClipboard -----------------------------------------------------------------

TClipboard::TClipboard() {
  LastSequence = GetSequenceNumber() - 1;  // the first check reports a change
  Notifier = core::Create<TClipbrdNotifier>();
  Notifier->OnNotify = TClipbrdNotifier::TNotifyMethod::Of<&TClipboard::Notified>(this);
}

void TClipboard::Dispose() {
  core::FreeAndNilObj(Notifier);
  TClipbrd::Dispose();
}

void TClipboard::Notified(TClipbrdNotifier*) { CheckChanged(); }

bool TClipboard::Open() {
  AccessDenied = 0;
  if (OpenCount == 0) {
    // Nothing holds the desktop's clipboard shut: opening always succeeds.
    TWinApplication* app = dynamic_cast<TWinApplication*>(core::Application.load());
    OwnerWindow = app ? uintptr_t(app->GetHandle()) : 0;
    Emptied = 0;
  }
  ++OpenCount;
  return true;
}

void TClipboard::Close() {
  if (OpenCount <= 0) return;
  if (--OpenCount == 0) OwnerWindow = 0;
}

bool TClipboard::Clear() {
  if (!Open()) return false;
  Emptied = 1;
  Close();
  return true;
}

void TClipboard::SetText(const core::UString& Text) { SetUtf8Text(os::ToUtf8(Text)); }

void TClipboard::SetUtf8Text(std::string Text) {
  if (!Open()) return;
  Clear();
  platform::SetClipboardText(std::move(Text));
  Close();
}

void TClipboard::GetText(core::UString& Text) {
  Text.clear();
  if (!Open()) return;
  std::string utf8;
  if (platform::GetClipboardText(utf8)) Text = ClipboardTextOfUtf8(utf8);
  Close();
}

bool TClipboard::GetUtf8Text(std::string& Text) {
  Text.clear();
  if (!Open()) return false;
  const bool has = platform::GetClipboardText(Text);
  if (!has) Text.clear();
  Close();
  return has;
}

bool TClipboard::TextBeginsWith(const core::UString& Text, bool IgnoreCase) {
  if (!Open()) return false;
  std::string utf8;
  const bool has = platform::GetClipboardText(utf8);
  Close();
  return has && Utf8TextBeginsWith(utf8, Text, IgnoreCase);
}

void TClipboard::SetImage(raster::TImage* Image) {
  if (!Image || !Image->Store()) return;
  auto* bitmap =
      dynamic_cast<raster::TDibBitmap*>(Image->Store()->GetMipLevel(0, nullptr, raster::TDibBitmap::StaticClass()));
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  if (!Open()) return;
  if (!Emptied) Emptied = 1;
  std::vector<platform::TClipboardItem> items;
  items.push_back({"image/bmp", EncodeClipboardBmp(bitmap->Dib())});
  // An 8-bit picture is grey levels, whatever its DIB's colour table holds
  // (often nothing): the file's table says so, as the PNG form does.
  std::vector<uint8_t>& bmp = items.front().Data;
  if (bitmap->PixelFormat() == raster::pfY8.Get() && bitmap->Dib()->BitCount() == 8 && bmp.size() >= 54 + 1024)
    for (int32_t i = 0; i < 256; ++i) {
      uint8_t* entry = &bmp[54 + 4 * size_t(i)];  // after the file and information headers
      entry[0] = entry[1] = entry[2] = uint8_t(i);
      entry[3] = 0;
    }
  core::TRef<core::TMemoryStream> png = core::New<core::TMemoryStream>();
  if (codecs::SaveBitmapAsPng(bitmap, png.Get()))
    items.push_back({"image/png", std::vector<uint8_t>(png->Memory(), png->Memory() + png->Size())});
  if (!items.front().Data.empty()) platform::SetClipboardData(items);
  Close();
  LastImageName = Image->Params().Name;
}

core::TRef<raster::TImage> TClipboard::GetImage() {
  if (!Open()) return nullptr;
  struct TCloser {
    TClipboard* Self;
    ~TCloser() { Self->Close(); }
  } closer{this};
  const std::vector<std::string> types = platform::ClipboardTypes();
  auto offers = [&](const char* Type) { return std::find(types.begin(), types.end(), Type) != types.end(); };
  std::vector<uint8_t> data;
  if (offers("image/png") && platform::GetClipboardData("image/png", kMaxClipboardBytes, data)) {
    core::TRef<core::TMemoryStream> stream = core::New<core::TMemoryStream>();
    stream->WriteData(data.data(), int32_t(data.size()));
    stream->SetPosition(0);
    try {
      core::TRef<raster::TBitmapStore> store = codecs::LoadPngStore(stream.Get(), u"clipboard.png", false, {});
      if (store) {
        const raster::TSize& p = store->Params().Size;
        if (p.Width > 0 && p.Height > 0 && int64_t(p.Width) * p.Height <= kMaxClipboardPixels)
          return core::New<raster::TImage>(store.Get());
      }
    } catch (const core::TCommonException&) {
      // A broken picture: try the other form.
    }
  }
  if (offers("image/bmp") && platform::GetClipboardData("image/bmp", kMaxClipboardBytes, data))
    return ImageOfDib(DecodeClipboardBmp(data));
  return nullptr;
}

int32_t TClipboard::GetSequenceNumber() { return platform::ClipboardSequenceNumber(); }

TClipbrd* GlobalClipboard() {
  static bool exitHandlerSet = false;
  if (!g_Clipboard) {
    g_Clipboard = core::Create<TClipboard>();
    // Freed before the program's end, not by a static destructor.
    if (!std::exchange(exitHandlerSet, true)) std::atexit(&ReleaseGlobalClipboard);
  }
  return g_Clipboard;
}

void ReleaseGlobalClipboard() {
  if (TClipbrd* c = g_Clipboard) core::Free(c);
  g_Clipboard = nullptr;
}

}  // namespace gui
