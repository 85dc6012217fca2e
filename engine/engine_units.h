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

// The start of every library unit a program that plays or builds shows needs,
// lowest first (a unit chains onto the hooks of those before it: the GIF frame
// source onto the FFmpeg one, the scene's root item onto the Direct3D unit's
// draw proxy), the engine's last. With Drawing the Direct3D unit starts in its
// place too; a tool that draws nothing on a screen leaves it out. The
// programs' own hooks follow in their start lists. Idempotent.
void EnsureLibraryUnits(bool Drawing);

}  // namespace engine
