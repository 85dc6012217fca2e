/*
 * Swaps or drops a filter's owned effect, keeping the raw pointer matched to it.
 */
#include "scene/slide_timing.h"

namespace scene {

void TXylFilter::SetEffect(core::TRef<TXylEffect> AEffect) {
  Effect_ = std::move(AEffect);
  Effect = Effect_.Get();
}

void TXylFilter::Dispose() {
  Effect = nullptr;
  Effect_ = nullptr;
  TTransition::Dispose();
}

}  // namespace scene
