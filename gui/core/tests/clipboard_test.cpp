// The clipboard over this process's stand-in clipboard (no display): text,
// the picture forms and their checks, and the change event.
#include "gui/core/clipboard.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/win_application.h"
#include "platform/window/clipboard.h"
#include "tests/support/test_paths.h"

namespace gui {
namespace {

struct TCounter : os::TEventHandler {
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { ++Count; }
};

// A picture of W x H at Bits bits per pixel whose pixel (x, y) holds a
// pattern of both.
core::TRef<raster::TImage> PatternImage(int32_t W, int32_t H, int32_t Bits) {
  core::TRef<raster::TDibBitmap> bitmap = raster::CreateDibBitmap(W, H, Bits);
  if (!bitmap) return nullptr;
  raster::TFastDIB* dib = bitmap->Dib();
  for (int32_t i = 0; i < 256 && Bits <= 8; ++i)
    dib->Colors()[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  for (int32_t y = 0; y < dib->AbsHeight(); ++y)
    for (int32_t x = 0; x < dib->Stride(); ++x) dib->Rows8(y)[x] = uint8_t(x * 7 + y * 13);
  raster::TDibBitmap* raw = bitmap.Get();
  core::AddRef(raw);
  return raster::CreateImageFromBitmap(raw, true, u"pattern");
}

// The header fields of a BMP file as Python's struct module reads them.
std::string PythonHeader(const std::vector<uint8_t>& File) {
  const std::string path = ::testing::TempDir() + "clipboard.bmp";
  core::test_support::WriteFileBytes(path, File);
  const std::string command =
      "/usr/bin/python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
      "t,size,r,off=struct.unpack('<2sIIi',d[:14]); hs,w,h,p,b,c,si=struct.unpack('<IiiHHII',d[14:38]); "
      "print(t.decode(),size,off,hs,w,h,b,c,si)\" " + path;
  const core::test_support::TCommandResult r = core::test_support::RunCommand(command);
  return std::string(r.Output.begin(), r.Output.end());
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    platform::SetClipboardBackend({});
  }
  void TearDown() override { ReleaseGlobalClipboard(); }
};

// Another program's clipboard bytes as the text a paste reads, against
// Python's decoding (malformed runs as U+FFFD; a run of them compared as
// one, as the two decoders split bad bytes differently): up to the first NUL
// byte, an overlong NUL keeps the rest, half a surrogate pair never enters.
TEST_F(Clipboard, OtherProgramsOddBytesPasteAsPythonDecodesThem) {
  const std::string cases[] = {
      "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE4\xB8\xAD",
      "a\xFF" "b",
      "a\xC0\x80" "b and the rest",
      "x\xED\xA0\x80y",
      "x\xED\xBF\xBFy\xED\xA0\x80",
      std::string("ab\0cd", 5),
      "\xF4\x90\x80\x80q",
  };
  const auto collapsed = [](const std::u16string& Text) {
    std::u16string out;
    for (const char16_t c : Text)
      if (c != u'\uFFFD' || out.empty() || out.back() != u'\uFFFD') out += c;
    return out;
  };
  const std::string path = ::testing::TempDir() + "clipboard_text.bin";
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    core::test_support::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const core::test_support::TCommandResult r = core::test_support::RunCommand(
        "/usr/bin/python3 -c \"import sys; t=open(sys.argv[1],'rb').read().split(b'\\0')[0]; "
        "sys.stdout.buffer.write(t.decode('utf-8','replace').encode('utf-16-le'))\" " + path);
    ASSERT_TRUE(r.Ok);
    std::u16string expected;
    for (size_t k = 0; k + 1 < r.Output.size(); k += 2) expected += char16_t(r.Output[k] | r.Output[k + 1] << 8);
    EXPECT_EQ(collapsed(ClipboardTextOfUtf8(bytes)), collapsed(expected));
  }
}

TEST_F(Clipboard, TextRoundTripsWithCharactersBeyondTheBasicPlane) {
  TClipbrd* c = GlobalClipboard();
  const core::UString text = u"Grüße \U0001F600 \u4E2D\u6587 end";
  c->SetAsText(text);
  core::UString back;
  c->GetText(back);
  EXPECT_EQ(back, text);
  std::string utf8;
  ASSERT_TRUE(platform::GetClipboardText(utf8));
  EXPECT_EQ(utf8, "Grüße \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 end");
  // Text ends at its first NUL.
  c->SetText(core::UString(u"before\0after", 12));
  c->GetText(back);
  EXPECT_EQ(back, u"before");
}

TEST_F(Clipboard, TextBeginsWith) {
  TClipbrd* c = GlobalClipboard();
  c->SetText(u"[Slides] Header\r\nbody");
  struct TCase {
    const char16_t* Text;
    bool IgnoreCase, Expected;
  };
  const TCase cases[] = {{u"", false, true},           {u"[Slides]", false, true}, {u"[slides]", false, false},
                         {u"[slides]", true, true},   {u"[Slides] Header\r\nbody", false, true},
                         {u"[Slides] Header\r\nbody!", true, false}, {u"x", true, false}};
  for (const TCase& t : cases) EXPECT_EQ(c->TextBeginsWith(t.Text, t.IgnoreCase), t.Expected) << (t.IgnoreCase);
  // A picture only: no text at all, so not even the empty text matches.
  c->SetImage(PatternImage(4, 4, 24).Get());
  EXPECT_FALSE(c->TextBeginsWith(u"", false));
}

TEST_F(Clipboard, NestedOpensCloseWithTheOuterClose) {
  core::TRef<TClipboard> c = core::New<TClipboard>();
  EXPECT_TRUE(c->Open());
  EXPECT_TRUE(c->Open());
  c->Close();
  EXPECT_EQ(c->OpenCount, 1);
  c->Close();
  EXPECT_EQ(c->OpenCount, 0);
  c->Close();  // one too many: nothing
  EXPECT_EQ(c->OpenCount, 0);
}

TEST_F(Clipboard, PicturesAreWrittenWithTheirHeadersAndRoundTrip) {
  struct TCase {
    int32_t Bits;
    const char* Header;  // type, file size, pixel offset, header size, width, height, bits, compression, image size
  };
  // 24 bits: 40-byte header; 8 bits: 40 + 1024 bytes of colour table.
  const TCase cases[] = {{24, "BM 102 54 40 5 3 24 0 48"}, {8, "BM 1102 1078 40 5 3 8 0 24"},
                         {32, "BM 114 54 40 5 3 32 0 60"}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Bits);
    core::TRef<raster::TImage> image = PatternImage(5, 3, t.Bits);
    ASSERT_TRUE(image);
    GlobalClipboard()->SetImage(image.Get());
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(platform::GetClipboardData("image/bmp", kMaxClipboardBytes, bmp));
    const std::string header = PythonHeader(bmp);
    EXPECT_EQ(header.substr(0, header.find('\n')), t.Header);
    core::TRef<raster::TFastDIB> back = DecodeClipboardBmp(bmp);
    ASSERT_TRUE(back);
    raster::TFastDIB* dib = static_cast<raster::TDibBitmap*>(image->GetBitmap())->Dib();
    ASSERT_EQ(back->Stride(), dib->Stride());
    ASSERT_EQ(back->Height(), dib->Height());
    EXPECT_EQ(std::memcmp(back->Bits(), dib->Bits(), size_t(dib->Stride() * dib->AbsHeight())), 0);
  }
}

