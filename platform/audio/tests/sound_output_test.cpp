// The software mix of the sound output, driven directly (no device thread):
// every expected sample is computed here from the bytes put in.
#include "platform/audio/sound_output.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using platform::TPcmLayout;
using platform::TSoundBuffer;
using platform::TSoundDevice;

void Fill16(TSoundBuffer& Buffer, const std::vector<int16_t>& Samples) {
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(Buffer.Lock(0, uint32_t(Samples.size() * 2), p1, n1, p2, n2), platform::kSoundOk);
  std::memcpy(p1, Samples.data(), n1);
  Buffer.Unlock();
}

std::vector<int16_t> Ramp(size_t Count, int Start, int Step) {
  std::vector<int16_t> s(Count);
  for (size_t i = 0; i < Count; ++i) s[i] = int16_t(Start + int(i) * Step);
  return s;
}

TEST(SoundOutput, TwoBuffersAddAndClip) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  ASSERT_TRUE(device);
  auto a = device->CreateBuffer({44100, 2, 16}, 64 * 4);
  auto b = device->CreateBuffer({44100, 2, 16}, 64 * 4);
  std::vector<int16_t> sa = Ramp(128, -3000, 50), sb(128, 30000);
  Fill16(*a, sa);
  Fill16(*b, sb);
  ASSERT_EQ(a->Play(false), platform::kSoundOk);
  ASSERT_EQ(b->Play(true), platform::kSoundOk);
  std::vector<int16_t> out(2 * 100);
  device->Mix(out.data(), 100);
  for (size_t i = 0; i < out.size(); ++i) {
    // a stops after its 64 frames; b loops.
    const int expected = (i < 128 ? sa[i] : 0) + sb[i % 128];
    EXPECT_EQ(out[i], std::clamp(expected, -32768, 32767)) << i;
  }
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_EQ(device->ConsumedFrames(), 100u);
}

TEST(SoundOutput, VolumeInHundredthsOfADecibel) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  auto a = device->CreateBuffer({44100, 2, 16}, 16 * 4);
  std::vector<int16_t> s(32, 20000);
  Fill16(*a, s);
  struct Case {
    int32_t Volume;
    int Expected;
  };
  for (Case c : {Case{0, 20000}, Case{-600, int(std::lrint(20000 * std::pow(10.0, -0.3)))}, Case{-10000, 0},
                 Case{-20000, 0}, Case{500, 20000}}) {
    a->SetVolume(c.Volume);
    a->SetCurrentPosition(0);
    a->Play(false);
    std::vector<int16_t> out(2);
    device->Mix(out.data(), 1);
    EXPECT_EQ(out[0], c.Expected) << c.Volume;
    a->Stop();
  }
}

TEST(SoundOutput, MonoHalfRateIsSpreadAndStepped) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  auto a = device->CreateBuffer({22050, 1, 16}, 32 * 2);
  Fill16(*a, Ramp(32, 0, 1000));
  a->Play(false);
  std::vector<int16_t> out(2 * 8);
  device->Mix(out.data(), 8);
  for (int i = 0; i < 8; ++i) {
    // Every source frame twice: itself, then half way to the next one.
    const int expected = (i / 2) * 1000 + (i % 2) * 500;
    EXPECT_EQ(out[2 * i], expected) << i;
    EXPECT_EQ(out[2 * i + 1], expected) << i;
  }
}

TEST(SoundOutput, EightBitSourceIsCentred) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  auto a = device->CreateBuffer({44100, 1, 8}, 8);
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(a->Lock(0, 8, p1, n1, p2, n2), platform::kSoundOk);
  const uint8_t bytes[8] = {0, 64, 128, 192, 255, 128, 128, 128};
  std::memcpy(p1, bytes, 8);
  a->Unlock();
  a->Play(false);
  std::vector<int16_t> out(2 * 5);
  device->Mix(out.data(), 5);
  const int expected[5] = {-32768, -16384, 0, 16384, 32512};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[2 * i], expected[i]);
}

