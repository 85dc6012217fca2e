// The show options of revisions 1 to 9: the rules' cases on small
// hand-written documents.

#include "project/convert/old_show_options.h"

#include <gtest/gtest.h>

#include "project/convert/tests/old_projects_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

core::TRef<ini::TIniFile> Doc(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return doc;
}

// Joins the converted positions with commas, so one string checks values, order and number at
// once. The length comes from opt_synch_pointscount, not from opt_synch_count, which keeps the old
// number in these tests; without the new count the result is empty.
std::string Positions(ini::TIniFile* D) {
  std::string out;
  const int32_t n = D->ReadInteger(u"main", u"opt_synch_pointscount", 0);
  for (int32_t i = 1; i <= n; ++i)
    out += (i > 1 ? "," : "") + Key(D, "main:opt_synchpos" + std::to_string(i));
  return out;
}

// Old numbers fall into runs, each with its own class, and the type counts from 1 inside the run:
// 8 is the third number of the run 6 to 9, so it becomes class 9, type 3. The numbers -1, 15 and
// 99 lie outside the runs and give -1 for both keys.
TEST(OldShowOptions, OldEffectNumbers) {
  const struct {
    int32_t Effect;
    const char* Class;
    const char* Type;
  } cases[] = {{-1, "-1", "-1"}, {0, "0", "1"},  {1, "1", "1"},  {2, "7", "1"},  {3, "7", "2"},  {4, "7", "3"},
               {5, "7", "4"},    {6, "9", "1"},  {7, "9", "2"},  {8, "9", "3"},  {9, "9", "4"},  {10, "6", "1"},
               {11, "6", "2"},   {12, "3", "1"}, {13, "3", "2"}, {14, "2", "1"}, {15, "-1", "-1"}, {99, "-1", "-1"}};
  for (const auto& c : cases) {
    core::TRef<ini::TIniFile> d = Doc("[main]\r\nMinorVersion=5\r\nopt_slidescount=1\r\n[slide1]\r\nUsePersonal=1\r\n"
                                      "Effect=" + std::to_string(c.Effect) + "\r\n");
    Convert448Options(d.Get());
    EXPECT_EQ(Key(d.Get(), "slide1:Effect_Class"), c.Class) << c.Effect;
    EXPECT_EQ(Key(d.Get(), "slide1:Effect_Type"), c.Type) << c.Effect;
    // The personal flag follows the class: a slide whose old number has no class must not claim an
    // effect of its own, even though UsePersonal is 1.
    EXPECT_EQ(Key(d.Get(), "slide1:Pers_Effect"), std::string(c.Class) == "-1" ? "0" : "1") << c.Effect;
  }
  // From revision 6 on the old number is not read.
  core::TRef<ini::TIniFile> d6 = Doc("[main]\r\nMinorVersion=6\r\nopt_slidescount=1\r\n[slide1]\r\nUsePersonal=1\r\n"
                                     "Effect=3\r\n");
  Convert448Options(d6.Get());
  EXPECT_EQ(Key(d6.Get(), "slide1:Effect_Class"), "<none>");
  EXPECT_EQ(Key(d6.Get(), "slide1:Pers_Effect"), "0");
}

// UsePersonal=1 alone does not make a slide differ from the show; the step derives separate flags
// for timing and background from the keys the slide really has. Slide1 has neither and gets 0
// twice.
TEST(OldShowOptions, Revision7SlideOfTheShowsTimingAndBackground) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nMinorVersion=7\r\nopt_slidescount=3\r\nopt_bstyle=3\r\nopt_bcolor1=5\r\n"
      "[slide1]\r\nUsePersonal=1\r\n"
      "[slide2]\r\nUsePersonal=1\r\nTime=2\r\nbcolor1=6\r\n"
      "[slide3]\r\nUsePersonal=1\r\nbstyle=1\r\n");
  Convert448Options(d.Get());
  EXPECT_EQ(Key(d.Get(), "slide1:Pers_Timing"), "0");
  EXPECT_EQ(Key(d.Get(), "slide1:Pers_Fon"), "0");
  EXPECT_EQ(Key(d.Get(), "slide2:Pers_Timing"), "1");
  EXPECT_EQ(Key(d.Get(), "slide2:Pers_Fon"), "1");  // another colour
  EXPECT_EQ(Key(d.Get(), "slide3:Pers_Fon"), "1");  // another style
}

