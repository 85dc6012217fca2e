// The random library: the process-wide stream and the generator objects
// against a Python recomputation, the ranges and the creator hook.
#include "effects/random_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

TEST(RandomGenerator, GlobalStreamFromSeedOneMatchesPython) {
  SetGlobalSeed(1);
  EXPECT_EQ(NextGlobal(), 1664525u + 1013904223u);
  SetGlobalSeed(1);
  core::TRef<TKhnutLewisRandom> g = core::New<TKhnutLewisRandom>();
  g->SetSeed(1);
  std::vector<uint32_t> data;
  data.reserve(2000000);
  bool same = true;
  for (int i = 0; i < 1000000; ++i) {
    const uint32_t v = NextGlobal();
    const float s = g->RandomSingle();  // the object's stream runs in step
    same = same && std::bit_cast<uint32_t>(s) == std::bit_cast<uint32_t>(RandomSingleOf(v));
    data.push_back(v);
    data.push_back(std::bit_cast<uint32_t>(s));
    ASSERT_TRUE(s >= 0.0f && s < 1.0f);
  }
  EXPECT_TRUE(same);
  const std::string path =
      std::filesystem::temp_directory_path().string() + "/xyl_lcg_" + std::to_string(getpid()) + ".bin";
  {
    std::ofstream out(path, std::ios::binary);
    // Little-endian pairs on this machine's byte order (x86-64).
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 4));
  }
  const std::string verdict = test_support::RunReference("lcg_values.py", "'" + path + "' 1");
  EXPECT_EQ(verdict, "ok 1000000\n");
  std::filesystem::remove(path);
}

TEST(RandomGenerator, RangesAndSeeds) {
  core::TRef<TKhnutLewisRandom> g = core::New<TKhnutLewisRandom>();
  EXPECT_EQ(g->Seed, 0u);
  EXPECT_EQ(g->Random(0), 0u);
  EXPECT_EQ(g->Random(-5), 0u);
  g->SetSeed(7);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(g->Random(10), 10u);
  // Unsigned modulo of the next value.
  g->SetSeed(7);
  const uint32_t next = 7u * 1664525u + 1013904223u;
  EXPECT_EQ(g->Random(1000000007), next % 1000000007u);
  EXPECT_EQ(RandomSingleOf(0), 0.0f);
  EXPECT_EQ(RandomSingleOf(0xFFFFFFFFu), 1.0f - 1.0f / 8388608.0f);
}

// A generator that only makes singles: the base turns them into integers.
class TSingleOnly : public TRandomGenerator {
 public:
  float RandomSingle() override { return 0.5f; }
  void SetSeed(uint32_t) override {}
};

TEST(RandomGenerator, BaseIntegerFromSingles) {
  core::TRef<TSingleOnly> g = core::New<TSingleOnly>();
  EXPECT_EQ(g->NextUInt(), 2147483648u);
  EXPECT_EQ(g->Random(3), 2147483648u % 3);
}

TEST(RandomGenerator, CreatorHookMakesGenerators) {
  ASSERT_NE(CreateRandomGeneratorHook.load(), nullptr);
  auto plain = core::TRef<TRandomGenerator>::Adopt(CreateRandomGenerator(false));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(dynamic_cast<TKhnutLewisRandom*>(plain.Get()), nullptr);
  EXPECT_EQ(static_cast<TKhnutLewisRandom*>(plain.Get())->Seed, 0u);
  // Randomized generators differ (two seeds alike: odds 2^-31).
  auto a = core::TRef<TRandomGenerator>::Adopt(CreateRandomGenerator(true));
  auto b = core::TRef<TRandomGenerator>::Adopt(CreateRandomGenerator(true));
  EXPECT_NE(static_cast<TKhnutLewisRandom*>(a.Get())->Seed, static_cast<TKhnutLewisRandom*>(b.Get())->Seed);
  const TCreateRandomGeneratorFunc saved = CreateRandomGeneratorHook.exchange(nullptr);
  EXPECT_EQ(CreateRandomGenerator(false), nullptr);
  CreateRandomGeneratorHook = saved;
}

}  // namespace
}  // namespace effects
