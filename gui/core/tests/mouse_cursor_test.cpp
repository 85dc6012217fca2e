/*
 * Builds small cursor, icon and PNG images byte by byte, writes them to temporary files and checks
 * what the cursor registry makes of them. Registration turns a file name, an "@" resource name or
 * a bitmap into an integer id; loading by id gives a platform handle, which the tests inspect or
 * make current. The registry outlives a single test, so the fixture empties it afterwards; the
 * exact ids and counts expected here depend on that. Failed registrations return 0 and must use up
 * no id. The last test repeats the showing and hiding against a real X server.
 */
#include "gui/core/mouse_cursor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "gui/core/input_types.h"
#include "os/file_stream.h"
#include "platform/window/cursors.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

// Appends the low 16 bits in little-endian order whatever the host's byte order: 0x1234 becomes
// 0x34, 0x12. Higher bits are dropped, which Put32 relies on when it splits its value.
void Put16(std::vector<uint8_t>& B, uint32_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

// A cursor file (Type 2) or icon file (1) of one Side x Side 32-bit image;
// HeaderWidth / HeaderHeight override the bitmap header's size.
std::vector<uint8_t> CursorFile(int32_t Side, uint16_t HotX, uint16_t HotY, uint16_t Type = 2,
                                int32_t HeaderWidth = 0, int32_t HeaderHeight = 0) {
  // The mask has one bit per pixel with rows padded to 4 bytes, so Side 16 still takes 4 bytes a
  // row, 64 in all. For Side 32 there are 4096 pixel bytes and 128 mask bytes.
  const uint32_t pixels = uint32_t(Side * Side * 4), mask = uint32_t(((Side + 31) / 32) * 4 * Side);
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, Type);
  Put16(b, 1);
  b.push_back(uint8_t(Side));
  b.push_back(uint8_t(Side));
  b.push_back(0);
  b.push_back(0);
  // In an icon file these two fields hold colour planes and bits per pixel instead of a hot spot,
  // which is why the icon test passes 1 and 32.
  Put16(b, HotX);
  Put16(b, HotY);
  Put32(b, 40 + pixels + mask);
  // The image starts right after the 6-byte file header and the single 16-byte entry: 6 + 16 = 22.
  // A second entry would move it.
  Put32(b, 22);
  Put32(b, 40);
  Put32(b, uint32_t(HeaderWidth ? HeaderWidth : Side));
  // The header's height counts the colour rows and the mask rows together, hence twice Side.
  Put32(b, uint32_t(HeaderHeight ? HeaderHeight : 2 * Side));
  Put16(b, 1);
  Put16(b, 32);
  // Six zero words fill the rest of the 40-byte bitmap header, 16 bytes of which are written
  // above.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // Each pixel is opaque and different from the others; for the sizes used here, adding i never
  // carries into the alpha byte.
  for (uint32_t i = 0; i < pixels / 4; ++i) Put32(b, 0xFF102030u + i);
  b.resize(b.size() + mask, 0);
  return b;
}

// A cursor file whose one entry is a PNG claiming Width x Height, with one short IDAT of zeros.
std::vector<uint8_t> PngCursorFile(uint32_t Width, uint32_t Height) {
  // Appends one PNG chunk: big-endian length, type, data, checksum. The length counts the data
  // alone, while the checksum covers type and data, so both are gathered in one buffer first. The
  // checksums being right, a reader can't turn the file down for them and has to deal with the
  // claimed size.
  auto chunk = [](std::vector<uint8_t>& b, const char* Type, const std::vector<uint8_t>& Data) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(Data.size() >> shift));
    std::vector<uint8_t> typed(Type, Type + 4);
    typed.insert(typed.end(), Data.begin(), Data.end());
    b.insert(b.end(), typed.begin(), typed.end());
    const uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(crc >> shift));
  };
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  for (uint32_t v : {Width, Height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(v >> shift));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk(png, "IHDR", header);
  std::vector<uint8_t> zeros(4096, 0), packed(8192);
  // Goes in as the capacity of the output buffer and comes back as the compressed length, to which
  // the buffer is then cut.
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, zeros.data(), zeros.size());
  packed.resize(packedSize);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, 2);
  Put16(b, 1);
  // Width and height bytes of 0 stand for 256 in this format, so the entry doesn't reveal the size
  // claimed inside the PNG.
  b.insert(b.end(), {0, 0, 0, 0});
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, uint32_t(png.size()));
  Put32(b, 22);
  b.insert(b.end(), png.begin(), png.end());
  return b;
}

