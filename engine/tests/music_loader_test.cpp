/*
 * Drives the music loader, its channels and the channel queue against a fake sound device, and
 * once against the real disk driver. A test posts open and release requests to the loader's
 * thread; the loader asks the device for a sound, stores it in the TXylChannel and posts an
 * answer, which reaches the test when it calls ProcessMessages. The fakes log fades, requested
 * files and the thread that disposed of a sound, so a test can check where work happened as well
 * as its result. What the loader thread writes is read after an answer, after the loader's end, or
 * through an atomic.
 */
#include "engine/music_loader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "engine/tests/music_test_support.h"
#include "media/channel_killer.h"
#include "media/music_classes.h"
#include "media/tests/music_test_util.h"

namespace engine {
namespace {

using test_support::CommandOutput;
using test_support::ProjectFromText;
using test_support::U;

// A sound that counts what is asked of it.
class TFakeSound : public media::TChannel {
 public:
  explicit TFakeSound(int32_t DurationMs) : Duration_(DurationMs) {}
  media::TMusicPlayer* GetPlayer() override { return nullptr; }
  core::UString GetFileName() override { return {}; }
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  int32_t GetDurationMs() override { return Duration_; }
  int32_t GetPosition() override { return 0; }
  void SetPosition(int32_t) override {}
  bool Play(int32_t FadeMs) override {
    Plays.push_back(FadeMs);
    return true;
  }
  bool Stop(int32_t FadeMs) override {
    Stops.push_back(FadeMs);
    return true;
  }
  // True from the first Play on, even after a Stop, because Plays is a log that Stop leaves as it
  // is.
  bool IsPlaying() override { return !Plays.empty(); }
  std::vector<int32_t> Plays, Stops;
  // Points into the device, so the thread id can still be read when the sound itself is gone; the
  // device must outlive the sound. Null records nothing.
  std::atomic<std::thread::id>* FreedOn = nullptr;

 protected:
  // Notes the disposing thread first, since the object may not be touched once the base class has
  // done its part.
  void Dispose() override {
    if (FreedOn) *FreedOn = std::this_thread::get_id();
    media::TChannel::Dispose();
  }

 private:
  int32_t Duration_;
};

// A device whose channels last DurationMs (none for the name "missing").
class TFakeDevice : public media::TMusicPlayer {
 public:
  bool IsReady() override { return true; }
  void SetOnCloseStream(media::TCloseStreamEvent E) override { OnClose = std::move(E); }
  void SetOnOpenStream(media::TOpenStreamEvent E) override { OnOpen = std::move(E); }
  media::TOpenStreamEvent GetOnOpenStream() override { return OnOpen; }
  media::TCloseStreamEvent GetOnCloseStream() override { return OnClose; }
  double GetClockTime() override { return 0; }
  // Logs the request before the gate and before the failure check, so Asked also counts opens that
  // end in nullptr. The caller takes over the reference to the returned sound.
  media::TChannel* AddChannel(const core::UString& FileName, int32_t StartPositionMs) override {
    Asked.emplace_back(FileName, StartPositionMs);
    if (Gate) Gate();
    if (FileName == u"missing") return nullptr;
    auto* Sound = core::Create<TFakeSound>(DurationMs);
    Sound->FreedOn = &FreedOn;
    Last = Sound;
    return Sound;
  }
  int32_t DurationMs = 5000;
  std::function<void()> Gate;  // called on the loader thread before a channel is made
  std::vector<std::pair<core::UString, int32_t>> Asked;  // loader thread, read after the answer
  TFakeSound* Last = nullptr;
  // A default id stands for no thread, so another value means that a sound was disposed of. A
  // later disposal overwrites it.
  std::atomic<std::thread::id> FreedOn{};
  media::TOpenStreamEvent OnOpen;
  media::TCloseStreamEvent OnClose;
};

// Files of a show: only "packed.wav", from memory.
class TPackedSource : public scene::TFileSource {
 public:
  // Makes a fresh stream for each request. The length 4 leaves out the terminating zero of Bytes.
  core::TRef<core::TStream> OpenFile(const core::UString& Name) override {
    if (Name != u"packed.wav") return nullptr;
    auto S = core::New<core::TMemoryStream>();
    const char Bytes[] = "RIFF";
    S->Write(core::TConstByteSpan(reinterpret_cast<const uint8_t*>(Bytes), 4), 0, 4);
    return S;
  }
};

// A started loader with its surroundings; the test's thread plays the part of the player thread.
// Loader is a raw pointer that the destructor frees, while the counted members are released after
// the destructor's body and so outlast that call.
struct TRig {
  core::TRef<TFakeDevice> Device = core::New<TFakeDevice>();
  core::TRef<media::TThreadEventList> PlayerEvents = core::New<media::TThreadEventList>();
  core::TRef<TChannelOperator> Operator = core::New<TChannelOperator>();
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  TMusicLoader* Loader = nullptr;
  std::vector<core::TRef<TXylChannel>> Answers;