// Hostile pictures: every part is checked against the bytes there are.
TEST_F(Clipboard, TruncatedOrOversizedPicturesGiveNil) {
  core::TRef<raster::TImage> image = PatternImage(64, 32, 8);
  const std::vector<uint8_t> good = EncodeClipboardDib(static_cast<raster::TDibBitmap*>(image->GetBitmap())->Dib());
  ASSERT_TRUE(DecodeClipboardDib(good));
  auto with = [&](size_t At, uint32_t Value) {
    std::vector<uint8_t> d = good;
    for (int i = 0; i < 4; ++i) d[At + size_t(i)] = uint8_t(Value >> (8 * i));
    return d;
  };
  struct TCase {
    const char* What;
    std::vector<uint8_t> Data;
  };
  const std::vector<TCase> cases = {
      {"empty", {}},
      {"half a header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"header without palette", std::vector<uint8_t>(good.begin(), good.begin() + 40 + 100)},
      {"one row short", std::vector<uint8_t>(good.begin(), good.end() - 64)},
      {"a byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"header size past the data", with(0, 100000)},
      {"header size below 40", with(0, 12)},
      {"a huge width", with(4, 0x7FFFFFFF)},
      {"a huge height", with(8, 0x40000000)},
      {"the lowest height", with(8, 0x80000000)},
      {"zero width", with(4, 0)},
      {"an unknown compression", with(16, 9)},
      {"more colours than bits", with(32, 257)},
  };
  for (const TCase& c : cases) EXPECT_FALSE(DecodeClipboardDib(c.Data)) << c.What;
  // The lying image size is not trusted, and a true short one does not matter.
  EXPECT_TRUE(DecodeClipboardDib(with(20, 1u << 30)));
  EXPECT_TRUE(DecodeClipboardDib(with(20, 10)));
  // Run-length data: runs past the picture or the data end give nil.
  std::vector<uint8_t> rle(good.begin(), good.begin() + 40 + 1024);
  rle[16] = 1;  // RLE8
  const std::vector<uint8_t> ends = {2, 5, 0, 0, 0, 1};  // a run, end of line, end of picture
  std::vector<uint8_t> whole = rle;
  whole.insert(whole.end(), ends.begin(), ends.end());
  EXPECT_TRUE(DecodeClipboardDib(whole));
  std::vector<uint8_t> cut = rle;
  cut.insert(cut.end(), {2, 5});  // no end code
  EXPECT_FALSE(DecodeClipboardDib(cut));
  std::vector<uint8_t> wide = rle;
  wide.insert(wide.end(), {0, 2, 0, 100, 2, 5, 0, 1});  // a move past the last row, then more runs
  EXPECT_FALSE(DecodeClipboardDib(wide));
  // Bit-field masks that overlap or pass the pixel's bits.
  core::TRef<raster::TDibBitmap> rgb16 = raster::CreateDibBitmap(4, 2, 16);
  std::vector<uint8_t> fields = EncodeClipboardDib(rgb16->Dib());
  fields[16] = 3;  // bit fields: the masks follow the 40-byte header
  fields.insert(fields.begin() + 40, 12, 0);
  auto masks = [&](uint32_t R, uint32_t G, uint32_t B) {
    std::vector<uint8_t> d = fields;
    const uint32_t m[3] = {R, G, B};
    std::memcpy(d.data() + 40, m, 12);
    return d;
  };
  EXPECT_TRUE(DecodeClipboardDib(masks(0xF800, 0x07E0, 0x001F)));
  EXPECT_FALSE(DecodeClipboardDib(masks(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)));
  EXPECT_FALSE(DecodeClipboardDib(masks(0xF800, 0x0FE0, 0x001F)));   // overlapping
  EXPECT_FALSE(DecodeClipboardDib(masks(0x1F800, 0x07E0, 0x001F)));  // past 16 bits
  EXPECT_FALSE(DecodeClipboardDib(masks(0xF801, 0x07E0, 0x001E)));   // not one run
  // A file header whose pixel offset lies past the data.
  std::vector<uint8_t> file = EncodeClipboardBmp(static_cast<raster::TDibBitmap*>(image->GetBitmap())->Dib());
  file[10] = 0xFF, file[11] = 0xFF, file[12] = 0xFF;
  EXPECT_FALSE(DecodeClipboardBmp(file));
  // On the clipboard: no picture.
  platform::SetClipboardData({{"image/bmp", std::vector<uint8_t>(good.begin(), good.end() - 1)}});
  EXPECT_FALSE(GlobalClipboard()->GetImage());
}

TEST_F(Clipboard, APictureIsReadBackFromEitherForm) {
  core::TRef<raster::TImage> image = PatternImage(6, 4, 32);
  GlobalClipboard()->SetImage(image.Get());
  std::vector<std::string> types = platform::ClipboardTypes();
  EXPECT_EQ(types, (std::vector<std::string>{"image/bmp", "image/png"}));
  std::vector<uint8_t> png, bmp;
  ASSERT_TRUE(platform::GetClipboardData("image/png", kMaxClipboardBytes, png));
  ASSERT_TRUE(platform::GetClipboardData("image/bmp", kMaxClipboardBytes, bmp));
  for (const char* only : {"image/png", "image/bmp"}) {
    SCOPED_TRACE(only);
    platform::SetClipboardData({{only, only[6] == 'p' ? png : bmp}});
    core::TRef<raster::TImage> back = GlobalClipboard()->GetImage();
    ASSERT_TRUE(back);
    raster::TDirectBitmap* a = image->GetDirectBitmap();
    raster::TDirectBitmap* b = back->GetDirectBitmap();
    ASSERT_EQ(b->Width(), 6);
    ASSERT_EQ(b->Height(), 4);
    for (int32_t y = 0; y < 4; ++y)
      EXPECT_EQ(std::memcmp(a->Lines8(y), b->Lines8(y), 6 * 4), 0) << "row " << y;
  }
}

TEST_F(Clipboard, OneChangeFiresTheEventOnce) {
  auto* app = core::Create<TWinApplication>();
  app->Initialize();
  {
    TClipbrd* c = GlobalClipboard();
    core::TRef<TCounter> counter = core::New<TCounter>();
    c->Add(kClipboardChanged, counter.Get());
    c->CheckChanged();  // the first check reports the state found at start
    counter->Count = 0;
    auto pump = [&](int32_t Ms) {
      for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
           std::chrono::steady_clock::now() < end;) {
        app->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    c->SetAsText(u"one");
    pump(400);
    EXPECT_EQ(counter->Count, 1);
    EXPECT_FALSE(c->Timer.GetEnabled());
    // The listener hears of the same write as well: still once.
    c->SetAsText(u"two");
    TClipbrdNotifier::NotifyAll();
    pump(400);
    EXPECT_EQ(counter->Count, 2);
    // A notice asked for later fires once by itself.
    c->NotifyChangedLater();
    pump(400);
    EXPECT_EQ(counter->Count, 3);
    c->Remove(kClipboardChanged, counter.Get());
    ReleaseGlobalClipboard();
  }
  app->Finalize();
  app->Free();
  core::FreeMultiTimer();
  core::FreePostman();
}

// A handler that asks for one more notice the first Again times it is called.
struct TAskingAgain : os::TEventHandler {
  int32_t Count = 0, Again = 0;
  TClipbrd* Clipboard = nullptr;
  void HandleEvent(core::TRefObject*, int32_t, void*) override {
    ++Count;
    if (Again > 0) {
      --Again;
      Clipboard->NotifyChangedLater();
    }
  }
};

// The debounced watch: requests within one 100 ms period give one event, a
// handler asking again gives exactly one more, and a check of an unchanged
// clipboard fires nothing; the timer is off once nothing waits.
TEST_F(Clipboard, TheWatchFiresOncePerPeriodAndStopsItsTimer) {
  auto* app = core::Create<TWinApplication>();
  app->Initialize();
  {
    TClipbrd* c = GlobalClipboard();
    core::TRef<TAskingAgain> handler = core::New<TAskingAgain>();
    handler->Clipboard = c;
    c->Add(kClipboardChanged, handler.Get());
    c->CheckChanged();  // the state found at start
    auto pump = [&](int32_t Ms) {
      for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
           std::chrono::steady_clock::now() < end;) {
        app->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    struct TCase {
      const char* Name;
      int32_t Requests, Again;
      bool Arm;
      int32_t Events;
    };
    for (const TCase& t : {TCase{"two requests in one period", 2, 0, false, 1},
                           TCase{"a handler asking again", 1, 1, false, 2},
                           TCase{"a check of an unchanged clipboard", 0, 0, true, 0},
                           TCase{"a request and a check of an unchanged clipboard", 1, 0, true, 1}}) {
      SCOPED_TRACE(t.Name);
      handler->Count = 0;
      handler->Again = t.Again;
      for (int32_t i = 0; i < t.Requests; ++i) c->NotifyChangedLater();
      if (t.Arm) c->ArmChangeWatch();
      EXPECT_TRUE(c->Timer.GetEnabled());
      pump(450);
      EXPECT_EQ(handler->Count, t.Events);
      EXPECT_FALSE(c->Timer.GetEnabled());
      EXPECT_EQ(c->NotifyPending, 0);
      EXPECT_EQ(c->CheckPending, 0);
    }
    c->Remove(kClipboardChanged, handler.Get());
    ReleaseGlobalClipboard();
  }
  app->Finalize();
  app->Free();
  core::FreeMultiTimer();
  core::FreePostman();
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// An 8-bit picture of ours is grey levels: its BMP form (read by
// ImageMagick) and the picture read back show the same greys as its PNG form.
TEST_F(Clipboard, AGreyPictureIsGreyInBothForms) {
  core::TRef<raster::TDibBitmap> bitmap = raster::CreateDibBitmap(6, 2, 8);
  ASSERT_TRUE(bitmap);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) bitmap->Dib()->Rows8(y)[x] = uint8_t(40 * x + 7 * y);
  raster::TDibBitmap* raw = bitmap.Get();
  core::AddRef(raw);
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(raw, true, u"grey");
  GlobalClipboard()->SetImage(image.Get());
  std::string expected;
  for (int32_t y : {1, 0})  // the DIB's rows are bottom first
    for (int32_t x = 0; x < 6; ++x) expected.append(3, char(40 * x + 7 * y));
  for (const char* type : {"png", "bmp"}) {
    SCOPED_TRACE(type);
    std::vector<uint8_t> data;
    ASSERT_TRUE(platform::GetClipboardData(std::string("image/") + type, kMaxClipboardBytes, data));
    const std::string file = ::testing::TempDir() + "grey." + type;
    core::test_support::WriteFileBytes(file, data);
    const core::test_support::TCommandResult r = core::test_support::RunCommand("convert " + file + " -depth 8 rgb:-");
    EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), expected);
  }
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(platform::GetClipboardData("image/bmp", kMaxClipboardBytes, bmp));
  platform::SetClipboardData({{"image/bmp", bmp}});
  core::TRef<raster::TImage> back = GlobalClipboard()->GetImage();
  ASSERT_TRUE(back);
  core::TRef<raster::TBitmap> rgb = back->GetBitmap()->CreateConverted(raster::pfR8G8B8.Get(), nullptr);
  ASSERT_TRUE(rgb);
  std::string got;
  for (int32_t y = 0; y < 2; ++y) {
    std::vector<raster::TFColor> row(6);
    rgb->GetPixels24(row, 0, 0, y, 6);
    for (const raster::TFColor& c : row) got += {char(c.R), char(c.G), char(c.B)};
  }
  EXPECT_EQ(got, expected);
}

// BMP files as ImageMagick writes them (the plain and the long header,
// palettes of 8 bits with run-length rows, of 4 bits and of 1 bit, 5-5-5 and
// 32-bit bit fields): read from the clipboard, they give the pixels
// ImageMagick decodes from them.
TEST_F(Clipboard, OtherProgramsBmpFilesGiveThePixelsImageMagickDecodes) {
  const std::string dir = test_support::FixtureDir("clipboard_pictures");
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"rgb24", "v5rgb24", "rle8", "pal4", "mono", "rgb555", "alpha32"}) {
    SCOPED_TRACE(name);
    const std::string file = core::test_support::ReadAll(dir + name + ".bmp");
    const std::string rgba = core::test_support::ReadAll(dir + name + ".rgba");
    ASSERT_EQ(rgba.size(), 30u * 20u * 4u);
    platform::SetClipboardData({{"image/bmp", std::vector<uint8_t>(file.begin(), file.end())}});
    core::TRef<raster::TImage> image = GlobalClipboard()->GetImage();
    ASSERT_TRUE(image);
    core::TRef<raster::TBitmap> argb = image->GetBitmap()->CreateConverted(
        raster::GetPixelFormat(std::string_view("A8R8G8B8")), raster::TDirectBitmap::StaticClass());
    auto* b = dynamic_cast<raster::TDirectBitmap*>(argb.Get());
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), 30);
    ASSERT_EQ(b->Height(), 20);
    const bool alpha = std::string(name) == "alpha32";
    // Five bits widen to eight by more than one rule: the five agree.
    const int32_t drop = std::string(name) == "rgb555" ? 3 : 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const uint8_t* p = b->Lines8(y) + 4 * x;  // B, G, R, A
        const auto* q = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (y * 30 + x);  // R, G, B, A
        ASSERT_EQ((std::array<int, 4>{p[2] >> drop, p[1] >> drop, p[0] >> drop, alpha ? p[3] : 255}),
                  (std::array<int, 4>{q[0] >> drop, q[1] >> drop, q[2] >> drop, q[3]}))
            << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace gui
