// The transition list and the slides' transition keys in their current form,
// and custom transitions brought into the project.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "project/convert/tests/convert_test_support.h"
#include "project/convert/transition_list.h"

namespace project {
namespace {

using namespace convert_tests;

// Checks the last two steps for transitions. ConvertCustomTransitions replaces file names with the
// GUIDs of copied "effect_" sections, and ConvertTransitionList then turns the packed comma lists
// of "main:TheEffect" into child objects with named fields and a slide's EffectClass and
// EffectParams into "ref" and the same field names. The first leaves entries of the form
// "1,{GUID}", which is what the second reads, so they belong in that order. A null converter does
// for the list, while the custom step is given one so that it can find files. Results are compared
// as text by key path.
core::TRef<ini::TIniFile> TransitionDoc(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return doc;
}

void ExpectPrefixedKeys(ini::TIniFile* TransitionDoc, const std::string& Prefix,
                        const std::vector<std::string>& Expect) {
  for (const std::string& e : Expect) {
    const size_t eq = e.find('=');
    EXPECT_EQ(Key(TransitionDoc, Prefix + e.substr(0, eq)), e.substr(eq + 1)) << Prefix << e;
  }
}

std::vector<std::string> TransitionKeysOf(ini::TIniList* List) {
  std::vector<std::string> keys;
  // Child objects are left out, so this can show that the packed keys are gone while the entries
  // made from them remain.
  for (ini::TIniItem* item : List->Items())
    if (item->IsValue()) keys.push_back(Narrow(item->GetName()) + "=" + Narrow(item->GetValue()));
  return keys;
}

// Braces around upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
const std::regex kGuid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

// The parts of an old value go to named fields by position: shapes=0,1,40,60 gives action 0,
// direction 1, centerx 40 and centery 60. A value without commas, such as gates=0110, is one
// field.
TEST(TransitionList, BuiltInEntriesFromTheTable) {
  auto doc = TransitionDoc(
      "[main]\r\nobject TheEffect:AnEffect\r\nsmoothline=0.5\r\ndissolve=1\r\nhourhand=1,2,30\r\n"
      "shapes=0,1,40,60\r\ngates=0110\r\npage=1001\r\nmosaic=1,8,6,2\r\npush=1000\r\nslide=0001\r\n"
      "curling=1,2,3,4,5,6,7,8\r\nflip=1,2,3,4\r\nswap=4,3,2,1\r\ntime=2000\r\nend\r\n");
  TXylConverter1* none = nullptr;
  ConvertTransitionList(none, doc.Get());
  const std::string l = "main:TheEffect:";
  struct TEntry {
    const char* Name;
    std::vector<std::string> Keys;
  } entries[] = {
      {"dissolve", {"caption=dissolve", "key=checked", "group=GroupBasic", "stdidx=2", "checked=1", "smoothline=<none>"}},
      {"hourhand", {"key=action,direction", "group=GroupStandart", "stdidx=4", "action=1", "direction=2", "offset=30",
                    "smoothline=0.5"}},
      {"shapes", {"stdidx=5", "action=0", "direction=1", "centerx=40", "centery=60", "smoothline=0.5"}},
      {"gates", {"key=direction", "stdidx=6", "direction=0110", "smoothline=0.5"}},
      {"page", {"stdidx=7", "direction=1001", "smoothline=0.5"}},
      {"mosaic", {"key=checked", "stdidx=8", "checked=1", "cols=8", "rows=6", "appearence=2", "smoothline=<none>"}},
      {"push", {"stdidx=9", "direction=1000", "smoothline=<none>"}},
      {"slide", {"stdidx=10", "direction=0001"}},
      {"curling", {"key=action,direction", "stdidx=11", "action=1", "direction=2", "pipe=3", "radius=4", "usecolor=5",
                   "color=6", "usevolume=7", "3dvolume=8"}},
      {"flip", {"group=Group3D", "stdidx=12", "direction=1", "3dvolume=2", "spin_center=3", "nonlinear_speed=4"}},
      {"swap", {"group=Group3D", "stdidx=13", "direction=4", "depth=3", "distance=2", "angle=1"}},
  };
  ini::TIniObject* list = doc->FindSection(u"main")->FindObject(u"TheEffect");
  std::vector<std::string> names;
  for (ini::TIniObject* o = list->GetFirstObject(); o; o = list->GetNextObject(o)) {
    names.push_back(Narrow(o->GetName()));
    // A built-in entry has its own name as its type, unlike a custom one, whose type is "custom".
    EXPECT_EQ(o->GetValue(), o->GetName());
  }
  std::vector<std::string> want;
  for (const TEntry& e : entries) {
    want.push_back(e.Name);
    ExpectPrefixedKeys(doc.Get(), l + e.Name + ":", e.Keys);
  }
  // Both lists are compared whole, so the order of the entries counts and an extra one fails.
  EXPECT_EQ(names, want);
  EXPECT_EQ(TransitionKeysOf(list), std::vector<std::string>{"time=2000"});  // the old keys went
}

TEST(TransitionList, MissingOldKeysAndDefaults) {
  auto doc = TransitionDoc("[main]\r\nobject TheEffect:AnEffect\r\nend\r\n");
  ConvertTransitionList(nullptr, doc.Get());
  // Entries are made even when the list has no old keys: their fields are empty, and the
  // smoothline takes the default 0.35.
  ExpectPrefixedKeys(
      doc.Get(), "main:TheEffect:",
      {"hourhand:smoothline=0.35", "hourhand:action=", "dissolve:checked=", "gates:direction="});
  // Without a list nothing is made, and slides still convert.
  auto bare = TransitionDoc("[main]\r\n[Slide1]\r\nobject TheEffect:AnEffect\r\nEffectClass=gates\r\nEffectParams=0101\r\nend\r\n");
  ConvertTransitionList(nullptr, bare.Get());
  // An empty "main" must not gain a list; the slide below is converted all the same.
  EXPECT_FALSE(bare->FindSection(u"main")->GetFirstObject());
  ExpectPrefixedKeys(bare.Get(), "Slide1:TheEffect:", {"ref=gates", "direction=0101", "EffectClass=<none>"});
}

TEST(TransitionList, SlideKeys) {
  // The first part of dissolve and mosaic is the switch, which a slide does not keep: "1,4,3,0"
  // gives cols 4, rows 3 and appearence 0, without "checked". The class is matched without regard
  // to case but copied as written, so "PAGE" still gets its direction. "Default" and a GUID give
  // the reference alone, whatever the parameters hold.
  struct TCase {
    std::string Class, Params;
    std::vector<std::string> Expect;
  } cases[] = {
      {"mosaic", "1,4,3,0", {"ref=mosaic", "cols=4", "rows=3", "appearence=0", "checked=<none>"}},
      {"Default", "x", {"ref=Default", "direction=<none>"}},
      {"quick", "", {"ref=quick"}},
      {"defowntime", "", {"ref=defowntime"}},
      {"dissolve", "1", {"ref=dissolve", "checked=<none>"}},
      {"PAGE", "0100", {"ref=PAGE", "direction=0100"}},
      {"push", "1000", {"direction=1000"}},
      {"slide", "0010", {"direction=0010"}},
      {"hourhand", "01,000010000,0.2", {"action=01", "direction=000010000", "offset=0.2"}},
      {"shapes", "01,001,10,20", {"action=01", "direction=001", "centerx=10", "centery=20"}},
      {"curling", "10,00010000,3,0.3,1,2,3,4",
       {"action=10", "direction=00010000", "pipe=3", "radius=0.3", "usecolor=1", "color=2", "usevolume=3",
        "3dvolume=4"}},
      {"flip", "0100,1,2,4", {"direction=0100", "3dvolume=1", "spin_center=2", "nonlinear_speed=4"}},
      {"swap", "0010,2,3,4", {"direction=0010", "depth=2", "distance=3", "angle=4"}},
      {"{AB}", "{AB},x", {"ref={AB}"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class);
    auto doc = TransitionDoc("[main]\r\nobject TheEffect:AnEffect\r\nend\r\n[Slide1]\r\nobject TheEffect:AnEffect\r\n"
                   "EffectTime=1200\r\nEffectSmoothline=0.25\r\nEffectClass=" + c.Class + "\r\nEffectParams=" +
                   c.Params + "\r\nend\r\n");
    ConvertTransitionList(nullptr, doc.Get());
    ExpectPrefixedKeys(doc.Get(), "Slide1:TheEffect:", c.Expect);
    // These hold for every class in the table: time and smoothness move to their short names, and
    // the four old keys go.
    ExpectPrefixedKeys(doc.Get(), "Slide1:TheEffect:",
                       {"time=1200", "smoothline=0.25", "EffectClass=<none>", "EffectParams=<none>",
                        "EffectTime=<none>", "EffectSmoothline=<none>"});
  }
}

TEST(TransitionList, CustomEntries) {
  // Index 1 is missing, 7 lies past the count of 3, {C} has no section, and {N} is used by a slide
  // but not listed.
  auto doc = TransitionDoc(
      "[main]\r\nobject TheEffect:AnEffect\r\ncustom_count=3\r\ncustom0=1,{A}\r\ncustom2=0,{C}\r\ncustom7=1,{Z}\r\n"
      "end\r\n[effect_{A}]\r\nCustomEffectName=First\r\n[effect_{N}]\r\nCustomEffectName=Unlisted\r\n"
      "[Slide1]\r\nobject TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams={N}\r\nend\r\n"
      "[Slide2]\r\nobject TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams={A}\r\nend\r\n");
  ConvertTransitionList(nullptr, doc.Get());
  // The first part of an old entry becomes "checked", and the caption comes from CustomEffectName
  // in the section "effect_" + GUID. {C} has no such section, so its caption stays empty.
  ExpectPrefixedKeys(
      doc.Get(), "main:TheEffect:",
      {"custom_count=3", "custom0=<none>", "custom2=<none>", "custom7=1,{Z}",  // beyond the count: kept
       "{A}:caption=First", "{A}:group=GroupCustom", "{A}:key=checked", "{A}:checked=1", "{A}:slide_1={A}",
       "{C}:caption=", "{C}:checked=0", "{C}:slide_1={C}",
       // a slide's custom transition that the list lacks: unchecked, without "slide_1"
       "{N}:caption=Unlisted", "{N}:checked=0", "{N}:group=GroupCustom", "{N}:slide_1=<none>"});
  EXPECT_EQ(Narrow(doc->FindSection(u"main")->FindObject(u"TheEffect")->FindObject(u"{N}")->GetValue()), "custom");
  // For a custom transition the reference is the GUID, not the word "custom".
  ExpectPrefixedKeys(doc.Get(), "", {"Slide1:TheEffect:ref={N}", "Slide2:TheEffect:ref={A}"});
  int listed = 0;
  ini::TIniObject* list = doc->FindSection(u"main")->FindObject(u"TheEffect");
  for (ini::TIniObject* o = list->GetFirstObject(); o; o = list->GetNextObject(o)) listed += o->GetName() == u"{A}";
  EXPECT_EQ(listed, 1);  // a slide's transition already listed adds nothing
}

// Custom transition files beside a scratch project.
struct TCustomFiles : TScratchProject {
  // The name serves as both file name and CustomEffectName, so a test can tell from a copied
  // section which file it came from.
  TCustomFiles() {
    for (const char* name : {"wipe", "fade"})
      std::ofstream(Dir + "/" + name + ".xyl")
          << "[main]\r\nCustomEffectName=" << name << "\r\n[Slide1]\r\nobject P:Image\r\nend\r\n";
  }
};

TEST(CustomTransitions, ImportedOrDropped) {
  TCustomFiles files;
  // Wipe is named three times by a folder that does not exist and must be found beside the
  // project; fade is named twice by its real path. One list entry and Slide3 name files that are
  // nowhere. "Custom" in Slide1 checks that case does not matter.
  auto doc = TransitionDoc("[main]\r\nobject TheEffect:AnEffect\r\ncustom_count=3\r\ncustom0=1,C:\\old\\wipe.xyl\r\n"
                 "custom1=0,/gone/missing.xyl\r\ncustom2=1,C:\\old\\wipe.xyl\r\nend\r\n"
                 "[Slide1]\r\nobject TheEffect:AnEffect\r\nEffectClass=Custom\r\nEffectParams=C:\\old\\wipe.xyl\r\nend\r\n"
                 "[Slide2]\r\nobject TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams=" + files.Dir +
                 "/fade.xyl\r\nend\r\n"
                 "[Slide3]\r\nobject TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams=nothing.xyl\r\nend\r\n"
                 "[Slide4]\r\nobject TheEffect:AnEffect\r\nEffectClass=custom\r\nEffectParams=" + files.Dir +
                 "/fade.xyl\r\nend\r\n");
  ConvertCustomTransitions(files.Converter.Get(), doc.Get());
  const std::string c0 = Key(doc.Get(), "main:TheEffect:custom0");
  // Stops the test if the entry is not "1," and a name, since the GUID cut out below is used in
  // the paths that follow.
  ASSERT_EQ(c0.substr(0, 2), "1,");
  const std::string wipe = c0.substr(2);
  EXPECT_TRUE(std::regex_match(wipe, kGuid)) << wipe;
  // The entry of a missing file is dropped, but custom2 keeps its number: the list is not
  // renumbered.
  EXPECT_EQ(Key(doc.Get(), "main:TheEffect:custom1"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "main:TheEffect:custom2"), "1," + wipe);  // the same file: copied once
  EXPECT_EQ(Key(doc.Get(), "effect_" + wipe + ":CustomEffectName"), "wipe");
  // The slide named the same file as the list and must share its section, not get a second copy.
  EXPECT_EQ(Key(doc.Get(), "Slide1:TheEffect:EffectParams"), wipe);
  const std::string fade = Key(doc.Get(), "Slide2:TheEffect:EffectParams");
  EXPECT_TRUE(std::regex_match(fade, kGuid)) << fade;
  EXPECT_EQ(Key(doc.Get(), "Slide4:TheEffect:EffectParams"), fade);
  EXPECT_EQ(Key(doc.Get(), "effect_" + fade + ":CustomEffectName"), "fade");
  // A slide whose file is missing falls back to dissolve, so it still has a transition; its old
  // parameters are left as they were.
  EXPECT_EQ(Key(doc.Get(), "Slide3:TheEffect:EffectClass"), "dissolve");
  EXPECT_EQ(Key(doc.Get(), "Slide3:TheEffect:EffectParams"), "nothing.xyl");
  int effects = 0;
  for (int32_t i = 0; i < doc->SectionCount(); ++i) effects += Narrow(doc->GetSection(i)->GetName()).starts_with("effect_");
  // Five uses of two files give two sections.
  EXPECT_EQ(effects, 2);
}

TEST(CustomTransitions, TransitionSourceProject) {
  TCustomFiles files;
  // The project is itself the source of a transition: its first slide becomes the transition's
  // section, and the list gets an entry for it.
  files.Converter->TransitionSource = true;
  auto doc = TransitionDoc("[main]\r\nCustomEffectName=Spin\r\nopt_scr_width=800\r\nopt_scr_height=600\r\nopt_bstyle=1\r\n"
                 "opt_bcolorStyle=0\r\nopt_bcolor1=9,9,9\r\nopt_bcolor2=1,1,1\r\nopt_bfn=b.png\r\nopt_bsize=40\r\n"
                 "opt_synchpos1=1700\r\nobject TheEffect:AnEffect\r\nend\r\n"
                 "[Slide1]\r\nCustomEffBg=1\r\nTransparentBg=1\r\nobject P:Image\r\nImageName=a.jpg\r\nend\r\n"
                 "[Slide2]\r\nx=1\r\n");
  // Read before the conversion, because the path through "Slide1" is gone afterwards.
  const std::string slideBefore = Key(doc.Get(), "Slide1:P:ImageName");
  ConvertCustomTransitions(files.Converter.Get(), doc.Get());
  EXPECT_FALSE(doc->FindSection(u"Slide1"));
  ini::TIniObject* list = doc->FindSection(u"main")->FindObject(u"TheEffect");
  ini::TIniObject* entry = list->GetFirstObject();
  ASSERT_TRUE(entry);
  const std::string g = Narrow(entry->GetName());
  EXPECT_TRUE(std::regex_match(g, kGuid)) << g;
  EXPECT_EQ(Narrow(entry->GetValue()), "custom");
  // The entry repeats the background for the list. opt_bstyle=1 with opt_bcolorStyle=0 is expected
  // as bstyle=4, with bcolor taken from the first colour, 9,9,9.
  ExpectPrefixedKeys(doc.Get(), "main:TheEffect:" + g + ":",
                     {"caption=Spin", "group=GroupCustom", "key=checked", "slide_1=" + g, "checked=1",
                      "bstyle=4", "bcolor=9,9,9", "bcolor1=9,9,9", "bcolor2=1,1,1", "bfn=b.png", "bsize=40",
                      "bcolorStyle=0", "TransparentBg=1", "CustomEffBg=1"});
  // The first slide, renamed, with the same keys and objects and the size and time added.
  ini::TIniSection* effect = doc->FindSection(Wide("effect_" + g));
  ASSERT_TRUE(effect);
  // The slide's own keys come first and unchanged, then the three taken from "main"; the time is
  // the old opt_synchpos1 of 1700.
  EXPECT_EQ(TransitionKeysOf(effect), (std::vector<std::string>{"CustomEffBg=1", "TransparentBg=1", "opt_scr_width=800",
                                                      "opt_scr_height=600", "CustomEffTime=1700"}));
  EXPECT_EQ(Key(doc.Get(), "effect_" + g + ":P:ImageName"), slideBefore);
  // The other slides stay under their names with their keys.
  EXPECT_EQ(Key(doc.Get(), "Slide2:x"), "1");
}

}  // namespace
}  // namespace project
