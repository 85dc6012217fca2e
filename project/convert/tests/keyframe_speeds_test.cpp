// The keyframe speed conversion: the embedded easing table (read back by a
// Python reader of our own BMP bytes), the curves, and old speed keys turned
// into "Speed" blocks on hand-written slides with the presets of
// tests/data/convert/Mods/mods.ini.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/stream.h"
#include "os/special_folders.h"
#include "project/convert/keyframe_speeds.h"
#include "scene/object_mods.h"
#include "project/convert/tests/convert_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

// The library's file name is appended to ModsPath directly, as AddSpeedModifierAlone does, so the
// folder has to keep its trailing slash.
core::TRef<TXylConverter1> SpeedConverter() {
  auto converter = core::New<TXylConverter1>();
  converter->ModsPath = Wide(test_support::TestDataDir() + "/convert/Mods/");
  return converter;
}

// A project of one slide lasting SlideMs whose transitions (show-wide, by
// "default") last TransitionMs, holding the object "O" with Keys and the
// keyframes K0, K1, ... given as "Origin,Time".
std::string SlideText(const std::string& Keys, const std::vector<std::string>& KeyPoints, int SlideMs = 5000,
                      int TransitionMs = 1000) {
  // Keys goes inside the block of O, so it must bring its own line ends; the two closing ends at
  // the bottom belong to O and Root. The slide's length comes from opt_synchpos1, and ref=default
  // leads to the time of TheEffect in main.
  std::string t = "[main]\r\nobject TheEffect:AnEffect\r\ntime=" + std::to_string(TransitionMs) +
                  "\r\nend\r\n[times]\r\nopt_synchpos1=" + std::to_string(SlideMs) +
                  "\r\n[Slide1]\r\nobject TheEffect:AnEffect\r\nref=default\r\nend\r\n"
                  "object Container:Root\r\nobject O:Image\r\n" + Keys;
  for (size_t i = 0; i < KeyPoints.size(); ++i) {
    // An entry is split at its first comma, which it must have: without one the whole text would
    // become both Origin and Time. "SlideEnd,-500" gives Origin=SlideEnd and Time=-500.
    const std::string& k = KeyPoints[i];
    t += "object K" + std::to_string(i) + ":KeyPoint\r\nOrigin=" + k.substr(0, k.find(',')) +
         "\r\nTime=" + k.substr(k.find(',') + 1) + "\r\nend\r\n";
  }
  return t + "end\r\nend\r\n";
}

// The document is converted in place and returned for reading. EXPECT_TRUE is used because the
// ASSERT macros return without a value and cannot stand in a function with a result, so after a
// failed load the conversion still runs.
core::TRef<ini::TIniFile> KeyframeSpeedsConverted(const std::string& Text, TXylConverter1* Converter) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  ConvertSpeeds(Converter, doc.Get());
  return doc;
}

// The temporary reference from SpeedConverter lives to the end of the full expression, so the raw
// pointer stays valid for the whole call.
core::TRef<ini::TIniFile> KeyframeSpeedsConverted(const std::string& Text) { return KeyframeSpeedsConverted(Text, SpeedConverter().Get()); }

// Times rise with the index, so document order and time order agree and index n of a speed range
// is keyframe Kn. Valid indices are 0 to 3.
const std::vector<std::string> kFour = {"SlideBegin,0", "SlideBegin,1000", "SlideBegin,2000", "SlideBegin,3000"};

// The row comes from the first curve parameter and the column from the second, both in hundredths:
// 0 and 0.5 read [0][50]. [0][100], the full range, is (0, 0) although it lies above the diagonal,
// and the conversion treats it as linear.
TEST(SpeedTable, TellingEntriesAndZeroTriangle) {
  struct TCase {
    int Row, Column, R, G;
  } cases[] = {{0, 100, 0, 0},   {0, 1, 3, 143},    {0, 50, 23, 117}, {25, 75, 82, 82},
               {50, 100, 117, 23}, {75, 100, 140, 15}, {40, 40, 0, 0},   {100, 0, 0, 0}};
  for (const TCase& c : cases) {
    const TSpeedTableEntry e = SpeedTableEntry(c.Row, c.Column);
    EXPECT_EQ(int(e.R), c.R) << c.Row << "," << c.Column;
    EXPECT_EQ(int(e.G), c.G) << c.Row << "," << c.Column;
  }
  // The diagonal counts as empty too, so 5151 cells are checked. ASSERT_EQ stops at the first
  // wrong one instead of flooding the report when the table is shifted or mirrored.
  for (int row = 0; row <= 100; ++row)
    for (int column = 0; column <= row; ++column) {
      const TSpeedTableEntry e = SpeedTableEntry(row, column);
      ASSERT_EQ(e.R + e.G, 0) << row << "," << column;
    }
}

