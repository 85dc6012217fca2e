/*
 * Picks the converter for a project stream and loads its result as a document. FindConverter asks
 * the installed factory for a converter and offers it each converted text again until the
 * requested version is reached or no progress is made; LoadProject then runs the chosen converter
 * and parses the text. The revision helpers map a project's format number to a program version.
 */
#include "project/convert/project_converter.h"

#include <atomic>
#include <charconv>
#include <string>

#include "core/hook_registry.h"
#include "core/utf8.h"
#include "ini/ini_stream_value.h"

namespace project {

namespace {

// Atomic, because projects may be opened on several threads while they share this one pointer.
std::atomic<TConverterFactory> Factory{nullptr};

}  // namespace

XYL_DECLARE_HOOK(g_ConverterFactoryHook, "project::SetConverterFactory");
TConverterFactory SetConverterFactory(TConverterFactory NewFactory) {
  // Passing nil clears the factory without marking the hook. The exchange hands back the replaced
  // factory in one step, so the caller can chain to it.
  if (NewFactory) g_ConverterFactoryHook.MarkInstalled();
  return Factory.exchange(NewFactory);
}
TConverterFactory GetConverterFactory() { return Factory.load(); }

int32_t RevisionToVersion(int64_t Revision) {
  if (Revision <= 0) return 0;
  if (Revision <= 9) return 448;
  if (Revision >= 34) return kNewerProjectVersion;
  if (Revision >= 22) return int32_t(867 + Revision);
  static constexpr int32_t kFrom10[] = {500, 558, 559, 560, 570, 600, 650, 700, 750, 752, 799, 800};
  // Index 0 stands for revision 10: revision 14 reads index 4, which is 570. The tests above keep
  // the index within 0 to 11.
  return kFrom10[Revision - 10];
}

int64_t ReadProjectRevision(core::TStream* Stream) {
  Stream->SetPosition(0);
  const std::string Text = core::UTF16ToUTF8(ini::ReadIniStreamValue(Stream, u"main", u"MinorVersion", u"0"));
  Stream->SetPosition(0);
  int32_t Revision = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Revision);
  // The whole text must be a number: "9a" stops early and "99999999999" overflows, and both give
  // 0.
  return Error == std::errc() && End == Text.data() + Text.size() ? Revision : 0;
}

TNewerVersionConverter::TNewerVersionConverter() {
  SourceVersion = kNewerProjectVersion;
  TargetVersion = kNewerProjectVersion;
}

bool TNewerVersionConverter::Convert(core::TStream*) { return false; }

core::TRef<TXylConverter> TConvertServices::FindConverter(core::TStream* Stream, int32_t Requested,
                                                          const UString& FileName,
                                                          const TConverterParams& OnGetParam) {
  // Each converter of the chain brings the text one step nearer to the
  // requested version; a step that makes no progress ends the chain.
  core::TRef<TXylConverter> Previous;
  core::TRef<core::TMemoryStream> Intermediate;
  core::TStream* Input = Stream;
  for (;;) {
    const TConverterFactory Make = GetConverterFactory();
    core::TRef<TXylConverter> Answer = Make ? Make(Input, FileName, OnGetParam) : nullptr;
    // A newer program's project ends the search at once, whatever version was requested.
    if (Answer && dynamic_cast<TNewerVersionConverter*>(Answer.Get())) return Answer;
    // A target beyond Requested, or the same target as in the round before, is no progress; the
    // previous converter, nil in the first round, is then the answer.
    const bool Progress = Answer && Answer->TargetVersion <= Requested &&
                          (!Previous || Previous->TargetVersion != Answer->TargetVersion);
    if (!Progress) return Previous;
    if (Answer->TargetVersion == Requested) return Answer;
    if (!Intermediate) {
      Intermediate = core::New<core::TMemoryStream>();
    } else {
      Intermediate->Clear();
    }
    if (!Answer->Convert(Intermediate.Get())) return Previous;
    Intermediate->SetPosition(0);
    Previous = Answer;
    Input = Intermediate.Get();
  }
}

core::TRef<ini::TIniFile> TConvertServices::LoadProject(TXylConverter* Converter) {
  if (!Converter || !Converter->Source) return nullptr;
  auto Document = core::New<ini::TIniFile>();
  bool Loaded = false;
  // Equal versions need no conversion, so the source is parsed directly from its start.
  if (Converter->SourceVersion == Converter->TargetVersion) {
    Converter->Source->SetPosition(0);
    Loaded = Document->LoadFromStream(Converter->Source);
  } else {
    auto Converted = core::New<core::TMemoryStream>();
    if (Converter->Convert(Converted.Get())) {
      Converted->SetPosition(0);
      Loaded = Document->LoadFromStream(Converted.Get());
    }
  }
  return Loaded ? Document : nullptr;
}

}  // namespace project
