// Start of the engine's units: the threaded video extractor replaces the
// scene's decoding one, the show overlay fills the engine's overlay hook
// (CreateThirdSlide), the show colour transforms become the colour transform
// factory, the old music options converter serves the project conversion, and
// the "video" navigation bar is chained in front of the bar factory. A program
// calls EnsureEngineUnits in its start list (after the scene's and the
// effects' units); nothing starts it on its own. Idempotent (cheap after the
// first call) and safe from any thread.
#pragma once

namespace engine {

void EnsureEngineUnits();

}  // namespace engine
