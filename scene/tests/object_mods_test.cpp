#include "scene/object_mods.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/slot_pool.h"
#include "ini/localisation.h"
#include "scene/calc_splines.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"

namespace scene {
namespace {

using test_support::Block;
using test_support::Document;
using test_support::RunReference;
using test_support::TLogCapture;

// A variable of the test object: a group's time fraction or a parameter.
class TTestGetter : public TParamGetter {
 public:
  TTestGetter(const core::UString& Name, double Value) : TParamGetter(Name, 0, false), Value(Value) {}
  double Value;
  void Execute(TCalcStack& Stack) override { Stack.Push(Value); }
  double GetValue() override { return Value; }
  void SetValue(double V) override { Value = V; }
};

// The object the modifiers are attached to: the position group's time, its
// "Pos.X" and the opacity, and a record of every name it was asked for.
struct TTestObject {
  core::TRef<TTestGetter> PosTime = core::New<TTestGetter>(u"Pos", 0.25);
  core::TRef<TTestGetter> PosX = core::New<TTestGetter>(u"Pos.X", 40);
  core::TRef<TTestGetter> Opacity = core::New<TTestGetter>(u"Opacity", 80);
  core::TRef<TTestGetter> OpacityTime = core::New<TTestGetter>(u"Opacity", 0.5);
  std::vector<std::string> Asked;

