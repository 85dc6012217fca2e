/*
 * Checks how indexed pictures and videos in a slide's object tree are found, which of them is the
 * main one, and how pasted objects are renumbered. Small builders put together document text,
 * LoadText parses it, and the tests call the functions on objects looked up in the result. The
 * lowest ImageIndex decides the main picture, and a video may take its values from a clip object
 * in the Tracks section instead of its own keys. Merged wraps the merge for the case table and
 * also checks that the existing slide is left alone.
 */
#include "project/model/image_indexes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

// Keys and Body must each be empty or end in a line break, since nothing is put between them and
// "end". Nested objects go in Body, after the keys.
std::string Block(const std::string& Name, const std::string& Type, const std::string& Keys,
                  const std::string& Body = "") {
  return "object " + Name + ":" + Type + "\r\n" + Keys + Body + "end\r\n";
}
std::string Key(const std::string& Name, const std::string& Value) { return Name + "=" + Value + "\r\n"; }
// An empty Index leaves the key out altogether; an empty File still writes "ImageName=".
std::string Image(const std::string& Name, const std::string& File, const std::string& Index) {
  return Block(Name, "Image", Key("ImageName", File) + (Index.empty() ? "" : Key("ImageIndex", Index)));
}
std::string Root(const std::string& Objects) { return "[Slide1]\r\n" + Block("Container", "Root", "", Objects); }

// The section lookup is not tested for nil, so the document must have been built with Root.
ini::TIniObject* RootOf(ini::TIniFile* Doc) { return Doc->FindSection(u"Slide1")->FindObject(u"Container"); }

// Video start, mute flag and multiplier differ from the defaults 0, false and 1, so a test can
// tell whether they came from the clip.
const std::string kTracks = "[Tracks]\r\n" +
                            Block("Clip", "VideoClip",
                                  Key("ClipGUID", "{A}") + Key("FileName", "clip.mp4") + Key("StartVideoTime", "1500") +
                                      Key("StartXYLTime", "250") + Key("Duration", "9000") + Key("Mute", "1") +
                                      Key("FPSMultiplier", "2"));

TEST(ImageIndexes, MainPictureOfASlide) {
  // The video wins although it stands later and inside a frame, as its index 1 is below the
  // picture's 2. Its "{a}" finds the clip "{A}", so GUIDs match whatever their case.
  auto doc = LoadText(kTracks + Root(Image("I", "pic.jpg", "2") +
                                     Block("F", "Frame", "",
                                           Block("V", "Video",
                                                 Key("ImageIndex", "1") + Key("ClipGUID", "{a}") +
                                                     Key("FileName", "own.mp4")))));
  ini::TIniSection* tracks = doc->FindSection(u"Tracks");
  EXPECT_EQ(GetMainImageFileName(RootOf(doc.Get()), tracks), u"clip.mp4");
  EXPECT_EQ(GetMainImageFileName(RootOf(doc.Get()), nullptr), u"own.mp4");
  EXPECT_EQ(GetLowestImageIndex(RootOf(doc.Get())), 1);
  MainVideoParams p;
  ASSERT_TRUE(ReadMainVideoParams(RootOf(doc.Get()), tracks, p));
  EXPECT_EQ(p.FileName, u"clip.mp4");
  EXPECT_EQ(p.StartVideoTime, 1500);
  EXPECT_EQ(p.StartXYLTime, 250);
  EXPECT_EQ(p.Duration, 9000);
  EXPECT_TRUE(p.Mute);
  EXPECT_EQ(p.FPSMultiplier, 2);
  EXPECT_TRUE(p.FromClip);
  // Without the tracks the object's own keys, with their defaults.
  MainVideoParams own;
  ASSERT_TRUE(ReadMainVideoParams(RootOf(doc.Get()), nullptr, own));
  EXPECT_EQ(own.FileName, u"own.mp4");
  EXPECT_EQ(own.StartVideoTime, 0);
  EXPECT_FALSE(own.Mute);
  EXPECT_EQ(own.FPSMultiplier, 1);
  EXPECT_FALSE(own.FromClip);
}

