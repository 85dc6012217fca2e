#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "ini/ini_text.h"
#include "project/model/object_tree.h"
#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

std::string Narrow(const core::UString& S) {
  std::string out;
  for (char16_t c : S) out += c < 0x80 ? char(c) : '?';
  return out;
}

TEST(ObjectTreeUtils, FindersAndCreators) {
  auto doc = LoadText(
      "[Main]\r\nobject Song:Music\r\nend\r\n[effect_Fade]\r\nobject E:aneffect\r\nend\r\n[effect_None]\r\nx=1\r\n");
  EXPECT_EQ(FindEffectSection(doc.Get(), u"Fade"), doc->FindSection(u"effect_Fade"));
  EXPECT_EQ(FindEffectSection(doc.Get(), u"Other"), nullptr);
  EXPECT_EQ(FindEffectSection(nullptr, u"Fade"), nullptr);
  EXPECT_EQ(GetOrAddEffectObject(doc->FindSection(u"effect_Fade"), false)->GetName(), u"E");
  ini::TIniSection* none = doc->FindSection(u"effect_None");
  EXPECT_EQ(GetOrAddEffectObject(none, false), nullptr);
  ini::TIniObject* made = GetOrAddEffectObject(none, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName(), u"TheEffect");
  EXPECT_EQ(made->GetValue(), u"AnEffect");
  EXPECT_EQ(made->ReadValueString(u"ref", u""), u"default");
  EXPECT_EQ(made->ReadValueString(u"stdidx", u""), u"0");
  EXPECT_EQ(GetOrAddEffectObject(none, true), made);
  EXPECT_EQ(FindMusicObject(doc->FindSection(u"Main"))->GetName(), u"Song");
  EXPECT_EQ(FindMusicObject(none), nullptr);
  ini::TIniItem* item = nullptr;
  EXPECT_TRUE(FindValueItem(none, u"X", item));
  EXPECT_EQ(item->GetValue(), u"1");
  EXPECT_FALSE(FindValueItem(none, u"y", item));
  EXPECT_FALSE(FindValueItem(nullptr, u"x", item));
  EXPECT_EQ(item, nullptr);
}