  core::TRef<TCalcFunc> Find(const core::TByteString& Text, int32_t Start, int32_t Length, bool Time) {
    const std::string name(Text.View().substr(size_t(Start), size_t(Length)));
    Asked.push_back(name + (Time ? " (time)" : ""));
    if (Time && (name == "Pos" || name == "pos")) return core::TRef<TCalcFunc>(PosTime.Get());
    if (Time && name == "Opacity") return core::TRef<TCalcFunc>(OpacityTime.Get());
    if (!Time && name == "Pos.X") return core::TRef<TCalcFunc>(PosX.Get());
    if (!Time && name == "Opacity") return core::TRef<TCalcFunc>(Opacity.Get());
    return nullptr;
  }
  TModResolver Resolver() { return TModResolver::Of<&TTestObject::Find>(this); }
};

const std::vector<std::string> kSpeedBlock = {
    "object Speed:Mod",
    "  Preset=DefaultSpeedTemplates#3",
    "  dst=Pos.t",
    "  fn=QSplineGraph(value,x1/100,y1/100,1-x2/100,1-y2/100)",
    "  x1=26",
    "  y1=0",
    "  x2=26",
    "  y2=0",
    "  pcount=4",
    "  pinfo0=name:AccelTime;id:x1;type:int;range:0,100,50",
    "  pinfo1=name:DecelTime;id:x2;type:int;range:0,100,50",
    "  pinfo2=name:SpeedStart;id:y1;type:int;range:-100,100,0",
    "  pinfo3=name:SpeedFinal;id:y2;type:int;range:-100,100,0",
    "  state=1",
    "  id={4A1B6C2D-0000-4000-8000-00000000002A}",
    "end",
};

std::vector<std::string> With(std::vector<std::string> Lines, const std::vector<std::string>& Replaced) {
  for (const std::string& r : Replaced) {
    const std::string key = r.substr(0, r.find('=') + 1);
    bool found = false;
    for (std::string& line : Lines)
      if (line.rfind("  " + key, 0) == 0) {
        line = "  " + r;
        found = true;
      }
    if (!found) Lines.insert(Lines.end() - 1, "  " + r);
  }
  return Lines;
}

struct TModFixture {
  core::TRef<ini::TIniFile> Doc;
  TTestObject Object;
  core::TRef<TXylObjectMod> Mod;
  explicit TModFixture(const std::vector<std::string>& Lines) : Doc(Document(Lines)) {
    Mod = core::New<TXylObjectMod>(Object.Resolver());
    EXPECT_TRUE(AttachNode(Mod.Get(), Doc->GetFirstObject()));
  }
};

TEST(ObjectMods, SpeedBlockEasesThePositionTimeAgainstPython) {
  TModFixture f(kSpeedBlock);
  ASSERT_FALSE(f.Mod->Invalid);
  EXPECT_EQ(f.Mod->GetKind(), fkValue);
  EXPECT_EQ(std::string(f.Mod->Dst().View()), "Pos.t");
  EXPECT_EQ(f.Mod->TimeGetter().Get(), f.Object.PosTime.Get());
  EXPECT_EQ(f.Object.Asked, (std::vector<std::string>{"Pos (time)"}));
  std::istringstream lines(RunReference("easing_curve.py", "0.26 0 0.74 1 41"));
  const core::TRef<TCalcFunc> graph = FindCalcFunction(u"QSplineGraph");
  int32_t count = 0;
  for (double x, y; lines >> x >> y; ++count) {
    f.Object.PosTime->Value = x;
    const double got = f.Mod->Evaluate();
    EXPECT_EQ(f.Mod->ResultKind, 1);
    // The same call made by hand, then the independent curve (the compiled
    // formula runs a flattened copy of it).
    TCalcStack stack;
    for (double v : {x, 0.26, 0.0, 1 - 0.26, 1.0}) stack.Push(v);
    graph->Execute(stack);
    EXPECT_NEAR(got, stack.Top, 1.05e-3) << x;
    EXPECT_NEAR(got, y, 1.05e-3) << x;
    double chained = -1;
    EXPECT_TRUE(EvaluateChain(f.Mod.Get(), chained));
    EXPECT_EQ(chained, got);
  }
  EXPECT_EQ(count, 41);
}

// A getter whose value a run may read in place, as the property sets' are.
class TSourcedGetter : public TTestGetter {
 public:
  using TTestGetter::TTestGetter;
  const double* ValueSource() const override { return &Value; }
};

class TQuarterMod : public TXylObjectMod {
 public:
  using TXylObjectMod::TXylObjectMod;
  double Evaluate() override { return 0.25; }
};

// The update's way in (EvaluateChainHere) answers as EvaluateChain does, with
// the same results, for formulas that run in place, on a stack or with
// calls, for a disabled modifier that hands over to the next one, and for a
// derived class's own Evaluate.
TEST(ObjectMods, ARunFromTheUpdateAnswersAsTheChainDoes) {
  auto time = core::New<TSourcedGetter>(u"Pos", 0.25);
  auto resolver = [&time](const core::TByteString&, int32_t, int32_t, bool Time) {
    return Time ? core::TRef<TCalcFunc>(time.Get()) : core::TRef<TCalcFunc>();
  };
  struct TResolver {
    decltype(resolver)* Fn;
    core::TRef<TCalcFunc> Find(const core::TByteString& T, int32_t S, int32_t L, bool Time) {
      return (*Fn)(T, S, L, Time);
    }
  } find{&resolver};
  const TModResolver modResolver = TModResolver::Of<&TResolver::Find>(&find);
  auto compare = [&](TXylObjectMod* Mod, const std::string& What) {
    for (double x : {0.25, 0.0, -0.0, 0.5, 1.0, 1e300, 0.75}) {
      time->Value = x;
      double here = -1, chained = -2;
      const bool answered = Mod->EvaluateChainHere(here);
      const int32_t kind = Mod->ResultKind;
      const double result = Mod->ResultValue;
      EXPECT_EQ(EvaluateChain(Mod, chained), answered) << What << " " << x;
      EXPECT_EQ(std::bit_cast<uint64_t>(here), std::bit_cast<uint64_t>(chained)) << What << " " << x;
      EXPECT_EQ(Mod->ResultKind, kind) << What << " " << x;
      EXPECT_EQ(std::bit_cast<uint64_t>(Mod->ResultValue), std::bit_cast<uint64_t>(result)) << What;
    }
  };
  std::vector<core::TRef<ini::TIniFile>> docs;
  auto make = [&](core::TRef<TXylObjectMod> Mod, const std::string& Fn, bool Disabled = false) {
    std::vector<std::string> lines = {"object Ease:Mod", "  dst=Pos.t", "  fn=" + Fn};
    if (Disabled) lines.push_back("  Disable=1");
    lines.push_back("end");
    docs.push_back(Document(lines));
    EXPECT_TRUE(AttachNode(Mod.Get(), docs.back()->GetFirstObject())) << Fn;
    return Mod;
  };
  for (const std::string fn : {"value*value", "1 - value", "value / (value - 0.25)", "value * 1e300 * value",
                               "(value + 1) * (value - 2) / (3 - value)", "QSplineGraph(value, 0.2, 0, 0.8, 1)",
                               "Sqrt(value)", "value*value*value*value*value*value*value*value*value"}) {
    compare(make(core::New<TXylObjectMod>(modResolver), fn).Get(), fn);
    // The same formula switched off hands the chain to the next modifier.
    core::TRef<TXylObjectMod> off = make(core::New<TXylObjectMod>(modResolver), fn, true);
    ASSERT_TRUE(off->Disabled);
    off->SetNext(make(core::New<TXylObjectMod>(modResolver), "value * 2"));
    compare(off.Get(), fn + " (disabled)");
    double v = 0;
    EXPECT_TRUE(off->EvaluateChainHere(v));
    EXPECT_EQ(v, time->Value * 2);
    // A derived class runs its own Evaluate, whatever its formula.
    core::TRef<TXylObjectMod> derived = make(core::New<TQuarterMod>(modResolver), fn);
    compare(derived.Get(), fn + " (derived)");
    EXPECT_TRUE(derived->EvaluateChainHere(v));
    EXPECT_EQ(v, 0.25) << fn;
  }
  // A modifier alone and switched off has no value filter in its chain.
  core::TRef<TXylObjectMod> alone = make(core::New<TXylObjectMod>(modResolver), "value", true);
  double v = -1;
  EXPECT_FALSE(alone->EvaluateChainHere(v));
  EXPECT_EQ(v, -1);
}

TEST(ObjectMods, NamesResolveInOrder) {
  TModFixture f(With(kSpeedBlock, {"dst=Pos.X", "fn=x1 + t + Opacity.T + value + VALUE * 0 + Pi * 0"}));
  ASSERT_FALSE(f.Mod->Invalid);
  // "x1" is a key; "t" the destination group's time; "Opacity.T" a group's
  // time; "value" (any case) the destination; "Pi" a constant of the calculator.
  EXPECT_EQ(f.Object.Asked, (std::vector<std::string>{"Pos (time)", "Opacity (time)", "Pos.X", "Pos.X"}));
  EXPECT_EQ(f.Mod->TimeGetter().Get(), f.Object.OpacityTime.Get());
  EXPECT_DOUBLE_EQ(f.Mod->Evaluate(), 26 + 0.25 + 0.5 + 40);
  // A name that is no key goes to the object, which does not know it.
  TModFixture g(With(kSpeedBlock, {"dst=Pos.X", "fn=value + y9"}));
  EXPECT_EQ(g.Object.Asked, (std::vector<std::string>{"Pos.X", "y9"}));
  EXPECT_TRUE(g.Mod->Invalid);
  // Other names ending in "t" are keys or parameters.
  TModFixture h(With(kSpeedBlock, {"dst=Opacity", "fn=Xt + value", "Xt=2"}));
  EXPECT_EQ(h.Object.Asked, (std::vector<std::string>{"Opacity"}));
  EXPECT_DOUBLE_EQ(h.Mod->Evaluate(), 82);
}

TEST(ObjectMods, AMissingKeyAsksTheResolver) {
  TModFixture f(With(kSpeedBlock, {"fn=x1 * 2 + Opacity"}));
  ASSERT_FALSE(f.Mod->Invalid);
  EXPECT_DOUBLE_EQ(f.Mod->Evaluate(), 26 * 2 + 80);
  EXPECT_TRUE(f.Object.Asked.empty() || f.Object.Asked == std::vector<std::string>{"Opacity"});
  // Without the "x1" key the object is asked for a parameter "x1"; it has
  // none, so the formula does not compile.
  std::vector<std::string> lines = kSpeedBlock;
  std::erase(lines, std::string("  x1=26"));
  TModFixture g(With(lines, {"fn=x1 * 2"}));
  EXPECT_EQ(g.Object.Asked, (std::vector<std::string>{"x1"}));
  EXPECT_TRUE(g.Mod->Invalid);
  EXPECT_EQ(g.Mod->Evaluate(), 0);
  // A resolver that knows it.
  TModFixture h(With(lines, {"fn=Pos.X * 2"}));
  EXPECT_EQ(h.Object.Asked, (std::vector<std::string>{"Pos.X"}));
  EXPECT_DOUBLE_EQ(h.Mod->Evaluate(), 80);
  h.Object.PosX->Value = 1.5;
  EXPECT_DOUBLE_EQ(h.Mod->Evaluate(), 3);
}

TEST(ObjectMods, FormulasThatCannotBePrepared) {
  const std::string longFormula = "fn=" + std::string(128, '1') + "+" + std::string(128, '1');
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"dst="}, {"fn="}, {longFormula}, {"fn=1 +"}, {"fn=Nowhere(1)"}}) {
    TModFixture f(With(kSpeedBlock, change));
    EXPECT_TRUE(f.Mod->Invalid) << change[0];
    EXPECT_EQ(f.Mod->Evaluate(), 0) << change[0];
    EXPECT_EQ(f.Mod->ResultKind, 0);
  }
  TModFixture fits(With(kSpeedBlock, {"fn=" + std::string(256, '1')}));
  EXPECT_FALSE(fits.Mod->Invalid);
  // A run that fails (a division by a variable zero) gives 0 for that frame.
  TModFixture zero(With(kSpeedBlock, {"fn=1 / (value - 0.25)"}));
  EXPECT_EQ(zero.Mod->Evaluate(), 0);
  zero.Object.PosTime->Value = 0.75;
  EXPECT_DOUBLE_EQ(zero.Mod->Evaluate(), 2);
  // Without a resolver only keys and functions are known.
  auto bare = core::New<TXylObjectMod>();
  auto doc = Document(With(kSpeedBlock, {"fn=x1 + y1"}));
  ASSERT_TRUE(AttachNode(bare.Get(), doc->GetFirstObject()));
  EXPECT_DOUBLE_EQ(bare->Evaluate(), 26);
  auto timed = core::New<TXylObjectMod>();
  doc = Document(kSpeedBlock);
  ASSERT_TRUE(AttachNode(timed.Get(), doc->GetFirstObject()));
  EXPECT_TRUE(timed->Invalid);
}

