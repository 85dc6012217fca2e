/*
 * Builds colour filters from small ini blocks, runs them over tables of pixels and compares the
 * results with a Python reference or with values worked out by hand. Most tests go the same way: a
 * block is made from "key=value" strings, a filter is created from it, which also prepares it, and
 * pixels are rewritten in place. Edits to a block reach the filter's prepared values only through
 * AttachNode, so tests that change keys attach again. The rest covers chains, revisions, parameter
 * tables, the slot table and extreme project data. The filter registry and the translation hook
 * are shared by the whole process, so a test that sets the hook also has to clear it.
 */
#include "scene/object_filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "ini/localisation.h"
#include "scene/object_mods.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "tests/support/allocation_count.h"
#include "tests/support/small_stack.h"

namespace scene {
namespace {

using test_support::Block;
using test_support::IdentityCube;
using test_support::IdentityRamp;
using test_support::RunReference;
using test_support::TLogCapture;
using test_support::Value;
using TPixels = std::vector<raster::TFColorA>;

// Holder hands the block back to the caller, who can then edit its keys and attach it again. A
// name that is not registered gives an empty reference, so tests check the result before they use
// it.
core::TRef<TObjectFilter> Filter(const std::u16string& Name, const std::vector<std::string>& Keys,
                                 core::TRef<ini::TIniObject>& Holder) {
  Holder = Block(Name, Keys);
  return CreateFilterFromNode(Holder.Get());
}

// Takes the pixels by value, because ApplyToPixels overwrites its buffer and the caller still
// needs the input for comparison. The height follows from the size: 256 pixels at width 256 are
// one row. Width must divide the size, or the remainder is left out.
TPixels Applied(TObjectFilter* F, TPixels Pixels, int32_t Width) {
  F->ApplyToPixels(Pixels.data(), Width, int32_t(Pixels.size()) / Width);
  return Pixels;
}

// Writes the channels in the order B, G, R, A, as numbers. Comparing these texts instead of single
// bytes makes a failed check show both whole pixels.
std::string Describe(const raster::TFColorA& P) {
  return std::to_string(P.B) + "," + std::to_string(P.G) + "," + std::to_string(P.R) + "," +
         std::to_string(P.A);
}

// The first pixel where two tables differ, with the input it came from.
void ExpectSamePixels(const TPixels& Got, const uint8_t* Want, const TPixels& Input,
                      const std::string& What) {
  // Want is a bare pointer to four bytes per pixel in B, G, R, A order. The caller has to make
  // sure that it covers all of Got.
  for (size_t i = 0; i < Got.size(); ++i) {
    const raster::TFColorA w = {Want[4 * i], Want[4 * i + 1], Want[4 * i + 2], Want[4 * i + 3]};
    if (Got[i].B != w.B || Got[i].G != w.G || Got[i].R != w.R || Got[i].A != w.A) {
      ADD_FAILURE() << What << ": pixel " << i << " from " << Describe(Input[i]) << " is " << Describe(Got[i])
                    << ", the transcription gives " << Describe(w);
      // One report per table is enough: a wrong rule would otherwise print a line for thousands of
      // pixels. The failure is not fatal, so the remaining cases still run.
      return;
    }
  }
}

// Each filter over the identity ramp and cube against a transcription of its
// rules in Python (numpy and scalar double / single precision).
TEST(ColorFilters, AgainstPythonTranscription) {
  // Named for this process: the temporary folder is shared with every other
  // checkout and test run on the machine.
  const std::string path = testing::TempDir() + "/color_filters." + std::to_string(getpid()) + ".bin";
  // The script has to finish before the file is opened, since it writes the expected pixels there.
  // Its printed output holds one line per case, in the same order as the blocks of bytes in the
  // file.
  std::istringstream cases(RunReference("color_filters.py", "'" + path + "'"));
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const std::vector<uint8_t> want((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  const TPixels ramp = IdentityRamp(), cube = IdentityCube();
  // Bytes per case at four per pixel: with a ramp of 256 pixels and a cube of 32 by 1024, (256 +
  // 32768) * 4 = 132096.
  const size_t perCase = (ramp.size() + cube.size()) * 4;
  size_t count = 0;
  for (std::string line; std::getline(cases, line); ++count) {
    // Guards the pointer arithmetic below: case number count needs count + 1 whole blocks in the
    // file. The message names what the script needs to run.
    ASSERT_GE(want.size(), (count + 1) * perCase) << "/usr/bin/python3 with numpy";
    std::istringstream words(line);
    std::string name, kv;
    // The first word of a line is the filter's name and the others are its keys, so a value in
    // these cases cannot contain a space.
    words >> name;
    std::vector<std::string> keys;
    while (words >> kv) keys.push_back(kv);
    core::TRef<ini::TIniObject> block;
    const core::TRef<TObjectFilter> f = Filter(core::UTF8ToUTF16(name), keys, block);
    ASSERT_TRUE(f) << line;
    // Within a case the ramp's pixels come first and the cube's follow, hence the offset of
    // ramp.size() * 4 for the second comparison.
    const uint8_t* expected = want.data() + count * perCase;
    ExpectSamePixels(Applied(f.Get(), ramp, 256), expected, ramp, line + " (ramp)");
    ExpectSamePixels(Applied(f.Get(), cube, 32), expected + ramp.size() * 4, cube, line + " (cube)");
  }
  // Without this count a script that printed nothing would pass, as the loop would not run at all.
  // The next check finds bytes that belong to no printed case.
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(want.size(), count * perCase);
}

TEST(ColorFilters, BrightnessAndContrast) {
  core::TRef<ini::TIniObject> block;
  auto f = Filter(u"BrightContrast", {"Bright=0", "Contrast=0"}, block);
  auto* linear = dynamic_cast<TBrightContrastGenerator*>(f.Get());
  ASSERT_NE(linear, nullptr);
  const TPixels ramp = IdentityRamp();
  const TPixels same = Applied(f.Get(), ramp, 256);
  for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(Describe(same[i]), Describe(ramp[i]));
  // cot((100 - 14) * pi / 400) = cot(0.6754 rad).
  f = Filter(u"BrightContrast", {"Bright=0", "Contrast=14"}, block);
  // The old filter was released when f was assigned, so the pointer has to be fetched again from
  // the new one.
  linear = dynamic_cast<TBrightContrastGenerator*>(f.Get());
  const double k = 1 / std::tan(0.675442420521806);
  EXPECT_NEAR(linear->Factor[0], 1.248, 5e-4);
  EXPECT_FLOAT_EQ(linear->Factor[0], float(k));
  EXPECT_NEAR(linear->Offset[0], -31.6, 0.05);
  // This offset keeps the middle of the range in place: 127.5 * k + (1 - k) * 127.5 is 127.5 for
  // any k. With k = 1.248 it comes to about -31.6.
  EXPECT_FLOAT_EQ(linear->Offset[0], float((1 - k) * 0.5 * 255));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(linear->Factor[i], linear->Factor[0]);
  f = Filter(u"BrightContrast", {"Contrast=100"}, block);
  // At 100 the angle (100 - 100) * pi / 400 is 0, where the cotangent has no finite value. The
  // factor is expected to be exactly 10000 there.
  EXPECT_EQ(dynamic_cast<TLinearGenerator*>(f.Get())->Factor[1], 10000.0f);
  f = Filter(u"BrightContrast", {"Contrast=-100"}, block);
  // The angle is now 200 * pi / 400, a quarter turn, whose cotangent is 0. Rounding of pi can
  // leave a tiny rest, so the check is not for equality.
  EXPECT_NEAR(dynamic_cast<TLinearGenerator*>(f.Get())->Factor[2], 0.0f, 1e-12);
  // With factor 0 only the offset is left, 0.5 * 255 = 127.5, and the stored byte drops the
  // fraction.
  EXPECT_EQ(Applied(f.Get(), ramp, 256)[255].R, 127);  // flat grey
}

// Equal ends leave a range of width 0 to divide by. The filter then acts as a step: 128 itself
// gives 0 and 129 gives 255.
TEST(ColorFilters, LevelsWithEqualEnds) {
  core::TRef<ini::TIniObject> block;
  auto f = Filter(u"Levels", {"Min=128", "Max=128"}, block);
  const TPixels out = Applied(f.Get(), IdentityRamp(), 256);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(out[size_t(i)].G, i > 128 ? 255 : 0) << i;
}

TEST(ColorFilters, InvertAndHueShift) {
  core::TRef<ini::TIniObject> block;
  auto f = Filter(u"Invert", {}, block);
  const TPixels out = Applied(f.Get(), IdentityRamp(), 256);
  EXPECT_EQ(out[0].B, 255);
  EXPECT_EQ(out[255].R, 0);
  f = Filter(u"HSL", {"Hue=180"}, block);
  // A full turn of 360 degrees is 256 steps, so 180 * 256 / 360 = 128.
  EXPECT_EQ(dynamic_cast<THSLGenerator*>(f.Get())->HueShift, 128);
  f = Filter(u"HSL", {"Hue=-180", "Saturation=50", "Lightness=-3"}, block);
  auto* hsl = dynamic_cast<THSLGenerator*>(f.Get());
  EXPECT_EQ(hsl->HueShift, -128);
  // Saturation and lightness are percentages of 256: 50 gives 128, and -3 gives -7.68, which is
  // rounded to -8 and not cut to -7.
  EXPECT_EQ(hsl->SatShift, 128);
  EXPECT_EQ(hsl->LightShift, -8);  // -7.68
  f = Filter(u"HSL", {"Hue=900"}, block);
  // Unclamped, 900 degrees would come to 640.
  EXPECT_EQ(dynamic_cast<THSLGenerator*>(f.Get())->HueShift, 128);  // clamped to 180 first
}

// The luminance weights add up to 68275 / 65536, a little over 1, so bright pixels exceed 255
// before the cut: 255 * 68275 >> 16 = 265. The expected numbers rely on these weights and on
// integer shifts, and rounding instead would change them.
TEST(ColorFilters, ColorizationWeightsAsWritten) {
  core::TRef<ini::TIniObject> block;
  // White's luminance is 265: with a full tint of 128 grey, t = 265 * 128 >> 7 = 265, cut to 255.
  auto f = Filter(u"Colorization", {"Color=#808080"}, block);
  TPixels white(1, {255, 255, 255, 0});
  EXPECT_EQ(Describe(Applied(f.Get(), white, 1)[0]), "255,255,255,255");
  // Grey 100: L = 100 * 68275 >> 16 = 104; t = 104 * 64 >> 7 = 52 for blue 0x40.
  f = Filter(u"Colorization", {"Color=#000040", "Amount=100"}, block);
  TPixels grey(1, {100, 100, 100, 7});
  // The key is written red first and the pixel text blue first, so 0x40 at the end of the key
  // shows up as the first number. The input alpha of 7 becomes 255.
  EXPECT_EQ(Describe(Applied(f.Get(), grey, 1)[0]), "52,0,0,255");
}

TEST(ColorFilters, KindsAndTheDisabledColorization) {
  core::TRef<ini::TIniObject> b1, b2;
  auto colour = Filter(u"Colorisation2", {"Color=#102030"}, b1);
  auto levels = Filter(u"Levels", {}, b2);
  EXPECT_EQ(colour->GetKind(), fkMixing);
  EXPECT_EQ(levels->GetKind(), fkChannel);
  colour->SetNext(levels);
  // One channel-mixing filter makes the whole chain mixing, even though Levels handles each
  // channel by itself.
  EXPECT_EQ(CombinedKind(colour.Get()), fkMixing);
  b1->GetOrAddValue(u"Disable")->SetValue(u"1");
  // The revision is the same as before, yet this attach picks up the "Disable" key, so the switch
  // does not depend on a new preparation.
  ASSERT_TRUE(AttachNode(colour.Get(), b1.Get()));
  EXPECT_TRUE(colour->Disabled);
  EXPECT_EQ(colour->GetKind(), fkChannel);  // what follows it
  EXPECT_EQ(CombinedKind(colour.Get()), fkChannel);
  EXPECT_EQ(CombinedKind(nullptr), fkNone);
}

// The values are chosen so that the order shows. Inverted first, 50, 150 and 100 would become 205,
// 105 and 155, all above Max, and Levels would turn the three into 255.
TEST(ColorFilters, ChainAppliesTheLastFirst) {
  core::TRef<ini::TIniObject> b1, b2;
  auto invert = Filter(u"Invert", {}, b1);
  auto levels = Filter(u"Levels", {"Min=100", "Max=101"}, b2);
  invert->SetNext(levels);
  TPixels p(2, {50, 150, 100, 0});
  ApplyChainToPixels(invert.Get(), p.data(), 2, 1);
  // Levels first (50 -> 0, 150 -> 255, 100 -> 0), then inverted.
  EXPECT_EQ(Describe(p[0]), "255,0,255,255");
  b1->GetOrAddValue(u"Disable")->SetValue(u"1");
  AttachNode(invert.Get(), b1.Get());
  p.assign(1, {50, 150, 100, 0});
  ApplyChainToPixels(invert.Get(), p.data(), 1, 1);
  // The disabled Invert is passed over, so this is the result of Levels alone.
  EXPECT_EQ(Describe(p[0]), "0,255,0,255");
}

// A per-channel filter chained with a channel-mixing one runs over the cube:
// every row of it must be computed, not row 0 copied over the others.
TEST(ColorFilters, LinearFilterOverTheWholeCube) {
  core::TRef<ini::TIniObject> b1, b2;
  auto hsl = Filter(u"HSL", {"Hue=30"}, b1);
  auto invert = Filter(u"Invert", {}, b2);
  hsl->SetNext(invert);
  // This is the condition that brings a per-channel filter to the cube: its neighbour in the chain
  // mixes channels.
  ASSERT_EQ(CombinedKind(hsl.Get()), fkMixing);
  TPixels cube = IdentityCube();
  const TPixels input = cube;
  // Only Invert is run here, not the chain, so the expected pixel is simply 255 minus the input.
  invert->ApplyToPixels(cube.data(), 32, 1024);
  for (size_t i = 0; i < cube.size(); ++i)
    ASSERT_EQ(Describe(cube[i]), Describe({uint8_t(255 - input[i].B), uint8_t(255 - input[i].G),
                                           uint8_t(255 - input[i].R), 255}))
        << i;
}

TEST(ColorFilters, RegistryAndCreation) {
  std::vector<std::string> names;
  for (const TFilterInfo* info = FirstFilterInfo(); info; info = info->Next)
    names.push_back(core::UTF16ToUTF8(info->Name) + "/" + core::UTF16ToUTF8(info->Title));
  const std::vector<std::string> want = {
      "Invert/Invert", "Colorisation3/Colorisation3",   "Colorisation2/Colorisation2",
      "HSL/HSL",       "BrightContrast/BrightContrast", "Colorization/Colorization",
      "Levels/Levels"};
  // Has to stop the test when the list is short, because names.end() - 7 would then point before
  // the beginning.
  ASSERT_GE(names.size(), want.size());
  // Only the last seven entries are compared, so kinds registered by other code, such as the
  // threaded test below, may stand in front of them.
  EXPECT_EQ(std::vector<std::string>(names.end() - 7, names.end()), want);
  core::TRef<ini::TIniObject> block;
  auto f = Filter(u"bRIGHTcONTRAST", {"Contrast=14"}, block);
  EXPECT_NE(dynamic_cast<TBrightContrastGenerator*>(f.Get()), nullptr);
  // The lookup ignores case, but the title takes the registered spelling and not the block's.
  EXPECT_EQ(core::UTF16ToUTF8(f->Title), "BrightContrast");
  EXPECT_EQ(f->Node(), block.Get());
  for (const char16_t* name : {u"Colorisation2", u"Colorisation3", u"Colorization"})
    EXPECT_NE(dynamic_cast<TColorizationGenerator*>(Filter(name, {}, block).Get()), nullptr);
  EXPECT_NE(dynamic_cast<TColorMultiply*>(Filter(u"colorisation2", {}, block).Get()), nullptr);
  EXPECT_NE(dynamic_cast<TDoubleColorMultiply*>(Filter(u"Colorisation3", {}, block).Get()), nullptr);
  EXPECT_FALSE(Filter(u"Sharpen", {}, block));
  EXPECT_FALSE(CreateFilterFromNode(nullptr));
}

// Order of the fields: name, title, kind as a number, minimum, maximum, default. The stream prints
// whole numbers without trailing zeros, which keeps the expected texts short.
std::string Describe(const TFilterParam& P) {
  std::ostringstream s;
  s << P.Name.View() << "|" << core::UTF16ToUTF8(P.Title) << "|" << int(P.Kind) << "|" << P.Min << "|"
    << P.Max << "|" << P.Default;
  return s.str();
}

std::vector<std::string> ParamsOf(TObjectFilter* F) {
  std::vector<std::string> out;
  for (const TFilterParam& p : F->GetParamNames()) out.push_back(Describe(p));
  // The count and the table come from separate calls, so their agreement is checked for each
  // filter described this way.
  EXPECT_EQ(F->GetParamCount(), int32_t(out.size()));
  return out;
}

// Installs the translation hook for its own lifetime. The destructor clears the hook and resets
// the language even when an ASSERT leaves the test early, so later tests see untranslated texts.
struct TTranslations {
  static void Hook(core::UString& Text, const core::UString& Section, const core::UString& Key,
                   const core::UString& Default) {
    // An empty section with an empty key is the question for the current language, so it has to be
    // answered before the lookups.
    if (Section.empty() && Key.empty())
      Text = Language;
    else if (Language == u"Deutsch" && Section == u"Objects" && Key == u"filteropt_Brightness")
      Text = u"Helligkeit";
    else if (Language == u"Deutsch" && Section == u"Objects" && Key == u"filter_Levels")
      Text = u"Tonwerte";
    else if (Section == u"ColorCorrect" && Key == u"Sepia")
      Text = u"Sepia-Ton";
    else
      Text = Default;
  }
  // Static because Hook is a plain function without an object. Tests assign it to switch the
  // language while the hook is installed.
  static inline core::UString Language = u"English";
  TTranslations() { ini::TranslationHook = ini::TTranslationHook(&Hook); }
  ~TTranslations() {
    ini::TranslationHook = ini::TTranslationHook();
    Language = u"English";
  }
};

TEST(ColorFilters, ParameterTables) {
  core::TRef<ini::TIniObject> block;
  // The temporary reference lives until the end of the full expression, so the raw pointer given
  // to ParamsOf stays valid during the call.
  EXPECT_EQ(ParamsOf(Filter(u"BrightContrast", {}, block).Get()),
            (std::vector<std::string>{"Bright|Brightness|1|-100|100|0", "Contrast|Contrast|1|-100|100|0"}));
  EXPECT_EQ(ParamsOf(Filter(u"Levels", {}, block).Get()),
            (std::vector<std::string>{"Min|Min|1|0|255|0", "Med|Med|1|-100|100|0", "Max|Max|1|0|255|255"}));
  for (const char16_t* name : {u"Colorization", u"Colorisation2", u"Colorisation3"})
    EXPECT_EQ(ParamsOf(Filter(name, {}, block).Get()),
              (std::vector<std::string>{"Color|Color|3|0|100|0", "Amount|Amount|1|0|100|100"}));
  EXPECT_EQ(ParamsOf(Filter(u"HSL", {}, block).Get()),
            (std::vector<std::string>{"Hue|Hue|1|-180|180|0", "Saturation|Saturation|1|-100|100|0",
                                      "Lightness|Lightness|1|-100|100|0"}));
  EXPECT_TRUE(ParamsOf(Filter(u"Invert", {}, block).Get()).empty());
  // A change of language makes the titles again.
  TTranslations translations;
  TTranslations::Language = u"Deutsch";
  auto f = Filter(u"BrightContrast", {}, block);
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamNames()[0].Title), "Helligkeit");
  TTranslations::Language = u"English";
  // The same filter, not attached again, now gives the English title, so titles made for an
  // earlier language must not be kept.
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamNames()[0].Title), "Brightness");
}

