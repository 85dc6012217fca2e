// The template element of a style, completed and filed through a double of
// the style information, and the media tests without their hooks.
#include "os/style_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"

namespace os {
namespace {

// A style whose source is Text and whose store and items log what is asked.
class TLoggedStyle : public TStyleSource {
 public:
  explicit TLoggedStyle(std::string Text) : Stream_(core::New<core::TStringStream>(std::move(Text))) {}

  // What FileTemplate answers. With 0 the key is asked for and the items are visited; the refused
  // case sets 5 and expects BuildTemplateInfo to stop right after the filing.
  int32_t FilingResult = 0;
  int32_t Items = 5, Current = 1, Special = 3;
  std::vector<int32_t> ItemsWithKey{0, 1, 2, 3};  // item 4 holds another style
  std::vector<std::string> Log;
  core::TRef<TXMLElement> Filed;  // the element handed to the store

  core::TStream* SourceStream() override { return Stream_.Get(); }
  core::UString DefaultName() override { return u"Style 7"; }
  core::UString Subtype() override { return u"slide"; }
  core::UString Author() override { return u"Someone"; }
  // The guid is set here and not in the source text, so ElementKey can find "{G-1}" only after the
  // element was filed. The counted reference keeps the element alive for the checks made once
  // BuildTemplateInfo has returned.
  int32_t FileTemplate(TXMLElement* Element) override {
    Filed = core::TRef<TXMLElement>(Element);
    Element->SetAttribute(u"minorversion", u"3");
    Element->SetAttribute(u"guid", u"{G-1}");
    Log.push_back("file " + core::UTF16ToUTF8(Element->GetAttribute(u"name")));
    return FilingResult;
  }
  // Kinds other than kStyleKeyGuid get an empty key, so asking for the wrong kind shows up as a
  // missing "{G-1}" in the tests.
  core::UString ElementKey(TXMLElement* Element, int32_t Kind) override {
    Log.push_back("key " + std::to_string(Kind));
    return Kind == kStyleKeyGuid ? Element->GetAttribute(u"guid") : core::UString();
  }
  int32_t ItemCount() override { return Items; }
  int32_t CurrentItem() override { return Current; }
  int32_t SpecialItem() override { return Special; }
  bool ItemHasKey(int32_t Index, const core::UString& Key, int32_t Kind) override {
    Log.push_back("test " + std::to_string(Index) + " " + core::UTF16ToUTF8(Key) + " " +
                  std::to_string(Kind));
    return std::find(ItemsWithKey.begin(), ItemsWithKey.end(), Index) != ItemsWithKey.end();
  }
  void HandleItemKey(int32_t Index, const core::UString& Key, int32_t Kind, int32_t Flag) override {
    Log.push_back("handle " + std::to_string(Index) + " " + core::UTF16ToUTF8(Key) + " " +
                  std::to_string(Kind) + " " + std::to_string(Flag));
  }

 private:
  core::TRef<core::TStringStream> Stream_;
};

// An attribute that is present but empty counts as missing: name="" in the third case ends as
// "Style 7", just as with no attribute at all in the second.
TEST(StyleTemplate, NamesAreKeptOrDefaultedAndTheAuthorOnlyAdded) {
  struct {
    const char* Template;
    const char16_t *Name, *Subtype, *Author;
  } cases[] = {
      {R"(<template name="Mine" subtype="menu" author="Other"/>)", u"Mine", u"menu", u"Other"},
      {R"(<template/>)", u"Style 7", u"slide", u"Someone"},
      {R"(<template name="" author=""/>)", u"Style 7", u"slide", u"Someone"},
  };
  for (const auto& c : cases) {
    // The other element stands before the template, so taking simply the first child of the root
    // would fail here.
    TLoggedStyle style(std::string("<root><other/>") + c.Template + "</root>");
    // The key starts with a leftover value to show that the call replaces it.
    core::UString key = u"stale";
    BuildTemplateInfo(style, key);
    ASSERT_TRUE(style.Filed) << c.Template;
    EXPECT_EQ(style.Filed->GetAttribute(u"name"), c.Name);
    EXPECT_EQ(style.Filed->GetAttribute(u"subtype"), c.Subtype);
    EXPECT_EQ(style.Filed->GetAttribute(u"author"), c.Author);
    EXPECT_GE(style.Filed->IndexOfAttribute(u"name"), 0);  // written back, not only read
    EXPECT_EQ(style.Filed->Parent(), nullptr);             // detached from its document
    EXPECT_EQ(key, u"{G-1}");
  }
}

// The log fixes the order of the calls as well as their arguments. Of the items 0 to 4, 1 is
// current and 3 is special, which leaves 0, 2 and 4 to test; 4 is missing from ItemsWithKey, so it
// is tested but not handled.
TEST(StyleTemplate, FilingThenTheKeyThenEveryOtherItemHoldingIt) {
  TLoggedStyle style(R"(<root><template name="A"/></root>)");
  core::UString key;
  BuildTemplateInfo(style, key);
  EXPECT_EQ(key, u"{G-1}");
  EXPECT_EQ(style.Log, (std::vector<std::string>{
                           "file A", "key 8", "test 0 {G-1} 8", "handle 0 {G-1} 8 0", "test 2 {G-1} 8",
                           "handle 2 {G-1} 8 0", "test 4 {G-1} 8",  // 1 current, 3 special: skipped
                       }));
}

TEST(StyleTemplate, WithoutATemplateOrAFilingNoKey) {
  // In turn: no template, a template under a root of another name, empty input, a tag cut short,
  // and bytes that are no XML. Each must clear the key and make no logged call on the style,
  // filing included.
  for (const char* text :
       {"<root><other/></root>", "<other><template/></other>", "", "<root><template", "\xFF\xFE<<<"}) {
    TLoggedStyle style(text);
    core::UString key = u"stale";
    BuildTemplateInfo(style, key);
    EXPECT_TRUE(key.empty()) << text;
    EXPECT_TRUE(style.Log.empty()) << text;
  }
  TLoggedStyle refused(R"(<root><template/></root>)");
  refused.FilingResult = 5;
  core::UString key = u"stale";
  BuildTemplateInfo(refused, key);
  EXPECT_TRUE(key.empty());
  // The name was already defaulted when the filing was refused, and the log holds no "key" entry
  // after it.
  EXPECT_EQ(refused.Log, std::vector<std::string>{"file Style 7"});
}

bool IsJpeg(const core::UString& Name) { return Name.ends_with(u".jpg"); }

TEST(MediaHooks, FalseUntilInstalled) {
  EXPECT_FALSE(IsImageFileHook(u"a.jpg"));
  EXPECT_FALSE(IsVideoFileHook(u"a.jpg"));
  // The hooks are shared by the whole process. The same function serves both, so the video answer
  // staying false after this call shows that the two are kept apart.
  SetIsImageFileHook(&IsJpeg);
  EXPECT_TRUE(IsImageFileHook(u"a.jpg"));
  EXPECT_FALSE(IsImageFileHook(u"a.mp4"));
  EXPECT_FALSE(IsVideoFileHook(u"a.jpg"));
  SetIsVideoFileHook(&IsJpeg);
  EXPECT_TRUE(IsVideoFileHook(u"a.jpg"));
  // Null uninstalls a hook and brings back the answer false; without these two calls IsJpeg would
  // stay in force for later tests in the process.
  SetIsImageFileHook(nullptr);
  SetIsVideoFileHook(nullptr);
  EXPECT_FALSE(IsImageFileHook(u"a.jpg"));
}

}  // namespace
}  // namespace os
