// The key rules of old slide objects on a hand-written slide.

#include "project/convert/object_key_rules.h"

#include <gtest/gtest.h>

#include "project/convert/tests/convert_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

class ObjectKeyRules : public testing::Test {
 protected:
  core::TRef<TXylConverter1> C = core::New<TXylConverter1>();
  core::TRef<ini::TIniFile> Doc = LoadFixture("key_rules.ini");
  // Points into Doc, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  ini::TIniSection* Slide = Doc->FindSection(u"Slide1");
  std::string K(const std::string& Path) { return Key(Doc.Get(), Path); }
  ini::TIniObject* O(const std::string& Path) {
    return static_cast<ini::TIniObject*>(Doc->ResolvePath(Wide(Path), u':', false));
  }
};

TEST_F(ObjectKeyRules, MipLevelsAndZSort) {
  ConvertMipLevels(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:ZSort"), "<none>");
  EXPECT_EQ(K("Slide1:Main:MipLodBias"), "0.25");  // one of the two: unchanged
  EXPECT_EQ(K("Slide1:Main:MipLevels"), "<none>");
  EXPECT_EQ(K("Slide1:Main:SimpleBlure"), "<none>");
  EXPECT_EQ(K("Slide1:First:MipLodBias"), "0.5");
  EXPECT_EQ(K("Slide1:Second:MipLodBias"), "-0.5");
  EXPECT_EQ(K("Slide1:Comment:MipLodBias"), "-0.5");
  EXPECT_EQ(K("Slide1:Clear:MipLodBias"), "<none>");
}

TEST_F(ObjectKeyRules, MainPictureTakesTheFirstFreeIndex) {
  // After the pictures numbered 1 and 2.
  Slide->Add(O("Slide1:Main"));
  // Created last, so it stands behind Main in the slide and gets the index after Main's.
  ini::TIniObject* video = ini::TIniObject::Create(Slide, u"V", u"MainVideo");
  std::vector<core::UString> used;
  NumberPictures(C.Get(), Slide, used);
  EXPECT_EQ(Narrow(O("Slide1:Main")->GetValue()), "image");
  EXPECT_EQ(K("Slide1:Main:ImageIndex"), "3");
  EXPECT_EQ(Narrow(video->GetValue()), "Video");
  EXPECT_EQ(K("Slide1:V:ImageIndex"), "4");
  // The list started empty and now holds the two indexes found, 1 and 2, and the two given out, 3
  // and 4.
  EXPECT_EQ(used.size(), size_t(4));
}

TEST_F(ObjectKeyRules, CropRectsTextsAnimationsAndChroma) {
  ReorderCropRects(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:First:CropRect"), "30,10,40,20");
  EXPECT_EQ(K("Slide1:Second:CropRect"), "1,2,3,4");
  ConvertTextComments(C.Get(), Slide);
  ini::TIniObject* comment = O("Slide1:Comment");
  EXPECT_EQ(Narrow(comment->GetValue()), "Text");
  EXPECT_EQ(K("Slide1:Comment:IsComment"), "1");
  // The literal stands for a backslash followed by the letter n, not for a line break.
  EXPECT_EQ(K("Slide1:Comment:Text"), "A\\nB^xC");
  SwitchAnimations(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:First:AnimEnable"), "1");
  EXPECT_EQ(K("Slide1:Second:AnimEnable"), "<none>");
  SwitchChromaKeys(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:Clip:ChromaEnable"), "1");
  ConvertAspects(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:Clip:Aspect"), "1.5");
  // The combined key goes away; its zoom and offsets are found on the key point instead, as the
  // next three checks show.
  EXPECT_EQ(K("Slide1:Clip:AspectParams"), "<none>");
  EXPECT_EQ(K("Slide1:Clip:KeyPoint1:Zoom"), "200");
  EXPECT_EQ(K("Slide1:Clip:KeyPoint1:OffsX"), "10");
  EXPECT_EQ(K("Slide1:Clip:KeyPoint1:OffsY"), "-4");
  EXPECT_EQ(K("Slide1:First:Aspect"), "0");
}

TEST_F(ObjectKeyRules, ColorisationBecomesAFilter) {
  ConvertColorisation(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:Comment:KeyPoint1:Colorisation"), "<none>");
  EXPECT_EQ(K("Slide1:Comment:KeyPoint1:Colorization:Amount"), "50");
  // The colour is written as hexadecimal red, green and blue: 255, 128, 0.
  EXPECT_EQ(K("Slide1:Comment:KeyPoint1:Colorization:Color"), "#FF8000");
  EXPECT_EQ(K("Slide1:Comment:KeyPoint1:Colorization:Preset"), "Custom");
  // The filter is a child object with a value of its own, which is why it is fetched with O and
  // its settings are read one level deeper.
  EXPECT_EQ(Narrow(O("Slide1:Comment:KeyPoint1:Colorization")->GetValue()), "Filter");
  EXPECT_EQ(K("Slide1:Comment:KeyPoint2:Colorisation"), "<none>");  // three parts: removed only
  // K could not tell a missing object from a missing key, so the object itself is looked up.
  EXPECT_EQ(O("Slide1:Comment:KeyPoint2:Colorization"), nullptr);
}

TEST_F(ObjectKeyRules, BoxesAndTexts) {
  // Turns the comment into a Text object first, so that the Rasterize check at the end concerns a
  // text.
  ConvertTextComments(C.Get(), Slide);
  ConvertBoxesAndTexts(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:Clear:FillMode"), "Solid");
  EXPECT_EQ(K("Slide1:Clear:Color1"), "0,0,0,0");
  EXPECT_EQ(K("Slide1:Clear:Color2"), "0,0,0,0");
  EXPECT_EQ(K("Slide1:Clear:Alpha1"), "0");
  EXPECT_EQ(K("Slide1:Clear:Alpha2"), "0");
  // The box stays invisible through its zero colours and alphas, while its own opacity goes up to
  // full at both key points.
  EXPECT_EQ(K("Slide1:Clear:KeyPoint1:Opacity"), "100");
  EXPECT_EQ(K("Slide1:Clear:KeyPoint2:Opacity"), "100");
  EXPECT_EQ(K("Slide1:Seen:FillMode"), "<none>");
  // The counterpart to Clear: this box gets no fill mode and its opacity stays below full.
  EXPECT_EQ(K("Slide1:Seen:KeyPoint1:Opacity"), "40");
  EXPECT_EQ(K("Slide1:Comment:Rasterize"), "0");
}

TEST_F(ObjectKeyRules, ViewportsBecomeMaskContainers) {
  ConvertViewports(C.Get(), Slide);
  ini::TIniObject* port = O("Slide1:Port");
  std::vector<std::string> order;
  // Walks the direct children in their stored order, so the comparison below checks sequence as
  // well as names: key point, then content, then stencil.
  for (ini::TIniObject* o = port->GetFirstObject(); o; o = port->GetNextObject(o))
    order.push_back(Narrow(o->GetName()) + ":" + Narrow(o->GetValue()));
  EXPECT_EQ(order, (std::vector<std::string>{"KeyPoint1:KeyPoint", "Content1:MaskContent", "Stencil1:MaskStencil"}));
  EXPECT_EQ(K("Slide1:Content1:GUID").size(), size_t(6));  // "<none>": not at the slide level
  // 38 characters are a GUID in braces: 32 hexadecimal digits, 4 dashes and 2 braces. Length and
  // difference are compared instead of a fixed text.
  EXPECT_EQ(K("Slide1:Port:Content1:GUID").size(), size_t(38));
  EXPECT_NE(K("Slide1:Port:Content1:GUID"), K("Slide1:Port:Stencil1:GUID"));
  // The old children are now spread over the two containers: Shape and Film under the stencil,
  // Photo under the content.
  EXPECT_EQ(Narrow(O("Slide1:Port:Stencil1:Shape")->GetValue()), "Image");
  EXPECT_EQ(Narrow(O("Slide1:Port:Stencil1:Film")->GetValue()), "Video");
  EXPECT_EQ(Narrow(O("Slide1:Port:Content1:Photo")->GetValue()), "Image");
  EXPECT_NE(O("Slide1:Port:Stencil1:Film:KeyPoint1:Invert"), nullptr);
  EXPECT_EQ(K("Slide1:Port:Stencil1:Film:KeyPoint1:Colorization:Amount"), "100");
  EXPECT_EQ(K("Slide1:Port:Stencil1:Film:KeyPoint1:Colorization:Color"), "#808080");
}

TEST_F(ObjectKeyRules, NestedStencilsMarkOnlyThroughTheInnerOne) {
  MarkRestoreAlpha(C.Get(), Doc->FindSection(u"Stencils"), false);
  EXPECT_EQ(K("Stencils:Outer:Port:Inner:Marked:RestoreAlpha"), "1");
  // Direct also lies below Outer, but without Inner between them it gets no mark.
  EXPECT_EQ(K("Stencils:Outer:Port:Direct:RestoreAlpha"), "<none>");
  // Has to come before the marking: Stencil1, through which Shape is marked, is made by this step.
  ConvertViewports(C.Get(), Slide);
  MarkRestoreAlpha(C.Get(), Slide, false);
  EXPECT_EQ(K("Slide1:Port:Stencil1:Shape:RestoreAlpha"), "1");
  EXPECT_EQ(K("Slide1:Port:Content1:Photo:RestoreAlpha"), "<none>");
}

TEST_F(ObjectKeyRules, AnimatedPicturesReadTheirGif) {
  const std::string dir = testing::TempDir() + "xyl_key_rules_gif";
  std::filesystem::create_directories(dir);
  // Two colours make two frames, the count expected below.
  Shell("convert -delay 10 -size 8x8 xc:red xc:blue '" + dir + "/anim.gif'");
  // The project file itself is not created; its name tells in which folder to look for anim.gif.
  C->FileName = Wide(dir + "/show.xyl");
  O("Slide1:Main")->WriteValueString(u"ImageName", u"C:\\old\\anim.gif");
  ConvertAnimatedPictures(C.Get(), Slide);
  EXPECT_EQ(K("Slide1:Main:AnimCount"), "2");
  // The GIF was read from the new folder, yet the key keeps its old spelling: the resolved path is
  // not written back.
  EXPECT_EQ(K("Slide1:Main:ImageName"), "C:\\old\\anim.gif");
  EXPECT_EQ(K("Slide1:First:AnimCount"), "<none>");
  // Failed EXPECT checks do not end a test, so the folder is removed after them too.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace project