TEST(OldShowOptions, NavigationButtons) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nMinorVersion=9\r\nopt_cpbuttons_count=4\r\nopt_cpbutton1=First slide\r\nopt_cpbutton2=Next slide\r\n"
      "opt_cpbutton3=Exit\r\n");
  Convert448Options(d.Get());
  EXPECT_EQ(Key(d.Get(), "main:opt_newnavbuttons_count"), "4");
  EXPECT_EQ(Key(d.Get(), "main:opt_newnavbutton1"), "home");
  EXPECT_EQ(Key(d.Get(), "main:opt_newnavbutton2"), "backward");  // as the old bar mapped it
  EXPECT_EQ(Key(d.Get(), "main:opt_newnavbutton3"), "exit");
  EXPECT_EQ(Key(d.Get(), "main:opt_newnavbutton4"), "forward");  // missing: "Error"
  const struct {
    const char16_t* Old;
    const char* New;
  } names[] = {{u"First slide", "home"}, {u"Next slide", "backward"}, {u"Previous slide", "forward"},
               {u"Pause", "pause"},      {u"Print", "print"},         {u"Help", "help"},
               {u"Exit", "exit"},        {u"exit", "forward"},        {u"", "forward"}};
  // Names match by exact case: "Exit" is found, while "exit" and the empty name fall back to
  // "forward", the same result "Previous slide" gives.
  for (const auto& n : names) EXPECT_EQ(Narrow(NewNavButtonName(n.Old)), n.New) << Narrow(n.Old);
}

TEST(OldShowOptions, QuotingAndDefaults) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nMinorVersion=1\r\nopt_runapponexitfn=\"C:\\a b.exe\"\r\nopt_music=song.mp3\r\nopt_defcomment=Hi\r\n"
      "opt_MainShadowLength=3\r\nopt_fx_effectscount=4\r\nopt_fx_neweffectscount=2\r\n");
  Convert448Options(d.Get());
  EXPECT_EQ(Key(d.Get(), "main:opt_runapponexitfn"), "\"C:\\a b.exe\"");
  // A single music file or comment becomes a list of one: a count of 1 and a first numbered key.
  EXPECT_EQ(Key(d.Get(), "main:opt_music_count"), "1");
  EXPECT_EQ(Key(d.Get(), "main:opt_music1"), "song.mp3");
  EXPECT_EQ(Key(d.Get(), "main:opt_defcomment_count"), "1");
  EXPECT_EQ(Key(d.Get(), "main:opt_defcomment1"), "Hi");
  EXPECT_EQ(Key(d.Get(), "main:opt_MainShadowLength"), "5");  // 3 x 1.5555 = 4.67
  EXPECT_EQ(Key(d.Get(), "main:opt_MainShadowOffSet"), "2");
  EXPECT_EQ(Key(d.Get(), "main:Comment_ShadowSize"), "1.428571");  // 5 / 350 x 100
  EXPECT_EQ(Key(d.Get(), "main:Comment_ShadowDistance"), "0.363636");
  EXPECT_EQ(Key(d.Get(), "main:Comment_ShadowOpacity"), "51");
  EXPECT_EQ(Key(d.Get(), "main:opt_fx_neweffectscount"), "4");
  EXPECT_EQ(Key(d.Get(), "main:opt_fx_mosaic_dx"), "8");
  // Revision 9 with a comment count already present: the single text is not moved into the list,
  // and without an opt_music key no music count is added.
  core::TRef<ini::TIniFile> e = Doc("[main]\r\nMinorVersion=9\r\nopt_defcomment_count=3\r\nopt_defcomment=Hi\r\n");
  Convert448Options(e.Get());
  EXPECT_EQ(Key(e.Get(), "main:opt_defcomment1"), "<none>");
  EXPECT_EQ(Key(e.Get(), "main:opt_music_count"), "<none>");
}

