#include "effects/effects_units.h"

#include <mutex>

#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "effects/real_slide_filter.h"

namespace effects {
namespace {

std::once_flag g_Started;

// The hooks are constant-initialised atomics, so the order of static
// start-up does not matter.
struct TEffectsUnits {
  TEffectsUnits() { EnsureEffectsUnits(); }
} g_EffectsUnits;

}  // namespace

void EnsureEffectsUnits() {
  std::call_once(g_Started, [] {
    InitEaseTable();
    InstallDrawFilterHook();
    InstallD3DEffectHooks();
    InstallCustomEffectFilter();
  });
}

}  // namespace effects

extern "C" {
// Referenced by the link options of xyl_effects so that the unit start above
// is never dropped from a static link.
int xyl_effects_units = 0;
}
