// Start of the scene model's units: the object modifiers register the
// functions their formulas call (the spline graph "QSplineGraph"), the HSL
// shift is installed as the text layer's colour-shift hook, the library
// macros become the codecs' macro expander, the shadow makers fill the text
// layer's shadow hooks, the object kinds are registered, and the scene's root
// item becomes the draw proxy's. A program calls EnsureSceneUnits in its start
// list; nothing starts it on its own. Idempotent (cheap after the first call)
// and safe from any thread.
#pragma once

namespace scene {

void EnsureSceneUnits();

}  // namespace scene