TEST(SpeedTable, EmbeddedPictureReadByPython) {
  // The resource has to be registered before the RES: name below can be opened.
  RegisterSpeedTableResource();
  core::TRef<core::TStream> s = core::ReadFile(u"RES:SPEEDTABLE");
  ASSERT_TRUE(s);
  // A row of 101 pixels takes 303 bytes and is padded to 304, so the size is 54 bytes of headers +
  // 101 * 304 = 30758.
  ASSERT_EQ(s->GetSize(), 30758);
  std::string bytes(size_t(s->GetSize()), '\0');
  s->SetPosition(0);
  ASSERT_EQ(s->Read({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}, 0, int32_t(bytes.size())),
            int32_t(bytes.size()));
  // The process id keeps test programs running at the same time from overwriting each other's
  // file.
  const std::string file = testing::TempDir() + "xyl_speed_table_" + std::to_string(::getpid()) + ".bmp";
  // The unnamed stream is closed at the end of this statement, so the bytes are written out before
  // Python opens the file.
  std::ofstream(file, std::ios::binary) << bytes;
  // Our own struct reader: header fields, then each entry's red and green byte
  // (row 0 the top row of a bottom-up picture).
  const std::string script =
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "magic, size, _, _, off = struct.unpack_from('<2sIHHI', d, 0)\n"
      "hs, w, h, planes, bpp, comp = struct.unpack_from('<IiiHHI', d, 14)\n"
      "assert (magic, size, len(d), w, h, bpp, comp) == (b'BM', 30758, 30758, 101, 101, 24, 0)\n"
      "stride = (w * 3 + 3) // 4 * 4\n"
      "def e(r, c):\n"
      "    p = off + (h - 1 - r) * stride + c * 3\n"
      "    return d[p + 2], d[p + 1]\n"
      "want = {(0, 100): (0, 0), (0, 1): (3, 143), (0, 50): (23, 117), (25, 75): (82, 82),\n"
      "        (50, 100): (117, 23), (75, 100): (140, 15)}\n"
      "assert all(e(*k) == v for k, v in want.items()), [(k, e(*k)) for k in want]\n"
      "assert all(e(r, c) == (0, 0) for r in range(101) for c in range(r + 1))\n"
      "print('ok')\n";
  std::string out;
  // The dash makes Python read its program from standard input, which is where the script goes.
  // Pixels are stored blue, green, red, hence p + 2 and p + 1: entry (0, 1) begins at 54 + 100 *
  // 304 + 3 = 30457, so its green 143 is at 30458 and its red 3 at 30459. A failed assert ends the
  // script before it prints ok.
  EXPECT_TRUE(core::testing_tools::RunTool("python3 - '" + file + "'", script, out));
  EXPECT_EQ(out, "ok\n");
  std::filesystem::remove(file);
}

TEST(SpeedTable, CurveFromTheEntry) {
  // Entry (23, 117) moves the inner points along X while their Y stay at 0 and 1: P1.X is 23/255,
  // about 0.09, and P2.X is 1 - 117/255, about 0.54. The Speed blocks store the two distances from
  // the ends in hundredths, 9 and 46.
  const core::TRef<scene::TCubicBezier> curve = SpeedCurve(0, 0.5);  // [0][50]
  EXPECT_EQ(curve->P0.X, 0.0f);
  EXPECT_FLOAT_EQ(curve->P1.X, 23.0f / 255);
  EXPECT_EQ(curve->P1.Y, 0.0f);
  EXPECT_FLOAT_EQ(curve->P2.X, 1 - 117.0f / 255);
  EXPECT_EQ(curve->P2.Y, 1.0f);
  EXPECT_EQ(curve->P3.X, 1.0f);
  // Out-of-range and non-finite parameters are held to the table.
  EXPECT_FLOAT_EQ(SpeedCurve(-5, 1e300)->P1.X, 0);  // [0][100]
  // Not-a-number counts as 0 for the row, and an end of 0 is lifted to column 1, so the lookup
  // does not land on the empty diagonal.
  EXPECT_FLOAT_EQ(SpeedCurve(std::nan(""), 0)->P2.X, 1 - 143.0f / 255);  // [0][1]
}