// Fixture that owns the temporary files and leaves the registry empty for the next test.
class MouseCursor : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT has left the test body early. Tests that have already freed
  // the cursors themselves make this a second call on an empty registry.
  void TearDown() override {
    FreeCustomCursors();
    for (const std::string& f : Files_) unlink(f.c_str());
  }
  core::UString Write(const std::vector<uint8_t>& Bytes, const std::string& Extension = ".cur") {
    // The process id keeps parallel runs apart, and the count of files so far keeps names within a
    // test distinct. Distinct names matter because the registry recognises a cursor by its name.
    const std::string name = ::testing::TempDir() + "cursor" + std::to_string(getpid()) + "_" +
                             std::to_string(Files_.size()) + Extension;
    FILE* f = std::fopen(name.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!Bytes.empty()) std::fwrite(Bytes.data(), 1, Bytes.size(), f);
    std::fclose(f);
    Files_.push_back(name);
    return core::UString(name.begin(), name.end());
  }
  std::vector<std::string> Files_;
};

TEST_F(MouseCursor, ACursorFileIsLoadedOnceWithItsHotSpot) {
  const core::UString name = Write(CursorFile(32, 5, 7));
  const int32_t id = RegisterCursor(name);
  ASSERT_GE(id, crCustomBase);
  EXPECT_EQ(RegisterCursor(name), id);
  EXPECT_EQ(CustomCursorCount(), 1);
  platform::TCursorInfo info;
  ASSERT_TRUE(platform::GetCursorInfo(LoadCursorById(id), info));
  EXPECT_EQ(info.Width, 32);
  EXPECT_EQ(info.Height, 32);
  EXPECT_EQ(info.HotX, 5);
  EXPECT_EQ(info.HotY, 7);
  EXPECT_FALSE(info.Shared);
  // Through the hook, as code without the window layer reaches it.
  EXPECT_EQ(RegisterCursorHook(name), id);
  // A second file gets the next id.
  EXPECT_EQ(RegisterCursor(Write(CursorFile(16, 1, 1))), id + 1);
}

