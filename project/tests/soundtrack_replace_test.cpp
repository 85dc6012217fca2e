/*
 * Feeds ReplaceSoundtrack a small in-memory project and reads the edited document back. The text
 * from before the call holds music, a slide comment and videos. Afterwards the old sounds must be
 * gone, the videos muted, and one track with one item must hold the new file.
 */
#include "project/soundtrack_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "ini/ini_document.h"

namespace project {
namespace {

core::TRef<ini::TIniFile> SoundtrackReplaceParse(const std::string& Text) {
  auto d = core::New<ini::TIniFile>();
  EXPECT_TRUE(d->LoadFromBytes(core::TByteString::FromString(Text)));
  return d;
}

std::string Text(ini::TIniFile* D) { return std::string(D->SaveToBytes(false).View()); }

TEST(ReplaceSoundtrack, OneFileInPlaceOfEverySound) {
  auto d = SoundtrackReplaceParse(
      "[Main]\nopt_x=1\nobject Music:Music\n  object T:TMusicTrack\n    object M:TMusicItem\n      FileName=a.mp3\n"
      "    end\n  end\nend\n"
      "[Slide1]\nobject C:Root\n  object V:Video\n    FileName=v.mp4\n    object K:KeyPoint\n"
      "      object KV:Video\n      end\n    end\n  end\nend\n"
      "object Music:Music\n  object SoundComment:TSoundComment\n    FileName=c.wav\n  end\nend\n"
      "[Tracks]\nobject Clip1:VideoClip\n  FileName=v.mp4\nend\n");
  ReplaceSoundtrack(d.Get(), u"/tmp/all.mp3", 61000);
  const std::string t = Text(d.Get());
  // The slide's comment and the old soundtrack are gone.
  EXPECT_EQ(t.find("c.wav"), std::string::npos) << t;
  EXPECT_EQ(t.find("a.mp3"), std::string::npos) << t;
  ini::TIniObject* video = d->FindSection(u"Slide1")->FindObject(u"C")->FindObject(u"V");
  ASSERT_NE(video, nullptr);
  // The fallback is the opposite of the expected value, so a missing key fails the check as well
  // as a wrong one.
  EXPECT_TRUE(video->ReadValueBool(u"Mute", false));
  // Only the video placed directly on the slide is muted; the Video block inside its key point
  // must not gain the key at all.
  EXPECT_EQ(video->FindObject(u"K")->FindObject(u"KV")->FindValue(u"Mute"), nullptr);
  EXPECT_TRUE(d->FindSection(u"Tracks")->FindObject(u"Clip1")->ReadValueBool(u"Mute", false));
  ini::TIniObject* music = d->FindSection(u"Main")->FindObject(u"Music");
  ASSERT_NE(music, nullptr);
  EXPECT_FALSE(music->FindObject(u"MusicOptions")->ReadValueBool(u"IsRepeat", true));
  ini::TIniObject* item = music->FindObject(u"Track1")->FindObject(u"Item1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ReadValueString(u"FileName", u""), u"/tmp/all.mp3");
  EXPECT_EQ(item->ReadValueString(u"Duration", u""), u"61000");
  EXPECT_EQ(item->ReadValueString(u"Volume", u""), u"100");
  EXPECT_EQ(item->ReadValueString(u"FadeOut", u""), u"0");
  // A GUID in braces is 38 characters: 32 digits, 4 hyphens and 2 braces.
  EXPECT_EQ(item->ReadValueString(u"GUID", u"").size(), 38u);
  // Unrelated settings in the section that receives the music must survive.
  EXPECT_EQ(d->FindSection(u"Main")->ReadValueString(u"opt_x", u""), u"1");
}

}  // namespace
}  // namespace project
