// Composites of thousands of items keep a bounded number of files open, and
// an item that cannot open silences only itself.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/composite_decoder.h"
#include "media/media_units.h"
#include "media/music_classes.h"
#include "media/tests/audio_test_util.h"

namespace media {
namespace {

using media_test::TScratch;
using media_test::U;

int OpenFileCount() {
  int N = 0;
  if (DIR* D = opendir("/proc/self/fd")) {
    while (readdir(D)) ++N;
    closedir(D);
  }
  return N;
}

struct TRendered {
  std::vector<int16_t> Samples;
  int MostOpen = 0;  // above the count before
};

TRendered Render(const core::UString& Description) {
  TRendered R;
  TWaveInfo Info;
  if (!GetCompositeWaveInfo(Description, Info)) return R;
  const int Before = OpenFileCount();
  auto Converter = MakeCompositeConverter(nullptr, Description);
  if (!Converter->Open(Info)) return R;
  for (int Block = 0; Converter->GetData(10000); ++Block) {
    const uint32_t Bytes = Converter->OutBuffer().Filled() & ~3u;
    const size_t At = R.Samples.size();
    R.Samples.resize(At + Bytes / 2);
    std::memcpy(R.Samples.data() + At, Converter->OutBuffer().Data(), Bytes);
    Converter->OutBuffer().Consume(Bytes);
    if (Block % 8 == 0) R.MostOpen = std::max(R.MostOpen, OpenFileCount() - Before);
  }
  R.MostOpen = std::max(R.MostOpen, OpenFileCount() - Before);
  return R;
}

class CompositeOpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMediaUnits();
    Tone_ = Scratch_.Path("tone.wav");
    ASSERT_TRUE(
        media_test::RunTool("sox -n -r 44100 -c 2 -b 16 '" + Tone_ + "' synth 0.05 sine 440 vol 0.5"));
  }
  bool AudibleAt(const std::vector<int16_t>& S, int32_t FromMs, int32_t ToMs) {
    const size_t A = size_t(FromMs) * 441 / 10 * 2, B = std::min(S.size(), size_t(ToMs) * 441 / 10 * 2);
    for (size_t I = A; I < B; ++I)
      if (S[I] != 0) return true;
    return false;
  }
  TScratch Scratch_;
  std::string Tone_;
};

TEST_F(CompositeOpenFiles, ThousandsOfItemsInARowCloseAsTheyEnd) {
  TCompositeParams P;
  const int32_t Count = 1500;
  for (int32_t I = 0; I < Count; ++I) P.AddItem(U(Tone_), I * 20)->Duration = 20;
  P.Duration = Count * 20;
  const TRendered R = Render(P.SaveToString());
  ASSERT_GE(R.Samples.size(), size_t(Count) * 20 * 441 / 10 * 2);
  // Open are only the items of the next seconds that are about to play.
  EXPECT_LE(R.MostOpen, int(TCompositeConverter::kMaxOpenItems) + 8);
  EXPECT_TRUE(AudibleAt(R.Samples, Count * 20 - 15, Count * 20 - 5));
}

TEST_F(CompositeOpenFiles, ThousandsOfItemsAtOnceAreBounded) {
  TCompositeParams P;
  for (int32_t I = 0; I < 2000; ++I) {
    TCompositeItem* Item = P.AddItem(U(Tone_), 100);
    Item->Duration = 40;
    Item->AddEnvelope()->AddPoint(0, 1);  // quiet, so the sum does not clip
  }
  P.AddItem(U(Tone_), 1000)->Duration = 40;
  P.Duration = 1100;
  const TRendered R = Render(P.SaveToString());
  EXPECT_LE(R.MostOpen, int(TCompositeConverter::kMaxOpenItems) + 8);
  // The one after the crowd still sounds.
  EXPECT_TRUE(AudibleAt(R.Samples, 1015, 1030));
}

TEST_F(CompositeOpenFiles, AMissingFileSilencesOnlyItself) {
  TCompositeParams P;
  P.AddItem(U(Scratch_.Path("none.wav")), 0)->Duration = 1000;
  P.AddItem(U(Tone_), 6000)->Duration = 40;
  P.Duration = 6100;
  const TRendered R = Render(P.SaveToString());
  EXPECT_FALSE(AudibleAt(R.Samples, 0, 5990));
  EXPECT_TRUE(AudibleAt(R.Samples, 6015, 6030));
}

// The description is written without a document: what it says reads back
// unchanged, odd names included, and writing it again gives the same text.
TEST(CompositeDescriptionText, ReadsBackWhatWasWritten) {
  TCompositeParams P;
  P.Duration = 12345;
  TCompositeItem* A = P.AddItem(u"C:\\music\\back\\slash \u00e9\u4e2d.wav", 10);
  A->BeginTime = 250;
  A->Duration = 4000;
  TVolumeParams* E = A->AddEnvelope();
  E->AddPoint(0, 0);
  E->AddPoint(300, 700);
  TVolumeParams* Auto = A->AddEnvelope();
  Auto->Auto = true;
  Auto->AddPoint(5, 5);
  A->AddEnvelope()->AddPoint(100, 1000);
  P.AddItem(u"/plain/b.ogg", -20)->Duration = 0;
  P.MainVolume()->AddPoint(1000, 900);
  const core::UString Text = P.SaveToString();
  ASSERT_FALSE(Text.empty());
  TCompositeParams Q;
  ASSERT_TRUE(Q.LoadFromString(Text));
  EXPECT_EQ(Q.Duration, 12345);
  ASSERT_EQ(Q.Items.size(), 2u);
  EXPECT_EQ(Q.Items[0]->FileName, A->FileName);
  EXPECT_EQ(Q.Items[0]->TimeLine, 10);
  EXPECT_EQ(Q.Items[0]->BeginTime, 250);
  EXPECT_EQ(Q.Items[0]->Duration, 4000);
  ASSERT_EQ(Q.Items[0]->Volumes.Envelopes.size(), 2u);  // the automatic one is never written
  EXPECT_EQ(Q.Items[0]->Volumes.Envelopes[0]->Points.size(), 2u);
  EXPECT_EQ(Q.Items[0]->Volumes.Envelopes[0]->Points[1].Volume, 700);
  EXPECT_EQ(Q.Items[0]->Volumes.Envelopes[1]->Points[0].Time, 100);
  EXPECT_EQ(Q.Items[1]->TimeLine, -20);
  ASSERT_TRUE(Q.Main);
  ASSERT_EQ(Q.Main->Envelopes.size(), 1u);
  EXPECT_EQ(Q.Main->Envelopes[0]->Points[0].Volume, 900);
  EXPECT_EQ(Q.SaveToString(), Text);
}

}  // namespace
}  // namespace media
