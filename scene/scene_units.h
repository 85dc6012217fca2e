// Start of the scene model's units: before main runs, in every program that
// links the library, the object modifiers register the functions their
// formulas call (the spline graph "QSplineGraph") and the HSL shift is
// installed as the text layer's colour-shift hook, the library macros
// become the codecs' macro expander and the shadow makers fill the text
// layer's shadow hooks, and the scene's root item becomes the draw proxy's.
// EnsureSceneUnits does the same on demand (cheap after the first call, safe from any thread).
#pragma once

namespace scene {

void EnsureSceneUnits();

}  // namespace scene