TEST(ColorFilters, TitlesAndPresets) {
  TTranslations translations;
  TTranslations::Language = u"Deutsch";
  core::TRef<ini::TIniObject> block;
  EXPECT_EQ(core::UTF16ToUTF8(Filter(u"Levels", {}, block)->GetTitle()), "Tonwerte");
  auto f = Filter(u"Colorization", {"Preset=Sepia", "Color=#112233"}, block);
  // The preset's name is translated by itself, under the section "ColorCorrect", and put after the
  // filter's title.
  EXPECT_EQ(core::UTF16ToUTF8(f->GetTitle()), "Colorization: Sepia-Ton");
  // A change drops the preset and counts one more.
  EXPECT_EQ(f->SetParam(1, u"40"), 2);
  EXPECT_EQ(block->FindValue(u"Preset"), nullptr);
  EXPECT_EQ(core::UTF16ToUTF8(f->GetTitle()), "Colorization");
  EXPECT_EQ(f->SetParam(1, u"40"), 0);
}

TEST(ColorFilters, BindingRevisionsAndStamps) {
  auto block = Block(u"Levels", {"Min=10"});
  auto f = CreateFilterFromNode(block.Get());
  ASSERT_TRUE(f);
  // The block got an id, a braced GUID.
  const std::string id = Value(block.Get(), u"id");
  // 32 hexadecimal digits, 4 hyphens and 2 braces.
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), '{');
  EXPECT_EQ(core::UTF16ToUTF8(GetFilterId(f.Get())), id);
  EXPECT_EQ(f->Rev, 0);
  // PreparedRev holds the prepared revision plus one: Rev 0 gives 1 here, and Rev 1 gives 2
  // further down.
  EXPECT_EQ(f->PreparedRev, 1);
  auto* levels = dynamic_cast<TLevelsGenerator*>(f.Get());
  EXPECT_EQ(levels->InputMin, 10);
  // The editor changes a value: the revision rises and the next attach prepares again.
  EXPECT_EQ(f->SetParam(0, u"30"), 1);
  EXPECT_EQ(f->SetParam(0, u"30"), 0);
  // Levels has three parameters, so index 7 is refused without a change and the revision stays at
  // 1.
  EXPECT_EQ(f->SetParam(7, u"30"), 0);
  EXPECT_EQ(Value(block.Get(), u"$rev"), "1");
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamValue(0)), "30");
  // "Max" has no key in this block. The value reads as empty, not as its default of 255.
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamValue(2)), "");
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamValue(-1)), "");
  // SetParam changes the block and the revision only. The filter goes on working with the old
  // number until the next attach.
  EXPECT_EQ(levels->InputMin, 10);
  EXPECT_TRUE(AttachNode(f.Get(), block.Get()));
  EXPECT_EQ(levels->InputMin, 30);
  EXPECT_EQ(f->PreparedRev, 2);
  // Another block, or this one at another revision, is refused.
  auto other = Block(u"Levels", {"Min=99"});
  EXPECT_FALSE(AttachNode(f.Get(), other.Get()));
  block->FindValue(u"$rev")->SetValue(u"5");
  // The filter stands at revision 1 and the block now says 5. The refusal leaves the old binding
  // as it was.
  EXPECT_FALSE(AttachNode(f.Get(), block.Get()));
  EXPECT_EQ(f->Node(), block.Get());
  EXPECT_FALSE(AttachNode(f.Get(), nullptr));
  // Stamps.
  core::TByteString stamp;
  // Returns whether the stamp changed, so a second call without an edit in between gives false.
  // The stamp is the id followed by the revision.
  EXPECT_TRUE(UpdateFilterStamp(f.Get(), stamp));
  EXPECT_FALSE(UpdateFilterStamp(f.Get(), stamp));
  EXPECT_EQ(std::string(stamp.View()), id + "1");
  EXPECT_TRUE(UpdateFilterStamp(nullptr, stamp));
  EXPECT_FALSE(UpdateFilterStamp(nullptr, stamp));
  // The on switch.
  EXPECT_TRUE(IsFilterOn(f.Get()));
  SetFilterOn(f.Get(), false);
  EXPECT_EQ(Value(block.Get(), u"state"), "0");
  EXPECT_FALSE(IsFilterOn(f.Get()));
  EXPECT_FALSE(IsFilterOn(nullptr));
}