// The first keyframe of a range receives the Speed block. The keyframes strictly between the ends
// lose a value from grps, which counts as 255 when absent: 2 for position, 4 for scale, 8 for
// angle. With angle over 1 to 3 and scale over 0 to 3, K2 lies inside both and ends at 255 - 8 - 4
// = 243. The last keyframe of a range is left alone.
TEST(KeyframeSpeeds, RangesBecomeSpeedBlocks) {
  // A speed key is a list parted by semicolons: how many fields to skip, how many ranges follow,
  // then four fields for a range, namely first keyframe, last keyframe and the two curve
  // parameters. In "2;x;y;1;1;3;0.253;0.748" x and y are passed over and one range runs from
  // keyframe 1 to 3 with entry [25][75], whose 82/255 becomes 32 in x1 and x2.
  struct TCase {
    const char* Name;
    std::string Keys;
    std::vector<std::string> Expect;  // "path=value" below Slide1:Container:O
  } cases[] = {
      {"linear range: no block, key gone", "PanSpeed=0;1;0;2;0;1\r\n",
       {"PanSpeed=<none>", "K0:Speed:dst=<none>", "K1:grps=<none>"}},
      {"(0, 2, 0, 0.5): entry [0][50]", "PanSpeed=0;1;0;2;0;0.5\r\n",
       {"PanSpeed=<none>", "K0:Speed:dst=Pos.t", "K0:Speed:x1=9", "K0:Speed:x2=46", "K0:Speed:Preset=Test#Out",
        "K1:grps=253", "K2:grps=<none>", "K0:grps=<none>"}},
      {"the template's keys and blocks are copied", "PanSpeed=0;1;0;2;0;0.5\r\n",
       {"K0:Speed:fn=QSplineGraph(value,x1/100,0,1-x2/100,1)", "K0:Speed:Inner:text=nested blocks are copied too"}},
      {"a shared inner keyframe loses the bit twice", "PanSpeed=0;2;0;2;0;0.5;0;3;0;0.5\r\n",
       {"K1:grps=251", "K2:grps=253", "K3:grps=<none>"}},
      {"skipped fields, angle and scale (only three presets)",
       "RotateSpeed=2;x;y;1;1;3;0.253;0.748\r\nZoomSpeed=0;1;0;3;0;0.5\r\n",
       {"RotateSpeed=<none>", "ZoomSpeed=<none>", "K1:Speed:dst=Angle.t", "K1:Speed:x1=32", "K1:Speed:x2=32",
        "K1:Speed:Preset=<none>", "K2:grps=243", "K0:Speed:dst=Scale.t", "K1:grps=251"}},
      {"indices outside the keyframes skip their range",
       "PanSpeed=0;3;-1;2;0;0.5;0;1000000000;0;0.5;2;4;0;0.5\r\nZoomSpeed=0;1;3;9;0;0.5\r\n",
       {"PanSpeed=<none>", "ZoomSpeed=<none>", "K0:Speed:dst=<none>", "K2:Speed:dst=<none>", "K3:grps=<none>"}},
      {"fewer fields than announced read as zeros", "PanSpeed=0;5;0;2;0;0.5;1\r\n",
       {"K0:Speed:x1=9", "K1:grps=253"}},
      {"malformed fields read as zeros", "PanSpeed=zz;2;q;2;0;0.5;q\r\n", {"PanSpeed=<none>", "K0:Speed:x1=9"}},
  };
  // The grps value is lowered by subtraction, not by clearing a bit: two position ranges sharing
  // K1 give 255 - 2 - 2 = 251, the same number as one scale range. In the short list that
  // announces five ranges, the second reads as (1, 0, 0, 0) and the later ones as zeros; their end
  // is not after their start, so they change nothing.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = KeyframeSpeedsConverted(SlideText(c.Keys, kFour));
    for (const std::string& e : c.Expect) {
      const size_t eq = e.find('=');
      EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:" + e.substr(0, eq)), e.substr(eq + 1)) << e;
    }
  }
}

