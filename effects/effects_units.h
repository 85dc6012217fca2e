// Start of the effect library's units: the ease table of the band filters is
// made, the transition factory, the effecter and the box antialiaser go into
// the 3D drawer's hooks, and the user effect managers become the effect
// creators. A program calls EnsureEffectsUnits in its start list; nothing
// starts it on its own. Idempotent (cheap after the first call) and safe from
// any thread.
#pragma once

namespace effects {

void EnsureEffectsUnits();

}  // namespace effects