TEST(ColorFilters, ChainRevisionKey) {
  auto b1 = Block(u"Invert", {"$rev=3", "id={x}"});
  auto b2 = Block(u"Invert", {"$rev=4"});
  auto f = CreateFilterFromNode(b1.Get());
  EXPECT_EQ(std::string(ChainRevisionKey(f.Get()).View()), "3");
  f->SetNext(CreateFilterFromNode(b2.Get()));
  // The key is the sum of the revisions along the chain, 3 + 4.
  EXPECT_EQ(std::string(ChainRevisionKey(f.Get()).View()), "7");
  EXPECT_TRUE(ChainRevisionKey(nullptr).IsEmpty());
  b1->FindValue(u"$rev")->SetValue(u"-4");
  // Created anew, because a filter already bound at revision 3 would refuse the block at -4. The
  // sum is now -4 + 4 = 0, which gives an empty key.
  f = CreateFilterFromNode(b1.Get());
  f->SetNext(CreateFilterFromNode(b2.Get()));
  EXPECT_TRUE(ChainRevisionKey(f.Get()).IsEmpty());
}

// A Combo parameter stores the value of the caption it is given.
class TComboFilter : public TObjectFilter {
 public:
  // Nothing is derived from the keys, so success is reported at once; the attach in the test
  // depends on it.
  bool Prepare() override { return true; }