TEST(KeyframeSpeeds, TheModifierIsTypedAfterTheTemplate) {
  auto doc = KeyframeSpeedsConverted(SlideText("PanSpeed=0;1;0;2;0;0.5\r\n", kFour));
  ini::TIniObject* k0 = doc->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(u"O")->FindObject(u"K0");
  ASSERT_TRUE(k0);
  ini::TIniObject* speed = k0->FindObject(u"Speed");
  ASSERT_TRUE(speed);
  // The value of an object is the type after the colon in its header, so the block is written as
  // "object Speed:Mod". It is named Speed whatever the preset is called, such as P in
  // DamagedModsLibrary.
  EXPECT_EQ(Narrow(speed->GetValue()), "Mod");
}

TEST(KeyframeSpeeds, OrderFollowsAbsoluteTime) {
  // K0 is anchored at the slide's end less 500 ms, K1 at the end of the
  // transition into the slide (1000 ms). A range from keyframe 0 lands on the
  // earlier one.
  const std::vector<std::string> keys = {"SlideEnd,-500", "PrevEffectEnd,0", "slideend,0"};
  // Carrier sorts first and gets the block; Inner sorts second and loses 2 from grps. K1 stays at
  // 1000 ms while K0 moves with the slide's end, from 4500 down to 700. K2 must be recognised
  // despite its lower-case origin, since it would not sort last if it fell back to time 0.
  struct TCase {
    int SlideMs;
    const char* Carrier;
    const char* Inner;
  } cases[] = {{5000, "K1", "K0"},  // 5000 + 0 - 500 > 1000: K1, K0, K2
               {1200, "K0", "K1"}};  // 1200 - 500 < 1000: K0, K1, K2
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SlideMs);
    auto doc = KeyframeSpeedsConverted(SlideText("PanSpeed=0;1;0;2;0;0.5\r\n", keys, c.SlideMs));
    EXPECT_EQ(Key(doc.Get(), std::string("Slide1:Container:O:") + c.Carrier + ":Speed:dst"), "Pos.t");
    EXPECT_EQ(Key(doc.Get(), std::string("Slide1:Container:O:") + c.Inner + ":grps"), "253");
  }
}

TEST(KeyframeSpeeds, EqualTimesKeepDocumentOrder) {
  auto converter = SpeedConverter();
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(
      SlideText("", {"SlideBegin,100", "SlideBegin,0", "PrevEffectEnd,-1000", "SlideBegin,100", "SlideBegin,0"}))));
  ini::TIniObject* o = doc->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(u"O");
  // SortKeyPoints runs here without ConvertSpeeds, so the length of the transition into the slide
  // is set by hand. K2 then stands at 1000 - 1000 = 0.
  converter->PrevTransition = 1000;
  SortKeyPoints(converter.Get(), o);
  std::vector<std::string> names;
  // The sort leaves its result in the converter's KeyPoints. K1, K2 and K4 stand at 0, K0 and K3
  // at 100, and ties keep the order of the text; an unstable sort could make the indices in a
  // speed key point at other keyframes.
  for (ini::TIniObject* k : converter->KeyPoints) names.push_back(Narrow(k->GetName()));
  EXPECT_EQ(names, (std::vector<std::string>{"K1", "K2", "K4", "K0", "K3"}));
}

