// Shared pieces of the project tests: program settings of the test's own,
// a listener that records notifications, slides with given durations.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "project/program_services.h"
#include "project/xyl_project.h"

namespace project::testing_support {

// Program services over a settings document of the test; installed for the
// fixture's lifetime, the earlier ones put back after.
class TTestProgram : public TProgramServices {
 public:
  TTestProgram() : Store_(core::New<ini::TIniOptionsStore>(Settings_.Get())) {}
  ini::TOptionsStore* GetSettings() override { return Store_.Get(); }
  void Set(const UString& Descriptor, bool On) { Store_->WriteBool(Descriptor, On); }

 private:
  core::TRef<ini::TIniFile> Settings_ = core::New<ini::TIniFile>();
  core::TRef<ini::TIniOptionsStore> Store_;
};

class TInstalledProgram {
 public:
  TInstalledProgram() : Program(core::New<TTestProgram>()), Previous_(SetProgramServices(Program.Get())) {}
  ~TInstalledProgram() { SetProgramServices(Previous_.Get()); }
  core::TRef<TTestProgram> Program;

 private:
  core::TRef<TProgramServices> Previous_;
};

// Records (kind, slide index or -1) of the kinds it is subscribed to.
class TRecorder : public TProjectHandler {
 public:
  std::vector<std::pair<int32_t, int32_t>> Log;
  void HandleEvent(core::TRefObject*, int32_t Kind, void* Param) override {
    auto* slide = Kind == kSlideSelectionChanged ? static_cast<TSlide*>(static_cast<core::TRefObject*>(Param))
                                                 : nullptr;
    Log.emplace_back(Kind, slide ? slide->GetIndex() : -1);
  }
};

// Checks one effect of the project's store, so that transitions play
// (slides with the default transition play none while nothing is checked).
inline void CheckAnEffect(TXylProject* Project) {
  Project->GetEffectManager()->AddCustomEffect()->SetChecked(2);
}

inline void AddSlides(TXylProject* Project, std::initializer_list<int32_t> Durations) {
  for (int32_t d : Durations) Project->GetSlides()->AddNew(false)->SetDuration(d);
}

}  // namespace project::testing_support