 protected:
  std::shared_ptr<const TFilterParams> ParamTable() override {
    auto params = std::make_shared<TFilterParams>();
    TFilterParam p = MakeFilterParam(u"mode", nullptr, fpCombo, 0, 0, 0);
    p.Values = {u"a", u"b", u"c"};
    // Values and Captions are matched by position. "First" stands for both "a" and "c" to show
    // which one wins when captions repeat.
    p.Captions = {u"First", u"Second", u"First"};
    params->push_back(p);
    return params;
  }
};

TEST(ColorFilters, ComboParameters) {
  auto block = Block(u"Combo", {"mode=b"});
  // Made directly and bound by hand, since this class is not registered under a name.
  auto f = core::New<TComboFilter>();
  ASSERT_TRUE(AttachNode(f.Get(), block.Get()));
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamValue(0)), "Second");
  EXPECT_EQ(f->SetParam(0, u"First"), 1);
  EXPECT_EQ(Value(block.Get(), u"mode"), "c");  // the last caption that matches
  // An unknown caption leaves the stored value alone and counts no change. In the other direction,
  // a stored value without a caption reads as empty.
  EXPECT_EQ(f->SetParam(0, u"Nothing"), 0);
  block->FindValue(u"mode")->SetValue(u"z");
  EXPECT_EQ(core::UTF16ToUTF8(f->GetParamValue(0)), "");
}