TEST(ObjectTreeUtils, ObjectKindsCompareWithoutCaseAndOnlyWhole) {
  // Types as files spell them; the non-ASCII ones (a Kelvin sign, an "ff"
  // ligature, a capital A with grave) fold unit by unit.
  const struct {
    const char* Type;
    bool Found;
  } cases[] = {
      {"AnEffect", true},
      {"aneffect", true},
      {"ANEFFECT", true},
      {"AnEffec", false},
      {"AnEffects", false},
      {"AnEffekt", false},
      {"An\xef\xac\x80"
       "ect",
       false},
      {"\xc3\x80nEffect", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    auto doc = LoadText(std::string("[S]\r\nobject E:") + c.Type + "\r\nend\r\n");
    ini::TIniObject* found = GetOrAddEffectObject(doc->FindSection(u"S"), false);
    EXPECT_EQ(found != nullptr, c.Found);
  }
  // A Kelvin sign folds to "k": a key frame spelled with one is one (and
  // gets no GUID of its own).
  auto doc = LoadText(
      "[S]\r\nobject A:\xe2\x84\xaa"
      "eyPoint\r\nend\r\nobject B:keypoint\r\nend\r\n"
      "object C:KeyPoints\r\nend\r\n");
  RenewObjectGUIDs(doc->FindSection(u"S"));
  EXPECT_EQ(doc->FindSection(u"S")->FindObject(u"A")->FindValue(u"GUID"), nullptr);
  EXPECT_EQ(doc->FindSection(u"S")->FindObject(u"B")->FindValue(u"GUID"), nullptr);
  EXPECT_NE(doc->FindSection(u"S")->FindObject(u"C")->FindValue(u"GUID"), nullptr);
}

TEST(ObjectTreeUtils, FileNamesWithoutExtension) {
  const struct {
    const char16_t* Path;
    const char16_t* Name;
  } cases[] = {
      {u"C:\\x\\archive.tar.gz", u"archive.tar"}, {u"C:\\x\\readme", u"readme"}, {u"/home/u/a.b/c", u"c"},
      {u"a/b\\c.d", u"c"},                         {u"C:\\x\\pic.jpg\\", u"pic"}, {u"", u""},
      {u"name.", u"name"},                        {u"a..b", u"a."},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileNameNoExt(c.Path), c.Name) << Narrow(c.Path);
}

// Generated paths (mixed separators, dots in folders, several extensions, no
// name opening with a dot) against Python's ntpath.
TEST(ObjectTreeUtils, FileNamesMatchPythonNtpath) {
  std::mt19937 random(12121);
  const std::u16string pieces[] = {u"a", u"Photo", u"x.y", u"tar", u"gz", u"e t", u"1", u"my file"};
  std::vector<core::UString> paths;
  for (int32_t i = 0; i < 3000; ++i) {
    core::UString p = (random() % 3 == 0) ? u"C:\\" : u"";
    const int32_t folders = int32_t(random() % 4);
    for (int32_t f = 0; f < folders; ++f) p += pieces[random() % 8] + ((random() % 2) ? u"\\" : u"/");
    p += pieces[random() % 8];
    const int32_t dots = int32_t(random() % 3);
    for (int32_t d = 0; d < dots; ++d) p += u"." + pieces[random() % 8];
    paths.push_back(p);
  }
  std::string input;
  for (const core::UString& p : paths) input += Narrow(p) + "\n";
  std::string output;
  ASSERT_TRUE(core::testing_tools::RunTool(
      "python3 -c \"import sys,ntpath\nfor l in sys.stdin: print(ntpath.splitext(ntpath.basename(l.rstrip('\\n')))[0])\"",
      input, output));
  std::istringstream lines(output);
  std::string line;
  int32_t mismatches = 0;
  for (const core::UString& p : paths) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string mine = Narrow(ExtractFileNameNoExt(p));
    if (mine != line && ++mismatches < 10) ADD_FAILURE() << Narrow(p) << ": " << mine << " against " << line;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ObjectTreeUtils, GuidsAreUpperCaseAndParseInPython) {
  std::string input;
  for (int32_t i = 0; i < 200; ++i) {
    const core::UString g = NewGUIDText();
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), u'{');
    EXPECT_EQ(g.back(), u'}');
    for (char16_t c : g) EXPECT_FALSE(c >= u'a' && c <= u'z') << Narrow(g);
    input += Narrow(g) + "\n";
  }
  std::string output;
  ASSERT_TRUE(core::testing_tools::RunTool(
      "python3 -c \"import sys,uuid\nfor l in sys.stdin: "
      "g=l.strip(); u=uuid.UUID(g); assert '{'+str(u).upper()+'}'==g; print(u.version)\"",
      input, output));
  EXPECT_EQ(std::count(output.begin(), output.end(), '4'), 200);
  EXPECT_NE(NewGUIDText(), NewGUIDText());
}

