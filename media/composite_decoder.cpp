#include "media/composite_decoder.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/ini_parser.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/music_classes.h"
#include "media/stream_wrapper.h"
#include "os/path_strings.h"

namespace media {

namespace {

constexpr size_t kGuidLength = 36;
constexpr int64_t kBlockBytes = 10000;
constexpr int32_t kBlockFrames = 2500;
constexpr int32_t kOpenAheadMs = 5000;
// FadeCount above this makes an item unreadable.
constexpr int32_t kMaxFadeCount = 1000000;
// Envelopes and points read per item: every envelope is stepped once per
// frame, so a description claiming a million of them would mix for hours.
constexpr int32_t kMaxEnvelopes = 64;
constexpr int32_t kMaxPoints = 100000;
// Items read from one description.
constexpr int32_t kMaxItems = 10000;

// How deep the converters of the running thread are nested in each other.
thread_local int32_t g_Nesting = 0;

struct TNestingGuard {
  TNestingGuard() { ++g_Nesting; }
  ~TNestingGuard() { --g_Nesting; }
};

core::UString Num(int64_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

int32_t ClampToInt(double Value) {
  if (std::isnan(Value)) return 0;
  return int32_t(std::clamp(std::nearbyint(Value), double(INT32_MIN), double(INT32_MAX)));
}

int32_t ClampToInt(int64_t Value) { return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

// Mix sums saturate: a project's volumes may be anything, and a sum that
// wrapped would play at the other sign instead of clipping.
int32_t SaturatedAdd(int32_t Sum, int32_t Add) { return ClampToInt(int64_t(Sum) + Add); }

core::UString VolSection(const core::UString& Owner, int32_t Envelope, int32_t Point) {
  return u"Vol_" + Owner + u"_" + Num(Envelope) + u"_" + Num(Point);
}

// Reads FadeCount envelopes of Owner's points into List; false when the
// count is out of range.
bool ReadEnvelopes(const ini::TIniFile& Ini, const core::UString& Section, const core::UString& Owner,
                   TVolumeParamsList& List) {
  const int32_t Count = Ini.ReadInteger(Section, u"FadeCount", 0);
  if (Count < 0 || Count > kMaxFadeCount) return false;
  for (int32_t E = 0; E < std::min(Count, kMaxEnvelopes); ++E) {
    TVolumeParams* Envelope = List.Add();
    for (int32_t J = 0; J < kMaxPoints; ++J) {
      const core::UString Name = VolSection(Owner, E, J);
      const int32_t Time = Ini.ReadInteger(Name, u"0", -1);
      const int32_t Volume = Ini.ReadInteger(Name, u"1", -1);
      if (Volume < 0) break;
      Envelope->AddPoint(Time, Volume);
    }
  }
  return true;
}

// One part of a description (the text after a GUID) read into Params, its
// items' time lines shifted by Offset ms. Answers the part's Duration.
int64_t ReadPart(const core::UString& Part, int64_t Offset, TCompositeParams& Params) {
  // Held by reference: what the document owns is freed when its last
  // reference goes (Dispose), which a document on the stack never gets.
  core::TRef<ini::TIniFile> Document = core::New<ini::TIniFile>();
  ini::TIniFile& Ini = *Document;
  if (!Ini.LoadFromEscapedText(core::TByteString::FromString(core::UTF16ToUTF8(Part)))) return -1;
  for (int32_t I = 0; Params.Items.size() < size_t(kMaxItems); ++I) {
    const core::UString Section = Num(I);
    const core::UString FileName = Ini.ReadString(Section, u"FileName", u"");
    if (FileName.empty()) break;
    auto Item = std::make_unique<TCompositeItem>();
    Item->FileName = FileName;
    Item->TimeLine = ClampToInt(Ini.ReadInteger(Section, u"TimeLine", 0) + Offset);
    Item->BeginTime = Ini.ReadInteger(Section, u"BeginTime", 0);
    Item->Duration = Ini.ReadInteger(Section, u"Duration", 0);
    if (!ReadEnvelopes(Ini, Section, Section, Item->Volumes)) break;
    Params.Items.push_back(std::move(Item));
  }
  if (Ini.FindSection(u"MainVolume")) {
    // Each part's main volume replaces the one before; its times stay.
    auto Main = std::make_unique<TVolumeParamsList>(false);
    if (ReadEnvelopes(Ini, u"MainVolume", u"MainVolume", *Main)) Params.Main = std::move(Main);
  }
  return Ini.ReadInteger(u"Main", u"Duration", 0);
}

// --- Envelopes ---------------------------------------------------------------------

void SetGain(TVolumeParams& Envelope, double Gain) {
  Envelope.Gain = Gain;
  Envelope.Unity = Gain > 0.99 && Gain < 1.01;
}

void SeekEnvelope(TVolumeParams& Envelope, int64_t P) {
  double Gain = 0;
  for (const TVolumeItem2& Segment : Envelope.Segments)
    if (Segment.Position > P) {
      Gain = Segment.EndGain - double(Segment.Position - P) * Segment.Slope / 4;
      break;
    }
  SetGain(Envelope, Gain);
}

struct TStep {
  double Slope = 0;
  bool Ended = false, Flat = false;
};

TStep StepEnvelope(TVolumeParams& Envelope, int64_t P) {
  TStep Step;
  const auto& S = Envelope.Segments;
  const int32_t Count = int32_t(S.size());
  if (P < 0) {
    SetGain(Envelope, Envelope.Points.empty() ? 1.0 : Envelope.Points[0].Volume / 1000.0);
    Step.Flat = true;
    return Step;
  }
  if (Count == 0) {
    Step.Ended = true;
    return Step;
  }
  const int32_t K = Envelope.Index;
  if (K >= 0 && K < Count - 2 && S[K].Position < P && P < S[K + 1].Position) {
    Step.Slope = S[K + 1].Slope;
    Step.Flat = S[K + 1].Flat;
    return Step;
  }
  if (P > S[Count - 1].Position) {
    Step.Ended = S[Count - 1].IsLast;
    Step.Flat = true;
    return Step;
  }
  for (int32_t I = 0; I + 1 < Count && S[I].Position < P; ++I) {
    Step.Slope = S[I + 1].Slope;
    Step.Flat = S[I + 1].Flat;
    Envelope.Index = I;
  }
  return Step;
}

// Where the next description begins after From: the next GUID that is not
// a key's value (an item's file name may itself be a description).
size_t NextDescription(const core::UString& Text, size_t From) {
  for (size_t At = Text.find(kCompositeGuid, From); At != core::UString::npos;
       At = Text.find(kCompositeGuid, At + 1))
    if (At == 0 || Text[At - 1] != u'=') return At;
  return Text.size();
}

// Whether a file name reads back as written: the document's reader ends a
// value at a line break and trims blanks at both ends, and a description
// GUID inside the name would start a description of its own (a name that is
// itself a description begins with one, right after the key's "=").
// Every item's name is asked, so this is one walk that copies nothing: a GUID
// may stand only at the start or after a "=" (as in "=" + Name).
bool CanCarryFileName(const core::UString& Name) {
  auto Blank = [](char16_t C) { return C < 0x80 && ini::IsIniBlank(uint8_t(C)); };
  if (!Name.empty() && (Blank(Name.front()) || Blank(Name.back()))) return false;
  const std::u16string_view Guid(kCompositeGuid);
  for (size_t I = 0; I < Name.size(); ++I) {
    const char16_t C = Name[I];
    if (C == u'\r' || C == u'\n') return false;
    if (C == Guid[0] && I > 0 && Name[I - 1] != u'=' && Name.compare(I, Guid.size(), Guid) == 0) return false;
  }
  return true;
}

core::UString TakeNumberText(const core::UString& Text, size_t From, size_t To) {
  return Text.substr(From, To - From);
}

}  // namespace

TVolumeParams* TVolumeParamsList::Add() {
  Envelopes.push_back(std::make_unique<TVolumeParams>());
  return Envelopes.back().get();
}

void BuildSegments(TVolumeParams& Envelope, int32_t DurationMs) {
  std::vector<TVolumeItem> Copies = Envelope.Points;
  if (!Copies.empty()) Copies.push_back({DurationMs, Copies.back().Volume});
  std::stable_sort(Copies.begin(), Copies.end(),
                   [](const TVolumeItem& A, const TVolumeItem& B) { return A.Time < B.Time; });
  // Of two points at one time the later one stands.
  std::vector<TVolumeItem> Points;
  for (size_t I = 0; I < Copies.size(); ++I)
    if (I + 1 == Copies.size() || Copies[I + 1].Time != Copies[I].Time) Points.push_back(Copies[I]);
  Envelope.Segments.clear();
  Envelope.Index = -1;
  double PrevVolume = Envelope.Points.empty() ? 1000 : Envelope.Points[0].Volume;
  int64_t PrevPos = 0;
  for (size_t I = 0; I < Points.size(); ++I) {
    TVolumeItem2 Segment;
    Segment.Position = CompositeBytes(Points[I].Time);
    if (Segment.Position == PrevPos) {
      Segment.Slope = 0;
      Segment.Flat = true;
    } else {
      Segment.Slope = (Points[I].Volume - PrevVolume) / (250.0 * double(Segment.Position - PrevPos));
      Segment.Flat = Points[I].Volume == PrevVolume;
    }
    Segment.IsLast = I + 1 == Points.size();
    Segment.EndGain = Points[I].Volume / 1000.0;
    PrevVolume = Points[I].Volume;
    PrevPos = Segment.Position;
    Envelope.Segments.push_back(Segment);
  }
}

void PrepareEnvelopes(TVolumeParamsList& List, int32_t DurationMs) {
  auto& E = List.Envelopes;
  E.erase(std::remove_if(E.begin(), E.end(), [](const auto& Envelope) { return Envelope->Auto; }), E.end());
  for (auto& Envelope : E) BuildSegments(*Envelope, DurationMs);
  if (!List.AutoFade) return;
  TVolumeParams* Fade = List.Add();
  Fade->Auto = true;
  Fade->AddPoint(0, 0);
  Fade->AddPoint(10, 1000);
  Fade->AddPoint(ClampToInt(int64_t(DurationMs) - 10), 1000);
  Fade->AddPoint(DurationMs, 0);
  BuildSegments(*Fade, DurationMs);
}

void SeekEnvelopes(TVolumeParamsList& List, int64_t Position) {
  for (auto& Envelope : List.Envelopes) SeekEnvelope(*Envelope, Position);
}

bool AdvanceEnvelopes(TVolumeParamsList& List, int64_t Position) {
  bool Ended = true;
  for (auto& Envelope : List.Envelopes) {
    const TStep Step = StepEnvelope(*Envelope, Position + 1);
    if (!Step.Flat) SetGain(*Envelope, Envelope->Gain + Step.Slope);
    Ended = Ended && Step.Ended;
  }
  return Ended;
}

double EnvelopesGain(const TVolumeParamsList& List, bool& Unity) {
  double Gain = 1;
  Unity = true;
  for (const auto& Envelope : List.Envelopes)
    if (!Envelope->Unity) {
      Gain *= Envelope->Gain;
      Unity = false;
    }
  return Gain;
}

// --- Items and params ------------------------------------------------------------

TCompositeItem::~TCompositeItem() = default;

void TCompositeItem::ParseVolumeText(const core::UString& Text, int32_t StartOffset) {
  TVolumeParams* Envelope = nullptr;
  bool HaveLast = false, Closed = false, Remembered = false;
  int32_t LastTime = 0, L = 0, V = 0;
  size_t Start = 0;
  while (Start <= Text.size() && !Closed) {
    size_t End = Text.find(u',', Start);
    if (End == core::UString::npos) End = Text.size();
    const size_t Colon = Text.find(u':', Start);
    const bool HasPair = Colon != core::UString::npos && Colon < End;
    int32_t Position = 0, Gain = 0;
    bool Valid = HasPair;
    if (HasPair) {
      // Project text is the user's data: a malformed number skips its pair
      // instead of failing the whole soundtrack.
      try {
        Position = core::StrToIntStrict(TakeNumberText(Text, Start, Colon));
        Gain = core::StrToIntStrict(TakeNumberText(Text, Colon + 1, End));
      } catch (const core::EConvertError&) {
        Valid = false;
      }
    }
    Start = End + 1;
    if (!Valid) continue;
    int32_t T = ClampToInt(double(Position) / 44100 * 1000);
    if (HaveLast && T <= LastTime) T = LastTime + 1;
    LastTime = T;
    HaveLast = true;
    const int64_t Len = int64_t(T) - StartOffset;
    int32_t Volume = ClampToInt(double(Gain) / 65536 * 1000);
    if (!Envelope) Envelope = AddEnvelope();
    if (Len < Duration) {
      Envelope->AddPoint(ClampToInt(Len), Volume);
      L = ClampToInt(Len);
      V = Volume;
      Remembered = true;
      continue;
    }
    // The closing point: the curve cut at the item's end.
    if (Remembered) {
      const double Fraction = L < Len ? double(int64_t(Duration) - L) / double(Len - L) : 0;
      Volume = ClampToInt(double(int64_t(Volume) - V) * Fraction + V);
    }
    Envelope->AddPoint(Duration, Volume);
    Closed = true;
  }
}

TCompositeItem* TCompositeParams::AddItem(core::UString FileName, int32_t TimeLine) {
  auto Item = std::make_unique<TCompositeItem>();
  Item->FileName = std::move(FileName);
  Item->TimeLine = TimeLine;
  Items.push_back(std::move(Item));
  return Items.back().get();
}

void TCompositeParams::RemoveItem(TCompositeItem* Item) {
  Items.erase(std::remove_if(Items.begin(), Items.end(), [Item](const auto& I) { return I.get() == Item; }),
              Items.end());
}

void TCompositeParams::Clear() {
  Items.clear();
  Main.reset();
}

TVolumeParams* TCompositeParams::MainVolume() {
  if (!Main) Main = std::make_unique<TVolumeParamsList>(false);
  return Main->Add();
}

namespace {

// The description's INI text written straight out, escaped as a one-line
// value (a backslash doubled, a line break as "\\n"): the text a document of
// these sections would give, without building the document. Long soundtracks
// and a comment per slide make many descriptions, so this is on the way of
// every show's start.
// Writes the description as UTF-16 at once, after the description's GUID:
// the text is built for every slide's comment, and a byte text converted
// afterwards cost as much again. (The system's UTF-8 carries every code unit
// through unchanged, so this is the text a byte writer gives.) The text
// gathers in a buffer on the stack and a description that fits there (a
// slide's comment) becomes its string in one allocation of its exact size,
// which the caller keeps; a longer one spills into a growing string.
class TDescriptionWriter {
 public:
  // Items: how many items the description holds (sizes a spilled text).
  explicit TDescriptionWriter(size_t Items) : Items_(Items) {
    const std::u16string_view Guid(kCompositeGuid);
    std::copy(Guid.begin(), Guid.end(), Buffer_);
    Length_ = Guid.size();
  }
  void Section(std::string_view Name) {
    Put('[');
    Put(Name);
    Put(']');
    Break();
  }
  void Integer(std::string_view Key, int64_t Value) {
    Put(Key);
    Put('=');
    Number(Value);
    Break();
  }
  void Text(std::string_view Key, const core::UString& Value) {
    Put(Key);
    Put('=');
    for (const char16_t C : Value) {
      Room(2);
      Buffer_[Length_++] = C;
      if (C == u'\\') Buffer_[Length_++] = u'\\';
    }
    Break();
  }
  // "FadeCount" in the owner's section, then a section "Vol_<owner>_<e>_<j>"
  // for every point (the automatic envelopes are never written).
  void Envelopes(std::string_view Owner, const TVolumeParamsList& List) {
    int32_t Count = 0;
    for (const auto& Envelope : List.Envelopes)
      if (!Envelope->Auto) ++Count;
    Integer("FadeCount", Count);
    int32_t E = 0;
    for (const auto& Envelope : List.Envelopes) {
      if (Envelope->Auto) continue;
      for (size_t J = 0; J < Envelope->Points.size(); ++J) {
        Put("[Vol_");
        Put(Owner);
        Put('_');
        Number(E);
        Put('_');
        Number(int64_t(J));
        Put(']');
        Break();
        Integer("0", Envelope->Points[J].Time);
        Integer("1", Envelope->Points[J].Volume);
      }
      ++E;
    }
  }
  core::UString Take() {
    if (Out_.empty()) return core::UString(Buffer_, Length_);
    Flush();
    return std::move(Out_);
  }

 private:
  // A slide's comment fits; each piece costs a bounds check and a copy, not
  // a call of the string's append.
  static constexpr size_t kBuffer = 1024;
  // About what an item of a soundtrack takes, to size a spilled text once;
  // that first size is capped (a text of more items grows as it goes).
  static constexpr size_t kUnitsPerItem = 384;
  static constexpr size_t kMaxFirstSize = size_t(1) << 20;
  void Room(size_t N) {
    if (Length_ + N > kBuffer) Flush();
  }
  void Put(char C) {
    Room(1);
    Buffer_[Length_++] = char16_t(uint8_t(C));
  }
  void Put(std::string_view Text) {
    if (Text.size() > kBuffer) {
      for (const char C : Text) Put(C);
      return;
    }
    Room(Text.size());
    for (const char C : Text) Buffer_[Length_++] = char16_t(uint8_t(C));
  }
  void Flush() {
    if (Out_.empty())
      Out_.reserve(std::clamp(std::min(Items_, kMaxFirstSize) * kUnitsPerItem, 2 * kBuffer, kMaxFirstSize));
    Out_.append(Buffer_, Length_);
    Length_ = 0;
  }
  void Number(int64_t Value) {
    char Digits[24];
    const auto End = std::to_chars(Digits, Digits + sizeof(Digits), Value).ptr;
    Put(std::string_view(Digits, size_t(End - Digits)));
  }
  void Break() { Put("\\n"); }
  char16_t Buffer_[kBuffer];
  size_t Length_ = 0;
  size_t Items_;
  core::UString Out_;
};

}  // namespace

core::UString TCompositeParams::SaveToString() const {
  try {
    TDescriptionWriter W(Items.size());
    W.Section("Main");
    W.Integer("Duration", Duration);
    for (size_t I = 0; I < Items.size(); ++I) {
      const TCompositeItem& Item = *Items[I];
      // A name that would read back as another name (or split the text) is
      // not written: the mix would play another file or none.
      if (!CanCarryFileName(Item.FileName)) return {};
      char Digits[24];
      const std::string_view Section(Digits,
                                     size_t(std::to_chars(Digits, Digits + sizeof(Digits), I).ptr - Digits));
      W.Section(Section);
      W.Text("FileName", Item.FileName);
      W.Integer("TimeLine", Item.TimeLine);
      W.Integer("BeginTime", Item.BeginTime);
      W.Integer("Duration", Item.Duration);
      W.Envelopes(Section, Item.Volumes);
    }
    if (Main && !Main->Envelopes.empty()) {
      W.Section("MainVolume");
      W.Envelopes("MainVolume", *Main);
    }
    return W.Take();
  } catch (const std::exception&) {
    return {};
  }
}

bool TCompositeParams::LoadFromString(const core::UString& Text) {
  Clear();
  Duration = 0;
  // Several descriptions written one after another play one after another.
  int64_t Sum = 0;
  size_t At = 0;
  const core::UString Guid(kCompositeGuid);
  try {
    while (Text.compare(At, kGuidLength, Guid) == 0 && Text.size() - At >= kGuidLength) {
      At += kGuidLength;
      const size_t Next = NextDescription(Text, At);
      const int64_t PartDuration = ReadPart(Text.substr(At, Next - At), Sum, *this);
      At = Next;
      if (PartDuration < 0) continue;
      Sum += PartDuration;
      Duration = ClampToInt(Sum);
    }
  } catch (const std::exception&) {
    // A part that does not read as text ends the description there.
  }
  return Duration >= 1 && !Items.empty();
}

void TCompositeParams::FillWaveInfo(TWaveInfo& Info) const {
  ZeroWaveInfo(Info);
  Info.Kind = kindComposite;
  Info.DurationMs = Duration;
  Info.Format = AudioOutputFormat;
}

// --- Hooks -----------------------------------------------------------------------

bool IsCompositeText(const core::UString& Text) {
  return Text.size() >= kGuidLength && Text.compare(0, kGuidLength, kCompositeGuid) == 0;
}

bool GetCompositeWaveInfo(const core::UString& Text, TWaveInfo& Info) {
  if (!IsCompositeText(Text)) return false;
  TCompositeParams Params;
  if (!Params.LoadFromString(Text)) return false;
  Params.FillWaveInfo(Info);
  return true;
}

std::unique_ptr<TWavConverter> MakeCompositeConverter(TMusicPlayer* Player, const core::UString& Text) {
  return std::make_unique<TCompositeConverter>(Player, Text);
}

void StartCompositeDecoderUnit() {
  IsCompositeDescription = IsCompositeText;
  IsCompositeDescriptionEntry.MarkInstalled();
  GetCompositeInfo = GetCompositeWaveInfo;
  GetCompositeInfoEntry.MarkInstalled();
  CreateCompositeConverter = MakeCompositeConverter;
  CreateCompositeConverterEntry.MarkInstalled();
}

// --- The converter ---------------------------------------------------------------

TCompositeConverter::TCompositeConverter(TMusicPlayer* Player, const core::UString& Description)
    : Player_(Player), Description_(Description), Mix_(size_t(kBlockFrames) * 2) {}

TCompositeConverter::~TCompositeConverter() {
  for (auto& Item : Params_.Items) CloseDecoder(Item.get());
}

namespace {

void SortByTimeLine(std::vector<TCompositeItem*>& List) {
  std::stable_sort(List.begin(), List.end(), [](const TCompositeItem* A, const TCompositeItem* B) {
    return A->TimeLine < B->TimeLine;
  });
}

}  // namespace

bool TCompositeConverter::Open(const TWaveInfo& Info) {
  TNestingGuard Nesting;
  InBuffer_.Format = AudioOutputFormat;
  Mixed_.Format = AudioOutputFormat;
  SetOutputFormat(AudioOutputFormat);
  for (auto& Item : Params_.Items) CloseDecoder(Item.get());
  Pending_.clear();
  Waiting_.clear();
  Playing_.clear();
  Finished_.clear();
  // Without items the converter mixes silence for as long as Duration says.
  Params_.LoadFromString(Description_);
  for (auto& Item : Params_.Items) {
    // An item playing to the end of its source is known to last no longer
    // than the rest of the mix; a length of 0 would silence it at once.
    const int64_t Rest = int64_t(Params_.Duration) - Item->TimeLine;
    const int64_t Length = Item->Duration > 0 ? std::min<int64_t>(Item->Duration, Rest) : Rest;
    PrepareEnvelopes(Item->Volumes, ClampToInt(Length));
    Pending_.push_back(Item.get());
  }
  if (Params_.Main) PrepareEnvelopes(*Params_.Main, Params_.Duration);
  SortByTimeLine(Pending_);
  TWaveInfo Own = Info;
  Own.Format = AudioOutputFormat;
  Started_ = false;
  // The base's Open positions at 0 (SetPosition below).
  return TWavConverter::Open(Own);
}

void TCompositeConverter::CloseDecoder(TCompositeItem* Item) {
  Item->Decoder.reset();
  if (Item->Stream) {
    TCloseStreamEvent Close = Player_ ? Player_->GetOnCloseStream() : TCloseStreamEvent();
    if (Close) Close(Item->Stream.Get());
    Item->Stream = nullptr;
  }
  Item->Opened = false;
}

bool TCompositeConverter::OpenDecoder(TCompositeItem* Item) {
  if (Item->Opened) return true;
  if (IsCompositeText(Item->FileName)) {
    // A description inside a description mixes through a converter of its
    // own, up to a few levels deep.
    if (g_Nesting >= kMaxNesting || !GetCompositeWaveInfo(Item->FileName, Item->Info)) return false;
    Item->Decoder = MakeCompositeConverter(Player_, Item->FileName);
    Item->Opened = true;
    if (!Item->Decoder->Open(Item->Info)) {
      CloseDecoder(Item);
      return false;
    }
    return true;
  }
  TOpenStreamEvent OpenEvent = Player_ ? Player_->GetOnOpenStream() : TOpenStreamEvent();
  core::UString Name = Item->FileName;
  // A file that does not open or decode is silence; said once per file.
  struct TFailureReport {
    const core::UString& Name;
    bool Opened = false;
    ~TFailureReport() {
      if (!Opened) core::ReportMissingFile(u"Sound cannot be read (silent)", Name);
    }
  } Report{Name};
  try {
    if (Item->Info.Kind == kindMp3 && Item->Info.EmbeddedMp3 != 0 && Item->Info.DataOffset != 0) {
      const size_t Mark = Name.rfind(u'?');
      if (Mark != core::UString::npos) Name.resize(Mark);
      Item->Stream = StreamWrapper::OpenShifted(Name, Item->Info.DataOffset);
      Item->Info.DataOffset = 0;
    } else {
      Item->Stream = OpenEvent ? OpenEvent(Name) : StreamWrapper::Open(Name);
    }
  } catch (const std::exception&) {
    Item->Stream = nullptr;
  }
  if (!Item->Stream) return false;
  Item->Opened = true;
  try {
    if (!TMediaInfoExtractor::GetInfo(Item->Stream.Get(), os::ExtractFileExt(Item->FileName), Item->Info) ||
        Item->Info.Kind == kindUnknown) {
      CloseDecoder(Item);
      return false;
    }
    StreamWrapper::Seek(Item->Stream.Get(), 0, 0);
    Item->Decoder = DecoderFactory ? DecoderFactory(Item->Stream.Get(), Item->FileName, Item->Info) : nullptr;
    if (!Item->Decoder) {
      CloseDecoder(Item);
      return false;
    }
    Item->Decoder->SetSource(Item->Stream.Get());
    if (!Item->Decoder->Open(Item->Info)) {
      CloseDecoder(Item);
      return false;
    }
  } catch (const std::exception&) {
    CloseDecoder(Item);
    return false;
  }
  Report.Opened = true;
  return true;
}

bool TCompositeConverter::StartItem(TCompositeItem* Item, double SourceMs) {
  if (!OpenDecoder(Item)) return false;
  Item->Decoder->SetOutputFormat(AudioOutputFormat);
  Item->Decoder->SetPosition(SourceMs);
  return true;
}

void TCompositeConverter::SetPosition(double Ms) {
  TNestingGuard Nesting;
  const int64_t A = int64_t(ValidPositionMs(Ms));
  Started_ = true;
  for (auto* List : {&Waiting_, &Playing_, &Finished_}) {
    for (TCompositeItem* Item : *List) {
      Item->StartOffset = -1;
      Pending_.push_back(Item);
    }
    List->clear();
  }
  SortByTimeLine(Pending_);
  MixPosition_ = CompositeBytes(A);
  Mixed_.Clear();
  OutBuffer_.Clear();
  for (size_t I = 0; I < Pending_.size();) {
    TCompositeItem* Item = Pending_[I];
    const int64_t TimeLine = Item->TimeLine;
    const int64_t End =
        TimeLine + (Item->Duration != 0 ? Item->Duration : int64_t(Item->Info.DurationMs) + 10000);
    std::vector<TCompositeItem*>* Target = nullptr;
    if (End <= A) {
      Target = &Finished_;
    } else if (!HasRoomToOpen()) {
      // Too many open: one already sounding is not heard; the rest wait for
      // OpenAhead.
      if (A <= TimeLine) break;
      Target = &Finished_;
    } else if (TimeLine - kOpenAheadMs <= A && A <= TimeLine) {
      SeekEnvelopes(Item->Volumes, CompositeBytes(A - TimeLine));
      if (StartItem(Item, Item->BeginTime)) Target = &Waiting_;
    } else if (TimeLine < A) {
      SeekEnvelopes(Item->Volumes, CompositeBytes(A - TimeLine));
      if (StartItem(Item, double(Item->BeginTime) + double(A - TimeLine))) Target = &Playing_;
    } else {
      break;
    }
    if (!Target) {
      ++I;
      continue;
    }
    Target->push_back(Item);
    Pending_.erase(Pending_.begin() + std::ptrdiff_t(I));
  }
  if (Params_.Main) SeekEnvelopes(*Params_.Main, MixPosition_);
  Position_ = double(A);
}

void TCompositeConverter::MixItem(TCompositeItem* Item, std::vector<TCompositeItem*>& Keep) {
  uint32_t Request = uint32_t(kBlockBytes);
  int32_t Frames = kBlockFrames;
  int64_t P = MixPosition_ - CompositeBytes(Item->TimeLine);
  if (Item->StartOffset >= 0) {
    Request = uint32_t(kBlockBytes - Item->StartOffset);
    Frames = int32_t(Request / 4);
    P = 0;
    Item->StartOffset = -1;
  }
  const int32_t Skip = kBlockFrames - Frames;
  const bool DecoderEnded = !Item->Decoder->GetData(Request);
  const auto* Samples = reinterpret_cast<const int16_t*>(Item->Decoder->OutBuffer().Data());
  TVolumeParamsList& List = Item->Volumes;
  SeekEnvelopes(List, P);
  bool ListEnded = false;
  for (int32_t O = 0; O < Frames; ++O) {
    if (AdvanceEnvelopes(List, P + 4 * int64_t(O))) {
      ListEnded = true;
      break;
    }
    bool Unity;
    double G = EnvelopesGain(List, Unity);
    if (G > 10) {
      SeekEnvelopes(List, P);
      AdvanceEnvelopes(List, P);
      G = EnvelopesGain(List, Unity);
    }
    int32_t* Sum = &Mix_[size_t(Skip + O) * 2];
    for (int32_t C = 0; C < 2; ++C) {
      const int32_t S = Samples[size_t(O) * 2 + size_t(C)];
      if (Unity || (G >= 0.99 && G < 1.01))
        Sum[C] = SaturatedAdd(Sum[C], S);
      else if (G > 0.00001)
        Sum[C] = SaturatedAdd(Sum[C], ClampToInt(S * G));
    }
  }
  Item->Decoder->OutBuffer().Consume(Request);
  if (ListEnded || DecoderEnded) {
    // Its file and decoder go now: a long soundtrack would otherwise hold
    // every file it has played. A seek back opens it again.
    CloseDecoder(Item);
    Finished_.push_back(Item);
  } else {
    Keep.push_back(Item);
  }
}

void TCompositeConverter::WriteOutput() {
  Mixed_.Reserve(uint32_t(kBlockBytes));
  auto* Out = reinterpret_cast<int16_t*>(Mixed_.WritePtr());
  TVolumeParamsList* Main = Params_.Main.get();
  for (int32_t J = 0; J < kBlockFrames; ++J) {
    double E = 1;
    bool Unity = true;
    if (Main) {
      AdvanceEnvelopes(*Main, MixPosition_ + 4 * int64_t(J));
      E = EnvelopesGain(*Main, Unity);
    }
    for (int32_t C = 0; C < 2; ++C) {
      int64_t Sum = Mix_[size_t(J) * 2 + size_t(C)];
      if (Main && !Unity) {
        if (E >= 1.01 || (E > 0.001 && E < 0.99))
          Sum = ClampToInt(double(Sum) * E);
        else if (E < 0.001)
          Sum = 0;
      }
      Out[size_t(J) * 2 + size_t(C)] = int16_t(std::clamp<int64_t>(Sum, -32768, 32767));
    }
  }
  Mixed_.SetFilled(Mixed_.Filled() + uint32_t(kBlockBytes));
  MixPosition_ += kBlockBytes;
}

bool TCompositeConverter::HasRoomToOpen() const {
  return Waiting_.size() + Playing_.size() < size_t(kMaxOpenItems);
}

void TCompositeConverter::OpenAhead() {
  for (size_t I = 0; I < Pending_.size();) {
    TCompositeItem* Item = Pending_[I];
    const int64_t Start = CompositeBytes(Item->TimeLine);
    if (Start > MixPosition_ + CompositeBytes(kOpenAheadMs)) break;
    // An item whose start has passed (its file did not open, or too many
    // were open) is not heard; it must not hold back the items behind it.
    if (Start < MixPosition_) {
      Finished_.push_back(Item);
      Pending_.erase(Pending_.begin() + std::ptrdiff_t(I));
      continue;
    }
    if (!HasRoomToOpen()) break;
    if (!StartItem(Item, Item->BeginTime)) {
      ++I;
      continue;
    }
    Waiting_.push_back(Item);
    Pending_.erase(Pending_.begin() + std::ptrdiff_t(I));
  }
}

bool TCompositeConverter::ConvertBlock(TLocalBuffer&) {
  TNestingGuard Nesting;
  if (!Started_) SetPosition(0);
  std::fill(Mix_.begin(), Mix_.end(), 0);
  for (size_t I = 0; I < Waiting_.size();) {
    TCompositeItem* Item = Waiting_[I];
    const int64_t Start = CompositeBytes(Item->TimeLine);
    if (Start >= MixPosition_ && Start <= MixPosition_ + kBlockBytes) {
      Item->StartOffset = Start - MixPosition_;
      Playing_.push_back(Item);
      Waiting_.erase(Waiting_.begin() + std::ptrdiff_t(I));
    } else {
      ++I;
    }
  }
  std::vector<TCompositeItem*> Keep;
  for (TCompositeItem* Item : Playing_) MixItem(Item, Keep);
  Playing_.swap(Keep);
  if (Params_.Main) SeekEnvelopes(*Params_.Main, MixPosition_);
  WriteOutput();
  OpenAhead();
  const int64_t End = CompositeBytes(Params_.Duration);
  if (MixPosition_ < End || MixPosition_ - 4 * kBlockFrames < End) return TWavConverter::ConvertBlock(Mixed_);
  Mixed_.Clear();
  return false;
}

}  // namespace media