TEST(KeyframeSpeeds, TimingOfSlidesAndOtherSections) {
  // Slide 2 starts its own transition ("quick": none); slide 3's lasts
  // 700 ms. The speed range of slide 2 decides by slide 2's timing: its
  // previous transition is slide 2's own (0), the next is slide 3's (700).
  const std::string text =
      "[main]\r\nobject TheEffect:AnEffect\r\ntime=300\r\nend\r\n"
      "[times]\r\nopt_synchpos1=1000\r\nopt_synchpos2=3000\r\nopt_synchpos3=4000\r\n"
      "[Slide1]\r\nobject TheEffect:AnEffect\r\nref=default\r\nend\r\n"
      "[Slide2]\r\nobject TheEffect:AnEffect\r\nref=Quick\r\nend\r\n"
      "object Container:Root\r\nobject O:Image\r\nPanSpeed=0;1;0;2;0;0.5\r\n"
      "object A:KeyPoint\r\nOrigin=SlideEnd\r\nTime=-2650\r\nend\r\n"  // 2000 + 700 - 2650 = 50
      "object B:KeyPoint\r\nOrigin=PrevEffectEnd\r\nTime=40\r\nend\r\n"  // 0 + 40
      "object C:KeyPoint\r\nOrigin=NextEffectBegin\r\nend\r\n"  // 2000
      "end\r\nend\r\n"
      "[Slide3]\r\nobject TheEffect:AnEffect\r\nref=custom\r\ntime=700\r\nend\r\n"
      "[effect_X]\r\nCustomEffTime=100\r\nobject Container:Root\r\nobject O:Image\r\nPanSpeed=0;1;0;2;0;0.5\r\n"
      "object A:KeyPoint\r\nOrigin=NextEffectBegin\r\nTime=-50\r\nend\r\n"  // 50
      "object B:KeyPoint\r\nTime=60\r\nend\r\nobject C:KeyPoint\r\nTime=70\r\nend\r\nend\r\nend\r\n"
      "[Other]\r\nx=1\r\n";
  // The synch positions are running totals, so slide 2 lasts 3000 - 1000 = 2000 ms. A wrong
  // transition would flip its order: taking the show's 300 for the way in puts B at 340, after A,
  // and leaving out the 700 of slide 3 puts A at -650, before B.
  auto doc = KeyframeSpeedsConverted(text);
  EXPECT_EQ(Key(doc.Get(), "Slide2:Container:O:B:Speed:dst"), "Pos.t");  // B 40 < A 50
  EXPECT_EQ(Key(doc.Get(), "Slide2:Container:O:A:grps"), "253");
  // An effect section has its length in CustomEffTime, so A stands at 100 - 50. B and C name no
  // Origin and count from the start.
  EXPECT_EQ(Key(doc.Get(), "effect_X:Container:O:A:Speed:dst"), "Pos.t");  // 50 < 60 < 70
  EXPECT_EQ(Key(doc.Get(), "effect_X:Container:O:B:grps"), "253");
  // Every section but the slides gets a root block, an empty one when missing.
  for (const char* section : {"Other", "main", "times", "Slide1", "Slide3"}) {
    // Slide1 and Slide3 hold just TheEffect in the text, so an empty root is expected there too.
    ini::TIniSection* s = doc->FindSection(Wide(section));
    ASSERT_TRUE(s) << section;
    ini::TIniObject* root = s->FindObjectOfType(u"Container", u"Root");
    ASSERT_TRUE(root) << section;
    EXPECT_EQ(root->Count(), 0) << section;
  }
}

TEST(KeyframeSpeeds, MissingPresetsKeepTheOldKeys) {
  // The first folder has no library at all; the empty string asks for one written below.
  const std::string modsDirs[] = {"/nowhere/", ""};
  for (const std::string& mods : modsDirs) {
    auto converter = SpeedConverter();
    TScratchProject scratch;
    if (mods.empty()) {
      // A "mods.ini" whose "Speed" block holds no preset.
      std::filesystem::create_directories(scratch.Dir + "/Mods");
      std::ofstream(scratch.Dir + "/Mods/mods.ini") << "[Speed]\r\nobject Speed:Group\r\nend\r\n";
      converter->ModsPath = Wide(scratch.Dir + "/Mods/");
    } else {
      converter->ModsPath = Wide(mods);
    }
    auto doc = KeyframeSpeedsConverted(SlideText("PanSpeed=0;1;0;2;0;0.5\r\n", kFour), converter.Get());
    // Without a preset there is nothing to copy into a Speed block, so the old key must survive
    // unchanged or the speed setting would be lost.
    EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:PanSpeed"), "0;1;0;2;0;0.5");
    EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:dst"), "<none>");
    // Missing presets hold back the speed keys alone; the root blocks of the other sections are
    // still added.
    EXPECT_TRUE(doc->FindSection(u"main")->FindObjectOfType(u"Container", u"Root"));
  }
}