TEST(ColorFilters, ChainOperations) {
  std::vector<core::TRef<ini::TIniObject>> blocks;
  core::TRef<TObjectFilter> chain;
  for (int32_t i = 0; i < 4; ++i) {
    blocks.push_back(Block(u"Invert", {"$rev=" + std::to_string(i)}));
    auto f = CreateFilterFromNode(blocks.back().Get());
    // The new filter takes over the chain built so far and becomes its head, so the last one made
    // comes first: 3210.
    f->SetNext(std::move(chain));
    chain = std::move(f);
  }
  auto revs = [](const TObjectFilter* F) {
    std::string s;
    for (; F; F = F->Next()) s += std::to_string(F->Rev);
    return s;
  };
  EXPECT_EQ(revs(chain.Get()), "3210");
  chain = ReverseChain(std::move(chain));
  EXPECT_EQ(revs(chain.Get()), "0123");
  // Takes the chain by reference: the head comes back cut off from its successors, and the
  // variable is left holding the rest.
  core::TRef<TObjectFilter> head = TakeChainHead(chain);
  EXPECT_EQ(revs(head.Get()), "0");
  EXPECT_EQ(revs(chain.Get()), "123");
}

// With one nested call per filter, 200000 filters would need far more stack than the small one
// used here, so the release has to be a loop.
TEST(ColorFilters, LongChainsAreReleasedWithoutRecursion) {
  auto block = Block(u"Invert", {});
  core::TRef<TObjectFilter> chain;
  for (int32_t i = 0; i < 200000; ++i) {
    auto f = core::New<TInvertColor>();
    f->SetNext(std::move(chain));
    chain = std::move(f);
  }
  TObjectFilter* middle = chain.Get();
  for (int32_t i = 0; i < 1000; ++i) middle = middle->Next();
  // A second owner 1000 steps in. Resetting the chain may release only the filters before it,
  // which leaves 200000 - 1000 = 199000.
  core::TRef<TObjectFilter> kept(middle);
  ASSERT_TRUE(::test_support::RunOnSmallStack([&] { chain.Reset(); }));
  int32_t rest = 0;
  for (TObjectFilter* f = kept.Get(); f; f = f->Next()) ++rest;
  EXPECT_EQ(rest, 199000);
  ASSERT_TRUE(::test_support::RunOnSmallStack([&] { kept.Reset(); }));
}

