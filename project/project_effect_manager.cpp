#include "project/project_effect_manager.h"

#include "project/xyl_project.h"

namespace project {

TXYLPrjEffectManager::TXYLPrjEffectManager(TXylProject* Project, ini::TIniFile* Document)
    : TXYLEffectManager(Document, 0, 0), Project_(Project) {}

int32_t TXYLPrjEffectManager::GetSlideCount() { return Project_->GetSlides()->GetCount(); }

core::TRef<effects::TEffectProp> TXYLPrjEffectManager::GetSlideEffectObject(int32_t I) {
  TSlide* slide = Project_->GetSlides()->GetItem(I < 0 ? 0 : I);
  if (I < 0 || !slide) return nullptr;
  ini::TIniObject* block = slide->GetEffectObject();
  if (!block) return nullptr;
  return NewEffectProp(block);
}

}  // namespace project
