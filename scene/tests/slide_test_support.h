// Slide hosts for the scene's tests: an accessor over a real file source of
// its own (so that the host's picture loader is registered with no other
// test's source) and fixed callbacks.
#pragma once

#include "scene/file_accessor.h"
#include "scene/runtime_slide.h"

namespace scene::test_support {

// A host whose output buffer is BufferW x BufferH pixels and whose project
// has no sections. Accessor nil: a new real file accessor.
inline core::TRef<TXylSlideHost> MakeTestHost(TFileAccessor* Accessor = nullptr, int32_t BufferW = 64,
                                              int32_t BufferH = 32,
                                              TXylSlideHost::TEffectResourceCallback Resources = {}) {
  core::TRef<TFileAccessor> accessor =
      Accessor ? core::TRef<TFileAccessor>(Accessor) : CreateRealFileAccessor();
  return core::New<TXylSlideHost>(
      accessor.Get(), true, u"",
      [BufferW, BufferH](int32_t& W, int32_t& H) {
        W = BufferW;
        H = BufferH;
      },
      [](const core::UString&) -> ini::TIniList* { return nullptr; }, std::move(Resources));
}

}  // namespace scene::test_support

#include <string>
#include <vector>

#include "scene/tests/filter_test_support.h"

namespace scene::test_support {

// A slide of W x H built from the object blocks of Lines (inside the slide's
// root block) with the installed factory; the host's design size is
// DesignW x DesignH.
class TSlideRig {
 public:
  explicit TSlideRig(const std::vector<std::string>& Lines, float W = 1920, float H = 1080,
                     int32_t Duration = 3000, int32_t DesignW = 1920, int32_t DesignH = 1080) {
    std::vector<std::string> text = {"[Slide1]", "object Slide:Root"};
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    Host = MakeTestHost(nullptr, DesignW, DesignH);
    Host->DesignWidth = DesignW;
    Host->DesignHeight = DesignH;
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Slide->Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), Duration, 0, 0);
    Slide->SetNaturalSize({W, H});
    Slide->NextBegin = Duration;
    Slide->Bind(Slide->Props, false);
  }
  template <class T>
  T* Child(size_t I = 0) const {
    return I < Slide->Children.size() ? dynamic_cast<T*>(Slide->Children[I]) : nullptr;
  }
  void MoveTo(double Time) { Slide->MoveToTime(Time, true); }

  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;
};

}  // namespace scene::test_support
