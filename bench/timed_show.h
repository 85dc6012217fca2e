// A show of many slides at random sync positions, for the benchmarks that
// look up the slide of each frame time: its document, show source, the sync
// positions (ms) and the frame times of two passes of the repeated show.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "effects/show_source.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace bench {

struct TTimedShow {
  // Slides of 2 to 8 s each, drawn from Seed; Frames times spread evenly
  // over two passes.
  TTimedShow(uint32_t Seed, int32_t Slides, int32_t Frames) {
    std::mt19937 random(Seed);
    std::string text = "[Main]\nobject TheEffect:AnEffect\n  time=1000\nend\n[Times]\nopt_slidescount=" +
                       std::to_string(Slides) + "\n";
    int32_t at = 0;
    for (int32_t i = 0; i < Slides; ++i) {
      at += 2000 + int32_t(random() % 6000);
      Sync.push_back(at);
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(at) + "\n";
    }
    Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(text));
    Accessor = scene::CreateRealFileAccessor();
    Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
    for (int32_t k = 0; k < Frames; ++k) Times.push_back(2.0 * at * (k + 0.5) / Frames);
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<effects::TXylSource> Source;
  std::vector<double> Sync;
  std::vector<double> Times;
};

}  // namespace bench