// Damaged modifiers libraries: the speed keys stay where there is no preset,
// and a library with one converts whatever else is wrong with it.
TEST(KeyframeSpeeds, DamagedModsLibrary) {
  // Converted tells whether a preset can be found, not whether the library is well formed. The
  // noise text is built with its length, 18, because it contains a zero byte at which a plain
  // literal would end.
  struct TCase {
    const char* Name;
    std::string Text;  // "" makes "mods.ini" a folder
    bool Converted;
  } cases[] = {
      {"noise", std::string("\x01\xff\0\x80[Speed\r\nobject", 18), false},
      {"folder", "", false},
      {"no Speed section", "[Other]\r\nobject Speed:Group\r\nobject P:Mod\r\nend\r\nend\r\n", false},
      {"Speed key, no block", "[Speed]\r\nSpeed=1\r\n", false},
      {"unclosed blocks", "[Speed]\r\nobject Speed:Group\r\nobject P:Mod\r\nx1=9\r\n", true},
      {"empty preset", "[Speed]\r\nobject Speed:Group\r\nobject P:Mod\r\nend\r\nend\r\n", true},
      {"doubled keys, odd numbers",
       "[Speed]\r\nobject Speed:Group\r\nobject P:Mod\r\nPreset=a\r\nPreset=b\r\ndst=x\r\ndst=y\r\n"
       "x1=99999999999\r\nx2=nan\r\nend\r\nend\r\n",
       true},
      {"keyframe-typed preset", "[Speed]\r\nobject Speed:Group\r\nobject P:KeyPoint\r\nend\r\nend\r\n", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchProject scratch;
    std::filesystem::create_directories(scratch.Dir + "/Mods");
    // A folder under the file's name makes the path exist while it cannot be read as a file.
    if (c.Text.empty())
      std::filesystem::create_directories(scratch.Dir + "/Mods/mods.ini");
    else
      std::ofstream(scratch.Dir + "/Mods/mods.ini", std::ios::binary) << c.Text;
    auto converter = SpeedConverter();
    converter->ModsPath = Wide(scratch.Dir + "/Mods/");
    auto doc = KeyframeSpeedsConverted(SlideText("PanSpeed=0;1;0;2;0;0.5\r\n", kFour), converter.Get());
    EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:PanSpeed"), c.Converted ? "<none>" : "0;1;0;2;0;0.5");
    EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:dst"), c.Converted ? "Pos.t" : "<none>");
    // The numbers 9 and 46 come from the curve, so they are the same for a preset without keys and
    // for one whose x1 is too large and whose x2 is no number. The doubled dst likewise gives way
    // to Pos.t.
    if (c.Converted) {
      EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:x1"), "9");
      EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:x2"), "46");
      EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K1:grps"), "253");
    }
  }
}

TEST(KeyframeSpeeds, AddSpeedModifierAlone) {
  auto converter = SpeedConverter();
  auto mods = core::New<ini::TIniFile>();
  ASSERT_TRUE(mods->LoadFromFile(converter->ModsPath + u"mods.ini"));
  // The first Speed is the section, the second the block in it whose children are the presets.
  ini::TIniObject* presets = mods->FindSection(u"Speed")->FindObject(u"Speed");
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(SlideText("", kFour))));
  ini::TIniObject* o = doc->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(u"O");
  // K1 gets a grps of its own, so the reduction must start from 100 there and not from 255.
  o->FindObject(u"K1")->WriteValueString(u"grps", u"100");
  // AddSpeedModifier takes indices into the sorted keyframes, so the sort has to run first.
  SortKeyPoints(converter.Get(), o);
  // An end past the last keyframe, a start below 0 and a range of no length are refused. They must
  // also change nothing, or the grps values of K1 and K3 below would differ.
  EXPECT_FALSE(AddSpeedModifier(converter.Get(), o, presets, 2, 4, 0, *SpeedCurve(0, 0.5)));
  EXPECT_FALSE(AddSpeedModifier(converter.Get(), o, presets, -1, 2, 0, *SpeedCurve(0, 0.5)));
  EXPECT_FALSE(AddSpeedModifier(converter.Get(), o, presets, 2, 2, 0, *SpeedCurve(0, 0.5)));
  // Kind 2 is scale, worth 4 in grps: K1 goes from 100 to 96 and K2, which has no key, from 255 to
  // 251. K3 is the end of the range and gets none.
  EXPECT_TRUE(AddSpeedModifier(converter.Get(), o, presets, 0, 3, 2, *SpeedCurve(0.25, 0.75)));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K0:Speed:dst"), "Scale.t");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K1:grps"), "96");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K2:grps"), "251");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:K3:grps"), "<none>");
}

}  // namespace
}  // namespace project

