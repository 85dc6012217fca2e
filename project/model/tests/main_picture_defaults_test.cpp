#include "project/model/main_picture_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

std::string DefaultsBlock(const std::string& Name, const std::string& Type, const std::string& Keys,
                  const std::string& Body = "") {
  return "object " + Name + ":" + Type + "\r\n" + Keys + Body + "end\r\n";
}
std::string DefaultsKey(const std::string& Name, const std::string& Value) { return Name + "=" + Value + "\r\n"; }
std::string KeyFrame(const std::string& Name) { return DefaultsBlock(Name, "KeyPoint", DefaultsKey("ScaleX", "100") + DefaultsKey("ScaleY", "100")); }
std::string Picture(const std::string& Name, const std::string& Index, const std::string& KeyFrames) {
  return DefaultsBlock(Name, "Image", DefaultsKey("ImageName", Name + ".jpg") + DefaultsKey("ImageIndex", Index), KeyFrames);
}
std::string FirstSlideText(const std::string& Objects) { return "[Slide1]\r\n" + DefaultsBlock("Container", "Root", "", Objects); }
std::string Text(ini::TIniFile* Doc) { return std::string(Doc->SaveToBytes(false).View()); }

ini::TIniObject* Object(ini::TIniFile* Doc, const char16_t* Name) {
  return Doc->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(Name);
}

TEST(MainPictureDefaults, FitModeOfTheMainPicture) {
  const struct {
    int32_t Mode;
    const char16_t* Written;
  } cases[] = {{0, u"PlaceInto"}, {1, u"Cover"}, {2, u"PlaceInto"}, {-1, u"PlaceInto"}};
  for (const auto& c : cases) {
    auto doc = LoadText(FirstSlideText(Picture("Second", "2", KeyFrame("K")) + Picture("Main", "1", KeyFrame("kp")) +
                              Picture("AlsoMain", "1", DefaultsBlock("k", "keypoint", ""))));
    SetMainPictureFitMode(doc->FindSection(u"Slide1"), c.Mode);
    // The last picture of the lowest index is the main one.
    EXPECT_EQ(Object(doc.Get(), u"AlsoMain")->ReadValueString(u"FitMode", u"<none>"), c.Written) << c.Mode;
    EXPECT_EQ(Object(doc.Get(), u"Main")->FindValue(u"FitMode"), nullptr) << c.Mode;
    EXPECT_EQ(Object(doc.Get(), u"Second")->FindValue(u"FitMode"), nullptr) << c.Mode;
  }
}

TEST(MainPictureDefaults, ZoomOfTheKeyframe) {
  auto doc = LoadText(FirstSlideText(Picture("Main", "1", KeyFrame("K"))));
  SetMainPictureZoom(doc->FindSection(u"Slide1"), 150);
  ini::TIniObject* keyFrame = Object(doc.Get(), u"Main")->FindObject(u"K");
  EXPECT_EQ(keyFrame->ReadValueString(u"ScaleX", u""), u"150");
  EXPECT_EQ(keyFrame->ReadValueString(u"ScaleY", u""), u"150");
}

TEST(MainPictureDefaults, AnimatedOrMissingPicturesAreLeftAlone) {
  const std::string main = "[Main]\r\nopt_global_ShadowEnable=1\r\n";
  const std::string slides[] = {
      FirstSlideText(Picture("Main", "1", KeyFrame("K1") + KeyFrame("K2"))),  // animated
      FirstSlideText(Picture("Main", "1", "")),                              // no keyframe
      FirstSlideText(DefaultsBlock("T", "Text", DefaultsKey("Text", "hello"), KeyFrame("K"))),  // no picture
      "[Slide1]\r\nx=1\r\n",
      "[Other]\r\n",
  };
  for (const std::string& slide : slides) {
    auto doc = LoadText(main + slide);
    const std::string before = Text(doc.Get());
    ini::TIniSection* s = doc->FindSection(u"Slide1");
    SetMainPictureFitMode(s, 1);
    SetMainPictureZoom(s, 50);
    ApplyGlobalShadow(s, doc->FindSection(u"Main"));
    EXPECT_EQ(Text(doc.Get()), before) << slide;
  }
  SetMainPictureFitMode(nullptr, 1);
  SetMainPictureZoom(nullptr, 1);
  ApplyGlobalShadow(nullptr, nullptr);
}

TEST(MainPictureDefaults, ShadowKeysCopiedInOrder) {
  auto doc = LoadText(
      "[Main]\r\nopt_global_ShadowColor=#FF0000\r\nopt_global_ShadowEnable=1\r\nopt_global_ShadowAngle=45\r\n" +
      FirstSlideText(DefaultsBlock("Main", "Image", DefaultsKey("ImageName", "m.jpg") + DefaultsKey("ImageIndex", "1") + DefaultsKey("ShadowAngle", "10"),
                  KeyFrame("K"))));
  ApplyGlobalShadow(doc->FindSection(u"Slide1"), doc->FindSection(u"Main"));
  ini::TIniObject* main = Object(doc.Get(), u"Main");
  std::vector<std::string> keys;
  for (const ini::TIniItem* item : main->Items())
    if (item->Kind() == ini::TIniKind::Item) keys.push_back(std::string(item->GetNameBytes().View()) + "=" +
                                                            std::string(item->GetValueBytes().View()));
  EXPECT_EQ(keys, (std::vector<std::string>{"ImageName=m.jpg", "ImageIndex=1", "ShadowAngle=45", "ShadowEnable=1",
                                            "ShadowSize=", "ShadowColor=#FF0000", "ShadowOpacity=",
                                            "ShadowDistance=", "ShadowSpreadIndex="}));
  // Without a Main section every value copies as empty.
  ApplyGlobalShadow(doc->FindSection(u"Slide1"), nullptr);
  EXPECT_EQ(main->ReadValueString(u"ShadowColor", u"<none>"), u"");
}

}  // namespace
}  // namespace project