TEST(ObjectMods, ARevisedBlockIsCompiledAgain) {
  TModFixture f(With(kSpeedBlock, {"fn=x1"}));
  EXPECT_DOUBLE_EQ(f.Mod->Evaluate(), 26);
  ini::TIniObject* block = f.Doc->GetFirstObject();
  block->FindValue(u"x1")->SetValue(u"30");
  EXPECT_TRUE(AttachNode(f.Mod.Get(), block));
  EXPECT_DOUBLE_EQ(f.Mod->Evaluate(), 26);  // the same revision: not prepared again
  EXPECT_EQ(f.Mod->SetParam(0, u"31"), 2);  // the change and the preset dropped
  EXPECT_EQ(block->FindValue(u"Preset"), nullptr);
  EXPECT_TRUE(AttachNode(f.Mod.Get(), block));
  EXPECT_DOUBLE_EQ(f.Mod->Evaluate(), 31);
  EXPECT_EQ(f.Mod->SetParam(0, u"31"), 0);
}

std::vector<std::string> Params(TXylObjectMod* Mod) {
  std::vector<std::string> out;
  for (const TFilterParam& p : Mod->GetParamNames()) {
    std::ostringstream s;
    s << p.Name.View() << "|" << core::UTF16ToUTF8(p.Title) << "|" << int(p.Kind) << "|" << p.Min << "|"
      << p.Max << "|" << p.Default;
    out.push_back(s.str());
  }
  EXPECT_EQ(Mod->GetParamCount(), int32_t(out.size()));
  EXPECT_EQ(Mod->ParamCount(), int32_t(out.size()));
  return out;
}