  explicit TRig(bool WithDevice = true) {
    Loader =
        core::Create<TMusicLoader>(Accessor.Get(), WithDevice ? Device.Get() : nullptr, PlayerEvents.Get());
    // Runs inside ProcessMessages, hence on the test's thread, so Answers needs no lock. The
    // handler captures this, so a rig has to stay at the address where it was built.
    PlayerEvents->OnMessage = [this](media::TThreadEventList*, int32_t Message, core::TRefObject* Param,
                                     bool& Handled) {
      auto* C = dynamic_cast<TChannelContainer*>(Param);
      if (Message == int32_t(evChannelOpened) && C) Answers.push_back(C->Channel);
      Handled = true;
    };
    EXPECT_TRUE(Loader->Start());
  }
  // Answers goes first, so that channels it alone still holds are let go while the loader exists.
  // Then the thread is stopped, and after that the loader is freed.
  ~TRig() {
    Answers.clear();
    Loader->Stop();
    Loader->Free();
  }
  core::TRef<TXylChannel> Channel(const core::UString& Name, int32_t Owner, int64_t FilePosition,
                                  double Start, double End) {
    auto C = core::New<TXylChannel>(Operator.Get());
    C->Name = Name;
    C->OwnerId = Owner;
    C->FilePosition = FilePosition;
    C->Start = Start;
    C->End = End;
    return C;
  }
  // Opens C on the loader and waits for its answer.
  bool Open(TXylChannel* C) {
    // The wait ends at an answer beyond those already collected, so one rig can serve several
    // opens. ProcessMessages must run inside the wait, because answers are delivered there and not
    // by the loader's thread.
    const size_t Before = Answers.size();
    Loader->RequestOpen(C);
    return media_test::WaitUntil([&] {
      PlayerEvents->ProcessMessages();
      return Answers.size() > Before;
    });
  }
};

TEST(MusicLoader, OpenRequestsTable) {
  struct TCase {
    const char* Name;
    const char16_t* File;
    int32_t Owner;
    int64_t Position;
    double Start, End;
    bool Opened;
    double ExpectedEnd;
  };
  // The fake sound lasts 5000 ms. In the second case it begins 2000 ms into the file, so 3000 ms
  // remain, and from Start 1000 the end can be no later than 4000. In the first case the sound
  // would last until 6000, so the End of 3000 stands. Without a sound, End is left as it was.
  const std::vector<TCase> Cases = {
      {"plays within its file", u"a.wav", 1, 0, 1000, 3000, true, 3000},
      {"a short sound's end is clamped", u"a.wav", 1, 2000, 1000, 100000, true, 4000},
      {"owner -1 is returned unopened", u"a.wav", -1, 0, 0, 9000, false, 9000},
      {"a failed open is returned without a sound", u"missing", 1, 0, 0, 9000, false, 9000},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRig Rig;
    auto Ch = Rig.Channel(C.File, C.Owner, C.Position, C.Start, C.End);
    ASSERT_TRUE(Rig.Open(Ch.Get()));
    ASSERT_EQ(Rig.Answers.back(), Ch);
    EXPECT_EQ(bool(Ch->Sound), C.Opened);
    EXPECT_EQ(Ch->End, C.ExpectedEnd);
    // A channel without an owner must not reach the device, while the failed open did reach it and
    // was refused there.
    EXPECT_EQ(Rig.Device->Asked.size(), C.Owner < 0 ? 0u : 1u);
    if (!Rig.Device->Asked.empty()) {
      EXPECT_EQ(Rig.Device->Asked[0].second, C.Position);
    }
  }
}

// An open without a device still has to be answered, or a player waiting for the channel would get
// no word of it.
TEST(MusicLoader, WithoutADeviceEveryChannelComesBackSilent) {
  TRig Rig(false);
  auto Ch = Rig.Channel(u"a.wav", 1, 0, 0, 1000);
  ASSERT_TRUE(Rig.Open(Ch.Get()));
  EXPECT_FALSE(Ch->Sound);
}

TEST(MusicLoader, ReleaseFreesTheSoundOnTheLoaderThread) {
  TRig Rig;
  auto Ch = Rig.Channel(u"a.wav", 1, 0, 0, 1000);
  ASSERT_TRUE(Rig.Open(Ch.Get()));
  // Together with the Reset below, this leaves the test's thread without a reference to the
  // channel. Were the sound disposed of here after all, FreedOn would name this thread and the
  // last check would fail.
  Rig.Answers.clear();
  Rig.Loader->RequestRelease(Ch.Get());
  Ch.Reset();
  ASSERT_TRUE(media_test::WaitUntil([&] { return Rig.Device->FreedOn.load() != std::thread::id(); }));
  EXPECT_NE(Rig.Device->FreedOn.load(), std::this_thread::get_id());
}

// The player lets a channel go while the loader still opens it: the answer
// comes back for an orphan, but the sound was already freed on the loader.
TEST(MusicLoader, AChannelLetGoWhileItOpensLosesItsSoundOnTheLoaderThread) {
  TRig Rig;
  // Entered and Go fix an order that would otherwise hang on timing: the loader's thread reports
  // that it is inside AddChannel, then waits there until the test has queued the release and
  // dropped its reference.
  std::atomic<bool> Entered{false}, Go{false};
  Rig.Device->Gate = [&] {
    Entered = true;
    while (!Go) media_test::SleepFor(1);
  };
  auto Ch = Rig.Channel(u"a.wav", 1, 0, 0, 1000);
  Rig.Loader->RequestOpen(Ch.Get());
  ASSERT_TRUE(media_test::WaitUntil([&] { return Entered.load(); }));
  // The open is already inside the device, so a sound will still be made although the channel now
  // has no owner.
  Ch->OwnerId = -1;
  Rig.Loader->RequestRelease(Ch.Get());
  Ch.Reset();
  Go = true;
  ASSERT_TRUE(media_test::WaitUntil([&] {
    Rig.PlayerEvents->ProcessMessages();
    return !Rig.Answers.empty();
  }));
  media_test::SleepFor(200);  // the release request is done by now
  // The channel lives on through Answers, yet its sound is gone: the release empties Sound and
  // does not wait for the channel's end.
  EXPECT_FALSE(Rig.Answers[0]->Sound);
  Rig.Answers.clear();  // the orphan answer is dropped on the player thread
  // Checked after the clear, so that a sound kept until then would have been disposed of on this
  // thread and fail the next line.
  ASSERT_NE(Rig.Device->FreedOn.load(), std::thread::id());
  EXPECT_NE(Rig.Device->FreedOn.load(), std::this_thread::get_id());
}

// The loader is freed while it opens a channel, and with requests still
// queued: it waits for the open, drops the rest, and the channels survive.
TEST(MusicLoader, FreedWhileItOpensWaitsForTheOpenAndDropsTheRest) {
  // Built by hand and not with TRig, because the loader is freed in mid-test, with no Stop before
  // it.
  auto Device = core::New<TFakeDevice>();
  auto PlayerEvents = core::New<media::TThreadEventList>();
  auto Accessor = scene::CreateRealFileAccessor();
  auto* Loader = core::Create<TMusicLoader>(Accessor.Get(), Device.Get(), PlayerEvents.Get());
  std::atomic<bool> Entered{false};
  Device->Gate = [&] {
    Entered = true;
    // Keeps the first open under way while two more requests are queued and Free is called.
    media_test::SleepFor(300);
  };
  ASSERT_TRUE(Loader->Start());
  auto Op = core::New<TChannelOperator>();
  std::vector<core::TRef<TXylChannel>> Channels;
  for (int I = 0; I < 3; ++I) {
    Channels.push_back(core::New<TXylChannel>(Op.Get()));
    Channels.back()->Name = u"a.wav";
    Channels.back()->End = 1000;
  }
  Loader->RequestOpen(Channels[0].Get());
  ASSERT_TRUE(media_test::WaitUntil([&] { return Entered.load(); }));
  Loader->RequestOpen(Channels[1].Get());
  Loader->RequestRelease(Channels[2].Get());
  Loader->Free();
  // Free returned after the running open had ended, so Asked can be read here without a lock. The
  // one entry is the first channel's; the queued open was dropped before AddChannel.
  EXPECT_EQ(Device->Asked.size(), 1u);
  EXPECT_TRUE(Channels[0]->Sound);
  EXPECT_FALSE(Channels[1]->Sound);
  // Takes an answer posted before Free out of the list, so that a reference held there does not
  // outlast Channels.clear.
  PlayerEvents->ProcessMessages();
  Channels.clear();
  EXPECT_EQ(Op->QueuedCount(), 0);
}

// Released after its answer arrived, while the player still holds it: the
// sound goes on the loader thread all the same.
TEST(MusicLoader, ReleaseFreesTheSoundWhileThePlayerStillHoldsTheChannel) {
  // Answers and Ch both hold the channel while the release is handled. The sound's end must
  // therefore follow from the request and not from the last reference to the channel.
  TRig Rig;
  auto Ch = Rig.Channel(u"a.wav", 1, 0, 0, 1000);
  ASSERT_TRUE(Rig.Open(Ch.Get()));
  ASSERT_TRUE(Ch->Sound);
  Rig.Loader->RequestRelease(Ch.Get());
  ASSERT_TRUE(media_test::WaitUntil([&] { return Rig.Device->FreedOn.load() != std::thread::id(); }));
  EXPECT_NE(Rig.Device->FreedOn.load(), std::this_thread::get_id());
  Rig.Answers.clear();
  Ch.Reset();
}

TEST(Channels, PlayStopAndTheQueue) {
  auto Op = core::New<TChannelOperator>();
  auto Device = core::New<TFakeDevice>();
  // Adopt takes over the reference that AddChannel hands out; counting a further one would keep
  // the sound from being disposed of. Loaded keeps its default, on which the first check relies.
  auto Make = [&] {
    auto C = core::New<TXylChannel>(Op.Get());
    C->Sound = core::TRef<media::TChannel>::Adopt(Device->AddChannel(u"s", 0));
    return C;
  };
  // Not loaded: Play does nothing.
  auto A = Make();
  A->Play();
  EXPECT_FALSE(A->Playing);
  EXPECT_EQ(Op->Count(), 0);
  // Queued, then stopped before PlayAll: only leaves the queue, no fade.
  A->Loaded = true;
  A->Play();
  EXPECT_EQ(Op->Count(), 1);
  A->Stop();
  auto* SoundA = static_cast<TFakeSound*>(A->Sound.Get());
  EXPECT_EQ(Op->Count(), 0);
  EXPECT_TRUE(SoundA->Stops.empty());
  EXPECT_FALSE(A->Halted);
  Op->PlayAll();
  EXPECT_TRUE(SoundA->Plays.empty());
  // Started by PlayAll, then stopped with a 10 ms fade.
  A->Play();
  Op->PlayAll();
  // Play just queues; the sound gets its one call, with a 10 ms fade-in, from PlayAll, which also
  // empties the queue.
  EXPECT_EQ(SoundA->Plays, std::vector<int32_t>{10});
  EXPECT_EQ(Op->Count(), 0);
  A->Stop();
  EXPECT_EQ(SoundA->Stops, std::vector<int32_t>{10});
  EXPECT_TRUE(A->Halted);
  // A channel freed while queued leaves the queue (it holds no reference).
  auto B = Make();
  B->Loaded = true;
  B->Play();
  EXPECT_EQ(Op->Count(), 1);
  // Ends B at once, as the queue holds no reference. Had B stayed listed, the PlayAll below would
  // reach for a channel that is gone.
  B.Reset();
  EXPECT_EQ(Op->Count(), 0);
  Op->PlayAll();
}

// Channels freed on the loader thread take themselves off the queue while
// the player thread queues and starts others on it.
TEST(Channels, ChannelsFreedOnTheLoaderLeaveTheQueueWhileThePlayerUsesIt) {
  // The loader is handed eight ownerless channels a round while this thread queues, starts and
  // stops forty others on the same operator. Channels can thus end during Play, PlayAll and Stop,
  // so the queue needs its own guard.
  TRig Rig;
  for (int Round = 0; Round < 400; ++Round) {
    for (int I = 0; I < 8; ++I) {
      auto Gone = Rig.Channel(u"a.wav", -1, 0, 0, 0);
      Rig.Loader->RequestRelease(Gone.Get());
    }
    std::vector<core::TRef<TXylChannel>> Queued;
    for (int I = 0; I < 40; ++I) {
      Queued.push_back(Rig.Channel(u"b.wav", 1, 0, 0, 0));
      // Set by hand, since these channels are not opened and Play ignores one that is not loaded.
      // They have no Sound, which PlayAll and Stop must bear.
      Queued.back()->Loaded = true;
      Queued.back()->Play();
    }
    Rig.Operator->PlayAll();
    for (auto& C : Queued) C->Stop();
    if (Round % 40 == 0) media_test::SleepFor(1);
  }
  EXPECT_EQ(Rig.Operator->QueuedCount(), 0);
}

TEST(MusicLoader, OpenFileCallbackReadsLoadFromDiskFromDiskAndTheRestThroughTheShow) {
  media_test::TScratch Scratch;
  const std::string Real = Scratch.Path("real.wav");
  std::ofstream(Real) << "RIFF";
  auto Accessor = core::New<scene::TFileAccessor>(core::New<TPackedSource>().Get());
  auto Device = core::New<TFakeDevice>();
  // The loader is not started and has no event list: streams are opened on the calling thread,
  // without a request. Its constructor alone hooks both callbacks into the device.
  auto* Loader = core::Create<TMusicLoader>(Accessor.Get(), Device.Get(), nullptr);
  ASSERT_TRUE(Device->OnOpen);
  ASSERT_TRUE(Device->OnClose);
  struct TCase {
    std::string Name;
    bool Opens;
  };
  // The prefix picks the route: with it the rest is a path on disk, without it the name is looked
  // up in the show. So Real fails without the prefix although the file exists, and packed.wav
  // fails with it.
  for (const TCase& C : std::vector<TCase>{{"packed.wav", true},
                                           {"LoadFromDisk:" + Real, true},
                                           {Real, false},
                                           {"LoadFromDisk:packed.wav", false},
                                           {"LoadFromDisk:", false}}) {
    EXPECT_EQ(bool(Device->OnOpen(U(C.Name))), C.Opens) << C.Name;
    EXPECT_EQ(bool(Loader->OpenSoundStream(U(C.Name))), C.Opens) << C.Name;
  }
  // The callback stays with the device, so what it uses must not depend on the loader object.
  Loader->Free();
  // The device may still ask after the loader is gone.
  EXPECT_TRUE(Device->OnOpen(u"packed.wav"));
}

// In /proc/self/maps a mapping of a file ends with its path, so the text from the first slash is
// kept and lines without one are passed over. A library is usually mapped in several parts, hence
// the removal of duplicates. The sorted order is also what binary_search needs later.
std::vector<std::string> MappedFiles() {
  std::vector<std::string> Out;
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);) {
    const size_t Slash = Line.find('/');
    if (Slash != std::string::npos) Out.push_back(Line.substr(Slash));
  }
  std::sort(Out.begin(), Out.end());
  Out.erase(std::unique(Out.begin(), Out.end()), Out.end());
  return Out;
}