// Slides are built on several threads at once (the editor's and the
// player's loader): the registry, a kind registered meanwhile and the shared
// parameter descriptions are used from all of them.
TEST(FilterThreads, CreatingDescribingAndRunningFromSeveralThreads) {
  constexpr int32_t kThreads = 4, kRounds = 700;
  const char16_t* kinds[] = {u"Levels",        u"Colorization",  u"BrightContrast", u"HSL",
                             u"Colorisation2", u"Colorisation3", u"Invert",         u"ThreadedInvert"};
  // The threads only count mismatches, and the total is checked after they have been joined.
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TPixels ramp = IdentityRamp();
      for (int32_t i = 0; i < kRounds; ++i) {
        // Registers a kind halfway, at round 350, while the other threads may be looking names up.
        if (t == 0 && i == kRounds / 2)
          RegisterFilter([] { return core::TRef<TObjectFilter>(core::New<TInvertColor>()); },
                         u"ThreadedInvert");
        core::TRef<ini::TIniObject> block;
        const core::TRef<TObjectFilter> f = Filter(
            kinds[(i + t) % 8], {"Hue=30", "Amount=40", "Color=#102030", "Min=5", "Contrast=10"}, block);
        if (!f) continue;  // the late kind before it was registered
        if (f->GetParamCount() != int32_t(f->GetParamNames().size())) ++wrong;
        f->GetTitle();
        f->GetParamValue(0);
        f->ApplyToPixels(ramp.data(), 256, 1);
      }
    });
  // The threads use locals of this test by reference, so they have to end before those are read or
  // go out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  core::TRef<ini::TIniObject> block;
  EXPECT_NE(dynamic_cast<TInvertColor*>(Filter(u"ThreadedInvert", {}, block).Get()), nullptr);
}

TEST(FilterTable, SlotsGrowAndChain) {
  TFilterTable table;
  // 255 marks an empty table. It lies above the highest usable index, 254, so the first stored
  // index becomes the minimum.
  EXPECT_EQ(table.MinIndex, 255);
  EXPECT_EQ(table.Count, 0);
  auto a = core::New<TInvertColor>(), b = core::New<TInvertColor>(), c = core::New<TInvertColor>();
  EXPECT_TRUE(SetFilterAt(table, 2, a));
  // The sizes seen here are the next power of two that holds the index: 2 gives 4, 9 gives 16 and
  // 254 gives 256.
  EXPECT_EQ(table.Items.size(), 4u);
  EXPECT_TRUE(SetFilterAt(table, 9, b));
  EXPECT_EQ(table.Items.size(), 16u);
  // A filter stored in an occupied slot goes to the front of the chain there, so c now leads to a.
  EXPECT_TRUE(SetFilterAt(table, 2, c));
  EXPECT_EQ(table.MinIndex, 2);
  // Count is the highest used index plus one, 9 + 1, and not the number of filters stored.
  EXPECT_EQ(table.Count, 10);
  EXPECT_EQ(GetFilterAt(table, 2), c.Get());
  EXPECT_EQ(c->Next(), a.Get());
  EXPECT_TRUE(HasFilterAt(table, 9));
  EXPECT_FALSE(HasFilterAt(table, 3));
  EXPECT_EQ(GetFilterAt(table, 100), nullptr);
  EXPECT_EQ(GetFilterAt(table, -1), nullptr);
  EXPECT_TRUE(SetFilterAt(table, 254, core::New<TInvertColor>()));
  EXPECT_EQ(table.Items.size(), 256u);
  EXPECT_EQ(table.Count, 255);
  FreeFilterTable(table);
  EXPECT_TRUE(table.Items.empty());
  EXPECT_EQ(table.MinIndex, 255);
  EXPECT_EQ(table.Count, 0);
  // Freeing the table gave up its references, so only the local one is left. The filter a is still
  // held by c as well until c is reset.
  EXPECT_EQ(c->RefCount(), 1);
  c.Reset();  // and with it the chain it heads
  EXPECT_EQ(a->RefCount(), 1);
}

