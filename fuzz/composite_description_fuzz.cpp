// The composite-audio description reader and the volume-curve text: any text
// reads without a crash or a hang, and a description that reads mixes a few
// blocks (no file is opened: the player's open event answers nothing, so only
// nested descriptions make items).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/utf8.h"
#include "media/composite_decoder.h"

namespace {

class TNoFilesPlayer : public media::TMusicPlayer {
 public:
  bool IsReady() override { return true; }
  void SetOnCloseStream(media::TCloseStreamEvent) override {}
  void SetOnOpenStream(media::TOpenStreamEvent) override {}
  media::TOpenStreamEvent GetOnOpenStream() override {
    return [](const core::UString&) { return core::TRef<core::TStream>(); };
  }
  media::TCloseStreamEvent GetOnCloseStream() override { return {}; }
  double GetClockTime() override { return 0; }
  media::TChannel* AddChannel(const core::UString&, int32_t) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  core::UString Text;
  if (!core::TryUTF8ToUTF16(Data + 1, int32_t(Size) - 2, 0, int32_t(Size) - 1, Text)) return 0;
  if (Data[0] & 1) {
    media::TCompositeItem Item;
    Item.Duration = int32_t(Data[0]) * 97;
    Item.ParseVolumeText(Text, int32_t(Data[0] >> 4) * 100);
    return 0;
  }
  const core::UString Description = core::UString(media::kCompositeGuid) + Text;
  media::TCompositeParams Params;
  if (!Params.LoadFromString(Description)) return 0;
  Params.SaveToString();
  media::TWaveInfo Info;
  Params.FillWaveInfo(Info);
  auto Player = core::New<TNoFilesPlayer>();
  media::TCompositeConverter Converter(Player.Get(), Description);
  if (!Converter.Open(Info)) return 0;
  for (int I = 0; I < 4 && Converter.GetData(10000); ++I) Converter.OutBuffer().Consume(10000);
  Converter.SetPosition(double(Data[0]) * 50);
  Converter.GetData(10000);
  return 0;
}