TEST(SoundOutput, CursorsAndLockParts) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  auto a = device->CreateBuffer({44100, 2, 16}, 4096 * 4);
  uint32_t play = 1, write = 1;
  a->GetCurrentPosition(play, write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);  // stopped: nothing is being mixed
  a->Play(true);
  std::vector<int16_t> out(2 * 100);
  device->Mix(out.data(), 100);
  a->GetCurrentPosition(play, write);
  EXPECT_EQ(play, 400u);
  EXPECT_GT(write, play);  // past what the next pass may read
  EXPECT_EQ((write - play) % 4, 0u);
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(a->Lock(4096 * 4 - 8, 20, p1, n1, p2, n2), platform::kSoundOk);
  EXPECT_EQ(n1, 8u);
  EXPECT_EQ(n2, 12u);
  EXPECT_NE(p2, nullptr);
  a->Unlock();
  EXPECT_EQ(a->Lock(4096 * 4, 4, p1, n1, p2, n2), platform::kSoundInvalidParam);
  EXPECT_EQ(a->Lock(0, 4096 * 4 + 4, p1, n1, p2, n2), platform::kSoundInvalidParam);
}

TEST(SoundOutput, LossLastsUntilRestored) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  auto a = device->CreateBuffer({44100, 2, 16}, 64);
  a->SimulateLoss(2);
  EXPECT_EQ(a->Play(true), platform::kSoundBufferLost);
  EXPECT_EQ(a->Play(true), platform::kSoundBufferLost);  // not restored yet
  a->Restore();
  EXPECT_EQ(a->Play(true), platform::kSoundBufferLost);
  a->Restore();
  EXPECT_EQ(a->Play(true), platform::kSoundOk);
  EXPECT_EQ(a->StartedAtFrame(), 0);
}

TEST(SoundOutput, InvalidLayoutsAndSizes) {
  auto device = TSoundDevice::OpenSilent({44100, 2, 16});
  EXPECT_FALSE(device->CreateBuffer({44100, 2, 24}, 600));
  EXPECT_FALSE(device->CreateBuffer({44100, 6, 16}, 1200));
  EXPECT_FALSE(device->CreateBuffer({0, 2, 16}, 400));
  EXPECT_FALSE(device->CreateBuffer({44100, 2, 16}, 402));  // not whole frames
  EXPECT_FALSE(device->CreateBuffer({44100, 2, 16}, 8));
  EXPECT_FALSE(device->CreateBuffer({44100, 2, 16}, 0x7FFFFFFC));
  EXPECT_FALSE(TSoundDevice::OpenSilent({44100, 2, 8}));
}

TEST(SoundDevice, DummyDriverConsumesInRealTime) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto device = TSoundDevice::Open({44100, 2, 16});
  ASSERT_TRUE(device);
  // Bounded generously: the machine may be loaded.
  for (int i = 0; i < 500 && device->ConsumedFrames() < 4410; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(device->ConsumedFrames(), 4410u);
}

}  // namespace

// The dummy and disk drivers open one output per process: a second Open
// while one is open shares it, and another layout gets none.
TEST(SoundDevice, TheProcessHasOneOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto first = TSoundDevice::Open({44100, 2, 16});
  ASSERT_TRUE(first);
  auto second = TSoundDevice::Open({44100, 2, 16});
  ASSERT_TRUE(second);
  EXPECT_EQ(first, second);
  EXPECT_FALSE(TSoundDevice::Open({22050, 2, 16}));
  first.reset();
  second.reset();
  // Closed with its last holder, so the next Open opens it again.
  auto again = TSoundDevice::Open({22050, 2, 16});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Layout().Rate, 22050u);
}

// Closing the output leaves SDL's audio to the other part of the program
// that started it.
TEST(SoundDevice, AudioStartedElsewhereStaysStarted) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
  for (int i = 0; i < 2; ++i) {
    auto device = TSoundDevice::Open({44100, 2, 16});
    ASSERT_TRUE(device);
    device.reset();
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// Without an audio driver there is no output, and no SDL audio left running.
TEST(SoundDevice, NoDriverGivesNoOutput) {
  setenv("SDL_AUDIODRIVER", "bogus", 1);
  EXPECT_FALSE(TSoundDevice::Open({44100, 2, 16}));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}