// High is the first value outside a range, so {3, 5} holds 3 and 4.
TEST(ByteRanges, MembershipUnionAndDots) {
  EXPECT_TRUE(InByteRange(3, {3, 5}));
  EXPECT_FALSE(InByteRange(5, {3, 5}));
  TByteRange r{};
  // An empty range adds nothing to a union: {0, 0} joined with {4, 6} stays 4 to 6 and does not
  // start at 0. For the same reason {9, 9} leaves the end at 6.
  UnionByteRange(r, {4, 6});
  EXPECT_EQ(r.Low, 4);
  EXPECT_EQ(r.High, 6);
  // The union is one range from the lowest to the highest end, so it also covers the gap between 2
  // and 4.
  UnionByteRange(r, {1, 2});
  EXPECT_EQ(r.Low, 1);
  EXPECT_EQ(r.High, 6);
  UnionByteRange(r, {9, 9});
  EXPECT_EQ(r.High, 6);
  const core::TByteString s = core::TByteString::FromString("Pos.X.t");
  EXPECT_EQ(LastDotInRange(s, 0, 7), 5);
  EXPECT_EQ(LastDotInRange(s, 0, 5), 3);
  // The dots stand at 3 and 5, and the end is exclusive. Positions 0 to 2 have no dot, and the
  // result is then the end itself, 3. An end past the text, like 100 below, still finds the dot at
  // 5.
  EXPECT_EQ(LastDotInRange(s, 0, 3), 3);
  EXPECT_EQ(LastDotInRange(s, 4, 100), 5);
}

// --- project data that broke the rules of chains and tables ------------------------------

class TConstantMod : public TXylObjectMod {
 public:
  // Needs no block or formula. 0.25 is exact both as a float and as a double, so the tests can
  // compare for equality.
  double Evaluate() override { return 0.25; }
};

TEST(FilterFaults, ModifierChainedWithColourFilterIsLeftOutAndLoggedOnce) {
  TLogCapture log;
  core::TRef<ini::TIniObject> b1;
  auto mod = core::New<TConstantMod>();
  mod->Title = u"Speed";
  auto colour = Filter(u"HSL", {"Hue=20"}, b1);
  mod->SetNext(colour);
  uint8_t kind = 0;
  EXPECT_NO_THROW(kind = CombinedKind(mod.Get()));
  EXPECT_EQ(kind, fkMixing);
  // The repeated call gives the same answer without a second message, as the count below shows.
  EXPECT_EQ(CombinedKind(mod.Get()), fkMixing);
  EXPECT_EQ(log.Count("Error: Value filters can`t be combined"), 1);
  EXPECT_EQ(log.Count("\"Speed\""), 1);
  // The colour side is not disturbed by the modifier.
  TPixels p(1, {10, 200, 30, 0}), q = p;
  ApplyChainToPixels(mod.Get(), p.data(), 1, 1);
  colour->ApplyToPixels(q.data(), 1, 1);
  EXPECT_EQ(Describe(p[0]), Describe(q[0]));
  // The value side passes the colour filter over.
  core::TRef<ini::TIniObject> b2;
  auto first = Filter(u"Invert", {}, b2);
  auto mod2 = core::New<TConstantMod>();
  first->SetNext(mod2);
  double value = -1;
  EXPECT_TRUE(EvaluateChain(first.Get(), value));
  EXPECT_EQ(value, 0.25);
  EXPECT_EQ(log.Count("the colour filter \"Invert\""), 1);
  float single = 0;
  EXPECT_TRUE(EvaluateChain(first.Get(), single));
  // The float overload shares the record of what was reported, so the message count stays at 1.
  EXPECT_EQ(single, 0.25f);
  EXPECT_EQ(log.Count("the colour filter \"Invert\""), 1);
  EXPECT_FALSE(EvaluateChain(colour.Get(), value));
  // A chain without a value filter returns false and leaves the caller's variable as it was.
  EXPECT_EQ(value, 0.25);
  EXPECT_EQ(CombinedKind(mod2.Get()), fkValue);
}

#if XYL_COUNTS_ALLOCATIONS
// A chain that mixes kinds is evaluated every frame: once its faults are
// logged, the reports must not build their texts again on every call.
TEST(FilterFaults, AReportedMixedChainIsEvaluatedWithoutAllocating) {
  ASSERT_TRUE(::test_support::InstallAllocationHooks());
  TLogCapture log;
  core::TRef<ini::TIniObject> b1, b2;
  // Invert, a modifier, HSL: each side reports the other once.
  auto mod = core::New<TConstantMod>();
  mod->SetNext(Filter(u"HSL", {"Hue=20"}, b1));
  auto head = Filter(u"Invert", {}, b2);
  head->SetNext(mod);
  double value = 0;
  // The first round runs before counting starts, because writing the two messages may allocate.
  ASSERT_TRUE(EvaluateChain(head.Get(), value));
  EXPECT_EQ(CombinedKind(head.Get()), fkMixing);
  EXPECT_EQ(log.Count("Error: Value filters can`t be combined"), 2);
  ::test_support::ArmAllocationCount();
  // No test checks stand inside the counted loop, since they could allocate memory themselves.
  for (int32_t frame = 0; frame < 100; ++frame) {
    EvaluateChain(head.Get(), value);
    CombinedKind(head.Get());
  }
  ::test_support::DisarmAllocationCount();
  EXPECT_EQ(::test_support::AllocationCount(), 0);
  EXPECT_EQ(value, 0.25);
  EXPECT_EQ(log.Count("Error: Value filters can`t be combined"), 2);
}
#endif

