// The transition code's random numbers: a linear congruential generator
// (x := x * 1664525 + 1013904223, 32-bit wrap-around) as one process-wide
// stream and as generator objects made through a creator hook.
//
// The process-wide stream is shared by whoever draws from it: code that needs
// a reproducible sequence while other views draw should take a generator
// object of its own (the same sequence for the same seed).
//
// Threads: the process-wide stream is atomic per step; a generator object is
// used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/hook_registry.h"
#include "core/ref_object.h"

namespace effects {

// The single in [0, 1) made of the low 23 bits of V.
float RandomSingleOf(uint32_t V);

void SetGlobalSeed(uint32_t Seed);
// Steps the process-wide stream and answers the new seed.
uint32_t NextGlobal();
float GlobalRandomSingle();

class TRandomGenerator : public core::TRefObject {
 public:
  // 0 when Range <= 0, else NextUInt mod Range.
  virtual uint32_t Random(int32_t Range);
  // RandomSingle x 2^32 to the nearest integer (descendants override this or
  // RandomSingle).
  virtual uint32_t NextUInt();
  // RandomSingleOf(NextUInt()).
  virtual float RandomSingle();
  // A seed from the standard library's generator, itself seeded from the
  // clock once per process.
  virtual void Randomize();
  virtual void SetSeed(uint32_t Value) = 0;
};

class TKhnutLewisRandom : public TRandomGenerator {
 public:
  uint32_t NextUInt() override;
  void SetSeed(uint32_t Value) override { Seed = Value; }
  uint32_t Seed = 0;
};

// The creator of generator objects (the caller owns the result); installed
// when the unit starts, so it is never nil unless a test clears it.
using TCreateRandomGeneratorFunc = TRandomGenerator* (*)(bool Randomize);
extern std::atomic<TCreateRandomGeneratorFunc> CreateRandomGeneratorHook;
extern ::core::THookEntry CreateRandomGeneratorHookEntry;  // marked by whoever fills the slot
// Through the hook; nil when none is set.
TRandomGenerator* CreateRandomGenerator(bool Randomize);

}  // namespace effects