TEST(ImageIndexes, NoMainVideoWhenAnImageHoldsTheLowestIndex) {
  auto doc = LoadText(kTracks + Root(Image("I", "pic.jpg", "1") +
                                     Block("V", "Video", Key("ImageIndex", "2") + Key("ClipGUID", "{A}"))));
  MainVideoParams p;
  // A marker value: a false result must leave the caller's record as it was.
  p.FileName = u"untouched";
  EXPECT_FALSE(ReadMainVideoParams(RootOf(doc.Get()), doc->FindSection(u"Tracks"), p));
  EXPECT_EQ(p.FileName, u"untouched");
  EXPECT_EQ(GetMainImageFileName(RootOf(doc.Get()), doc->FindSection(u"Tracks")), u"pic.jpg");
}

// Empty, non-numeric and overflowing texts count as no index, and so does -2147483647, although
// its neighbour -2147483648 is taken. 2147483647 is a real index here but also what
// GetLowestImageIndex gives for a nil root; the number of objects found tells the two apart.
TEST(ImageIndexes, WhatCountsAsAnIndex) {
  const struct {
    const char* Index;  // nullptr: no key
    bool Indexed;
    int32_t Value;
  } cases[] = {
      {nullptr, false, 0},        {"", false, 0},          {"abc", false, 0},      {"99999999999", false, 0},
      {"-2147483647", false, 0},  {"0", true, 0},          {"-3", true, -3},       {"7", true, 7},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
  };
  for (const auto& c : cases) {
    const std::string keys = Key("ImageName", "a.jpg") + (c.Index ? Key("ImageIndex", c.Index) : "");
    auto doc = LoadText(Root(Block("I", "Image", keys)));
    TIniObjectWrappers found;
    int32_t lowest = kNoLowestImageIndex;
    CollectImageObjects(RootOf(doc.Get()), nullptr, found, lowest);
    const std::string label = c.Index ? c.Index : "(none)";
    ASSERT_EQ(found.size(), c.Indexed ? 1u : 0u) << label;
    EXPECT_EQ(lowest, c.Indexed ? c.Value : kNoLowestImageIndex) << label;
    EXPECT_EQ(GetMainImageFileName(RootOf(doc.Get()), nullptr), c.Indexed ? u"a.jpg" : u"") << label;
  }
  EXPECT_EQ(GetLowestImageIndex(nullptr), 2147483647);
}

TEST(ImageIndexes, CollectingSkipsKeyframesAndOtherKinds) {
  // The text and the picture inside the key point both carry index 1, so a lowest index of 3 shows
  // that neither was counted. The frame is entered, and its picture comes before the later
  // top-level one.
  auto doc = LoadText(Root(Block("T", "Text", Key("ImageIndex", "1")) +
                           Block("K", "KeyPoint", "", Image("Hidden", "k.jpg", "1")) +
                           Block("F", "Frame", "", Image("Deep", "d.jpg", "3")) + Image("Top", "t.jpg", "3")));
  TIniObjectWrappers found;
  int32_t lowest = 100;
  CollectImageObjects(RootOf(doc.Get()), nullptr, found, lowest);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].FileName, u"d.jpg");
  EXPECT_EQ(found[1].FileName, u"t.jpg");
  EXPECT_EQ(lowest, 3);
  // The last of the lowest index is the main one; a handler sees them all.
  std::vector<core::UString> seen;
  auto handler = [&](ini::TIniObject* O) { seen.push_back(O->GetName()); };
  // With -1 the lowest index in the tree is used; the 7 below asks for an index no object has and
  // gives nil.
  ini::TIniObject* last = FindMainObjects(RootOf(doc.Get()), handler, -1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName(), u"Top");
  EXPECT_EQ(seen, (std::vector<core::UString>{u"Deep", u"Top"}));
  EXPECT_EQ(FindMainObjects(RootOf(doc.Get()), nullptr, 7), nullptr);
  EXPECT_EQ(FindMainObjects(nullptr, nullptr, -1), nullptr);
}