TEST(FilterFaults, TableIndexOf255OrMoreIsLeftOutAndLoggedOnce) {
  TLogCapture log;
  TFilterTable table;
  auto f = core::New<TInvertColor>();
  f->Title = u"Invert";
  bool stored = true;
  EXPECT_NO_THROW(stored = SetFilterAt(table, 300, f));
  EXPECT_FALSE(stored);
  // 255 is refused as well, being the mark of an empty table.
  EXPECT_FALSE(SetFilterAt(table, 255, f));
  EXPECT_FALSE(SetFilterAt(table, -1, core::New<TInvertColor>()));
  EXPECT_TRUE(table.Items.empty());
  EXPECT_EQ(table.MinIndex, 255);
  EXPECT_EQ(table.Count, 0);
  EXPECT_EQ(log.Count("index 300 is out of range"), 1);
  // The record is kept per filter and not per index: f was already reported for 300, while the new
  // filter at -1 gets its own message.
  EXPECT_EQ(log.Count("index 255"), 0);  // once for that filter
  EXPECT_EQ(log.Count("index -1"), 1);
  // A refused filter is not held by the table, so only the local reference is left.
  EXPECT_EQ(f->RefCount(), 1);
}

// Max below Min gave a negative base to the power (NaN turned into an
// integer); Min 0 and Max 1 with a gamma of 10 gave 255^10, past any integer.
TEST(FilterFaults, LevelsKeepTheInputFractionInZeroToOne) {
  core::TRef<ini::TIniObject> block;
  for (const char* med : {"Med=0", "Med=10", "Med=-60"}) {
    auto f = Filter(u"Levels", {"Min=200", "Max=50", med}, block);
    const TPixels out = Applied(f.Get(), IdentityRamp(), 256);
    for (const raster::TFColorA& p : out) ASSERT_EQ(Describe(p), "0,0,0,255") << med;
  }
  auto f = Filter(u"Levels", {"Min=0", "Max=1", "Med=-100"}, block);
  const TPixels out = Applied(f.Get(), IdentityRamp(), 256);
  EXPECT_EQ(out[0].B, 0);
  // Input 255 is 255 times the width of the range from 0 to 1. Held at 1 before the power, it
  // stays 1 and gives 255.
  for (int32_t i = 1; i < 256; ++i) ASSERT_EQ(out[size_t(i)].B, 255) << i;
}

TEST(FilterFaults, LinearValuesBeyondTheNumbers) {
  core::TRef<ini::TIniObject> block;
  // Both numbers fit a double but not a float, which ends near 3.4e38, so they turn into
  // infinities.
  block = Block(u"Linear", {"k=1e300", "d=-1e300"});
  auto f = core::New<TLinearGenerator>();
  ASSERT_TRUE(AttachNode(f.Get(), block.Get()));
  const TPixels out = Applied(f.Get(), IdentityRamp(), 256);
  for (const raster::TFColorA& p : out) ASSERT_EQ(p.B, 0);  // inf - inf is NaN: 0
}

// "$rev" is project data: -1 passed for "prepared already" against the 0 a
// new filter starts with (a colorization of Amount 0 then tinted with its
// unprepared full amount of black), and the largest number overflowed on
// the preparation's "+ 1", on a touch and in a chain's sum.
TEST(FilterFaults, RevisionsAtTheEndsOfTheNumbers) {
  core::TRef<ini::TIniObject> block;
  auto f = Filter(u"Colorization", {"Color=#FF0000", "Amount=0", "$rev=-1"}, block);
  ASSERT_TRUE(f);
  // For revision -1 the prepared number is -1 + 1 = 0, the same as in a filter that has not been
  // prepared. The unchanged ramp below shows that Amount 0 was really read.
  EXPECT_EQ(f->Rev, -1);
  const TPixels ramp = IdentityRamp();
  const TPixels out = Applied(f.Get(), ramp, 256);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(Describe(out[i]), Describe(ramp[i])) << i;

  core::TRef<ini::TIniObject> block1, block2;
  auto a = Filter(u"Invert", {"$rev=9223372036854775807"}, block1);
  auto b = Filter(u"Levels", {"$rev=9223372036854775807", "Min=10"}, block2);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->Invalid);
  // The result shows that the filter works although the largest revision plus one wraps round.
  EXPECT_EQ(Applied(a.Get(), IdentityRamp(), 256)[0].B, 255);
  a->SetNext(b);
  EXPECT_TRUE(ChainRevisionKey(a.Get()).IsEmpty());  // the sum wraps to -2
  TouchFilter(b.Get());                              // wraps to the smallest revision
  EXPECT_EQ(b->Rev, INT64_MIN);
  // An attach at a different revision is refused, so its success also shows that the touch wrote
  // the new number into the block.
  EXPECT_TRUE(AttachNode(b.Get(), block2.Get()));  // prepared again for the new revision
  EXPECT_EQ(b->PreparedRev, INT64_MIN + 1);
  // Input 10 equals Min and therefore maps to 0.
  EXPECT_EQ(Applied(b.Get(), IdentityRamp(), 256)[10].B, 0);
}

}  // namespace
}  // namespace scene