TEST(ObjectTreeUtils, EnsureAndRenewGuids) {
  auto doc = LoadText(
      "[Main]\r\nobject M:Music\r\nGUID={KEEP}\r\nobject T:TMusicTrack\r\nGUID=\r\nobject I:TMusicItem\r\nend\r\nend\r\n"
      "end\r\n[Slide1]\r\nobject A:Image\r\nGUID={OLD}\r\nobject K:KeyPoint\r\nGUID={KEY}\r\nobject In:Image\r\n"
      "GUID={INKEY}\r\nend\r\nend\r\nobject B:Image\r\nGUID={OLDB}\r\nend\r\nend\r\n");
  EnsureMusicGUIDs(doc.Get());
  ini::TIniObject* music = FindMusicObject(doc->FindSection(u"Main"));
  EXPECT_EQ(music->ReadValueString(u"GUID", u""), u"{KEEP}");  // the music object itself is not below itself
  ini::TIniObject* track = music->FindObject(u"T");
  EXPECT_EQ(track->ReadValueString(u"GUID", u"").size(), 38u);
  EXPECT_EQ(track->FindObject(u"I")->ReadValueString(u"GUID", u"").size(), 38u);
  ini::TIniObject* a = doc->FindSection(u"Slide1")->FindObject(u"A");
  RenewObjectGUIDs(doc->FindSection(u"Slide1"));
  EXPECT_EQ(a->ReadValueString(u"GUID", u"").size(), 38u);
  EXPECT_EQ(a->FindObject(u"K")->ReadValueString(u"GUID", u""), u"{KEY}");
  EXPECT_EQ(a->FindObject(u"K")->FindObject(u"In")->ReadValueString(u"GUID", u""), u"{INKEY}");
  EXPECT_EQ(a->FindObject(u"B")->ReadValueString(u"GUID", u"").size(), 38u);
  EnsureMusicGUIDs(nullptr);
  EnsureObjectGUIDs(nullptr);
  RenewObjectGUIDs(nullptr);
}