TEST(OldShowOptions, AdvancedSynchronisationPoints) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nopt_synch=1\r\nopt_advsynch=1\r\nopt_slidescount=3\r\nopt_timerint=1\r\nopt_synch_count=2\r\n"
      "opt_synchpos1=5000\r\nopt_synchpos2=12000\r\n[slide1]\r\n[slide2]\r\n[slide3]\r\n");
  ConvertOldSynchronisation(d.Get());
  // Two stored points serve three slides, so the third is the second plus the show's timer: 12000
  // + 1 x 1000 = 13000.
  EXPECT_EQ(Positions(d.Get()), "5000,12000,13000");
  EXPECT_EQ(Key(d.Get(), "main:opt_synch_count"), "2");
  EXPECT_EQ(Key(d.Get(), "main:opt_syncmode"), "1");
}

TEST(OldShowOptions, ANullPointMeansPlainTiming) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nopt_synch=1\r\nopt_advsynch=1\r\nopt_slidescount=3\r\nopt_timerint=5\r\nopt_fx_enable=0\r\n"
      "opt_fx_time=900\r\nopt_fx_effectscount=2\r\nopt_fx_eff2=x\r\nopt_synch_count=2\r\nopt_synchpos1=4000\r\n"
      "opt_synchpos2=0\r\n[slide1]\r\n[slide2]\r\n[slide3]\r\n");
  ConvertOldSynchronisation(d.Get());
  // One 0 among the stored points discards them all, the valid 4000 too. Each slide then lasts the
  // 5 s of opt_timerint, and the 900 of opt_fx_time shows up in no position, as opt_fx_enable is
  // 0.
  EXPECT_EQ(Positions(d.Get()), "5000,10000,15000");
  EXPECT_EQ(Key(d.Get(), "main:opt_synch_count"), "2");
  EXPECT_EQ(Key(d.Get(), "main:opt_synch_pointscount"), "3");
}

TEST(OldShowOptions, PlainTimingWithTransitionsAndPersonalSlides) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nopt_slidescount=3\r\nopt_timerint=0\r\nopt_fx_time=300\r\nopt_fx_effectscount=3\r\n"
      "opt_fx_eff3=wipe\r\n[slide1]\r\nUsePersonal=1\r\nPers_Timing=1\r\nTime=2\r\nTimeMs=5\r\n"
      "[slide2]\r\nUsePersonal=1\r\nPers_Effect=1\r\nEffect_Class=3\r\nEffectTime=50\r\n[slide3]\r\n");
  TOldSynchronisation sync(d.Get());
  EXPECT_EQ(sync.DefaultSlideDuration(), 1000);  // 0 s: the default
  EXPECT_EQ(sync.OldTransitionTime(0), 300);
  // Slide indexes start at 0 here, so 1 means [slide2], whose EffectTime of 50 replaces the show's
  // 300.
  EXPECT_EQ(sync.OldTransitionTime(1), 50);
  EXPECT_EQ(sync.OldTransitionTime(5), 300);  // no such slide: the show's
  sync.Convert();
  // Each position is the running sum of duration and transition: slide1 gives 2 x 1000 + 5 + 300 =
  // 2305, slide2 adds 1000 + 50 for 3355, slide3 adds 1000 + 300 for 4655.
  EXPECT_EQ(Positions(d.Get()), "2305,3355,4655");
  EXPECT_EQ(Key(d.Get(), "main:opt_syncmode"), "0");
}

