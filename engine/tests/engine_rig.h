// The engine's test rig: a show from text, a device whose clock the test
// sets (so every step of the show clock is exact), and an engine on it whose
// notices are collected.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "engine/xyl_engine.h"
#include "media/music_player.h"
#include "scene/file_accessor.h"

namespace engine::test_support {

// A sound that plays nothing and lasts DurationMs.
class TSilentSound : public media::TChannel {
 public:
  TSilentSound(core::UString Name, int32_t Position, int32_t DurationMs)
      : Name_(std::move(Name)), Position_(Position), Duration_(DurationMs) {}
  media::TMusicPlayer* GetPlayer() override { return nullptr; }
  core::UString GetFileName() override { return Name_; }
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  int32_t GetDurationMs() override { return Duration_; }
  int32_t GetPosition() override { return Position_; }
  void SetPosition(int32_t Ms) override { Position_ = Ms; }
  bool Play(int32_t) override {
    Playing_ = true;
    return true;
  }
  bool Stop(int32_t) override {
    Playing_ = false;
    return true;
  }
  bool IsPlaying() override { return Playing_; }

 private:
  core::UString Name_;
  int32_t Position_;
  int32_t Duration_;
  std::atomic<bool> Playing_{false};
};

// The device clock of every fake device, in ms; set by the tests.
inline std::atomic<double> FakeClock{0};
struct TOpened {
  core::UString Name;
  int32_t Position;
};
inline std::mutex OpenedLock;
inline std::vector<TOpened> Opened;  // under OpenedLock

class TFakeClockDevice : public media::TMusicPlayer {
 public:
  bool IsReady() override { return true; }
  void SetOnCloseStream(media::TCloseStreamEvent E) override { OnClose_ = std::move(E); }
  void SetOnOpenStream(media::TOpenStreamEvent E) override { OnOpen_ = std::move(E); }
  media::TOpenStreamEvent GetOnOpenStream() override { return OnOpen_; }
  media::TCloseStreamEvent GetOnCloseStream() override { return OnClose_; }
  double GetClockTime() override { return FakeClock.load(); }
  media::TChannel* AddChannel(const core::UString& FileName, int32_t StartPositionMs) override {
    std::lock_guard<std::mutex> Guard(OpenedLock);
    Opened.push_back({FileName, StartPositionMs});
    return core::Create<TSilentSound>(FileName, StartPositionMs, 1000000);
  }

 private:
  media::TOpenStreamEvent OnOpen_;
  media::TCloseStreamEvent OnClose_;
};

inline media::TMusicPlayer* MakeFakeClockDevice() { return core::Create<TFakeClockDevice>(); }

// Installs the fake device for the life of the object.
struct TFakeDeviceScope {
  TFakeDeviceScope() {
    Saved = media::MusicPlayerFactory;
    media::MusicPlayerFactory = &MakeFakeClockDevice;
    FakeClock = 0;
    std::lock_guard<std::mutex> Guard(OpenedLock);
    Opened.clear();
  }
  ~TFakeDeviceScope() { media::MusicPlayerFactory = Saved; }
  media::TMusicPlayerFactory Saved;
};

// A show of Lengths.size() slides (cuts, no transitions). Main and each
// slide get the extra lines given; RootObjects[I], when given, is the text of
// the objects in slide I's root (each "object Name:Class" ... "end").
inline core::TRef<ini::TIniFile> ShowDocument(const std::vector<int32_t>& Lengths,
                                              const std::vector<std::string>& MainLines,
                                              const std::vector<std::string>& SlideLines = {},
                                              const std::vector<std::string>& RootObjects = {}) {
  std::string Text = "[Main]\n";
  for (const std::string& L : MainLines) Text += L + "\n";
  Text += "[Times]\nopt_slidescount=" + std::to_string(Lengths.size()) + "\n";
  int32_t At = 0;
  for (size_t I = 0; I < Lengths.size(); ++I) {
    At += Lengths[I];
    Text += "opt_synchpos" + std::to_string(I + 1) + "=" + std::to_string(At) + "\n";
  }
  for (size_t I = 0; I < Lengths.size(); ++I) {
    Text += "[Slide" + std::to_string(I + 1) + "]\n";
    if (I < SlideLines.size()) Text += SlideLines[I];
    Text += "object Slide:Root\n";
    if (I < RootObjects.size()) Text += RootObjects[I];
    Text += "end\n";
  }
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  return Doc;
}

struct TNotice {
  int32_t Id;
  std::vector<int32_t> Args;
  core::UString Text;
};

struct TEngineRig {
  core::testing_support::TTestApplication App;
  TFakeDeviceScope Device;
  TXylEngine* Engine = nullptr;
  std::vector<TNotice> Notices;
  std::vector<std::vector<int32_t>> Positions;  // shown through OnPosition

  explicit TEngineRig(render3d::T3DScreen* Target = nullptr, bool StartPaused = true) {
    Engine = core::Create<TXylEngine>(App.Get(), Target, StartPaused, false);
    Engine->DrawController()->SetViewport({0, 0, 160, 120});
    Engine->OnEvent = [this](TCustomXylEngine*, TXylEventData* D) {
      TNotice N{D->Id, D->Args, {}};
      if (auto* S = dynamic_cast<TStrValue*>(D->Value)) N.Text = S->Text;
      Notices.push_back(N);
    };
    Engine->OnPosition = [this](TCustomXylEngine*, int32_t T, int32_t L, bool F) {
      Positions.push_back({T, L, F ? 1 : 0});
    };
    Engine->Start();
  }
  ~TEngineRig() { Engine->Free(); }

  void Open(ini::TIniFile* Doc, double Time = 0) {
    auto Accessor = scene::CreateRealFileAccessor();
    Accessor->_AddRef();  // the source's, freed with it
    Engine->Open(Accessor.Get(), Doc, true, false, Time);
  }
  // One pass: the GUI thread's messages, then the main loop.
  void Pass(bool Draw = false) {
    App->ProcessMessages();
    if (Draw)
      Engine->Draw();
    else
      Engine->Update();
  }
  // Passes until Condition, the clock standing (false after 10 s).
  template <class F>
  bool PassUntil(F Condition) {
    return core::testing_support::Eventually([&] {
      Pass();
      return Condition();
    });
  }
  // Starts the show and waits until the player's clock runs.
  bool Play() {
    Engine->SetPause(false);
    if (!PassUntil([&] { return Engine->Active(); })) return false;
    return core::testing_support::Eventually([&] { return Engine->MusicPlayer()->ClockRunning(); });
  }
  // Advances the device clock in Step ms, one pass each, up to Until ms
  // (or until Stop holds).
  template <class F>
  void Run(double Until, double Step, F Stop) {
    while (FakeClock.load() < Until && !Stop()) {
      FakeClock = FakeClock.load() + Step;
      Pass();
    }
  }
  void Run(double Until, double Step) {
    Run(Until, Step, [] { return false; });
  }
  int32_t Count(int32_t Id) const {
    int32_t N = 0;
    for (const TNotice& No : Notices) N += No.Id == Id;
    return N;
  }
};

}  // namespace engine::test_support