TEST(ObjectMods, ParameterDescriptions) {
  TModFixture f(kSpeedBlock);
  EXPECT_FALSE(f.Mod->ParamsLoaded());
  EXPECT_EQ(Params(f.Mod.Get()),
            (std::vector<std::string>{"x1|AccelTime|1|0|100|50", "x2|DecelTime|1|0|100|50",
                                      "y1|SpeedStart|1|-100|100|0", "y2|SpeedFinal|1|-100|100|0"}));
  EXPECT_TRUE(f.Mod->ParamsLoaded());
  EXPECT_EQ(core::UTF16ToUTF8(f.Mod->GetParamValue(2)), "0");
  // "pcount" 5 with four "pinfo" keys: four.
  TModFixture five(With(kSpeedBlock, {"pcount=5"}));
  EXPECT_EQ(five.Mod->GetParamCount(), 4);
  // Types in any case, parts of the range left out, entries that are skipped.
  TModFixture mixed(With(
      kSpeedBlock, {"pcount=9", "pinfo0=name:A;id:a;type:FLOAT;range:-1.5", "pinfo1=name:B;id:b;type:colour",
                    "pinfo2=id:c;name:C;type:int", "pinfo3=name:D;id:d;type:Combo;range:1,2,3",
                    "pinfo5=id:e;type:String", "pinfo6=name:F;id:f;type:int;", "pinfo07=name:G;id:g;type:int",
                    "pinfo8=name:H;id:h;type:Int;range:x,7", "pinfo9=name:I;id:i;type:Int"}));
  EXPECT_EQ(Params(mixed.Mod.Get()),
            (std::vector<std::string>{"a|A|2|-1.5|100|0", "d|D|4|0|0|0", "e|e|0|0|0|0", "f|F|1|0|100|0",
                                      "h|H|1|0|7|0"}));
  // Bytes that are no UTF-8 read as replacement characters.
  TModFixture bytes(With(kSpeedBlock, {"pcount=1", "pinfo0=name:\xC3;id:\xFF;type:Int", "dst=Pos.\xE2\x82"}));
  EXPECT_EQ(Params(bytes.Mod.Get()).size(), 1u);
  EXPECT_EQ(core::UTF16ToUTF8(bytes.Mod->GetTitle()), "\xEF\xBF\xBD: Speed");
  TModFixture none(With(kSpeedBlock, {"pcount=-3"}));
  EXPECT_EQ(none.Mod->GetParamCount(), 0);
  // A huge count costs nothing more than the keys there are.
  TModFixture huge(With(kSpeedBlock, {"pcount=2147483647", "pinfo2000000000=name:Z;id:z;type:int"}));
  EXPECT_EQ(huge.Mod->GetParamCount(), 5);
}