TEST(OldShowOptions, SyncPointsPastTheEnd) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nopt_synch=2\r\nopt_advsynch=1\r\nopt_slidescount=1\r\nopt_timerint=2\r\nopt_synch_count=3\r\n"
      "opt_synchpos1=100\r\nopt_synchpos2=200\r\nopt_synchpos3=300\r\n[slide1]\r\n");
  TOldSynchronisation sync(d.Get());
  EXPECT_EQ(sync.SyncPointAt(0), 0);  // empty list
  sync.ReadOldSyncPoints();
  ASSERT_EQ(sync.Points.Count(), 3);  // "opt_synch" 2: not cut to the slides
  EXPECT_EQ(sync.SyncPointAt(2), 300);
  // One index past the list continues from the last point by one default duration: 300 + 2 x 1000
  // = 2300.
  EXPECT_EQ(sync.SyncPointAt(3), 2300);
  // The only slide is also the last one, so the stored 100 is not used and the position is 0 +
  // 2000.
  sync.Convert();
  EXPECT_EQ(Positions(d.Get()), "2000");  // the last slide's duration is the default
}

TEST(OldShowOptions, SimpleIntListGrowth) {
  TSimpleIntList list;
  EXPECT_EQ(list.Capacity(), 0);
  list.Add(7);
  EXPECT_EQ(list.Capacity(), 64);
  // With the 7 already stored, the last of these 64 values is the 65th element and the first that
  // does not fit. Indexes 0 and 64 show that the values survive the growth.
  for (int32_t i = 1; i < 65; ++i) list.Add(i);
  EXPECT_EQ(list.Count(), 65);
  EXPECT_EQ(list.Capacity(), 128);
  EXPECT_EQ(list[0], 7);
  EXPECT_EQ(list[64], 64);
  list.SetCount(2);
  EXPECT_EQ(list.Count(), 2);
  list.SetCount(10);  // never grows
  EXPECT_EQ(list.Count(), 2);
}

// The main picture is the numbered one: a plain old picture has no number
// yet and keeps its keyframe.
TEST(OldShowOptions, ScreenPercentAndGlobalShadow) {
  core::TRef<ini::TIniFile> d = Doc(
      "[main]\r\nopt_slidescount=3\r\nopt_scrpercent=80\r\nopt_Shadow=1\r\nopt_global_ShadowSize=7\r\n"
      "[slide1]\r\nobject Pic:Image\r\nImageIndex=1\r\nobject KeyPoint1:KeyPoint\r\nend\r\nend\r\n"
      "[slide2]\r\nobject Pic:Image\r\nobject KeyPoint1:KeyPoint\r\nend\r\nend\r\n"
      "[slide4]\r\nobject Pic:Image\r\nImageIndex=1\r\nobject KeyPoint1:KeyPoint\r\nend\r\nend\r\n");
  ApplyScreenPercentAndShadow(d.Get());
  EXPECT_EQ(Key(d.Get(), "slide1:Pic:KeyPoint1:ScaleX"), "80");
  EXPECT_EQ(Key(d.Get(), "slide1:Pic:KeyPoint1:ScaleY"), "80");
  EXPECT_EQ(Key(d.Get(), "slide1:Pic:ShadowSize"), "7");
  EXPECT_EQ(Key(d.Get(), "slide1:Pic:ShadowColor"), "");
  EXPECT_EQ(Key(d.Get(), "slide2:Pic:KeyPoint1:ScaleX"), "<none>");
  EXPECT_EQ(Key(d.Get(), "slide4:Pic:KeyPoint1:ScaleX"), "<none>");  // after the missing slide3
}

// This runs the whole older-version step, not the options alone, since a slide's end action is
// checked along with the show's key. With opt_synch=0 both keys are written, with 1 neither.
TEST(OldShowOptions, SynchPermitControlOnlyWithoutSynchronisation) {
  for (const char* synch : {"0", "1"}) {
    core::TRef<ini::TIniFile> d = Doc(std::string("[main]\r\nMinorVersion=5\r\nopt_synch=") + synch + "\r\n[Slide1]\r\n");
    ConvertOldShow(d.Get(), u"", {800, 600});
    EXPECT_EQ(Key(d.Get(), "main:opt_synchpermitcontrol"), std::string(synch) == "0" ? "1" : "<none>");
    EXPECT_EQ(Key(d.Get(), "Slide1:Pers_EndAction"), std::string(synch) == "0" ? "pause" : "<none>");
  }
}

}  // namespace
}  // namespace project
