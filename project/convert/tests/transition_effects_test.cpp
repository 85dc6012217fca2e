// Transitions of projects before revision 22: the show-wide set and a
// slide's own transition as "TheEffect" blocks, the copy of a custom
// transition's project, and the slide container step. Expected texts are the
// layouts worked out by hand from the variant tables.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "project/convert/tests/convert_test_support.h"
#include "project/convert/transition_effects.h"

namespace project {
namespace {

using namespace convert_tests;

// Checks the step from the old flat transition keys to "TheEffect" blocks, the import of a custom
// transition's project as an "effect_" section, and the move of slide objects into a container. A
// test builds a small ini text, runs one conversion on it in place and compares the result by key
// path, so wrong layouts show as plain text differences. Table cases start from a fresh document
// and do not affect one another. The import tests share the files that TEffectFiles lays out, and
// a case there varies just the name that is looked up.
core::TRef<ini::TIniFile> TransitionEffectsDoc(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return doc;
}

// Each "Path=Value" of Expect holds in TransitionEffectsDoc ("<none>": missing).
void ExpectEffectKeys(ini::TIniFile* TransitionEffectsDoc, const std::vector<std::string>& Expect) {
  for (const std::string& e : Expect) {
    const size_t eq = e.find('=');
    EXPECT_EQ(Key(TransitionEffectsDoc, e.substr(0, eq)), e.substr(eq + 1)) << e;
  }
}

// The keys of a block in order, "name=value" each.
std::vector<std::string> KeysOf(ini::TIniList* List) {
  std::vector<std::string> keys;
  // Nested blocks are passed over, so the list for "main" does not show the "TheEffect" block that
  // the conversion adds.
  for (ini::TIniItem* item : List->Items())
    if (item->IsValue()) keys.push_back(Narrow(item->GetName()) + "=" + Narrow(item->GetValue()));
  return keys;
}

// In the new values a string of 0 and 1 has one place per variant, and an old key may name
// several: opt_fx_eff13=24 sets two places of push, 1100. Thousandths become fractions, so a
// smoothline of 500 gives 0.5 and a roll diameter of 250 gives 0.25, while opt_fx_time=1500 is
// copied unchanged. A missing setting leaves its place between the commas empty, so the later ones
// keep their position.
TEST(ShowTransitions, NewKeysFromTheOldOnes) {
  // With opt_fx_enable=0 the variant places all become 0, but settings such as the mosaic's 8 and
  // the names of custom transitions are kept. For custom transitions, opt_fx_eff19 lists the
  // switches by index: "1,0" with a count of 3 gives custom0 a 1, custom1 a 0 and custom2 an empty
  // switch.
  struct TCase {
    const char* Name;
    std::string Main;
    std::vector<std::string> Expect;  // below main:TheEffect
  } cases[] = {
      {"effect 4 variant 2 alone", "opt_fx_eff4=2\r\n",
       {"hourhand=01,000010000,0.2", "dissolve=0", "gates=00000000", "push=0000", "smoothline=0.35",
        "curling=00,00000000,,0.4,,,,", "shapes=00,000,,", "mosaic=0,,,", "flip=0000,,,", "swap=0000,,,",
        "custom_count=", "time="}},
      {"every variant of the table's layouts",
       "opt_fx_time=1500\r\nopt_fx_smoothline=500\r\nopt_fx_eff15=1,6\r\nopt_fx_eff16=8\r\nopt_fx_rollvariants=2\r\n"
       "opt_fx_rolldiameter=250\r\nopt_fx_rollusebackcolor=1\r\nopt_fx_rollbackcolor=255\r\nopt_fx_roll3d=0\r\n"
       "opt_fx_rollcurving=7\r\nopt_fx_eff3=1\r\nopt_fx_eff12=h3\r\nopt_fx_broomoffset=35\r\nopt_fx_eff6=2\r\n"
       "opt_fx_center_x=40\r\nopt_fx_center_y=60\r\nopt_fx_eff8=13\r\nopt_fx_eff9=4\r\nopt_fx_eff10=1\r\n"
       "opt_fx_eff11=1,2\r\nopt_fx_eff2=1\r\nopt_fx_mosaic_dx=8\r\nopt_fx_mosaic_dy=6\r\nopt_fx_mosaic_sc=2\r\n"
       "opt_fx_eff13=24\r\nopt_fx_eff14=3\r\nopt_fx_eff17=1\r\nopt_fx_flipcurving=5\r\nopt_fx_flipcenter=1\r\n"
       "opt_fx_flipsmooth=9\r\nopt_fx_eff18=4\r\nopt_fx_swapdepth=3\r\nopt_fx_swapwidth=4\r\n"
       "opt_fx_swapmaxangle=45\r\n",
       {"time=1500", "smoothline=0.5", "curling=11,01010100,2,0.25,1,255,0,7", "dissolve=1",
        "hourhand=11,100000010,0.35", "shapes=01,010,40,60", "gates=11000001", "page=10001001", "mosaic=1,8,6,2",
        "push=1100", "slide=0001", "flip=0010,5,1,9", "swap=1000,3,4,45"}},
      {"transitions disabled", "opt_fx_enable=0\r\nopt_fx_eff4=12\r\nopt_fx_eff3=1\r\nopt_fx_eff2=1\r\n"
       "opt_fx_mosaic_dx=8\r\nopt_fx_custom_count=2\r\nopt_fx_eff19=1,1\r\nopt_fx_custom0=a.xyl\r\n"
       "opt_fx_custom1=b.xyl\r\nopt_fx_flipcurving=5\r\nopt_fx_eff17=1234\r\n",
       {"hourhand=00,000000000,0.2", "dissolve=0", "mosaic=0,8,,", "custom_count=2", "custom0=0,a.xyl",
        "custom1=0,b.xyl", "flip=0000,5,,"}},
      {"custom transitions", "opt_fx_custom_count=3\r\nopt_fx_eff19=1,0\r\nopt_fx_custom0=a.xyl\r\n"
       "opt_fx_custom2=c.xyl\r\n",
       {"custom_count=3", "custom0=1,a.xyl", "custom1=0,", "custom2=,c.xyl", "custom3=<none>"}},
      {"numbers that are no numbers take the defaults", "opt_fx_smoothline=abc\r\nopt_fx_broomoffset=nan\r\n"
       "opt_fx_rolldiameter=1e999\r\n",
       {"smoothline=0.35", "hourhand=00,000000000,0.2", "curling=00,00000000,,0.4,,,,"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // opt_scr_width has nothing to do with transitions. It is there to show that the removal of
    // old keys spares its neighbours.
    auto doc = TransitionEffectsDoc("[main]\r\nopt_scr_width=640\r\n" + c.Main);
    ConvertShowTransitions(doc->FindSection(u"main"));
    std::vector<std::string> paths;
    for (const std::string& e : c.Expect) paths.push_back("main:TheEffect:" + e);
    ExpectEffectKeys(doc.Get(), paths);
    // Every old key went; the others stayed.
    ini::TIniSection* main = doc->FindSection(u"main");
    EXPECT_EQ(KeysOf(main), std::vector<std::string>{"opt_scr_width=640"});
    // The block's type is its value, so this checks the type and, by the lookup, the name.
    EXPECT_EQ(Narrow(main->FindObject(u"TheEffect")->GetValue()), "AnEffect");
  }
}

// A single old key is enough for the whole set to be written. The full list is compared, so an
// added, lost or moved key fails the test, and custom_count must come before the numbered entries.
TEST(ShowTransitions, KeyOrder) {
  auto doc = TransitionEffectsDoc("[main]\r\nopt_fx_custom_count=1\r\n");
  ConvertShowTransitions(doc->FindSection(u"main"));
  std::vector<std::string> names;
  // Cut at the "=": the values are covered by the cases above, and here the order alone counts.
  for (const std::string& k : KeysOf(doc->FindSection(u"main")->FindObject(u"TheEffect")))
    names.push_back(k.substr(0, k.find('=')));
  EXPECT_EQ(names, (std::vector<std::string>{"time", "smoothline", "curling", "dissolve", "hourhand", "shapes",
                                             "gates", "page", "mosaic", "push", "slide", "flip", "swap",
                                             "custom_count", "custom0"}));
}

// Effect_Class is one less than the number in the show's keys: class 3 is opt_fx_eff4 and class 15
// is opt_fx_eff16. Class 0 is "quick" and -1 is "defowntime", while numbers outside -1 to 18 leave
// EffectClass unwritten. EffectParams has the layout of the show key of the same name, so class 12
// with type 4 gives push as 1000.
TEST(SlideTransitions, ClassesAndVariants) {
  // A slide's smoothness counts only with EffectUseSmoothline=1, where 123 gives 0.123. Otherwise
  // the show's 600 gives 0.6, and a value too large for single precision gives the default 0.35.
  // For class 18 the type is the index of the show's custom key: type 1 finds my.xyl, type 7 finds
  // nothing and leaves the parameters empty.
  struct TCase {
    const char* Name;
    std::string Slide;
    std::vector<std::string> Expect;  // below Slide1:TheEffect
  } cases[] = {
      {"hourhand letter", "Pers_Effect=1\r\nEffect_Class=11\r\nEffect_Type=c\r\n",
       {"EffectClass=hourhand", "EffectParams=01,000000010,0.2"}},
      {"hourhand digit of effect 4", "Pers_Effect=1\r\nEffect_Class=3\r\nEffect_Type=1\r\nEffectBroomOffset=50\r\n",
       {"EffectClass=hourhand", "EffectParams=10,000010000,0.5"}},
      {"curling", "Pers_Effect=1\r\nEffect_Class=14\r\nEffect_Type=1\r\nEffectRollVariants=3\r\n"
       "EffectRollDiameter=300\r\n",
       {"EffectClass=curling", "EffectParams=10,00010000,3,0.3,,,,"}},
      {"curling of effect 16", "Pers_Effect=1\r\nEffect_Class=15\r\nEffect_Type=7\r\n",
       {"EffectClass=curling", "EffectParams=01,00000001,,0.4,,,,"}},
      {"gates", "Pers_Effect=1\r\nEffect_Class=7\r\nEffect_Type=2\r\n",
       {"EffectClass=gates", "EffectParams=00001000"}},
      {"page", "Pers_Effect=1\r\nEffect_Class=10\r\nEffect_Type=1\r\n", {"EffectClass=page", "EffectParams=00000001"}},
      {"shapes", "Pers_Effect=1\r\nEffect_Class=6\r\nEffect_Type=2\r\nEffectCenterX=10\r\nEffectCenterY=20\r\n",
       {"EffectClass=shapes", "EffectParams=01,001,10,20"}},
      {"push", "Pers_Effect=1\r\nEffect_Class=12\r\nEffect_Type=4\r\n", {"EffectClass=push", "EffectParams=1000"}},
      {"slide", "Pers_Effect=1\r\nEffect_Class=13\r\nEffect_Type=3\r\n", {"EffectClass=slide", "EffectParams=0001"}},
      {"flip", "Pers_Effect=1\r\nEffect_Class=16\r\nEffect_Type=2\r\nEffectFlipCurving=1\r\nEffectFlipSmooth=4\r\n",
       {"EffectClass=flip", "EffectParams=0100,1,,4"}},
      {"swap", "Pers_Effect=1\r\nEffect_Class=17\r\nEffect_Type=1\r\nEffectSwapDepth=2\r\n",
       {"EffectClass=swap", "EffectParams=0010,2,,"}},
      {"mosaic", "Pers_Effect=1\r\nEffect_Class=1\r\nEffectMosaicDX=4\r\nEffectMosaicDY=3\r\nEffectMosaicSC=1\r\n",
       {"EffectClass=mosaic", "EffectParams=1,4,3,1"}},
      {"dissolve", "Pers_Effect=1\r\nEffect_Class=2\r\n", {"EffectClass=dissolve", "EffectParams=1"}},
      {"quick", "Pers_Effect=1\r\nEffect_Class=0\r\n", {"EffectClass=quick", "EffectParams=<none>"}},
      {"own time", "Pers_Effect=1\r\nEffect_Class=-1\r\n", {"EffectClass=defowntime", "EffectParams=<none>"}},
      {"class 19", "Pers_Effect=1\r\nEffect_Class=19\r\nEffectTime=900\r\n",
       {"EffectClass=<none>", "EffectParams=<none>", "EffectTime=900", "EffectSmoothline=0.6"}},
      {"class -2", "Pers_Effect=1\r\nEffect_Class=-2\r\n", {"EffectClass=<none>"}},
      {"own smoothness", "Pers_Effect=1\r\nEffect_Class=2\r\nEffectUseSmoothline=1\r\nEffectSmoothline=123\r\n",
       {"EffectSmoothline=0.123", "EffectTime="}},
      {"show smoothness", "Pers_Effect=1\r\nEffect_Class=2\r\nEffectSmoothline=123\r\n",
       {"EffectSmoothline=0.6"}},
      {"custom", "Pers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=1\r\nCoverMode=2\r\nTransparentBg=1\r\n",
       {"EffectClass=custom", "EffectParams=my.xyl", "CoverMode=2", "TransparentBg=1", "CustomEffBg="}},
      {"custom of a missing key", "Pers_Effect=1\r\nEffect_Class=18\r\nEffect_Type=7\r\n",
       {"EffectClass=custom", "EffectParams="}},
      {"largest class", "Pers_Effect=1\r\nEffect_Class=2147483647\r\nEffect_Type=2147483647\r\n",
       {"EffectClass=<none>"}},
      {"smallest class", "Pers_Effect=1\r\nEffect_Class=-2147483648\r\nEffect_Type=-2147483648\r\n",
       {"EffectClass=<none>"}},
      // A number past 32 bits reads as none, the class 0.
      {"class past 32 bits", "Pers_Effect=1\r\nEffect_Class=99999999999\r\nEffect_Type=h\r\n", {"EffectClass=quick"}},
      // Past single precision the default smoothness, not "inf".
      {"huge smoothness", "Pers_Effect=1\r\nEffect_Class=11\r\nEffect_Type=99\r\nEffectUseSmoothline=1\r\n"
       "EffectSmoothline=1e300\r\n",
       {"EffectClass=hourhand", "EffectParams=00,000000000,0.2", "EffectSmoothline=0.35"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = TransitionEffectsDoc("[main]\r\nopt_fx_smoothline=600\r\nopt_fx_custom1=my.xyl\r\n[Slide1]\r\nduration=3\r\n" + c.Slide);
    // The slide reads opt_fx_smoothline and opt_fx_custom1 from "main". ConvertShowTransitions
    // removes those keys, so slides have to be converted before the show-wide set.
    ConvertSlideTransition(doc->FindSection(u"Slide1"), doc->FindSection(u"main"));
    std::vector<std::string> paths;
    for (const std::string& e : c.Expect) paths.push_back("Slide1:TheEffect:" + e);
    ExpectEffectKeys(doc.Get(), paths);
    // The slide's old keys go even where the class was unknown and no EffectClass was written; the
    // unrelated duration stays.
    EXPECT_EQ(KeysOf(doc->FindSection(u"Slide1")), std::vector<std::string>{"duration=3"});
    // "main" is only read: no "opt_fx_custom" + type is added there.
    EXPECT_EQ(KeysOf(doc->FindSection(u"main")),
              (std::vector<std::string>{"opt_fx_smoothline=600", "opt_fx_custom1=my.xyl"}));
  }
}

TEST(SlideTransitions, WithoutOwnTransitionTheKeysStay) {
  auto doc = TransitionEffectsDoc("[main]\r\n[Slide1]\r\nPers_Effect=0\r\nEffect_Class=7\r\nEffect_Type=2\r\nEffectCenterX=5\r\n");
  ConvertSlideTransition(doc->FindSection(u"Slide1"), doc->FindSection(u"main"));
  // Without an own transition, Pers_Effect is the one old key that is removed.
  EXPECT_EQ(KeysOf(doc->FindSection(u"Slide1")),
            (std::vector<std::string>{"Effect_Class=7", "Effect_Type=2", "EffectCenterX=5"}));
  // The block holds the class alone: no time, smoothness or parameters are written for "default".
  EXPECT_EQ(KeysOf(doc->FindSection(u"Slide1")->FindObject(u"TheEffect")),
            std::vector<std::string>{"EffectClass=default"});
}

TEST(WrapObjectsInRoot, MovesAllButRootsEffectsAndMusic) {
  // The types are written in mixed case on purpose, "anEffect" and "MUSIC", as they are matched
  // without regard to case. The GUIDs cover the three states: set in A, empty in B and missing in
  // C.
  auto doc = TransitionEffectsDoc("[Slide1]\r\nobject A:Image\r\nGUID={keep}\r\nend\r\nobject E:anEffect\r\nend\r\n"
                 "object B:Text\r\nGUID=\r\nobject K:KeyPoint\r\nend\r\nend\r\nobject M:MUSIC\r\nend\r\n"
                 "object R:Root\r\nend\r\nobject C:Box\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"Slide1");
  WrapObjectsInRoot(s);
  std::vector<std::string> top, inside;
  for (ini::TIniObject* o = s->GetFirstObject(); o; o = s->GetNextObject(o)) top.push_back(Narrow(o->GetName()));
  // The Root that was already there is neither reused nor moved into the new one, and the new
  // container comes last.
  EXPECT_EQ(top, (std::vector<std::string>{"E", "M", "R", "Container"}));
  ini::TIniObject* container = s->FindObjectOfType(u"Container", u"Root");
  for (ini::TIniObject* o = container->GetFirstObject(); o; o = container->GetNextObject(o))
    inside.push_back(Narrow(o->GetName()));
  // The moved objects keep their order among themselves.
  EXPECT_EQ(inside, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:A:GUID"), "{keep}");
  const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  // An empty GUID counts as missing and gets a new one, as C does below, while A keeps the one it
  // had.
  EXPECT_TRUE(std::regex_match(Key(doc.Get(), "Slide1:Container:B:GUID"), guid));
  EXPECT_TRUE(std::regex_match(Key(doc.Get(), "Slide1:Container:C:GUID"), guid));
  // GUIDs go to the objects moved directly into the container; the keyframe below B gets none.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Container:B:K:GUID"), "<none>");

  auto only = TransitionEffectsDoc("[S]\r\nobject E:AnEffect\r\nend\r\nobject M:Music\r\nend\r\n");
  ini::TIniSection* o = only->FindSection(u"S");
  WrapObjectsInRoot(o);
  std::vector<std::string> names;
  for (ini::TIniObject* b = o->GetFirstObject(); b; b = o->GetNextObject(b)) names.push_back(Narrow(b->GetName()));
  EXPECT_EQ(names, (std::vector<std::string>{"E", "M", "Container"}));
  // With nothing to move the container is still made, empty, so code that looks for it finds one.
  EXPECT_EQ(o->FindObject(u"Container")->Count(), 0);
}

// A custom transition's project file and where the project lies.
struct TEffectFiles : TScratchProject {
  TEffectFiles() {
    // The folder has to exist first, since opening a file for writing does not create it.
    std::filesystem::create_directories(Dir + "/lib");
    // The stream is a temporary, so the file is closed, and complete on disk, when this statement
    // ends. The background and time stand in "main" under their show names, the objects in
    // "Slide1"; the import has to join both in one section.
    std::ofstream(Dir + "/lib/wipe.xyl")
        << "[main]\r\nopt_scr_width=800\r\nopt_scr_height=600\r\nopt_bstyle=2\r\nopt_bcolorStyle=1\r\n"
           "opt_bname=sky.jpg\r\nopt_bcolor1=1,2,3\r\nopt_bcolor2=4,5,6\r\nopt_bfn=bg.png\r\nopt_bsize=50\r\n"
           "opt_synchpos1=1500\r\nCustomEffectName=Wipe\r\n"
           "[Slide1]\r\nCustomEffBg=0\r\nobject P:Image\r\nCropRect=1,2,3,4,5,6\r\nend\r\n"
           "object T:TextComment\r\nText=\"a^&b\"\r\nend\r\nobject E:AnEffect\r\nend\r\n";
  }
};

TEST(ImportCustomEffect, CopiesTheTransitionProject) {
  TEffectFiles files;
  auto doc = TransitionEffectsDoc("[main]\r\n");
  core::UString guid;
  // A failure must stop the test here, because the section's name and the paths below are built
  // from the returned GUID.
  ASSERT_TRUE(ImportCustomEffect(files.Converter.Get(), doc.Get(), Wide(files.Dir + "/lib/wipe.xyl"), guid));
  EXPECT_TRUE(std::regex_match(Narrow(guid), std::regex("\\{[0-9A-F-]{36}\\}")));
  const std::string s = "effect_" + Narrow(guid) + ":";
  // Show names lose their "opt_" prefix for the background, opt_bname becomes bcolor, and
  // opt_synchpos1 becomes CustomEffTime. Of the six CropRect numbers, the fifth and sixth replace
  // the first and third: 1,2,3,4,5,6 gives 5,2,6,4. P and T move into the container, while the
  // transition object E stays outside it and gets no GUID.
  ExpectEffectKeys(
      doc.Get(),
      {s + "opt_scr_width=800", s + "opt_scr_height=600", s + "bstyle=2", s + "bcolor=sky.jpg",
       s + "bcolor1=1,2,3", s + "bcolor2=4,5,6", s + "bfn=bg.png", s + "bsize=50", s + "bcolorStyle=1",
       s + "CustomEffTime=1500", s + "CustomEffectName=Wipe", s + "CustomEffBg=0",
       s + "Container:P:CropRect=5,2,6,4", s + "Container:T:IsComment=1", s + "E:GUID=<none>"});
  // The old type TextComment becomes Text; the IsComment key above keeps what the type used to
  // say.
  EXPECT_EQ(Narrow(doc->FindSection(u"effect_" + guid)->FindObject(u"Container")->FindObject(u"T")->GetValue()),
            "Text");
}

TEST(ImportCustomEffect, WhereTheFileIsLookedFor) {
  TEffectFiles files;
  // This copy lies beside the project under a name that lib does not have, so the cases with old
  // or vanished folders can succeed only through the second place, the project's own folder.
  std::filesystem::copy_file(files.Dir + "/lib/wipe.xyl", files.Dir + "/beside.xyl");
  std::filesystem::create_directories(files.Dir + "/sub");
  struct TCase {
    std::string Name;
    bool Found;
  } cases[] = {{files.Dir + "/lib/wipe.xyl", true},
               {"C:\\Users\\old\\Effects\\beside.xyl", true},  // the last element beside the project
               {"/gone/beside.xyl", true},
               {"/gone/missing.xyl", false},
               {"", false},
               {files.Dir + "/lib/..", false},
               {files.Dir + "/lib/.", false},
               {"/gone/", false},
               {"..", false},
               {files.Dir + "/sub", false},  // a folder is no file
               {"/dev/zero", false}};  // nor a device (it would read without end)
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = TransitionEffectsDoc("[main]\r\n");
    core::UString guid;
    EXPECT_EQ(ImportCustomEffect(files.Converter.Get(), doc.Get(), Wide(c.Name), guid), c.Found);
    // A failed import must leave the document as it was: "main" alone. A found file adds exactly
    // one section.
    EXPECT_EQ(doc->SectionCount(), c.Found ? 2 : 1);
  }
}

// Hostile names of a custom transition: links (followed to what they name),
// a pipe, a link loop, doubled separators, names holding "..", a file past
// the size limit. None may block, read without end or be taken but the links
// to a project file.
TEST(ImportCustomEffect, HostilePaths) {
  TEffectFiles files;
  const std::string d = files.Dir;
  std::filesystem::create_symlink(d + "/lib/wipe.xyl", d + "/link.xyl");
  std::filesystem::create_symlink("/dev/zero", d + "/zero.xyl");
  // The two links name each other, so following them never reaches a file; the lookup has to end
  // with "not found".
  std::filesystem::create_symlink(d + "/loop2.xyl", d + "/loop1.xyl");
  std::filesystem::create_symlink(d + "/loop1.xyl", d + "/loop2.xyl");
  std::filesystem::create_symlink(d + "/lib", d + "/linkdir");
  // Opening a pipe for reading waits until something writes to it. No one does here, so an import
  // that opened it would hang the test.
  ASSERT_EQ(::mkfifo((d + "/pipe.xyl").c_str(), 0600), 0);
  std::filesystem::copy_file(d + "/lib/wipe.xyl", d + "/..beside..xyl");
  {
    // The block closes the stream, so the file has its full size before the first case runs.
    std::ofstream huge(d + "/huge.xyl", std::ios::binary);
    huge << "[slide1]\r\n";
    huge.seekp(std::streamoff(200) << 20);  // sparse: 200 MiB without the disk
    // Moving the write position alone does not make a file longer; this one byte sets the size to
    // just over 200 MiB.
    huge << "x";
  }
  struct TCase {
    std::string Name;
    bool Found;
  } cases[] = {{d + "/link.xyl", true},
               {d + "//lib//wipe.xyl", true},
               {d + "/linkdir/wipe.xyl", true},
               {d + "/linkdir//", false},
               {d + "/lib//", false},
               {"C:\\gone\\link.xyl", true},  // beside the project, through the link
               {d + "/zero.xyl", false},
               {"C:\\gone\\zero.xyl", false},
               {d + "/pipe.xyl", false},
               {"/gone/pipe.xyl", false},
               {d + "/loop1.xyl", false},
               {"/gone/loop2.xyl", false},
               {"/gone/..beside..xyl", true},  // a name with dots, not a parent
               {"C:\\gone\\..", false},
               {"C:\\gone\\.\\", false},
               {"/gone/../..", false},
               {d + "/huge.xyl", false},
               {"/gone/huge.xyl", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = TransitionEffectsDoc("[main]\r\n");
    core::UString guid;
    EXPECT_EQ(ImportCustomEffect(files.Converter.Get(), doc.Get(), Wide(c.Name), guid), c.Found);
    // As above, a refused name adds no section, so nothing half imported is left behind.
    EXPECT_EQ(doc->SectionCount(), c.Found ? 2 : 1);
  }
}

TEST(ImportCustomEffect, WithoutSlideOneTheSectionIsEmptied) {
  TEffectFiles files;
  // A project with "main" alone: the import still succeeds and takes over the background.
  std::ofstream(files.Dir + "/plain.xyl") << "[main]\r\nopt_bstyle=3\r\n";
  auto doc = TransitionEffectsDoc("[main]\r\n");
  core::UString guid;
  ASSERT_TRUE(ImportCustomEffect(files.Converter.Get(), doc.Get(), Wide(files.Dir + "/plain.xyl"), guid));
  ini::TIniSection* s = doc->FindSection(u"effect_" + guid);
  EXPECT_EQ(Key(doc.Get(), "effect_" + Narrow(guid) + ":bstyle"), "3");
  // The file has no opt_synchpos1, so the time takes its default of 2000.
  EXPECT_EQ(Key(doc.Get(), "effect_" + Narrow(guid) + ":CustomEffTime"), "2000");
  // The container is there although no slide supplied objects for it.
  EXPECT_TRUE(s->FindObjectOfType(u"Container", u"Root"));
}

}  // namespace
}  // namespace project