// Counts what lies below Dir at any depth, without Dir itself. Dir stands between single quotes in
// a shell command and so must not contain one.
size_t FilesUnder(const std::string& Dir) {
  return size_t(std::atoi(CommandOutput("find '" + Dir + "' -mindepth 1 | wc -l").c_str()));
}

TEST(MusicLoader, ShowDecoderLibrariesAreNeitherWrittenNorLoaded) {
  media_test::TScratch Scratch;
  const std::string Tmp = Scratch.Path("tmp");
  ASSERT_EQ(std::system(("mkdir -p '" + Tmp + "'").c_str()), 0);
  // A "library" the show carries: any shared object will do.
  const std::string Lib = Scratch.Path("evil.so");
  ASSERT_TRUE(media_test::RunTool("cp /lib/x86_64-linux-gnu/libz.so.1 '" + Lib + "'"));
  const char* OldTmp = getenv("TMPDIR");
  // Copied, because setenv may make the pointer from getenv stale. OldTmp is later just tested for
  // null, so that a variable that was unset is unset again and not left empty.
  const std::string Saved = OldTmp ? OldTmp : "";
  setenv("TMPDIR", Tmp.c_str(), 1);
  const auto Before = MappedFiles();
  auto Doc = ProjectFromText("[Main]\nopt_wmapath=" + Lib + "\nopt_oggpath=" + Lib + "\n");
  auto Accessor = scene::CreateRealFileAccessor();
  PrepareDecoders(Accessor.Get(), Doc.Get());
  PrepareDecoders(Accessor.Get(), Doc.Get());
  const auto After = MappedFiles();
  if (OldTmp)
    setenv("TMPDIR", Saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(DecoderLibrariesIgnored());
  EXPECT_TRUE(PreparedWmaPath().empty());
  EXPECT_TRUE(PreparedOggPath().empty());
  for (const std::string& F : After) {
    EXPECT_TRUE(std::binary_search(Before.begin(), Before.end(), F)) << "newly mapped: " << F;
    EXPECT_EQ(F.find(Scratch.Path("")), std::string::npos) << F;
  }
  EXPECT_EQ(FilesUnder(Tmp), 0u);
}

// --- Through the disk driver ------------------------------------------------------------

TEST(MusicLoaderDisk, ChannelPlaysItsFileFromItsPosition) {
  media_test::TScratch Scratch;
  const std::string Wav = Scratch.Path("tone.wav"), Raw = Scratch.Path("out.raw");
  ASSERT_TRUE(media_test::MakeTone(Wav, "-r 44100 -c 2 -b 16", 5, "sine 300-900 sine 500-200 vol 0.4"));
  media_test::UseDriver("disk", Raw);
  media::TMusicPlayer* Player = media::CreateMusicPlayer();
  ASSERT_NE(Player, nullptr);
  {
    // This block ends the loader and its helpers before Player is freed, since the loader works
    // with that player.
    auto Events = core::New<media::TThreadEventList>();
    auto Op = core::New<TChannelOperator>();
    auto Accessor = scene::CreateRealFileAccessor();
    std::vector<core::TRef<TXylChannel>> Answers;
    Events->OnMessage = [&](media::TThreadEventList*, int32_t, core::TRefObject* Param, bool& Handled) {
      if (auto* C = dynamic_cast<TChannelContainer*>(Param)) Answers.push_back(C->Channel);
      Handled = true;
    };
    auto* Loader = core::Create<TMusicLoader>(Accessor.Get(), Player, Events.Get());
    ASSERT_TRUE(Loader->Start());
    auto Ch = core::New<TXylChannel>(Op.Get());
    Ch->Name = U(Wav);
    Ch->OwnerId = 7;
    Ch->FilePosition = 2500;
    Ch->Start = 10000;
    Ch->End = 100000;
    Loader->RequestOpen(Ch.Get());
    ASSERT_TRUE(media_test::WaitUntil([&] {
      Events->ProcessMessages();
      return !Answers.empty();
    }));
    ASSERT_TRUE(Ch->Sound);
    EXPECT_EQ(Ch->End, 12500);  // 10000 + 5000 - 2500
    Ch->Loaded = true;
    Ch->Play();
    Op->PlayAll();
    // Leaves enough sound for the 0.5 s compared below. The wait after Stop gives the fade-out
    // time to be written before the sound is released.
    media_test::SleepFor(900);
    Ch->Stop();
    media_test::SleepFor(200);
    Answers.clear();
    Loader->RequestRelease(Ch.Get());
    Ch.Reset();
    Loader->Stop();
    Loader->Free();
  }
  Player->Free();
  // The last player is gone: the process's killer thread may end.
  media::ShutdownChannelKiller();

  // The seek of 2.5 s matches FilePosition 2500, and the output has the form of the tone: 16-bit
  // stereo at 44100 Hz.
  const std::string Ref =
      CommandOutput("ffmpeg -v quiet -ss 2.5 -i '" + Wav + "' -f s16le -ac 2 -ar 44100 -");
  std::vector<int16_t> Expected(Ref.size() / 2);
  std::memcpy(Expected.data(), Ref.data(), Expected.size() * 2);
  const std::vector<int16_t> Played = media_test::AsInt16(media_test::ReadBytes(Raw));
  ASSERT_GT(Expected.size(), 44100u);
  auto First = std::find_if(Played.begin(), Played.end(), [](int16_t S) { return S != 0; });
  ASSERT_NE(First, Played.end());
  // Rounds down to a whole frame, as left and right samples alternate: an index of 1001 becomes
  // 1000.
  const int64_t Start = ((First - Played.begin()) / 2) * 2;
  // Past the 10 ms fade-in, 0.5 s must equal the reference: try the frames
  // around the first audible one (the fade's first steps may round to 0).
  const int64_t From = 2 * 441 + 2 * 20, Count = 2 * 22050;
  // From is 882 + 40 = 922 samples and Count is 44100. The 16 spare samples cover the largest
  // shift of 8 upwards; downwards the index stays at 914 or more.
  ASSERT_GE(int64_t(Played.size()), Start + From + Count + 16);
  int Best = 1 << 30;
  // Steps of 2 keep left compared with left. Each shift is judged by its worst sample, and the
  // best shift may be off by 1 at most.
  for (int64_t Shift = -8; Shift <= 8; Shift += 2) {
    int Worst = 0;
    for (int64_t I = From; I < From + Count; ++I)
      Worst = std::max(Worst, std::abs(int(Played[size_t(Start + Shift + I)]) - int(Expected[size_t(I)])));
    Best = std::min(Best, Worst);
  }
  EXPECT_LE(Best, 1);
}

}  // namespace
}  // namespace engine