namespace project {
namespace {

using namespace convert_tests;

TEST(KeyframeSpeeds, ShippedPresets) {
  // The modifiers library the program installs: [40][60] is (107, 107),
  // control values 42 and 42, its first preset.
  auto converter = core::New<TXylConverter1>();
  converter->ModsPath = Wide(test_support::SourceDir() + "/data/Mods/");
  auto doc = core::New<ini::TIniFile>();
  // The parameters 0.405 and 0.6 read row 40 and column 60, and 107/255 is about 0.4196, hence 42.
  // The text has no times or main section, and A, without a Time, stands at 0.
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(
      "[Slide1]\r\nobject Container:Root\r\nobject O:Image\r\nPanSpeed=0;1;0;2;0.405;0.6\r\n"
      "object A:KeyPoint\r\nend\r\nobject B:KeyPoint\r\nTime=10\r\nend\r\nobject C:KeyPoint\r\nTime=20\r\nend\r\n"
      "end\r\nend\r\n")));
  ConvertSpeeds(converter.Get(), doc.Get());
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:A:Speed:x1"), "42");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:A:Speed:x2"), "42");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:A:Speed:Preset"), "DefaultSpeedTemplates#1");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:A:Speed:fn"), "QSplineGraph(value,x1/100,y1/100,1-x2/100,1-y2/100)");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:O:A:Speed:dst"), "Pos.t");
  // The scene model takes the block as a modifier of the position group's
  // time: its formula compiles and asks for "Pos" as a time.
  ini::TIniObject* speed =
      doc->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(u"O")->FindObject(u"A")->FindObject(u"Speed");
  ASSERT_TRUE(speed);
  std::vector<std::string> asked;
  // Stands in for the scene's name lookup: it records the piece of formula text asked for and
  // marks a request for a time. It answers null, so the test covers the question asked and not a
  // computed value.
  struct TAsk {
    std::vector<std::string>* Asked;
    core::TRef<scene::TCalcFunc> Find(const core::TByteString& Text, int32_t Start, int32_t Length, bool Time) {
      Asked->push_back(std::string(Text.View().substr(size_t(Start), size_t(Length))) + (Time ? " (time)" : ""));
      return nullptr;
    }
  } ask{&asked};
  // The resolver is bound to the address of ask, which must outlive mod. Locals are destroyed in
  // reverse order, so it does.
  auto mod = core::New<scene::TXylObjectMod>(scene::TModResolver::Of<&TAsk::Find>(&ask));
  EXPECT_TRUE(scene::AttachNode(mod.Get(), speed));
  EXPECT_EQ(std::string(mod->Dst().View()), "Pos.t");
  // Exactly one request is expected; the ending .t has left the name and become the time flag.
  EXPECT_EQ(asked, std::vector<std::string>{"Pos (time)"});
}

}  // namespace
}  // namespace project

