// The project's own transition store: an effect manager over the project
// document whose slide entries are the transition blocks of the project's
// slides (their sections may not be in the document yet).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "effects/effect_manager.h"

namespace project {

class TXylProject;

class TXYLPrjEffectManager : public effects::TXYLEffectManager {
 public:
  // Project is borrowed and outlives the manager (it owns it).
  TXYLPrjEffectManager(TXylProject* Project, ini::TIniFile* Document);

  TXylProject* GetProject() const { return Project_; }
  int32_t GetSlideCount() override;
  // A new prop over slide I's transition block (made when missing).
  core::TRef<effects::TEffectProp> GetSlideEffectObject(int32_t I) override;

 private:
  TXylProject* Project_;
};

}  // namespace project