TEST(ObjectTreeUtils, ReplaceTextIgnoringCase) {
  const struct {
    const char16_t* Text;
    const char16_t* Pattern;
    const char16_t* Replacement;
    const char16_t* Result;
  } cases[] = {
      {u"a<%X%>b<%x%>c", u"<%x%>", u"1", u"a1b1c"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // a replacement holding the pattern is not rescanned
      {u"abcABC", u"B", u"", u"acAC"},
      {u"\u0130X\u0130x", u"x", u"-", u"\u0130-\u0130-"},  // lower-casing U+0130 changes the length
      {u"\u0130\u0130ab", u"AB", u"z", u"\u0130\u0130z"},
      {u"none", u"xyz", u"1", u"none"},
      {u"abc", u"", u"1", u"abc"},
      {u"ab", u"abc", u"1", u"ab"},
  };
  for (const auto& c : cases) {
    core::UString text = c.Text;
    ReplaceTextIgnoreCase(text, c.Pattern, c.Replacement);
    EXPECT_EQ(text, c.Result) << Narrow(c.Text);
  }
  core::UString big;
  for (int32_t i = 0; i < 100000; ++i) big += u"<%SLIDEINDEX%>";
  ReplaceTextIgnoreCase(big, u"<%slideindex%>", u"<%SlideIndex%>");
  EXPECT_EQ(big.size(), 100000u * 14);
}

TEST(ObjectTreeUtils, SlideNumberMacros) {
  auto doc = LoadText(
      "[Slide3]\r\nobject Root:Root\r\nobject T:Text\r\nText=\"Slide <%slideindex%> of <%SLIDESCOUNT%>\\nnext "
      "<%SlideIndex%>\"\r\nobject K:KeyPoint\r\nend\r\nobject Inner:Text\r\nText=<%SlidesCount%>\r\nend\r\nend\r\n"
      "object I:Image\r\nText=<%SlideIndex%>\r\nend\r\nobject K2:KeyPoint\r\nobject Hidden:Text\r\n"
      "Text=<%SlideIndex%>\r\nend\r\nend\r\nend\r\n");
  ReplaceSlideNumberMacros(doc->FindSection(u"Slide3"), 12, 3);
  ini::TIniObject* root = doc->FindSection(u"Slide3")->FindObject(u"Root");
  ini::TIniObject* t = root->FindObject(u"T");
  EXPECT_EQ(ini::UnescapeIniText(t->FindValue(u"Text")->GetValueBytes()), u"\"Slide 3 of 12\r\nnext 3\"");
  EXPECT_EQ(t->FindObject(u"Inner")->ReadValueString(u"Text", u""), u"12");
  EXPECT_EQ(root->FindObject(u"I")->ReadValueString(u"Text", u""), u"<%SlideIndex%>");
  EXPECT_EQ(root->FindObject(u"K2")->FindObject(u"Hidden")->ReadValueString(u"Text", u""), u"<%SlideIndex%>");
}

TEST(ObjectTreeUtils, IndexedNamesAndIndexTexts) {
  EXPECT_EQ(MakeIndexedName(2, u"clip"), u"2:clip");
  EXPECT_EQ(MakeIndexedName(-1, u""), u"-1:");
  EXPECT_EQ(ExtractIndexedName(u"2:clip:part"), u"clip:part");
  EXPECT_EQ(ExtractIndexedName(u"noColon"), u"");
  EXPECT_EQ(ExtractIndexedName(u":"), u"");
  const std::vector<std::string> names = {"A", "B", "C", "B"};
  const struct {
    const char* Value;
    int32_t Limit;
    const char* Index;
  } toIndex[] = {{"B", 9, "1"}, {"C", 2, ""}, {"a", 9, ""}, {"", 9, ""}, {"A", -4, ""}, {"C", 3, "2"}};
  for (const auto& c : toIndex) EXPECT_EQ(NameToIndexText(c.Value, names, c.Limit), c.Index) << c.Value;
  const std::vector<std::string> abc = {"A", "B", "C"};
  const struct {
    const char* Index;
    int32_t Limit;
    const char* Name;
  } toName[] = {{"7", 3, "A"}, {"x", 3, "A"}, {"2", 3, "C"}, {"2", 2, "A"}, {"-1", 3, "A"},
                {"1", -2, "A"}, {"99999999999999999999", 3, "A"}, {"1", 100, "B"}};
  for (const auto& c : toName) EXPECT_EQ(IndexTextToName(c.Index, abc, c.Limit), c.Name) << c.Index;
  EXPECT_EQ(IndexTextToName("5", {}, 3), "5");
}

TEST(ObjectTreeUtils, ScanCases) {
  auto doc = LoadText(
      "[Tracks]\r\nobject Clip:VideoClip\r\nClipGUID={C1}\r\nFileName=clip.mp4\r\nLoadFromDisk=1\r\nend\r\n"
      "[Slide1]\r\nobject Root:Root\r\n"
      "object T0:Text\r\nImageName=t0.png\r\nRasterize=0\r\nend\r\n"
      "object T1:Text\r\nImageName=t1.png\r\nRasterize=1\r\nend\r\n"
      "object M1:Image\r\nImageName=presetedmask:3\r\nend\r\n"
      "object M2:Image\r\nImageName=PRESETEDMASK:4\r\nend\r\n"
      "object M3:Image\r\nImageName=tExTwItHsIzE:1:1:a\r\nend\r\n"
      "object E:Image\r\nImageName=e.png\r\nReplaceWithEffectBuffer=2\r\nend\r\n"
      "object P:Image\r\nImageName=p.png\r\nReplaceWithEffectBuffer=0\r\nobject K:KeyPoint\r\n"
      "object Deep:Image\r\nImageName=deep.png\r\nend\r\nend\r\nend\r\n"
      "object V:Video\r\nFileName=v.mp4\r\nLoadFromDisk=1\r\nend\r\n"
      "object VC:Video\r\nFileName=ignored.mp4\r\nClipGUID={c1}\r\nImageIndex=2\r\nend\r\n"
      "object VM:Video\r\nFileName=ignored2.mp4\r\nClipGUID={MISSING}\r\nend\r\n"
      "object S:Sound\r\nFileName=s.wav\r\nend\r\n"
      "end\r\n"
      "[Main]\r\nobject Music:Music\r\nobject Tr:TMusicTrack\r\nobject It:TMusicItem\r\nFileName=m.mp3\r\nend\r\nend\r\n"
      "end\r\n");
  std::vector<std::string> seen;
  auto handler = [&](TXylFileScanner*, ini::TIniObject* O, core::UString& FileName, bool& Changed, bool FromDisk,
                     bool MainPicture) {
    seen.push_back(Narrow(O->GetName()) + "=" + Narrow(FileName) + (FromDisk ? " disk" : "") +
                   (MainPicture ? " main" : ""));
    Changed = false;
  };
  auto scanner = core::New<TXylFileScanner>();
  scanner->OnFile = handler;
  const ini::TIniSection* tracks = doc->FindSection(u"Tracks");
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Root");
  ScanObjectFiles(scanner.Get(), root, tracks, true);
  const std::vector<std::string> expected = {"T1=t1.png", "P=p.png", "Deep=deep.png", "V=v.mp4 disk",
                                             "Clip=clip.mp4 disk main"};
  EXPECT_EQ(seen, expected);
  // One level up the objects are no longer directly in the list: no disk flag.
  seen.clear();
  ScanObjectFiles(scanner.Get(), doc->FindSection(u"Slide1"), tracks, true);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3], "V=v.mp4");
  EXPECT_EQ(seen[4], "Clip=clip.mp4 main");
  // Without "Tracks" a clip reference reports nothing and nothing fails.
  seen.clear();
  ScanObjectFiles(scanner.Get(), root, nullptr, false);
  EXPECT_EQ(seen.size(), 4u);
  seen.clear();
  ScanObjectFiles(scanner.Get(), doc->FindSection(u"Main"), nullptr, false);
  EXPECT_EQ(seen, std::vector<std::string>{"It=m.mp3"});
  ScanObjectFiles(nullptr, root, tracks, true);
  ScanObjectFiles(scanner.Get(), nullptr, tracks, true);
}