// The editor stores a parameter under its "id": an id that the block's text
// cannot hold as a key ("object Z:Mod=5" reads back as a block that takes in
// the rest of the project, "a=b=5" as the key "a") skips the description.
TEST(ObjectMods, AnIdThatCannotBeAKeyIsSkipped) {
  std::vector<std::string> lines =
      With(kSpeedBlock,
           {"pcount=7", "pinfo0=name:A;id:object Z:Mod;type:int", "pinfo1=name:B;id:a=b;type:int",
            "pinfo2=name:C;id:[s];type:int", "pinfo3=name:D;id:  ;type:int", "pinfo4=name:E;id:end;type:int",
            "pinfo5=name:F;id:;type:int", "pinfo6=name:G;id:x1;type:int"});
  lines.insert(lines.end(), {"object Next:Filter", "  k=1", "end"});
  TModFixture f(lines);
  EXPECT_EQ(Params(f.Mod.Get()), (std::vector<std::string>{"end|E|1|0|100|0", "x1|G|1|0|100|0"}));
  for (int32_t i = 0; i < f.Mod->GetParamCount(); ++i) EXPECT_EQ(f.Mod->SetParam(i, u"5"), 2);
  // Saved and read again, the project keeps its two blocks side by side.
  auto again = core::New<ini::TIniFile>();
  again->LoadFromBytes(f.Doc->SaveToBytes(false));
  ini::TIniObject* first = again->GetFirstObject();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetFirstObject(), nullptr);
  ini::TIniObject* second = again->GetNextObject(first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(core::UTF16ToUTF8(second->GetName()), "Next");
  EXPECT_EQ(test_support::Value(first, u"end"), "5");
  EXPECT_EQ(test_support::Value(first, u"x1"), "5");
}

struct TModTranslations {
  static void Hook(core::UString& Text, const core::UString& Section, const core::UString& Key,
                   const core::UString& Default) {
    if (Section == u"DefaultSpeedTemplates" && Key == u"3")
      Text = u"Smooth";
    else if (Section == u"Objects" && Key == u"filter_Speed")
      Text = u"Easing";
    else if (Section == u"Objects" && Key == u"filter_Opacity")
      Text = u"Transparency";
    else
      Text = Default;
  }
  TModTranslations() { ini::TranslationHook = ini::TTranslationHook(&Hook); }
  ~TModTranslations() { ini::TranslationHook = ini::TTranslationHook(); }
};