TEST(ImageIndexes, WriteMainVideoParams) {
  auto doc = LoadText(kTracks + Root(Block("V1", "Video", Key("ImageIndex", "1") + Key("ClipGUID", "{A}")) +
                                     Block("V2", "Video", Key("ImageIndex", "1") + Key("FileName", "x.mp4")) +
                                     Block("V3", "Video", Key("ImageIndex", "4") + Key("FileName", "y.mp4")) +
                                     Image("I", "a.jpg", "1")));
  MainVideoParams p;
  p.FileName = u"new.mp4";
  p.StartVideoTime = 10;
  p.StartXYLTime = 20;
  p.Duration = 30;
  p.Mute = true;
  p.FPSMultiplier = 0.5;
  WriteMainVideoParams(RootOf(doc.Get()), doc->FindSection(u"Tracks"), p);
  ini::TIniObject* clip = doc->FindSection(u"Tracks")->FindObject(u"Clip");
  ini::TIniObject* root = RootOf(doc.Get());
  for (ini::TIniList* target : {static_cast<ini::TIniList*>(clip), static_cast<ini::TIniList*>(root->FindObject(u"V2"))}) {
    EXPECT_EQ(target->ReadValueString(u"FileName", u""), u"new.mp4");
    EXPECT_EQ(target->ReadValueString(u"StartVideoTime", u""), u"10");
    EXPECT_EQ(target->ReadValueString(u"StartXYLTime", u""), u"20");
    EXPECT_EQ(target->ReadValueString(u"Duration", u""), u"30");
    EXPECT_EQ(target->ReadValueString(u"Mute", u""), u"1");
    EXPECT_EQ(ini::GetFloat(target->FindValue(u"FPSMultiplier"), 0), 0.5);
  }
  EXPECT_EQ(root->FindObject(u"V1")->FindValue(u"Duration"), nullptr);  // its clip took the values
  EXPECT_EQ(root->FindObject(u"V3")->ReadValueString(u"FileName", u""), u"y.mp4");
  EXPECT_EQ(root->FindObject(u"I")->FindValue(u"Duration"), nullptr);
}

TEST(ImageIndexes, ForEachIndexedObjectStops) {
  auto doc = LoadText(Root(Block("F", "Frame", "", Image("A", "a.jpg", "5") + Image("B", "b.jpg", "")) +
                           Block("G", "Frame", "", Image("C", "c.jpg", "1")) +
                           Block("V", "Video", Key("ImageIndex", "x"))));
  struct TSeen {
    std::vector<core::UString> Names;
    size_t StopAfter;
  };
  // The lambda captures nothing; its state arrives through Receiver. Stop is set after the name is
  // noted, so StopAfter 1 records one object.
  auto handler = [](void* Receiver, ini::TIniObject* O, bool& Stop) {
    auto* seen = static_cast<TSeen*>(Receiver);
    seen->Names.push_back(O->GetName());
    Stop = seen->Names.size() >= seen->StopAfter;
  };
  TSeen first{{}, 1};
  // A stop inside frame F must end the whole walk, not just that frame: C in the next frame stays
  // unseen.
  ForEachIndexedObject(&first, RootOf(doc.Get()), handler);
  EXPECT_EQ(first.Names, (std::vector<core::UString>{u"A"}));
  TSeen all{{}, 100};
  ForEachIndexedObject(&all, RootOf(doc.Get()), handler);
  EXPECT_EQ(all.Names, (std::vector<core::UString>{u"A", u"C", u"V"}));  // a non-empty index, number or not
  // The list still holds the three earlier names, so an unchanged count means the handler was not
  // called.
  ForEachIndexedObject(&all, nullptr, handler);
  EXPECT_EQ(all.Names.size(), 3u);
}

// The "ImageIndex" texts of the incoming objects after the merge, in order.
std::vector<core::UString> Merged(const std::string& Incoming, const std::string& Existing) {
  auto incoming = LoadText("[In]\r\n" + Incoming);
  auto existing = LoadText("[Slide]\r\n" + Existing);
  // Saved bytes from before the merge, to show that it writes to the incoming objects only.
  const std::string before = std::string(existing->SaveToBytes(false).View());
  MergeImageIndexes(incoming->FindSection(u"In"), existing->FindSection(u"Slide"));
  EXPECT_EQ(std::string(existing->SaveToBytes(false).View()), before);
  std::vector<core::UString> out;
  ini::TIniSection* in = incoming->FindSection(u"In");
  // Walks only the top level: a frame reads as the fallback text, and pictures inside it need the
  // separate test of nested objects.
  for (ini::TIniObject* o = in->GetFirstObject(); o; o = in->GetNextObject(o))
    out.push_back(o->ReadValueString(u"ImageIndex", u"<none>"));
  return out;
}

