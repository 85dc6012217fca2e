// Start of the effect library's units: before main runs, in every program
// that links the library, the ease table of the band filters is made and the
// transition factory, the effecter and the box antialiaser go into the 3D
// drawer's hooks. EnsureEffectsUnits does the same on demand (cheap after the
// first call, safe from any thread).
#pragma once

namespace effects {

void EnsureEffectsUnits();

}  // namespace effects