TEST(ObjectTreeUtils, ReportedReplacementsRenameObjectsNamedAfterTheFile) {
  auto doc = LoadText(
      "[Slide1]\r\nobject Beach:Image\r\nImageName=C:\\a\\Beach.jpg\r\nend\r\n"
      "object beach:Image\r\nImageName=C:\\a\\Beach.jpg\r\nend\r\n"
      "object Sunset:Image\r\nImageName=C:\\a\\Beach.jpg\r\nend\r\n"
      "object Keep:Image\r\nImageName=C:\\a\\Other.jpg\r\nend\r\n");
  auto handler = [](TXylFileScanner*, ini::TIniObject*, core::UString& FileName, bool& Changed, bool, bool) {
    if (FileName == u"C:\\a\\Beach.jpg") {
      FileName = u"C:\\b\\Coast.jpg";
      Changed = true;
    }
  };
  auto scanner = core::New<TXylFileScanner>();
  scanner->OnFile = handler;
  ini::TIniSection* slide = doc->FindSection(u"Slide1");
  ScanObjectFiles(scanner.Get(), slide, nullptr, false);
  const struct {
    int32_t Index;
    const char16_t* Name;
    const char16_t* File;
  } expected[] = {{0, u"Coast", u"C:\\b\\Coast.jpg"},
                  {1, u"beach", u"C:\\b\\Coast.jpg"},
                  {2, u"Sunset", u"C:\\b\\Coast.jpg"},
                  {3, u"Keep", u"C:\\a\\Other.jpg"}};
  ini::TIniObject* o = slide->GetFirstObject();
  for (const auto& e : expected) {
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetName(), e.Name);
    EXPECT_EQ(o->ReadValueString(u"ImageName", u""), e.File);
    o = slide->GetNextObject(o);
  }
}