// Every new name gets the next id from 1000 on, past the table's first 16
// entries; a name asked again keeps its id. A file that is missing gives 0
// and is not remembered: once it exists the same name loads it.
TEST_F(MouseCursor, IdsCountFrom1000PastTheFirstTableAndFailuresAreTriedAgain) {
  const std::vector<uint8_t> bytes = CursorFile(16, 1, 1);
  std::vector<core::UString> names;
  for (int32_t i = 0; i < 40; ++i) {
    names.push_back(Write(bytes));
    EXPECT_EQ(RegisterCursor(names.back()), crCustomBase + i) << "cursor " << i;
  }
  // Asks for all the names again after the table has grown, so entries made before the growth must
  // still be found under their old ids.
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(RegisterCursor(names[size_t(i)]), crCustomBase + i);
  EXPECT_EQ(CustomCursorCount(), 40);
  const std::string later = ::testing::TempDir() + "later" + std::to_string(getpid()) + ".cur";
  const core::UString laterName(later.begin(), later.end());
  // Clears away a leftover of the same name, since the next two calls need the file to be missing.
  unlink(later.c_str());
  EXPECT_EQ(RegisterCursor(laterName), 0);
  EXPECT_EQ(RegisterCursor(laterName), 0);
  EXPECT_EQ(CustomCursorCount(), 40);
  FILE* f = std::fopen(later.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // Listed by hand because the file wasn't made through Write; TearDown removes only what is
  // listed.
  Files_.push_back(later);
  // The two failures took no id, so the 41st cursor gets 1000 + 40 = 1040.
  EXPECT_EQ(RegisterCursor(laterName), crCustomBase + 40);
  EXPECT_EQ(RegisterCursor(laterName), crCustomBase + 40);
}

TEST_F(MouseCursor, AnIconFileGivesACursorWithItsCentreAsHotSpot) {
  const int32_t id = RegisterCursor(Write(CursorFile(32, 1, 32, 1), ".ico"));
  platform::TCursorInfo info;
  ASSERT_TRUE(platform::GetCursorInfo(LoadCursorById(id), info));
  EXPECT_EQ(info.HotX, 16);
  EXPECT_EQ(info.HotY, 16);
}

TEST_F(MouseCursor, ALinkedInCursorIsFoundByItsName) {
  // Static storage keeps the bytes valid after the test ends, as the resource is not unregistered
  // here.
  static const std::vector<uint8_t> bytes = CursorFile(32, 3, 4);
  os::RegisterResource(u"HANDGRAB", 12, bytes.data(), bytes.size());
  // The "@" prefix selects a linked-in resource, and the lower-case name must match the upper-case
  // one registered.
  const int32_t id = RegisterCursor(u"@handgrab");
  ASSERT_GE(id, crCustomBase);
  EXPECT_EQ(RegisterCursor(u"@handgrab"), id);
  EXPECT_EQ(RegisterCursor(u"@nosuchcursor"), 0);
  EXPECT_EQ(RegisterCursor(u"@"), 0);  // the file "@", which does not exist
}

// Broken, truncated and oversized files give 0 and cost no time.
TEST_F(MouseCursor, BrokenFilesGiveNoCursor) {
  const std::vector<uint8_t> good = CursorFile(32, 5, 7);
  std::vector<std::vector<uint8_t>> bad;
  // The cuts fall on and around the format's boundaries: 21 is one byte short of a full entry, 22
  // has no image, 61 is one byte short of the bitmap header and 62 has no pixels. The whole file
  // is 4286 bytes, so the last cut leaves 4157, one byte less than the pixels need.
  for (size_t cut : {size_t(0), size_t(3), size_t(6), size_t(21), size_t(22), size_t(40), size_t(61), size_t(62),
                     size_t(500), good.size() - 129})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
  bad.push_back(CursorFile(32, 5, 7, 3));                 // neither icon nor cursor
  bad.push_back(CursorFile(32, 5, 7, 2, 30000, 60000));   // a huge picture in a small file
  bad.push_back(CursorFile(32, 5, 7, 2, -32, 64));        // a negative width
  bad.push_back(CursorFile(32, 5, 7, 2, 0x7FFFFFFF, 2));  // a width at the edge of 32 bits
  std::vector<uint8_t> huge = CursorFile(32, 5, 7);
  huge[14] = huge[15] = huge[16] = huge[17] = 0xFF;  // the image claims 4 GB
  bad.push_back(huge);
  std::vector<uint8_t> far = CursorFile(32, 5, 7);
  far[18] = far[19] = far[20] = far[21] = 0xFF;  // the image lies 4 GB on
  bad.push_back(far);
  bad.push_back(PngCursorFile(60000, 60000));  // a compressed picture claiming 14 GB
  bad.push_back(PngCursorFile(257, 16));       // wider than any cursor
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(RegisterCursor(Write(bad[i])), 0) << "case " << i;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(RegisterCursor(u"/nonexistent/dir/x.cur"), 0);
  EXPECT_EQ(RegisterCursor(u""), 0);
  // A path of 5005 characters, too long for the system to open.
  EXPECT_EQ(RegisterCursor(core::UString(u"/tmp/") + core::UString(5000, u'x')), 0);
  EXPECT_EQ(CustomCursorCount(), 0);
}

TEST_F(MouseCursor, ACursorFromABitmapKeepsItsPixelsAndHotSpot) {
  raster::TPixelFormat* argb = raster::GetPixelFormat(std::string_view("A8R8G8B8"));
  ASSERT_NE(argb, nullptr);
  auto bitmap = core::New<raster::TDirectBitmap>(20, 10, argb);
  // Column 19 is the last of 20 and stays as it is; row 30 lies outside the 10 rows and becomes 9.
  const int32_t id = CreateCursorFromBitmap(bitmap.Get(), {19, 30});
  ASSERT_GE(id, crCustomBase);
  platform::TCursorInfo info;
  ASSERT_TRUE(platform::GetCursorInfo(LoadCursorById(id), info));
  EXPECT_EQ(info.Width, 20);
  EXPECT_EQ(info.Height, 10);
  EXPECT_EQ(info.HotX, 19);
  EXPECT_EQ(info.HotY, 9);  // clamped into the picture
  EXPECT_EQ(CreateCursorFromBitmap(nullptr, {}), 0);
  auto large = core::New<raster::TDirectBitmap>(300, 2, argb);
  EXPECT_EQ(CreateCursorFromBitmap(large.Get(), {}), 0);
  // The same bitmap gets a fresh id, unlike a file name asked for twice, and the two refused calls
  // above used none.
  EXPECT_EQ(CreateCursorFromBitmapHook(bitmap.Get(), {0, 0}), id + 1);
  FreeCustomCursors();
  EXPECT_EQ(CustomCursorCount(), 0);
  EXPECT_EQ(LoadCursorById(id), 0u);
}

TEST_F(MouseCursor, IdsMapToSystemCursorsAndMinusOneHidesIt) {
  EXPECT_EQ(LoadCursorById(crNone), 0u);
  EXPECT_EQ(LoadCursorById(0), platform::SystemCursor(platform::TSystemCursor::Arrow));
  EXPECT_EQ(LoadCursorById(77), platform::SystemCursor(platform::TSystemCursor::Arrow));
  EXPECT_EQ(LoadCursorById(-5), platform::SystemCursor(platform::TSystemCursor::Arrow));
  EXPECT_EQ(LoadCursorById(3), platform::SystemCursor(platform::TSystemCursor::IBeam));
  EXPECT_EQ(LoadCursorById(9), platform::SystemCursor(platform::TSystemCursor::Wait));
  EXPECT_NE(LoadCursorById(1), LoadCursorById(2));
  // An unregistered id in the custom range gives no cursor, whereas unknown ids below it, such as
  // 77, fall back to the arrow.
  EXPECT_EQ(LoadCursorById(crCustomBase + 5), 0u);
  // The result is ignored because it tells whether a cursor was shown before, which depends on
  // earlier tests. This call sets a known state for the checks that follow.
  SetCursorById(crArrow);
  EXPECT_TRUE(SetCursorById(crHand));
  EXPECT_EQ(platform::GetCursor(), LoadCursorById(crHand));
  EXPECT_TRUE(SetCursorById(crHand));  // already current
  EXPECT_TRUE(SetCursorById(crNone));
  EXPECT_EQ(platform::GetCursor(), 0u);
  EXPECT_FALSE(SetCursorById(crIBeam));  // no previous cursor: it was hidden
  EXPECT_EQ(platform::GetCursor(), LoadCursorById(crIBeam));
  // The I-beam was current, so false here reports the unknown id and not a hidden previous cursor.
  EXPECT_FALSE(SetCursorById(crCustomBase + 5));
}

// On an X server every id, a custom cursor, hiding and freeing the cursor
// that is on screen all go through the window system.
TEST_F(MouseCursor, OnAnXServerEveryCursorCanBeShown) {
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  // Both variables must be set before the backend starts, because SDL picks its video driver and
  // display while initialising.
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(platform::StartSdlBackend());
  for (int32_t id = -1; id <= 10; ++id) {
    SetCursorById(id);
    EXPECT_EQ(platform::GetCursor(), LoadCursorById(id)) << id;
  }
  const int32_t custom = RegisterCursor(Write(CursorFile(32, 31, 31)));
  ASSERT_GE(custom, crCustomBase);
  SetCursorById(crArrow);
  EXPECT_TRUE(SetCursorById(custom));
  EXPECT_EQ(platform::GetCursor(), LoadCursorById(custom));
  EXPECT_TRUE(SetCursorById(crNone));
  EXPECT_EQ(platform::GetCursor(), 0u);
  SetCursorById(custom);
  FreeCustomCursors();  // frees the cursor on screen: the arrow comes back
  // The freed handle must no longer be reported as current.
  EXPECT_EQ(platform::GetCursor(), 0u);
  RefreshCursorUnderPointer();
  // Stopped while the server object is still in scope, so the connection closes before the X
  // server goes away.
  platform::StopSdlBackend();
}

}  // namespace
}  // namespace gui
