/*
 * Runs five install steps under one std::call_once: concurrent callers block until they finish,
 * and a step that throws lets the next call start over.
 */
#include "effects/effects_units.h"

#include <mutex>

#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "effects/real_slide_filter.h"
#include "effects/user_effects.h"

namespace effects {
namespace {

std::once_flag g_Started;

}  // namespace

void EnsureEffectsUnits() {
  std::call_once(g_Started, [] {
    InitEaseTable();
    InstallDrawFilterHook();
    InstallD3DEffectHooks();
    InstallCustomEffectFilter();
    InstallUserEffectCreators();
  });
}

}  // namespace effects
