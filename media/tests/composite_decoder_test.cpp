#include "media/composite_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "media/media_units.h"
#include "media/music_classes.h"
#include "media/tests/audio_test_util.h"

namespace media {
namespace {

using media_test::TScratch;
using media_test::U;

// A 16-bit stereo 44100 Hz WAVE file of Frames frames, sample (frame, channel)
// from Sample.
void WriteWave(const std::string& Path, int32_t Frames,
               const std::function<int16_t(int32_t, int32_t)>& Sample) {
  std::vector<uint8_t> b;
  auto put32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto put16 = [&b](uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const uint32_t data = uint32_t(Frames) * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(176400);
  put16(4);
  put16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(data);
  for (int32_t f = 0; f < Frames; ++f)
    for (int32_t c = 0; c < 2; ++c) put16(uint16_t(Sample(f, c)));
  media_test::WriteBytes(Path, b);
}

// Every byte the composite converter delivers for Description.
std::vector<int16_t> Mix(const core::UString& Description, double SeekMs = -1) {
  TWaveInfo info;
  if (!GetCompositeInfo || !GetCompositeInfo(Description, info)) return {};
  auto converter = CreateCompositeConverter(nullptr, Description);
  if (!converter || !converter->Open(info)) return {};
  if (SeekMs >= 0) converter->SetPosition(SeekMs);
  std::vector<int16_t> out;
  while (converter->GetData(4)) {
    int16_t frame[2];
    std::memcpy(frame, converter->OutBuffer().Data(), 4);
    out.push_back(frame[0]);
    out.push_back(frame[1]);
    converter->OutBuffer().Consume(4);
  }
  return out;
}

// The gain of the automatic 10 ms fades of an item of Frames frames at frame O.
double FadeGain(int64_t O, int64_t Frames) {
  if (O < 441) return double(O + 1) / 441;
  if (O >= Frames - 441) return std::max(0.0, 1 - double(O - (Frames - 442)) / 441);
  return 1;
}

// What one sample contributes at gain G, by the mixer's rules.
int32_t Scaled(int32_t S, double G) {
  if (G >= 0.99 && G < 1.01) return S;
  if (G > 0.00001) return int32_t(std::nearbyint(S * G));
  return 0;
}

class Composite : public ::testing::Test {
 protected:
  void SetUp() override { EnsureMediaUnits(); }
  TScratch Scratch_;
};

TEST_F(Composite, HooksAreInstalled) {
  ASSERT_TRUE(IsCompositeDescription && GetCompositeInfo && CreateCompositeConverter);
  EXPECT_FALSE(IsCompositeDescription(u""));
  EXPECT_FALSE(IsCompositeDescription(u"music.mp3"));
  EXPECT_TRUE(IsCompositeDescription(core::UString(kCompositeGuid) + u"x"));
}

// The description's exact text: sections, keys, doubled backslashes, "\\n"
// breaks, envelope sections by item and point; a name's non-ASCII units, a
// pair and a lone surrogate included, come back unchanged.
TEST_F(Composite, SavedTextIsExact) {
  TCompositeParams params;
  params.Duration = 9000;
  const core::UString name = u"C:\\m\u00fcsik\\\U0001F600\xD800.mp3";
  TCompositeItem* a = params.AddItem(name, 100);
  a->BeginTime = 200;
  a->Duration = 3000;
  TVolumeParams* e = a->AddEnvelope();
  e->AddPoint(0, 1000);
  e->AddPoint(500, -250);
  params.AddItem(u"b.wav", 4000)->Duration = 12;
  params.MainVolume()->AddPoint(10, 800);
  const core::UString expected =
      core::UString(kCompositeGuid) + u"[Main]\\nDuration=9000\\n[0]\\nFileName=C:\\\\m\u00fcsik\\\\\U0001F600\xD800.mp3\\n"
      u"TimeLine=100\\nBeginTime=200\\nDuration=3000\\nFadeCount=1\\n[Vol_0_0_0]\\n0=0\\n1=1000\\n"
      u"[Vol_0_0_1]\\n0=500\\n1=-250\\n[1]\\nFileName=b.wav\\nTimeLine=4000\\nBeginTime=0\\nDuration=12\\n"
      u"FadeCount=0\\n[MainVolume]\\nFadeCount=1\\n[Vol_MainVolume_0_0]\\n0=10\\n1=800\\n";
  EXPECT_EQ(params.SaveToString(), expected);
  TCompositeParams back;
  ASSERT_TRUE(back.LoadFromString(params.SaveToString()));
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[0]->FileName, name);
}

// Long names (backslashes falling on every offset of the writer's pieces)
// and texts of many items: the text equals one put together piece by piece
// here, and reads back.
TEST_F(Composite, LongNamesAndManyItemsAreWrittenExactly) {
  struct TCase {
    size_t NameLength;
    size_t Items;
  };
  const TCase cases[] = {{1, 1}, {980, 1}, {1023, 1}, {1024, 2}, {1025, 1}, {2047, 3}, {5000, 2}, {12, 300}};
  for (const TCase& c : cases) {
    TCompositeParams params;
    params.Duration = 123456;
    core::UString expected = core::UString(kCompositeGuid) + u"[Main]\\nDuration=123456\\n";
    for (size_t i = 0; i < c.Items; ++i) {
      core::UString name;
      for (size_t k = 0; k < c.NameLength; ++k) name += (k + i) % 3 == 2 ? u'\\' : char16_t(u'a' + (k % 26));
      params.AddItem(name, int32_t(i * 10));
      core::UString escaped;
      for (const char16_t ch : name) escaped += ch == u'\\' ? core::UString(u"\\\\") : core::UString(1, ch);
      const core::UString index = U(std::to_string(i));
      expected += u"[" + index + u"]\\nFileName=" + escaped + u"\\nTimeLine=" + U(std::to_string(i * 10)) +
                  u"\\nBeginTime=0\\nDuration=0\\nFadeCount=0\\n";
    }
    const core::UString text = params.SaveToString();
    EXPECT_EQ(text, expected) << c.NameLength << " x " << c.Items;
    TCompositeParams back;
    ASSERT_TRUE(back.LoadFromString(text)) << c.NameLength << " x " << c.Items;
    ASSERT_EQ(back.Items.size(), c.Items);
    EXPECT_EQ(back.Items.back()->FileName, params.Items.back()->FileName);
  }
}

TEST_F(Composite, SaveAndLoadRoundTrip) {
  TCompositeParams params;
  params.Duration = 9000;
  TCompositeItem* a = params.AddItem(u"C:\\music\\a b.mp3", 100);
  a->BeginTime = 200;
  a->Duration = 3000;
  TVolumeParams* e = a->AddEnvelope();
  e->AddPoint(0, 1000);
  e->AddPoint(500, 250);
  params.AddItem(u"second.wav", 4000);
  params.MainVolume()->AddPoint(10, 800);
  const core::UString text = params.SaveToString();
  ASSERT_TRUE(IsCompositeDescription(text));
  EXPECT_EQ(text.find(u'\n'), core::UString::npos);
  TCompositeParams back;
  ASSERT_TRUE(back.LoadFromString(text));
  EXPECT_EQ(back.Duration, 9000);
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[0]->FileName, u"C:\\music\\a b.mp3");
  EXPECT_EQ(back.Items[0]->TimeLine, 100);
  EXPECT_EQ(back.Items[0]->BeginTime, 200);
  EXPECT_EQ(back.Items[0]->Duration, 3000);
  ASSERT_EQ(back.Items[0]->Volumes.Envelopes.size(), 1u);
  ASSERT_EQ(back.Items[0]->Volumes.Envelopes[0]->GetPointCount(), 2);
  EXPECT_EQ(back.Items[0]->Volumes.Envelopes[0]->Points[1].Time, 500);
  EXPECT_EQ(back.Items[0]->Volumes.Envelopes[0]->Points[1].Volume, 250);
  EXPECT_EQ(back.Items[1]->FileName, u"second.wav");
  ASSERT_TRUE(back.Main);
  ASSERT_EQ(back.Main->Envelopes.size(), 1u);
  EXPECT_EQ(back.Main->Envelopes[0]->Points[0].Volume, 800);
  TWaveInfo info;
  ASSERT_TRUE(GetCompositeInfo(text, info));
  EXPECT_EQ(info.Kind, kindComposite);
  EXPECT_EQ(info.DurationMs, 9000);
  EXPECT_EQ(info.Format, AudioOutputFormat);
}

TEST_F(Composite, InvalidDescriptions) {
  TCompositeParams params;
  params.Duration = 0;
  params.AddItem(u"a.wav", 0);
  TWaveInfo info;
  EXPECT_FALSE(GetCompositeInfo(params.SaveToString(), info));
  TCompositeParams empty;
  empty.Duration = 1000;
  EXPECT_FALSE(GetCompositeInfo(empty.SaveToString(), info));
  EXPECT_FALSE(GetCompositeInfo(core::UString(kCompositeGuid) + u"[Main\\n", info));
}

// Items are read up to the first whose FadeCount is out of range.
TEST_F(Composite, FadeCountOutOfRangeEndsTheItems) {
  ini::TIniFile ini;
  ini.WriteInteger(u"Main", u"Duration", 1000);
  for (int i = 0; i < 3; ++i) {
    const core::UString s(1, char16_t(u'0' + i));
    ini.WriteString(s, u"FileName", u"f" + s + u".wav");
    ini.WriteInteger(s, u"FadeCount", i == 1 ? 1000001 : 0);
  }
  TCompositeParams params;
  ASSERT_TRUE(
      params.LoadFromString(core::UString(kCompositeGuid) + core::UTF8ToUTF16(ini.GetEscapedText().View())));
  ASSERT_EQ(params.Items.size(), 1u);
  EXPECT_EQ(params.Items[0]->FileName, u"f0.wav");
}

// Reading a description leaves no object behind: the document each part is
// read from goes with its last reference (one on the stack never did).
TEST_F(Composite, ReadingADescriptionLeavesNoObjects) {
  TCompositeParams a;
  a.Duration = 3000;
  a.AddItem(u"a.wav", 500);
  const core::UString text = a.SaveToString() + a.SaveToString();
  const size_t before = core::LiveInstanceCount();
  {
    TCompositeParams read;
    ASSERT_TRUE(read.LoadFromString(text));
    ASSERT_EQ(read.Items.size(), 2u);
    TWaveInfo info;
    EXPECT_TRUE(GetCompositeInfo(text, info));
  }
  EXPECT_EQ(core::LiveInstanceCount(), before);
}

TEST_F(Composite, DescriptionsOneAfterAnother) {
  TCompositeParams a, b;
  a.Duration = 3000;
  a.AddItem(u"a.wav", 500);
  b.Duration = 2000;
  b.AddItem(u"b.wav", 100);
  TCompositeParams joined;
  ASSERT_TRUE(joined.LoadFromString(a.SaveToString() + b.SaveToString()));
  EXPECT_EQ(joined.Duration, 5000);
  ASSERT_EQ(joined.Items.size(), 2u);
  EXPECT_EQ(joined.Items[0]->TimeLine, 500);
  EXPECT_EQ(joined.Items[1]->TimeLine, 3100);
}

struct TVolumeTextCase {
  const char* Text;
  int32_t Duration, Start;
  std::vector<std::pair<int32_t, int32_t>> Points;
};

TEST_F(Composite, ParseVolumeText) {
  const TVolumeTextCase cases[] = {
      {"0:65536,44100:32768", 2000, 0, {{0, 1000}, {1000, 500}}},
      // The closing point is interpolated at the item's end; later pairs go.
      {"0:65536,88200:0,132300:65536", 1000, 0, {{0, 1000}, {1000, 500}}},
      // Times made strictly increasing; relative to the start offset.
      {"44100:65536,44100:0", 5000, 500, {{500, 1000}, {501, 0}}},
      // Pairs without ":" and malformed numbers are skipped.
      {"junk,0:65536,x:1,1:2:3,44100:y,22050:131072", 5000, 0, {{0, 1000}, {500, 2000}}},
      {"", 1000, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TCompositeItem item;
    item.Duration = c.Duration;
    EXPECT_NO_THROW(item.ParseVolumeText(U(c.Text), c.Start));
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const auto& e : item.Volumes.Envelopes)
      for (const auto& p : e->Points) got.emplace_back(p.Time, p.Volume);
    EXPECT_EQ(got, c.Points);
    EXPECT_LE(item.Volumes.Envelopes.size(), 1u);
  }
}

// One item at 0 for 5 s: faded in over 441 frames, unchanged, faded out.
TEST_F(Composite, OneItemFadesInAndOut) {
  const std::string wav = Scratch_.Path("a.wav");
  const int32_t frames = 44100 * 6;
  auto tone = [](int32_t f, int32_t c) {
    return int16_t(std::lround(12000 * std::sin(f * (c ? 0.05 : 0.031))));
  };
  WriteWave(wav, frames, tone);
  TCompositeParams params;
  params.Duration = 5000;
  params.AddItem(U(wav), 0)->Duration = 5000;
  const std::vector<int16_t> out = Mix(params.SaveToString());
  const int64_t itemFrames = 220500;
  ASSERT_GE(out.size(), size_t(itemFrames) * 2);
  int32_t worst = 0;
  for (int64_t o = 0; o < itemFrames; ++o)
    for (int32_t c = 0; c < 2; ++c)
      worst = std::max(
          worst, std::abs(out[size_t(o) * 2 + c] - Scaled(tone(int32_t(o), c), FadeGain(o, itemFrames))));
  EXPECT_LE(worst, 1);
  for (size_t i = size_t(itemFrames) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// Two overlapping items add up, clipped; a main volume of 500 halves the sum.
TEST_F(Composite, OverlappingItemsAndMainVolume) {
  const std::string a = Scratch_.Path("a.wav"), b = Scratch_.Path("b.wav");
  auto sa = [](int32_t f, int32_t c) { return int16_t(c ? 30000 : (f % 200) * 100 - 10000); };
  auto sb = [](int32_t f, int32_t c) { return int16_t(c ? 20000 : -(f % 300) * 90); };
  WriteWave(a, 44100 * 3, sa);
  WriteWave(b, 44100 * 3, sb);
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half);
    TCompositeParams params;
    params.Duration = 3000;
    params.AddItem(U(a), 0)->Duration = 3000;
    params.AddItem(U(b), 1000)->Duration = 2000;
    if (half) params.MainVolume()->AddPoint(0, 500);
    const std::vector<int16_t> out = Mix(params.SaveToString());
    ASSERT_GE(out.size(), size_t(132300) * 2);
    int32_t worst = 0;
    for (int64_t o = 0; o < 132300; ++o)
      for (int32_t c = 0; c < 2; ++c) {
        int64_t sum = Scaled(sa(int32_t(o), c), FadeGain(o, 132300));
        if (o >= 44100) sum += Scaled(sb(int32_t(o - 44100), c), FadeGain(o - 44100, 88200));
        if (half) sum = int64_t(std::nearbyint(double(sum) * 0.5));
        sum = std::clamp<int64_t>(sum, -32768, 32767);
        worst = std::max<int32_t>(worst, int32_t(std::abs(out[size_t(o) * 2 + c] - sum)));
      }
    EXPECT_LE(worst, 1);
    // The right channel of the overlap: 30000 + 20000 clips at 32767.
    EXPECT_EQ(out[size_t(66150) * 2 + 1], half ? 25000 : 32767);
  }
}

// An envelope (0, 1000), (2000, 0) on an item of 4000 ms falls to 0 at 2 s
// and stays there.
TEST_F(Composite, EnvelopeFallsAndStays) {
  const std::string a = Scratch_.Path("a.wav");
  WriteWave(a, 44100 * 4, [](int32_t, int32_t) { return int16_t(10000); });
  TCompositeParams params;
  params.Duration = 4000;
  TCompositeItem* item = params.AddItem(U(a), 0);
  item->Duration = 4000;
  TVolumeParams* e = item->AddEnvelope();
  e->AddPoint(0, 1000);
  e->AddPoint(2000, 0);
  const std::vector<int16_t> out = Mix(params.SaveToString());
  ASSERT_GE(out.size(), size_t(176400) * 2);
  for (int64_t o : {1000, 22050, 44100, 66150}) {
    const double g = 1 - double(o + 1) / 88200;
    EXPECT_NEAR(out[size_t(o) * 2], 10000 * g, 2) << o;
  }
  for (int64_t o = 88300; o < 176400; o += 997) ASSERT_EQ(out[size_t(o) * 2], 0) << o;
}

// An item whose file name is itself a description mixes like that
// description, shifted to its time line.
TEST_F(Composite, NestedDescriptionOpens) {
  const std::string a = Scratch_.Path("a.wav");
  WriteWave(a, 44100 * 2, [](int32_t, int32_t c) { return int16_t(c ? 8000 : -8000); });
  TCompositeParams inner;
  inner.Duration = 2000;
  inner.AddItem(U(a), 0)->Duration = 2000;
  TCompositeParams outer;
  outer.Duration = 3000;
  outer.AddItem(inner.SaveToString(), 1000)->Duration = 2000;
  const std::vector<int16_t> out = Mix(outer.SaveToString());
  ASSERT_GE(out.size(), size_t(132300) * 2);
  EXPECT_EQ(out[size_t(20000) * 2 + 1], 0);
  // The inner fade times the outer fade, in the middle plain.
  EXPECT_EQ(out[size_t(44100 + 44100) * 2 + 1], 8000);
  EXPECT_EQ(out[size_t(44100 + 44100) * 2], -8000);
}

// A position before an item's start opens it and lets it wait; an item more
// than 5 s ahead ends the walk.
TEST_F(Composite, SetPositionOpensAhead) {
  const std::string a = Scratch_.Path("a.wav");
  WriteWave(a, 44100, [](int32_t, int32_t) { return int16_t(1000); });
  TCompositeParams params;
  params.Duration = 20000;
  params.AddItem(U(a), 10000)->Duration = 1000;
  params.AddItem(U(a), 13000)->Duration = 1000;
  params.AddItem(U(a), 0)->Duration = 1000;
  const core::UString text = params.SaveToString();
  TWaveInfo info;
  ASSERT_TRUE(GetCompositeInfo(text, info));
  TCompositeConverter converter(nullptr, text);
  ASSERT_TRUE(converter.Open(info));
  converter.SetPosition(7000);
  EXPECT_EQ(converter.FinishedCount(), 1u);
  EXPECT_EQ(converter.WaitingCount(), 1u);
  EXPECT_EQ(converter.PendingCount(), 1u);
  EXPECT_EQ(converter.PlayingCount(), 0u);
}

// A missing file stays pending; the mix goes on in silence.
TEST_F(Composite, MissingFileIsSilence) {
  TCompositeParams params;
  params.Duration = 500;
  params.AddItem(U(Scratch_.Path("none.wav")), 0);
  const std::vector<int16_t> out = Mix(params.SaveToString());
  ASSERT_GE(out.size(), size_t(22050) * 2);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

}  // namespace
}  // namespace media