TEST(ObjectTreeUtils, OldSlidePictureBecomesAnImage) {
  auto doc = LoadText(
      "[Slide1]\r\nPicture=C:\\p\\\u00c4.jpg\r\n[Slide2]\r\nPicture=a.jpg\r\nShowPic=0\r\n[Slide3]\r\nPicture=\r\n"
      "[Slide4]\r\nPicture=b.jpg\r\nShowPic=1\r\n");
  auto converter = core::New<TXylSlideConverter>();
  converter->ConvertSlidePicture(doc->FindSection(u"Slide1"), true);
  converter->ConvertSlidePicture(doc->FindSection(u"Slide2"), true);
  converter->ConvertSlidePicture(doc->FindSection(u"Slide3"), true);
  converter->ConvertSlidePicture(doc->FindSection(u"Slide4"), false);
  converter->ConvertSlidePicture(nullptr, false);
  ini::TIniObject* image = doc->FindSection(u"Slide1")->FindObject(u"Image1");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetValue(), u"Image");
  EXPECT_EQ(image->FindValue(u"ImageName")->GetValueBytes().View(),
            doc->FindSection(u"Slide1")->FindValue(u"Picture")->GetValueBytes().View());
  EXPECT_EQ(image->ReadValueString(u"FitMode", u""), u"None");
  EXPECT_EQ(image->ReadValueString(u"GUID", u"").size(), 38u);
  ASSERT_NE(image->FindObject(u"KeyPoint1"), nullptr);
  EXPECT_EQ(image->FindObject(u"KeyPoint1")->GetValue(), u"KeyPoint");
  EXPECT_EQ(doc->FindSection(u"Slide2")->GetFirstObject(), nullptr);
  EXPECT_EQ(doc->FindSection(u"Slide3")->GetFirstObject(), nullptr);
  EXPECT_EQ(doc->FindSection(u"Slide4")->FindObject(u"Image1")->ReadValueString(u"FitMode", u""), u"PlaceInto");
}

TEST(ObjectTreeUtils, KindConversions) {
  auto doc = LoadText(
      "[S]\r\nobject O:Image\r\nImageName=a.png\r\nAnimCount=3\r\nIsMask=1\r\nX=5\r\nGUID={OLD}\r\nend\r\n");
  ini::TIniObject* o = doc->FindSection(u"S")->FindObject(u"O");
  ConvertObjectToVideo(o, u"v.mp4", 4500);
  EXPECT_EQ(o->GetValue(), u"Video");
  EXPECT_EQ(o->ReadValueString(u"FileName", u""), u"v.mp4");
  EXPECT_EQ(o->ReadValueString(u"Duration", u""), u"4500");
  EXPECT_EQ(o->ReadValueString(u"AutoRotate", u""), u"1");
  EXPECT_NE(o->ReadValueString(u"GUID", u""), u"{OLD}");
  for (const char16_t* gone : {u"ImageName", u"AnimCount", u"IsMask"}) EXPECT_EQ(o->FindValue(gone), nullptr);
  EXPECT_EQ(o->ReadValueString(u"X", u""), u"5");
  o->WriteValueString(u"ClipGUID", u"{C}");
  o->WriteValueString(u"Mute", u"1");
  ConvertObjectToImage(o, u"b.png", false);
  EXPECT_EQ(o->GetValue(), u"Image");
  EXPECT_EQ(o->ReadValueString(u"ImageName", u""), u"b.png");
  EXPECT_EQ(o->FindValue(u"IsMask"), nullptr);
  for (const char16_t* gone : {u"FileName", u"Duration", u"ClipGUID", u"Mute"}) EXPECT_EQ(o->FindValue(gone), nullptr);
  EXPECT_EQ(o->ReadValueString(u"AutoRotate", u""), u"1");
  ConvertObjectToImage(o, u"m.png", true);
  EXPECT_EQ(o->ReadValueString(u"IsMask", u""), u"1");
  ConvertObjectToVideo(nullptr, u"", 0);
  ConvertObjectToImage(nullptr, u"", true);
}

std::vector<std::string> AreaText(const ini::TIniFile* Doc, const char16_t* Area) {
  std::vector<std::string> items;
  const ini::TIniSection* s = Doc->FindSection(Area);
  for (int32_t i = 1; s; ++i) {
    const ini::TIniItem* item = s->FindValue(u"item" + core::UString(std::u16string(1, char16_t(u'0' + i))));
    if (!item || i > 9) break;
    items.push_back(Narrow(item->GetValue()));
  }
  return items;
}

