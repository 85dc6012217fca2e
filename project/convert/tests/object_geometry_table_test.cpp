// The geometry, button, crop and shadow formulas over a table of sizes,
// keyframes and half-way ties, against the same formulas transcribed in
// Python with numpy's float32: the key texts must be equal.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "project/convert/convert_numbers.h"
#include "project/convert/object_geometry.h"
#include "project/convert/tests/convert_test_support.h"
#include "project/convert/text_comments.h"

namespace project {
namespace {

using namespace convert_tests;

const char* kFormulas =
    "import sys, math\n"
    "import numpy as np\n"
    "f = np.float32\n"
    "def n(v): return int(np.rint(v))\n"
    "for line in sys.stdin:\n"
    "    a = line.split(); kind = a[0]; v = [float(x) for x in a[1:]]\n"
    "    if kind == 'geo':\n"
    "        sw, sh, pw, ph, sx, sy, x, y = v\n"
    "        sx, sy = f(sx), f(sy)\n"
    "        if f(pw / ph) < f(sw / sh):\n"
    "            SX, SY = f(sw) * sx / f(pw), f(sw) * sy / f(pw)\n"
    "        else:\n"
    "            SX, SY = f(sh) * sx / f(ph), f(sh) * sy / f(ph)\n"
    "        print(t(SX), t(SY), t(f(x) / f(pw) * f(200)) + ',' + t(f(y) / f(ph) * f(200)))\n"
    "    elif kind == 'btn':\n"
    "        H, tw, th, tsx, offx, minw, pw, ph, ksx, ksy, ss = v\n"
    "        q = n(f(H) * (f(100) - f(tsx)) / f(100))\n"
    "        r = f(tw / th) if th else f(0)\n"
    "        W = n(f(H) * f(offx) / f(100) + f(H - q) * r)\n"
    "        W = max(W, n(f(H) * f(minw) / f(100)), int(H))\n"
    "        out = [str(W), str(int(H))]\n"
    "        if H and W and ph and f(pw / ph) < f(W / H):\n"
    "            tt = f(pw * H / W * float(f(ksy)) / 100)\n"
    "            out += [t(f(100) * tt / f(ph) * f(ksx) / f(ksy)), t(f(100) * tt / f(ph))]\n"
    "        else:\n"
    "            out += [t(f(ksx)), t(f(ksy))]\n"
    "        out.append(t(np.sqrt(f(W) / f(H)) * f(ss)) if H else t(ss))\n"
    "        print(' '.join(out))\n"
    "    elif kind == 'crop':\n"
    "        W, H, l, tp, r, b, bw = v\n"
    "        c = [f(l) / f(H) * f(100), f(tp) / f(H) * f(100), (f(W) - f(r)) / f(H) * f(100), (f(H) - f(b)) / f(H) * f(100)]\n"
    "        print(','.join(t(x) for x in c), t(bw / H * 100))\n"
    "    elif kind == 'shadow':\n"
    "        w, h, ss, L = v\n"
    "        print(t(math.sqrt(w * h) * ss / L))\n";

// Python gets its numbers in the same text form as the keys, so both sides start from equally
// rounded input.
std::string N(double V) { return Narrow(FloatKeyText(V)); }

TEST(ObjectGeometryTable, KeyTextsEqualNumpyFloat32) {
  TScratchProject P;
  // The two streams grow in step, one line per case, and are compared by position at the end.
  std::ostringstream input, ours;
  auto doc = core::New<ini::TIniFile>();
  int32_t serial = 0;
  // The conversions work on a whole section, so a case gets a new one and objects of earlier cases
  // are not converted again. The counter also keeps the theme and picture names apart.
  auto section = [&] { return doc->GetOrAddSection(Wide("S" + std::to_string(++serial))); };

  // Object size, show size, keyframe scales and position; ties of the ratios.
  const double geo[][8] = {{800, 600, 1920, 1080, 100, 100, 96, 54},  {1080, 1920, 1920, 1080, 37.5, 12.25, 1, 1},
                           {640, 360, 1920, 1080, 100, 50, -300, 7.5}, {1001, 3, 7, 3, 0.1, 1e-3, 3.5, 1.5},
                           {3, 1001, 1024, 768, 333.3, 66.6, 1023, 767}, {4, 3, 1024, 768, 99.99, 1, 512, 384},
                           {1, 1, 3, 7, 1e6, 2.5, 0.1, 0.2},         {17, 13, 1366, 768, 45.45, 55.55, 683, 384}};
  // For the first row 1920/1080 is not below 800/600, so the height decides: 600 * 100 / 1080 =
  // 55.56 for both scales, and the position 96,54 becomes 10,10. At equal ratios, as with 640 x
  // 360, the height branch is taken too.
  for (const auto& g : geo) {
    ini::TIniSection* s = section();
    ini::TIniObject* o = ini::TIniObject::Create(s, u"O", u"Box");
    o->WriteValueString(u"Size", Wide(std::to_string(int(g[0])) + "," + std::to_string(int(g[1]))));
    o->WriteValueString(u"FitMode", u"None");
    o->WriteValueString(u"PosMode", u"Absolute");
    ini::TIniObject* k = ini::TIniObject::Create(o, u"K", u"KeyPoint");
    k->WriteValueString(u"ScaleX", FloatKeyText(g[4]));
    k->WriteValueString(u"ScaleY", FloatKeyText(g[5]));
    k->WriteValueString(u"Position", FloatKeyText(g[6]) + u"," + FloatKeyText(g[7]));
    // The keyframe is rewritten in place, so its old values go to Python from the table and not
    // from the keys.
    ConvertGeometry(P.Converter.Get(), s, {int32_t(g[2]), int32_t(g[3])});
    input << "geo";
    for (double v : g) input << " " << N(v);
    input << "\n";
    ours << Narrow(k->ReadValueString(u"ScaleX", u"")) << " " << Narrow(k->ReadValueString(u"ScaleY", u"")) << " "
         << Narrow(k->ReadValueString(u"Position", u"")) << "\n";
  }

  // Theme height, label size and scale, offsets, show size, keyframe, shadow;
  // H x (100 - sx) / 100 falls on halves (41 x 50 %, 43 x 50 %, 45 x 10 %).
  const double btn[][11] = {{40, 200, 50, 50, 100, 100, 1920, 1080, 100, 100, 16},
                            {41, 200, 50, 50, 100, 100, 1920, 1080, 80, 60, 16},
                            {43, 33, 7, 50, 80, 250, 800, 600, 100, 100, 10},
                            {45, 300, 41, 90, 100, 100, 1024, 768, 50, 150, 3.5},
                            {45, 10, 0, 90, 100, 100, 1920, 1080, 100, 100, 16},
                            {25, 7, 13, 50, 100, 500, 100, 1000, 100, 100, 16},
                            {0, 200, 50, 50, 100, 100, 1920, 1080, 100, 100, 16},
                            {37, 123, 45, 12.5, 33.3, 10, 1920, 1200, 12.5, 87.5, 7.25}};
  // In the second row the label's 50 % takes 20.5 from the height 41, rounded to 20; the remaining
  // 21 times the label ratio 4, plus 41, gives a width of 125. The shadow grows by sqrt(125/41),
  // from 16 to about 27.9. The rows with label height 0 and theme height 0 cover the divisions
  // that must be avoided.
  for (const auto& b : btn) {
    const std::string theme = "t" + std::to_string(serial);
    std::filesystem::create_directories(P.Dir + "/buttons/" + theme);
    // The last number of RightBottom is the theme's height, the one value from this file that the
    // formulas use. The unnamed stream closes at once, so the file is complete before the button
    // is measured.
    std::ofstream(P.Dir + "/buttons/" + theme + "/btn.ini")
        << "[NormalState]\r\nRightBottom=rb.png,1,2,3," << int(b[0]) << "\r\n";
    ini::TIniSection* s = section();
    ini::TIniObject* o = ini::TIniObject::Create(s, u"B", u"button");
    o->WriteValueString(u"Theme", Wide(theme));
    o->WriteValueString(u"BtnOffsetX", FloatKeyText(b[4]));
    o->WriteValueString(u"BtnMinWidth", FloatKeyText(b[5]));
    o->WriteValueString(u"ShadowEnable", u"1");
    o->WriteValueString(u"ShadowSize", FloatKeyText(b[10]));
    ini::TIniObject* label = ini::TIniObject::Create(o, u"L", u"text");
    label->WriteValueString(u"BitmapSize", Wide(std::to_string(int(b[1])) + "," + std::to_string(int(b[2]))));
    label->WriteValueString(u"ShadowEnable", u"0");
    ini::TIniObject* lk = ini::TIniObject::Create(label, u"K", u"KeyPoint");
    lk->WriteValueString(u"ScaleX", FloatKeyText(b[3]));
    ini::TIniObject* k = ini::TIniObject::Create(o, u"K", u"KeyPoint");
    k->WriteValueString(u"ScaleX", FloatKeyText(b[8]));
    k->WriteValueString(u"ScaleY", FloatKeyText(b[9]));
    // The size is taken while the section still holds its old keys, before the two conversions
    // below rewrite it.
    const TObjectSize size = GetButtonSize(P.Converter.Get(), o);
    ConvertButtonScale(P.Converter.Get(), s, {int32_t(b[6]), int32_t(b[7])});
    ConvertShadowSizes(P.Converter.Get(), s);
    input << "btn";
    for (double v : b) input << " " << N(v);
    input << "\n";
    ours << size.X << " " << size.Y << " " << Narrow(k->ReadValueString(u"ScaleX", u"")) << " "
         << Narrow(k->ReadValueString(u"ScaleY", u"")) << " " << Narrow(o->ReadValueString(u"ShadowSize", u""))
         << "\n";
  }

  // Picture size, crop sides and border.
  const double crop[][7] = {{1000, 500, 100, 50, 900, 450, 20}, {333, 777, 1, 2, 3, 4, 7},
                            {1920, 1080, 0.5, 1.5, 1919.5, 1079.5, 3}, {7, 3, 0, 0, 0, 1, 1}};
  // All four sides and the border become percentages of the picture's height, the left and right
  // ones too. The first row gives 100/500, 50/500, (1000 - 900)/500 and (500 - 450)/500, so
  // 20,10,20,10, and the border 20 becomes 4.
  for (const auto& c : crop) {
    const std::string name = "crop" + std::to_string(serial) + ".png";
    // No key states the picture's size, so a real file of that size has to exist before the
    // conversion.
    P.Picture(name, int(c[0]), int(c[1]));
    ini::TIniSection* s = section();
    ini::TIniObject* o = ini::TIniObject::Create(s, u"P", u"image");
    o->WriteValueString(u"ImageName", Wide(P.Dir + "/" + name));
    o->WriteValueString(u"CropRect", FloatKeyText(c[2]) + u"," + FloatKeyText(c[3]) + u"," + FloatKeyText(c[4]) +
                                         u"," + FloatKeyText(c[5]));
    o->WriteValueString(u"BorderWidth", Wide(std::to_string(int(c[6]))));
    ConvertCropAndBorder(P.Converter.Get(), s);
    input << "crop";
    for (double v : c) input << " " << N(v);
    input << "\n";
    ours << Narrow(o->ReadValueString(u"CropRect", u"")) << " " << Narrow(o->ReadValueString(u"BorderWidth", u""))
         << "\n";
  }

  // Text shadows over the measured "Wg" heights of a few sizes.
  text::InstallWinVectorizer();
  // The shadow is scaled by the square root of the area over the line height; the first row gives
  // 200 * 16 / L.
  const double shadow[][3] = {{400, 100, 16}, {333, 77, 5.5}, {1, 1, 0.25}, {1920, 1080, 100}};
  int32_t fontSize = 12;
  for (const auto& sh : shadow) {
    ini::TIniSection* s = section();
    ini::TIniObject* o = ini::TIniObject::Create(s, u"T", u"Text");
    o->WriteValueString(u"BitmapSize", Wide(std::to_string(int(sh[0])) + "," + std::to_string(int(sh[1]))));
    o->WriteValueString(u"ShadowSize", FloatKeyText(sh[2]));
    o->WriteValueString(u"FontSize", Wide(std::to_string(fontSize)));
    // The line height is measured here and handed to Python, so the comparison covers the formula
    // and not the font rendering. The object names no font, so the arguments must match what the
    // conversion falls back on. The sizes used are 12, 23, 34 and 45.
    const int32_t L = MeasureTextValue(float(fontSize), u"x", u"Arial", 0, 1).LineHeight;
    fontSize += 11;
    ConvertShadowSizes(P.Converter.Get(), s);
    input << "shadow " << N(sh[0]) << " " << N(sh[1]) << " " << N(sh[2]) << " " << L << "\n";
    ours << Narrow(o->ReadValueString(u"ShadowSize", u"")) << "\n";
  }

  std::string theirs;
  const std::string script = std::string(kPythonFloatText) + kFormulas;
  const std::string scriptFile = P.Dir + "/formulas.py";
  std::ofstream(scriptFile) << script;
  // The script runs from a file because standard input carries the cases.
  ASSERT_TRUE(core::testing_tools::RunTool("/usr/bin/python3 '" + scriptFile + "'", input.str(), theirs));
  std::istringstream a(ours.str()), b(theirs), in(input.str());
  int32_t lines = 0;
  // The loop ends with the shortest of the three texts, so missing lines would go unnoticed here.
  // The input line is shown with a mismatch to identify the case.
  for (std::string x, y, i; std::getline(a, x) && std::getline(b, y) && std::getline(in, i); ++lines)
    EXPECT_EQ(x, y) << i;
  // 8 geometry, 8 button, 4 crop and 4 shadow rows; a new table row must be added to this number.
  EXPECT_EQ(lines, 24);
}

}  // namespace
}  // namespace project
