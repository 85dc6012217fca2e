// The "Filter" and "Mod" block loaders on untrusted project text: every block
// of any document must load, prepare, describe its parameters, take a new
// value and run over a lookup table without crashing, hanging or leaving the
// numbers: a modifier's value is finite, a chain's kind is 0 .. 3.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/case_folding.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"
#include "scene/object_filters.h"
#include "scene/object_mods.h"
#include "scene/scene_units.h"

namespace {

class TVariable : public scene::TParamGetter {
 public:
  TVariable(const core::UString& Name, double Value) : TParamGetter(Name, 0, false), Value(Value) {}
  double Value;
  void Execute(scene::TCalcStack& Stack) override { Stack.Push(Value); }
  double GetValue() override { return Value; }
  void SetValue(double V) override { Value = V; }
};

// Knows the time of every group named "Pos" or "Opacity" and the parameter "Pos.X".
struct TObject {
  core::TRef<TVariable> Time = core::New<TVariable>(u"Pos", 0.4), X = core::New<TVariable>(u"Pos.X", 12);
  core::TRef<scene::TCalcFunc> Find(const core::TByteString& Text, int32_t Start, int32_t Length,
                                    bool IsTime) {
    const std::string_view name = Text.View().substr(size_t(Start), size_t(Length));
    if (IsTime && (name == "Pos" || name == "Opacity")) return core::TRef<scene::TCalcFunc>(Time.Get());
    if (!IsTime && name == "Pos.X") return core::TRef<scene::TCalcFunc>(X.Get());
    return nullptr;
  }
};

constexpr int32_t kMaxBlocks = 48;  // what one input may cost

struct TLoader {
  TObject Object;
  core::TRef<scene::TObjectFilter> Chain;
  scene::TFilterTable Table;
  int32_t Blocks = 0;

  void Exercise(scene::TObjectFilter* F) {
    const int32_t count = F->GetParamCount();
    if (count < 0 || size_t(count) != F->GetParamNames().size()) std::abort();
    F->GetTitle();
    for (int32_t i = -1; i <= count; ++i) F->GetParamValue(i);
    if (count > 0) F->SetParam(Blocks % count, u"7");
    scene::AttachNode(F, F->Node());  // prepared again after the change
    if (!std::isfinite(F->Evaluate())) std::abort();
  }

  void Load(ini::TIniList* Block) {
    if (++Blocks > kMaxBlocks) return;
    core::TRef<scene::TObjectFilter> f;
    const core::UString type = Block->GetValue();
    if (core::SameText(type, u"Filter")) {
      // The previous chain object is taken again when it accepts the block.
      if (Chain && scene::AttachNode(Chain.Get(), Block)) return Exercise(Chain.Get());
      f = scene::CreateFilterFromNode(Block);
    } else if (core::SameText(type, u"Mod")) {
      f = core::New<scene::TXylObjectMod>(scene::TModResolver::Of<&TObject::Find>(&Object));
      if (!scene::AttachNode(f.Get(), Block)) return;
    }
    if (!f) return;
    Exercise(f.Get());
    scene::SetFilterAt(Table, ini::GetInteger(Block->FindValue(u"slot"), Blocks), f);
    f->SetNext(std::move(Chain));
    Chain = std::move(f);
  }

  void Walk(ini::TIniList* List, int32_t Depth) {
    if (Depth > 8) return;
    for (ini::TIniObject* o = List->GetFirstObject(); o && Blocks <= kMaxBlocks; o = List->GetNextObject(o)) {
      Load(o);
      Walk(o, Depth + 1);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(
      core::TByteString::FromString(std::string_view(reinterpret_cast<const char*>(Data), Size)));
  TLoader loader;
  loader.Walk(doc.Get(), 0);
  for (int32_t i = 0; i < doc->SectionCount(); ++i) loader.Walk(doc->GetSection(i), 0);
  if (scene::CombinedKind(loader.Chain.Get()) > scene::fkMixing) std::abort();
  double value = 0;
  if (scene::EvaluateChain(loader.Chain.Get(), value) && !std::isfinite(value)) std::abort();
  std::vector<raster::TFColorA> table(256 * 4);
  for (size_t i = 0; i < table.size(); ++i) table[i] = {uint8_t(i), uint8_t(i * 7), uint8_t(i / 4), 0};
  scene::ApplyChainToPixels(loader.Chain.Get(), table.data(), 256, 4);
  for (int32_t i = 0; i < 300; i += 37) scene::GetFilterAt(loader.Table, i);
  scene::FreeFilterTable(loader.Table);
  return 0;
}
