// Composites of thousands of items keep a bounded number of files open, and
// an item that cannot open silences only itself.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A 16-bit stereo 44.1 kHz WAVE of Ms ms holding the constant Level.
void WriteLevelWave(const std::string& Path, int16_t Level, int32_t Ms) {
  const uint32_t Frames = uint32_t(Ms) * 441 / 10, Data = Frames * 4;
  std::vector<uint8_t> B;
  auto U32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I) B.push_back(uint8_t(V >> (8 * I)));
  };
  auto Tag = [&](const char* T) { B.insert(B.end(), T, T + 4); };
  Tag("RIFF");
  U32(36 + Data);
  Tag("WAVE");
  Tag("fmt ");
  U32(16);
  U32(0x00020001);  // PCM, 2 channels
  U32(44100);
  U32(176400);
  U32(0x00100004);  // block align 4, 16 bits
  Tag("data");
  U32(Data);
  for (uint32_t I = 0; I < Frames * 2; ++I) {
    B.push_back(uint8_t(uint16_t(Level) & 0xFF));
    B.push_back(uint8_t(uint16_t(Level) >> 8));
  }
  media_test::WriteBytes(Path, B);
}

// A thousand short items, each of one of four constant levels in an order
// that repeats nowhere: every one sounds in its own place.
TEST_F(CompositeOpenFiles, AThousandItemsInARowEachSoundInItsPlace) {
  const int16_t Levels[4] = {1000, 3000, 5000, 7000};
  std::string Files[4];
  for (int F = 0; F < 4; ++F) {
    Files[F] = Scratch_.Path("level" + std::to_string(F) + ".wav");
    WriteLevelWave(Files[F], Levels[F], 60);
  }
  const int32_t Count = 1000, Step = 40;
  auto Which = [](int32_t K) { return int((K * 7 + K / 3 + (K * K) % 5) % 4); };
  TCompositeParams P;
  for (int32_t K = 0; K < Count; ++K) P.AddItem(U(Files[Which(K)]), K * Step)->Duration = Step;
  P.Duration = Count * Step;
  const TRendered R = Render(P.SaveToString());
  EXPECT_LE(R.MostOpen, int(TCompositeConverter::kMaxOpenItems) + 8);
  ASSERT_GE(R.Samples.size(), size_t(Count) * Step * 441 / 10 * 2);
  int Wrong = 0;
  for (int32_t K = 0; K < Count; ++K) {
    // The middle of the item, past the fades at its ends.
    const size_t At = (size_t(K) * Step + Step / 2) * 441 / 10 * 2;
    if (std::abs(R.Samples[At] - Levels[Which(K)]) > 2 ||
        std::abs(R.Samples[At + 1] - Levels[Which(K)]) > 2) {
      if (++Wrong <= 5) ADD_FAILURE() << "item " << K << ": " << R.Samples[At] << " for " << Levels[Which(K)];
    }
  }
  EXPECT_EQ(Wrong, 0);
}

// Items whose files are hostile (missing, empty, a folder, a FIFO, cut
// short, named with spaces, UTF-8 and "..", reached through a link) open or
// stay silent without holding up the mix; a readable one sounds.
TEST_F(CompositeOpenFiles, HostileFilesSilenceOnlyThemselves) {
  const std::string Good = Scratch_.Path("good.wav");
  WriteLevelWave(Good, 4000, 300);
  const std::vector<uint8_t> Whole = media_test::ReadBytes(Good);
  const std::string Empty = Scratch_.Path("empty.wav"), Folder = Scratch_.Path("folder.wav"),
                    Fifo = Scratch_.Path("fifo.wav"), Header = Scratch_.Path("header.wav"),
                    Cut = Scratch_.Path("cut.wav"), Odd = Scratch_.Path("sp ace \xc3\xa9\xe4\xb8\xad.wav"),
                    Link = Scratch_.Path("link.wav");
  media_test::WriteBytes(Empty, {});
  ASSERT_EQ(::mkdir(Folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  media_test::WriteBytes(Header, std::vector<uint8_t>(Whole.begin(), Whole.begin() + 30));
  media_test::WriteBytes(Cut, std::vector<uint8_t>(Whole.begin(), Whole.begin() + 44 + 4 * 4410));
  media_test::WriteBytes(Odd, Whole);
  ASSERT_EQ(::symlink(Good.c_str(), Link.c_str()), 0);
  struct TCase {
    std::string File;
    bool Sounds;
  };
  const std::vector<TCase> Cases = {{Scratch_.Path("none.wav"), false},
                                    {Empty, false},
                                    {Folder, false},
                                    {Fifo, false},
                                    {Header, false},
                                    {Cut, true},  // its 100 ms
                                    {Odd, true},
                                    {Scratch_.Path("folder.wav/../good.wav"), true},
                                    {Link, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TCompositeParams P;
    P.AddItem(U(C.File), 0)->Duration = 300;
    P.AddItem(U(Good), 500)->Duration = 100;
    P.Duration = 700;
    const TRendered R = Render(P.SaveToString());
    ASSERT_GE(R.Samples.size(), size_t(700) * 441 / 10 * 2);
    EXPECT_EQ(AudibleAt(R.Samples, 40, 60), C.Sounds);
    EXPECT_FALSE(AudibleAt(R.Samples, 320, 490));
    EXPECT_TRUE(AudibleAt(R.Samples, 540, 560));
  }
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