TEST(ObjectMods, Titles) {
  TModTranslations translations;
  struct {
    std::vector<std::string> Change;
    const char* Title;
  } cases[] = {
      {{}, "Easing: Smooth"},
      {{"Preset=Plain text"}, "Easing: Plain text"},  // no "#": shown as it is
      {{"Preset=Nowhere#key"}, "Easing: key"},
      {{"dst=Pos.X"}, "X: Easing"},  // a single letter is not translated
      {{"dst=Opacity"}, "Transparency: Easing"},
      {{"dst=Obj.Opacity"}, "Transparency: Easing"},
      {{"dst=Pos.T"}, "Easing: Smooth"},
      {{"dst=Pos."}, "Easing: Smooth"},
  };
  for (const auto& c : cases) {
    TModFixture f(With(kSpeedBlock, c.Change));
    EXPECT_EQ(core::UTF16ToUTF8(f.Mod->GetTitle()), c.Title) << (c.Change.empty() ? "" : c.Change[0]);
  }
  std::vector<std::string> lines = kSpeedBlock;
  std::erase(lines, std::string("  Preset=DefaultSpeedTemplates#3"));
  TModFixture plain(lines);
  EXPECT_EQ(core::UTF16ToUTF8(plain.Mod->GetTitle()), "Easing");
  EXPECT_EQ(EvaluateFilter(nullptr), 0);
}

TEST(ObjectMods, TheSplineGraphIsRegisteredByTheModifiers) {
  const core::TRef<TCalcFunc> graph = FindCalcFunction(u"QSplineGraph");
  ASSERT_TRUE(graph);
  EXPECT_NE(dynamic_cast<TQSplineGraph*>(graph.Get()), nullptr);
}

// Modifiers made one after the other lie side by side in their pool, though
// a load makes other objects between them (their blocks, programs, texts), so
// a frame that runs the modifiers of many sets streams through them; a class
// derived from the modifier still comes from the heap. Its own suite, so that
// the pool has no holes from other cases.
TEST(ObjectModsPool, ModifiersMadeInOrderLieSideBySide) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "each modifier is a heap allocation of its own under AddressSanitizer";
#endif
  constexpr int kMods = 12;
  std::vector<core::TRef<TXylObjectMod>> mods;
  std::vector<std::vector<char>> between;
  for (int i = 0; i < kMods; ++i) {
    mods.push_back(core::New<TXylObjectMod>());
    between.emplace_back(size_t(200 + 24 * i));
  }
  const size_t slot = core::TSlotPool(sizeof(TXylObjectMod)).SlotSize();
  int adjacent = 0;
  for (size_t i = 1; i < mods.size(); ++i) {
    EXPECT_EQ(mods[i]->InstanceSize(), sizeof(TXylObjectMod));
    adjacent += reinterpret_cast<uintptr_t>(mods[i].Get()) - reinterpret_cast<uintptr_t>(mods[i - 1].Get()) == slot;
  }
  // At most one step crosses into a new block of the pool.
  EXPECT_GE(adjacent, kMods - 2);

  class TDerivedMod : public TXylObjectMod {
   public:
    double Extra = 2;
  };
  auto derived = core::New<TDerivedMod>();
  EXPECT_EQ(derived->InstanceSize(), sizeof(TDerivedMod));
  EXPECT_EQ(derived->Extra, 2);
  const size_t before = core::LiveInstanceCount();
  mods.clear();
  derived.Reset();
  EXPECT_EQ(core::LiveInstanceCount(), before - kMods - 1);
}

// Modifiers made on several threads at once share the one pool; a modifier
// may be released on another thread than the one that made it.
TEST(ObjectModsPool, ThreadsMakeRunAndReleaseModifiersTogether) {
  constexpr int kThreads = 4, kRounds = 200;
  const size_t before = core::LiveInstanceCount();
  std::mutex lock;
  std::vector<core::TRef<TXylObjectMod>> kept;
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto doc = Document({"object Ease:Mod", "  dst=Pos.t", "  fn=x1*2+" + std::to_string(t), "  x1=3", "end"});
        auto mod = core::New<TXylObjectMod>();
        if (!AttachNode(mod.Get(), doc->GetFirstObject()) || mod->Evaluate() != 6 + t) ++wrong;
        std::lock_guard<std::mutex> guard(lock);
        if (round % 2) kept.push_back(std::move(mod));  // released by this test's thread
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(kept.size(), size_t(kThreads * kRounds / 2));
  kept.clear();
  EXPECT_EQ(core::LiveInstanceCount(), before);
}

}  // namespace
}  // namespace scene