namespace project {
namespace {

using namespace convert_tests;

TEST(KeyframeSpeeds, ModsFolderOfTheOpener) {
  // The button themes' sibling "Mods" when it holds the library; otherwise the
  // program's data folder's (none beside this test program), else the sibling.
  TScratchProject scratch;
  std::filesystem::create_directories(scratch.Dir + "/All/Buttons");
  const std::string buttons = scratch.Dir + "/All/Buttons/";
  auto open = [&] {
    auto stream = core::New<core::TMemoryStream>();
    const std::string text = "[Main]\r\nMinorVersion=21\r\n";
    stream->WriteData(text.data(), int32_t(text.size()));
    stream->SetPosition(0);
    // Kind 0 asks for the button themes' folder; other kinds are answered with "0".
    const auto params = [&](uint8_t Kind) -> core::UString { return Kind == 0 ? Wide(buttons) : u"0"; };
    core::TRef<TXylConverter> converter = CreateConverter1(stream.Get(), u"a.xyl", TConverterParams(params));
    // CreateConverter1 returns the base type, so the cast shows which converter revision 21 gets.
    // The later checks of one keep a failed cast from crashing the test.
    auto* one = dynamic_cast<TXylConverter1*>(converter.Get());
    EXPECT_TRUE(one);
    auto out = core::New<core::TMemoryStream>();
    EXPECT_TRUE(one && one->Convert(out.Get()));
    return one ? Narrow(one->ModsPath) : std::string();
  };
  // A library in this program's own data folder would be chosen before the empty sibling and
  // change the next result, so the test stops here if there is one.
  ASSERT_FALSE(std::filesystem::exists(Narrow(os::GetAppDataFolder(0, true)) + "Mods/mods.ini"));
  // Both calls give the same text by different routes: here the sibling is the last resort and
  // does not even exist, below it holds the library.
  EXPECT_EQ(open(), scratch.Dir + "/All/Mods/");
  std::filesystem::create_directories(scratch.Dir + "/All/Mods");
  std::filesystem::copy_file(test_support::TestDataDir() + "/convert/Mods/mods.ini", scratch.Dir + "/All/Mods/mods.ini");
  EXPECT_EQ(open(), scratch.Dir + "/All/Mods/");
}

// A file that cannot be opened gives an empty string, so failure messages can call this without a
// check.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ModsPath an opener with the buttons folder Buttons gives (a project of
// revision 21 converted from memory).
std::string OpenerModsPath(const std::string& Buttons) {
  auto stream = core::New<core::TMemoryStream>();
  const std::string text = "[Main]\r\nMinorVersion=21\r\n";
  stream->WriteData(text.data(), int32_t(text.size()));
  stream->SetPosition(0);
  const auto params = [&](uint8_t Kind) -> core::UString { return Kind == 0 ? Wide(Buttons) : u"0"; };
  core::TRef<TXylConverter> converter = CreateConverter1(stream.Get(), u"a.xyl", TConverterParams(params));
  auto* one = dynamic_cast<TXylConverter1*>(converter.Get());
  auto out = core::New<core::TMemoryStream>();
  // A failed conversion gives a marker instead of a path, so the parent test fails with readable
  // output.
  return one && one->Convert(out.Get()) ? Narrow(one->ModsPath) : std::string("<not converted>");
}

// Without "Mods" beside the button themes the library is taken from the
// program's data folder, where the installation and the build tree put it:
// this test program, hard-linked into a scratch layout, runs the opener there.
TEST(KeyframeSpeeds, ModsFolderOfTheProgramData) {
  TScratchProject scratch;
  // On Linux this link leads to the running program's real file, which is then placed in both
  // layouts.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct TLayout {
    const char* Program;  // the folder of the program
    const char* Data;     // its data folder
  };
  for (const TLayout& layout : {TLayout{"/prefix/bin", "/prefix/share/xylomar"}, TLayout{"/tree/bin", "/tree/bin/data"}}) {
    SCOPED_TRACE(layout.Program);
    const std::string programDir = scratch.Dir + layout.Program, dataDir = scratch.Dir + layout.Data;
    // This Buttons folder has no Mods beside it, which sends the search on to the program's data
    // folder.
    std::filesystem::create_directories(programDir + "/All/Buttons");
    std::filesystem::create_directories(dataDir + "/Mods");
    std::filesystem::copy_file(test_support::SourceDir() + "/data/Mods/mods.ini", dataDir + "/Mods/mods.ini");
    const std::string program = programDir + "/convert_tests";
    std::error_code error;
    // The form with an error code does not throw, so the copy can step in. A symbolic link would
    // not do the same job: /proc/self/exe would name the original file, not the one in the layout.
    std::filesystem::create_hard_link(self, program, error);
    if (error) std::filesystem::copy_file(self, program);  // another file system
    const std::string out = scratch.Dir + "/mods_path.txt";
    // The variable is set for the child alone. Standard error joins standard output in the file,
    // so a failure below can show all that the child printed.
    const std::string command = "XYL_MODS_BUTTONS='" + programDir + "/All/Buttons/' '" + program +
                                "' --gtest_filter=KeyframeSpeeds.ModsFolderChild > '" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << FileText(out);
    // A zero exit does not prove that the child reached the opener, as it passes early without the
    // variable; the printed line does. The newline at the end makes the whole path count.
    EXPECT_NE(FileText(out).find("ModsPath=" + dataDir + "/Mods/\n"), std::string::npos) << FileText(out);
    std::filesystem::remove(program);
  }
}

// The child's side of ModsFolderOfTheProgramData (nothing to do when run alone).
TEST(KeyframeSpeeds, ModsFolderChild) {
  // The parent selects this test by its full name, so a rename must be repeated in the filter
  // there.
  const char* buttons = std::getenv("XYL_MODS_BUTTONS");
  if (!buttons) return;
  std::printf("ModsPath=%s\n", OpenerModsPath(buttons).c_str());
}

}  // namespace
}  // namespace project