namespace media {
namespace {

// Volumes far beyond any real one (a project's text is the user's data):
// the mix clips as a loud one does, it never wraps round to the other sign.
TEST_F(Composite, HugeVolumesClipInsteadOfWrapping) {
  const std::string a = Scratch_.Path("loud.wav");
  WriteWave(a, 4410, [](int32_t, int32_t) { return int16_t(20000); });
  struct TCase {
    const char* Name;
    int32_t Items, ItemEnvelopes, ItemVolume, MainEnvelopes, MainVolume;
  };
  const TCase cases[] = {
      {"one item, gain two million", 1, 1, 2000000000, 0, 0},
      {"item gain overflows to infinity", 1, 64, 2000000000, 0, 0},
      {"main gain overflows to infinity", 1, 1, 1000, 64, 2000000000},
      {"many items sum past 32 bits", 200, 1, 1000000, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCompositeParams params;
    params.Duration = 100;
    for (int32_t i = 0; i < c.Items; ++i) {
      TCompositeItem* item = params.AddItem(U(a), 0);
      item->Duration = 100;
      for (int32_t e = 0; e < c.ItemEnvelopes; ++e) item->AddEnvelope()->AddPoint(0, c.ItemVolume);
    }
    for (int32_t e = 0; e < c.MainEnvelopes; ++e) params.MainVolume()->AddPoint(0, c.MainVolume);
    const std::vector<int16_t> out = Mix(params.SaveToString());
    ASSERT_GE(out.size(), size_t(4000) * 2);
    int32_t wrapped = 0;
    for (size_t i = 2; i < 4000 * 2; ++i) wrapped += out[i] < 0;
    EXPECT_EQ(wrapped, 0);
    EXPECT_EQ(out[2000 * 2], 32767);
  }
}

// The description and the volume text hold integers only: written and read
// under a decimal comma they are the same as under the C locale.
TEST_F(Composite, DescriptionTextDoesNotFollowTheLocale) {
  TCompositeParams params;
  params.Duration = 123456;
  TCompositeItem* item = params.AddItem(u"a.wav", -5);
  item->Duration = 7890;
  item->BeginTime = 1001;
  item->AddEnvelope()->AddPoint(1500, 2500000);
  params.MainVolume()->AddPoint(-20, 750);
  const core::UString plain = params.SaveToString();
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  core::testing_tools::TGermanNumbers numbers(german);
  EXPECT_EQ(params.SaveToString(), plain);
  TCompositeParams back;
  ASSERT_TRUE(back.LoadFromString(plain));
  ASSERT_EQ(back.Items.size(), 1u);
  EXPECT_EQ(back.Duration, 123456);
  EXPECT_EQ(back.Items[0]->TimeLine, -5);
  EXPECT_EQ(back.Items[0]->Volumes.Envelopes[0]->Points[0].Volume, 2500000);
  TCompositeItem parsed;
  parsed.Duration = 5000;
  parsed.ParseVolumeText(u"0:65536,22050:131072", 0);
  ASSERT_EQ(parsed.Volumes.Envelopes.size(), 1u);
  ASSERT_EQ(parsed.Volumes.Envelopes[0]->Points.size(), 2u);
  EXPECT_EQ(parsed.Volumes.Envelopes[0]->Points[1].Time, 500);
  EXPECT_EQ(parsed.Volumes.Envelopes[0]->Points[1].Volume, 2000);
}

// Descriptions nested deeper than the converters go, and the most items a
// description holds (all at once, on one file): the mix runs its length.
TEST_F(Composite, DeepNestingAndManyItemsMixTheirLength) {
  const std::string a = Scratch_.Path("a.wav");
  WriteWave(a, 4410, [](int32_t, int32_t) { return int16_t(100); });
  core::UString nested = U(a);
  for (int level = 0; level < 12; ++level) {
    TCompositeParams p;
    p.Duration = 100;
    p.AddItem(nested, 0)->Duration = 100;
    p.AddItem(U(a), 0)->Duration = 100;
    nested = p.SaveToString();
  }
  TCompositeParams many;
  many.Duration = 20;
  for (int i = 0; i < 10001; ++i) many.AddItem(U(a), i % 10)->Duration = 10;
  for (const core::UString& text : {nested, many.SaveToString()}) {
    TCompositeParams loaded;
    ASSERT_TRUE(loaded.LoadFromString(text));
    EXPECT_LE(loaded.Items.size(), 10000u);
    const std::vector<int16_t> out = Mix(text);
    EXPECT_GE(out.size(), size_t(loaded.Duration) * 44100 / 1000 * 2);
    EXPECT_LE(out.size(), size_t(loaded.Duration + 500) * 44100 / 1000 * 2);
  }
}

}  // namespace
}  // namespace media

namespace media {
namespace {

// File names a user may have: every one reads back as it was written, or
// the description is not written at all (never one that plays another file).
TEST(CompositeNames, OddFileNamesReadBackUnchangedOrAreRefused) {
  const core::UString guid(kCompositeGuid);
  struct TName {
    core::UString Name;
    bool Carried;
  };
  const TName names[] = {
      {u" leading space.mp3", false},
      {u"trailing space.mp3 ", false},
      {u"trailing tab.mp3\t", false},
      {u"a=b;c.mp3", true},
      {u"[section].mp3", true},
      {u"back\\slash\\n.mp3", true},
      {u"line\nbreak.mp3", false},
      {u"cr\rhere.mp3", false},
      {u"\"quoted\".mp3", true},
      {u"tab\there.mp3", true},
      {u"nul" + core::UString(1, u'\0') + u"inside.mp3", true},
      {u"/music/" + guid + u".mp3", false},
      {u"/music/x=" + guid + u".mp3", true},
      {u"\U0001F3B5 note.ogg", true},
  };
  for (const TName& n : names) {
    const std::string shown = core::UTF16ToUTF8(n.Name);
    TCompositeParams params;
    params.Duration = 1000;
    params.AddItem(n.Name, 0)->Duration = 500;
    params.AddItem(u"next.wav", 10);
    const core::UString text = params.SaveToString();
    if (!n.Carried) {
      EXPECT_TRUE(text.empty()) << shown;
      continue;
    }
    TCompositeParams back;
    EXPECT_TRUE(back.LoadFromString(text)) << shown;
    ASSERT_EQ(back.Items.size(), 2u) << shown;
    EXPECT_EQ(core::UTF16ToUTF8(back.Items[0]->FileName), shown);
    EXPECT_EQ(back.Items[1]->FileName, u"next.wav");
  }
  // A name that is itself a description is carried, as before.
  TCompositeParams inner;
  inner.Duration = 500;
  inner.AddItem(u"a.wav", 0);
  TCompositeParams outer;
  outer.Duration = 1000;
  outer.AddItem(inner.SaveToString(), 0);
  TCompositeParams back;
  ASSERT_TRUE(back.LoadFromString(outer.SaveToString()));
  ASSERT_EQ(back.Items.size(), 1u);
  EXPECT_EQ(back.Items[0]->FileName, inner.SaveToString());
}

}  // namespace
}  // namespace media
