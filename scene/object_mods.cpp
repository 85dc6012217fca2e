#include "scene/object_mods.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/slot_pool.h"
#include "ini/ini_bytes.h"
#include "ini/ini_parser.h"
#include "ini/localisation.h"
#include "scene/calc_splines.h"

namespace scene {

namespace {

bool IsTimeLetter(uint8_t B) { return B == 'T' || B == 't'; }

// The field names of a "pinfo" value, registered on first use.
const core::TKeyValueKeys& ParamInfoKeys() {
  static const core::TKeyValueKeys keys = [] {
    core::TKeyValueKeys k;
    k.AddKey(u"name", 0);
    k.AddKey(u"id", 1);
    k.AddKey(u"type", 2);
    k.AddKey(u"range", 3);
    return k;
  }();
  return keys;
}

constexpr const char16_t* kParamKinds[] = {u"String", u"Int", u"Float", u"Color", u"Combo"};

// The index N of a key named "pinfo" + N in plain decimal (no sign, no
// leading zero), or -1.
int64_t ParamInfoIndex(const core::TByteString& Name) {
  constexpr int32_t kPrefix = 5;
  const int32_t digits = Name.Length() - kPrefix;
  if (digits < 1 || digits > 10 || Name.CompareTextAt(0, kPrefix, u"pinfo", 1, kPrefix) != 0) return -1;
  if (digits > 1 && Name.GetByte(kPrefix) == '0') return -1;
  int64_t n = 0;
  for (int32_t i = kPrefix; i < Name.Length(); ++i) {
    const uint8_t b = Name.GetByte(i);
    if (b < '0' || b > '9') return -1;
    n = n * 10 + (b - '0');
  }
  return n;
}

// Whether Name, written as a key of a block, is read back as that key. The
// editor stores a parameter under its "id": a name such as "object X:Mod"
// or "a=b" would come back as another line (a block that swallows what
// follows it, another key), and the saved project would change shape.
bool IsStorableKeyName(const core::TByteString& Name) {
  if (Name.IsEmpty()) return false;
  core::TByteStringBuilder line;
  line.InsertByteString(-1, Name);
  line.InsertByteString(-1, core::TByteString::FromString("=0"));
  ini::TIniParser parser;
  ini::IniParserInit(parser, line.ToByteString());
  return ini::IniParserNext(parser) == ini::ilkKey && parser.NameStart == 0 &&
         parser.NameLength == Name.Length() && parser.Position == parser.EndPos;
}

// One description from a "pinfo" value; false when it is to be skipped.
bool ParseParamInfo(const core::TByteString& Text, TFilterParam& Param) {
  std::vector<core::TByteString> values;
  if (core::ParseKeyValues(ParamInfoKeys(), values, Text, ':', ';') < 0 || values.size() < 4) return false;
  if (!IsStorableKeyName(values[1])) return false;
  const core::UString type = ini::DecodeIniBytes(values[2]);
  const auto kind = std::find_if(std::begin(kParamKinds), std::end(kParamKinds),
                                 [&](const char16_t* Name) { return core::SameText(Name, type); });
  if (kind == std::end(kParamKinds)) return false;
  const core::UString id = ini::DecodeIniBytes(values[1]), title = ini::DecodeIniBytes(values[0]);
  Param = MakeFilterParam(id.c_str(), title.empty() ? nullptr : title.c_str(),
                          uint8_t(kind - std::begin(kParamKinds)), 0, 0, 0);
  if (Param.Kind == fpInt || Param.Kind == fpFloat) {
    const core::TCommaList range = core::TCommaList::Split(values[3], ',');
    Param.Min = range.GetFloatDef(0, 0);
    Param.Max = range.GetFloatDef(1, 100);
    Param.Default = range.GetFloatDef(2, 0);
  }
  return true;
}

core::TSlotPool& ModsPool() {
  // Never destroyed: modifiers may be released by other static destructors.
  static core::TSlotPool* pool = new core::TSlotPool(sizeof(TXylObjectMod));
  return *pool;
}

}  // namespace

// What a formula that is no kernel runs with: its short commands kept at
// hand (up to kNearCommands; NearCount -1 runs the program instead), on a
// TFixedCalcStack in the caller's frame when they call nothing, else on
// Stack. Made with the program, so that a run allocates nothing.
struct TXylObjectMod::TColdPart {
  struct TStackRun {
    // Declared, so that the optional below can tell it is default-made while
    // this part is still being defined (clang does not look at the member
    // initialisers until then).
    TStackRun() {}
    int32_t NearCount = -1;
    bool NearFixed = false;
    TCalcCmd Near[kNearCommands];
    TCalcStack Stack;
  };
  core::TByteString Dst;  // "dst"
  TModResolver Resolver;
  core::TRef<TCalcFunc> TimeGetter;
  TCalcCmdList Program;
  std::shared_ptr<const TFilterParams> ParamInfos;
  std::optional<TStackRun> Run;  // none for a kernel and without a program
};

// Three cache lines a slot: a frame that runs every set's modifier streams
// through the slots.
static_assert(sizeof(TXylObjectMod) <= 192, "a modifier outgrew its three cache lines");

TXylObjectMod::TXylObjectMod(TModResolver Resolver) : Cold_(std::make_unique<TColdPart>()) {
  Cold_->Resolver = Resolver;
}

TXylObjectMod::~TXylObjectMod() = default;

const TCalcCmdList& TXylObjectMod::Program() const { return Cold_->Program; }
const core::TByteString& TXylObjectMod::Dst() const { return Cold_->Dst; }
const core::TRef<TCalcFunc>& TXylObjectMod::TimeGetter() const { return Cold_->TimeGetter; }
int32_t TXylObjectMod::ParamCount() const {
  return Cold_->ParamInfos ? int32_t(Cold_->ParamInfos->size()) : 0;
}
bool TXylObjectMod::ParamsLoaded() const { return bool(Cold_->ParamInfos); }

void* TXylObjectMod::operator new(size_t Size) {
  if (Size != sizeof(TXylObjectMod)) return core::TRefObject::operator new(Size);
  return AdoptInstanceMemory(ModsPool().Allocate(), Size);
}

void TXylObjectMod::operator delete(void* Memory, size_t Size) {
  if (Size != sizeof(TXylObjectMod)) {
    core::TRefObject::operator delete(Memory);
    return;
  }
  ForgetInstanceMemory(Memory);
  ModsPool().Release(Memory);
}

void TXylObjectMod::Dispose() {
  SetProgram(TCalcCmdList());
  Cold_->TimeGetter.Reset();
  Cold_->ParamInfos.reset();
  TObjectFilter::Dispose();
}

double TXylObjectMod::Evaluate() {
  double top = 0;
  if (!Kernel_.IsEmpty()) {
    const bool ran = Kernel_.Run(top);
    return StoreResult(ran, top);
  }
  if (!Cold_->Run) return StoreResult(false, 0);  // no program
  TColdPart::TStackRun& run = *Cold_->Run;
  bool ran;
  int32_t count;
  if (run.NearFixed) {
    TFixedCalcStack stack;
    ran = RunCalcCommands(run.Near, run.Near + run.NearCount, stack);
    count = stack.Count;
    top = stack.Top;
  } else {
    run.Stack.Count = 0;
    ran = run.NearCount >= 0 ? RunCalcCommands(run.Near, run.Near + run.NearCount, run.Stack)
                             : RunCalcProgram(Cold_->Program, run.Stack);
    count = run.Stack.Count;
    top = run.Stack.Top;
  }
  return StoreResult(ran && count == 1, top);
}

bool TXylObjectMod::Prepare() {
  Cold_->TimeGetter.Reset();
  SetProgram(TCalcCmdList());
  ini::TIniList* node = Node();
  const core::TByteString fn = ini::GetValueBytes(node ? node->FindValue(u"fn") : nullptr);
  Cold_->Dst = ini::GetValueBytes(node ? node->FindValue(u"dst") : nullptr);
  if (Cold_->Dst.Length() == 0 || fn.Length() == 0 || fn.Length() > kMaxModFormula) return false;
  TExpressionParser parser;
  parser.Text = fn;
  const bool ok = parser.Compile(TGetFunctionEvent::Of<&TXylObjectMod::ResolveModName>(this));
  SetProgram(parser.Program);
  return ok;
}

void TXylObjectMod::SetProgram(const TCalcCmdList& Program) {
  const TCalcCmdList& program = Cold_->Program = Program;
  Kernel_ = TCalcKernel();
  Cold_->Run.reset();
  if (!program.HasArray()) return;
  TColdPart::TStackRun& run = Cold_->Run.emplace();
  if (program.Count() <= kNearCommands) {
    for (int32_t i = 0; i < program.Count(); ++i) {
      TCalcCmd cmd = program[i];
      if (cmd.Code == ccCall) {
        const auto* getter = dynamic_cast<const TParamGetter*>(cmd.Func);
        if (const double* source = getter ? getter->ValueSource() : nullptr) {
          cmd.Code = ccLoadFrom;
          cmd.Source = source;
        }
      }
      run.Near[i] = cmd;
    }
    run.NearCount = program.Count();
    static_assert(kNearCommands <= kFixedCalcDepth, "a short formula's values must fit a fixed stack");
    run.NearFixed = CalcCommandsDepth(run.Near, run.Near + run.NearCount) >= 0;
    // A derived class may change what a run gives (Evaluate, GetKind): it
    // keeps the run on the stack, through its own overrides.
    if (run.NearFixed && typeid(*this) == typeid(TXylObjectMod) &&
        Kernel_.Compile(run.Near, run.Near + run.NearCount)) {
      Cold_->Run.reset();
      return;
    }
    // Otherwise the stack's first array is made here, with the program,
    // rather than by the first run (a short formula's values fit it).
    if (!run.NearFixed) run.Stack.MakeRoom();
  }
}

core::TRef<TCalcFunc> TXylObjectMod::Ask(const core::TByteString& Text, int32_t Start, int32_t Length,
                                         bool Time) {
  if (!Cold_->Resolver) return nullptr;
  core::TRef<TCalcFunc> f = Cold_->Resolver(Text, Start, Length, Time);
  if (Time) Cold_->TimeGetter = f;
  return f;
}

core::TRef<TCalcFunc> TXylObjectMod::ResolveTimeOrField(const core::TByteString& Text, int32_t Start,
                                                        int32_t Length) {
  if (Length >= 1 && IsTimeLetter(Text.GetByte(Start + Length - 1))) {
    // "t": the time of the destination's group.
    const core::TByteString& dst = Cold_->Dst;
    if (Length == 1) return Ask(dst, 0, LastDotInRange(dst, 0, dst.Length()), true);
    // "<group>.t": that group's time.
    if (Length >= 3 && Text.GetByte(Start + Length - 2) == '.') return Ask(Text, Start, Length - 2, true);
  }
  return Ask(Text, Start, Length, false);
}

core::TRef<TCalcFunc> TXylObjectMod::ResolveModName(const core::TByteString& Text, int32_t Start,
                                                    int32_t Length) {
  Start = std::clamp(Start, 0, Text.Length());
  Length = std::clamp(Length, 0, Text.Length() - Start);
  if (Length == 0) return nullptr;
  if (core::TRef<TCalcFunc> f = FindCalcFunctionRange(Text, Start, Length)) return f;
  const bool time = IsTimeLetter(Text.GetByte(Start + Length - 1)) &&
                    (Length == 1 || (Length >= 3 && Text.GetByte(Start + Length - 2) == '.'));
  if (time) return ResolveTimeOrField(Text, Start, Length);
  if (Text.CompareTextAt(Start, Length, u"value", 1, 5) == 0) return ResolveTimeOrField(Cold_->Dst, 0, Cold_->Dst.Length());
  if (ini::TIniItem* key = Node() ? Node()->FindValueBytes(Text, Start, Length) : nullptr)
    return CreateCalcConst(ini::DecodeIniBytes(Text.Data() + Start, Length), key->GetFloat(0));
  return Ask(Text, Start, Length, false);
}

void TXylObjectMod::LoadParamInfos() {
  if (Cold_->ParamInfos) return;
  auto infos = std::make_shared<TFilterParams>();
  ini::TIniList* node = Node();
  const int32_t count = ini::GetInteger(node ? node->FindValue(u"pcount") : nullptr, 0);
  if (node && count > 0) {
    // The indexes that have a key, in order: "pcount" may be any number, but
    // only keys that exist can give a description.
    std::vector<int32_t> indexes;
    for (const ini::TIniItem* item : node->Items()) {
      if (!item->IsValue()) continue;
      const int64_t i = ParamInfoIndex(item->GetNameBytes());
      if (i >= 0 && i < count) indexes.push_back(int32_t(i));
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int32_t i : indexes) {
      TFilterParam param;
      if (ParseParamInfo(ini::GetValueBytes(node->FindValueIndexed(u"pinfo", i)), param))
        infos->push_back(std::move(param));
    }
  }
  Cold_->ParamInfos = std::move(infos);
}

std::shared_ptr<const TFilterParams> TXylObjectMod::ParamTable() {
  LoadParamInfos();
  return Cold_->ParamInfos;
}

int32_t TXylObjectMod::SetParam(int32_t Index, const core::UString& Text) {
  return DropPreset(TObjectFilter::SetParam(Index, Text));
}

core::UString TXylObjectMod::GetTitle() {
  const core::TByteString& dst = Cold_->Dst;
  const int32_t dot = LastDotInRange(dst, 0, dst.Length());
  const int32_t from = dot < dst.Length() ? dot + 1 : 0;
  const core::UString part =
      from < dst.Length() ? ini::DecodeIniBytes(dst.Data() + from, dst.Length() - from) : core::UString();
  const core::UString own = ini::GetTranslation(u"Objects", u"filter_" + Title, Title);
  if (part.empty() || part == u"T" || part == u"t") {
    ini::TIniItem* preset = Node() ? Node()->FindValue(u"Preset") : nullptr;
    if (!preset) return own;
    const core::UString text = preset->GetValue();
    const size_t hash = text.find(u'#');
    if (hash == core::UString::npos) return own + u": " + text;
    const core::UString key = text.substr(hash + 1);
    return own + u": " + ini::GetTranslation(text.substr(0, hash), key, key);
  }
  const core::UString name =
      part.size() > 1 ? ini::GetTranslation(u"Objects", u"filter_" + part, part) : part;
  return name + u": " + own;
}

double EvaluateFilter(TObjectFilter* Filter) { return Filter ? Filter->Evaluate() : 0; }

void RegisterModifierFunctions() { RegisterQSplineGraph(u"QSplineGraph"); }

}  // namespace scene