TEST(ImageIndexes, MergeRenumbersPastedPictures) {
  // The numbers follow from the existing slide: a file already there gives its index to the pasted
  // object, and a new file gets the next number above the existing highest. In the first case
  // b.jpg takes 1, a.jpg gets 2 and c.jpg 3, whatever they had before; in the third the highest is
  // 6, so both copies of a.jpg share 7. Above 2147483647 the next number would overflow, which is
  // why that object stays as it is.
  const struct {
    const char* Name;
    std::string Incoming, Existing;
    std::vector<core::UString> Expected;
  } cases[] = {
      {"a.jpg, c.jpg, b.jpg against b.jpg at 1",
       Image("A", "a.jpg", "1") + Image("C", "c.jpg", "3") + Image("B", "b.jpg", "5"), Image("X", "b.jpg", "1"),
       {u"2", u"3", u"1"}},
      {"the same pair keeps its index", Image("A", "a.jpg", "4"), Image("X", "a.jpg", "4"), {u"4"}},
      {"equal pasted files get one number", Image("A", "a.jpg", "1") + Image("A2", "a.jpg", "1"),
       Image("X", "x.jpg", "1") + Image("Y", "y.jpg", "6"), {u"7", u"7"}},
      {"a video's own file counts, not its clip",
       Block("V", "Video", Key("FileName", "v.mp4") + Key("ImageIndex", "1") + Key("ClipGUID", "{A}")),
       Block("W", "Video", Key("FileName", "v.mp4") + Key("ImageIndex", "3")), {u"3"}},
      {"indexes of 0 or less and objects without a file take no part",
       Image("A", "a.jpg", "0") + Image("B", "b.jpg", "-4") + Image("N", "", "1"), Image("X", "x.jpg", "1"),
       {u"0", u"-4", u"1"}},
      {"a malformed or huge index reads as 0", Image("A", "a.jpg", "99999999999") + Image("B", "b.jpg", "x"),
       Image("X", "x.jpg", "1"), {u"99999999999", u"x"}},
      {"no number is left above the highest: the object keeps its own",
       Image("A", "a.jpg", "2147483647"), Image("X", "x.jpg", "2147483647"), {u"2147483647"}},
      {"nested incoming objects take part", Block("F", "Frame", "", Image("A", "a.jpg", "1")) + Image("B", "b.jpg", "1"),
       Image("X", "b.jpg", "1"), {u"<none>", u"1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Merged(c.Incoming, c.Existing), c.Expected) << c.Name;
}

TEST(ImageIndexes, MergeOfNestedObjects) {
  auto incoming = LoadText("[In]\r\n" + Block("F", "Frame", "", Image("A", "a.jpg", "1")));
  auto existing = LoadText("[Slide]\r\n" + Image("X", "x.jpg", "1"));
  MergeImageIndexes(incoming->FindSection(u"In"), existing->FindSection(u"Slide"));
  EXPECT_EQ(incoming->FindSection(u"In")->FindObject(u"F")->FindObject(u"A")->ReadValueString(u"ImageIndex", u""),
            u"2");
  MergeImageIndexes(nullptr, existing->FindSection(u"Slide"));
  MergeImageIndexes(incoming->FindSection(u"In"), nullptr);
}

TEST(ImageIndexes, StoreKeepsTheFirstOfAFile) {
  TIniObjStoreX store;
  auto doc = LoadText(Root(Image("A", "a.jpg", "1") + Image("B", "a.jpg", "2")));
  ini::TIniObject* root = RootOf(doc.Get());
  ASSERT_TRUE(store.Add(root->FindObject(u"A"), "a.jpg", 1));
  // A second entry for the same file is accepted and kept: HasPair and HasIndex find its index 2
  // below, while FirstOfFile still answers with the first.
  ASSERT_TRUE(store.Add(root->FindObject(u"B"), "a.jpg", 2));
  EXPECT_EQ(store.Capacity, 128);
  ASSERT_NE(store.FirstOfFile("a.jpg"), nullptr);
  EXPECT_EQ(store.FirstOfFile("a.jpg")->ImageIndex, 1);
  EXPECT_TRUE(store.HasPair(2, "a.jpg"));
  EXPECT_FALSE(store.HasPair(2, "b.jpg"));
  EXPECT_TRUE(store.HasIndex(2));
  EXPECT_FALSE(store.HasIndex(3));
  EXPECT_EQ(store.FirstOfFile("A.JPG"), nullptr);  // files compare exactly
}

}  // namespace
}  // namespace project
