/*
 * Steps one 32-bit congruential sequence, either as a shared atomic seed or inside a generator
 * object, and shapes its values into singles and ranges. Objects are made through a replaceable
 * hook that starts out with this generator.
 */
#include "effects/random_generator.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace effects {
namespace {

constexpr uint32_t kMultiplier = 1664525u, kIncrement = 1013904223u;

std::atomic<uint32_t> GlobalSeed{0};

TRandomGenerator* MakeKhnutLewis(bool Randomize) {
  TRandomGenerator* g = core::Create<TKhnutLewisRandom>();
  if (Randomize) g->Randomize();
  return g;
}

// Two draws of the clock-seeded standard generator in 0 .. 2147483646.
void StandardDraws(uint32_t& R1, uint32_t& R2) {
  static std::mutex lock;
  static std::mt19937 standard(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::lock_guard<std::mutex> guard(lock);
  std::uniform_int_distribution<uint32_t> range(0, 2147483646u);
  R1 = range(standard);
  R2 = range(standard);
}

}  // namespace

std::atomic<TCreateRandomGeneratorFunc> CreateRandomGeneratorHook{&MakeKhnutLewis};
XYL_DEFINE_SHARED_HOOK(CreateRandomGeneratorHookEntry, "effects::CreateRandomGeneratorHook");

// The 23 bits become the fraction of a single in [1, 2): V = 0x00400000 gives 1.5 - 1 = 0.5.
float RandomSingleOf(uint32_t V) { return std::bit_cast<float>((V & 0x007FFFFFu) | 0x3F800000u) - 1.0f; }

void SetGlobalSeed(uint32_t Seed) { GlobalSeed.store(Seed); }

uint32_t NextGlobal() {
  uint32_t old = GlobalSeed.load(), next;
  // A failed exchange reloads old, so next is computed again and no step is lost or handed out
  // twice.
  do next = old * kMultiplier + kIncrement;
  while (!GlobalSeed.compare_exchange_weak(old, next));
  return next;
}

float GlobalRandomSingle() { return RandomSingleOf(NextGlobal()); }

uint32_t TRandomGenerator::Random(int32_t Range) { return Range <= 0 ? 0 : NextUInt() % uint32_t(Range); }

// Calls RandomSingle, which calls back here: a descendant overriding neither would recurse without
// end. The largest single, 1 - 2^-23, gives 2^32 - 512, which still fits.
uint32_t TRandomGenerator::NextUInt() { return uint32_t(std::llround(double(RandomSingle()) * 4294967296.0)); }

float TRandomGenerator::RandomSingle() { return RandomSingleOf(NextUInt()); }

void TRandomGenerator::Randomize() {
  uint32_t r1, r2;
  StandardDraws(r1, r2);
  SetSeed((r1 << 1) ^ r2);
}

uint32_t TKhnutLewisRandom::NextUInt() {
  Seed = Seed * kMultiplier + kIncrement;
  return Seed;
}

TRandomGenerator* CreateRandomGenerator(bool Randomize) {
  TCreateRandomGeneratorFunc make = CreateRandomGeneratorHook.load();
  return make ? make(Randomize) : nullptr;
}

}  // namespace effects
