// The music player through SDL's disk driver with sound files that are not
// what they claim: missing, cut short, empty, a directory, a FIFO. The show
// clock still runs, the missing sound is skipped, and the player ends in
// bounded time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "engine/xyl_music_player.h"
#include "media/channel_killer.h"
#include "media/tests/audio_test_util.h"
#include "media/tests/music_test_util.h"

namespace engine {
namespace {

using test_support::ShowDocument;

// Each bad path is used twice in one show, as the first slide's comment and as the soundtrack's
// only item, so both ways of opening a sound meet it.
TEST(MusicPlayerDisk, BadSoundFilesAreSkipped) {
  media_test::TScratch Scratch;
  const std::string Good = Scratch.Path("good.wav"), Raw = Scratch.Path("out.raw");
  ASSERT_TRUE(media_test::MakeTone(Good, "-r 44100 -c 2 -b 16", 2, "sine 440 vol 0.5"));
  std::string Bytes;
  {
    std::ifstream In(Good, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(In), {});
  }
  const std::string Cut = Scratch.Path("cut.wav"), Header = Scratch.Path("header.wav"),
                    Empty = Scratch.Path("empty.wav"), Fifo = Scratch.Path("fifo.wav"),
                    Dir = Scratch.Path("dir.wav");
  std::ofstream(Cut, std::ios::binary) << Bytes.substr(0, Bytes.size() / 3);
  // 30 bytes end inside the WAV format chunk, which starts at byte 12 and has an 8-byte head and
  // at least 16 bytes of fields, so no sample data follows.
  std::ofstream(Header, std::ios::binary) << Bytes.substr(0, 30);
  std::ofstream(Empty, std::ios::binary) << "";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait without end.
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Dir.c_str(), 0700), 0);
  for (const std::string& Name :
       {Scratch.Path("missing.wav"), Cut, Header, Empty, Fifo, Dir}) {
    SCOPED_TRACE(Name);
    media_test::UseDriver("disk", Raw);
    {
      core::testing_support::TTestApplication App;
      const std::string Comment =
          "object Music:Music\nobject C:TSoundComment\nFileName=" + Name + "\nDuration=3000\nend\nend\n";
      const std::string Track = "object Music:Music\nobject T:TMusicTrack\nobject I:TMusicItem\nFileName=" +
                                Name + "\nDuration=3000\nend\nend\nend";
      auto Doc = ShowDocument({300, 300, 300}, {"opt_repeat=close", "opt_syncmode=1", Track}, {Comment, "", ""});
      auto Accessor = scene::CreateRealFileAccessor();
      auto Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
      auto* Player = core::Create<TXylMusicPlayer>(Source.Get(), false);
      Player->Start();
      // The stop time lies far past the 900 ms show, so it cannot hold the clock below the 500 ms
      // awaited further down.
      Player->Seek(0, 100000);
      EXPECT_TRUE(core::testing_support::Eventually([&] { return Player->IsReady(); }));
      Player->SetPlaying(true);
      // 500 ms is in the second slide (300 to 600), so the clock has run past the whole slide that
      // carries the bad comment.
      EXPECT_TRUE(core::testing_support::Eventually([&] { return Player->GetTime() >= 500; }));
      // Only Stop and Free are timed; the waits above have their own limit.
      const uint64_t Begin = core::GetCurrentTicks();
      Player->Stop();
      Player->Free();
      EXPECT_LT(core::GetCurrentTicks() - Begin, 5000u);
    }
    // Runs once per file, after the block above has released the application, document and source.
    media::ShutdownChannelKiller();
  }
}

}  // namespace
}  // namespace engine