TEST(ObjectTreeUtils, ToolbarProfileMerge) {
  auto imported = LoadText(
      "[top-left]\r\nitem1=A01\r\nitem2=B01\r\nitem3=C01\r\n[top-right]\r\nitem1=E11\r\nitem2=F11\r\n"
      "[bottom-left]\r\nitem1=G00\r\n[other]\r\nkeep=1\r\n");
  auto current = LoadText(
      "[top-left]\r\nitem1=A99\r\nitem2=C99\r\nitem3=D99\r\n[top-right]\r\nitem1=F00\r\nitem2=A00\r\n"
      "[statusbar-left]\r\nitem1=S00\r\nitem2=E00\r\n");
  auto merged = MergeToolbarProfile(imported.Get(), current.Get());
  EXPECT_EQ(AreaText(merged.Get(), u"top-left"), (std::vector<std::string>{"A01", "C01", "D99"}));
  // E is in the configuration (in another area): it stays; F too.
  EXPECT_EQ(AreaText(merged.Get(), u"top-right"), (std::vector<std::string>{"E11", "F11"}));
  EXPECT_EQ(AreaText(merged.Get(), u"bottom-left"), std::vector<std::string>{});
  EXPECT_EQ(merged->FindSection(u"bottom-left")->FindValue(u"item1"), nullptr);
  EXPECT_EQ(AreaText(merged.Get(), u"statusbar-left"), std::vector<std::string>{"S00"});
  EXPECT_EQ(merged->ReadString(u"other", u"keep", u""), u"1");
  // The imported document is left as it was.
  EXPECT_EQ(AreaText(imported.Get(), u"top-left"), (std::vector<std::string>{"A01", "B01", "C01"}));
  auto fromNothing = MergeToolbarProfile(nullptr, nullptr);
  EXPECT_EQ(fromNothing->SectionCount(), 0);
}

// An imported profile of many items merges in time in proportion to them:
// each identifier is looked up, not searched for in a list.
TEST(ObjectTreeUtils, ToolbarProfileMergeOfManyItems) {
  constexpr int32_t kItems = 40000;
  std::string imported = "[top-left]\r\n", current = "[top-left]\r\n";
  for (int32_t i = 1; i <= kItems; ++i) {
    const std::string n = std::to_string(i);
    imported += "item" + n + "=A" + n + "01\r\n";
    current += "item" + n + "=B" + n + "99\r\n";
  }
  current += "[top-right]\r\nitem1=A701\r\n";  // the one imported item still configured
  auto merged = MergeToolbarProfile(LoadText(imported).Get(), LoadText(current).Get());
  const ini::TIniSection* area = merged->FindSection(u"top-left");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ReadValueString(u"item1", u""), u"A701");
  EXPECT_EQ(area->ReadValueString(u"item2", u""), u"B199");
  EXPECT_EQ(area->ReadValueString(u"item" + core::UString(u"40001"), u""), u"B4000099");
  EXPECT_EQ(area->FindValue(u"item40002"), nullptr);
}

}  // namespace
}  // namespace project

namespace project {
namespace {

// The deepest nesting the loader keeps: every walk gets through it.
TEST(ObjectTreeUtils, DeepestTreeIsWalked) {
  std::string text = "[Slide1]\r\n";
  for (int32_t i = 0; i < ini::kMaxObjectDepth + 10; ++i)
    text += "object O" + std::to_string(i) + ":Text\r\nImageName=f" + std::to_string(i) +
            ".png\r\nRasterize=1\r\nText=<%SlideIndex%>\r\n";
  for (int32_t i = 0; i < ini::kMaxObjectDepth + 10; ++i) text += "end\r\n";
  auto doc = LoadText(text);
  ini::TIniSection* slide = doc->FindSection(u"Slide1");
  ASSERT_NE(slide, nullptr);
  int32_t reported = 0;
  auto handler = [&](TXylFileScanner*, ini::TIniObject*, core::UString&, bool&, bool, bool) { ++reported; };
  auto scanner = core::New<TXylFileScanner>();
  scanner->OnFile = handler;
  ScanObjectFiles(scanner.Get(), slide, nullptr, true);
  EnsureObjectGUIDs(slide);
  RenewObjectGUIDs(slide);
  ReplaceSlideNumberMacros(slide, 1, 1);
  EXPECT_GT(reported, 0);
  EXPECT_LE(reported, ini::kMaxObjectDepth + 10);
}

}  // namespace
}  // namespace project
