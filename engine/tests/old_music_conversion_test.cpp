// The engine serves the project conversion's old music options: a program
// that links the engine converts the music of an old project when it opens.
#include <gtest/gtest.h>

#include "engine/music_options_reader.h"
#include "ini/ini_document.h"
#include "project/convert/conversion_steps.h"
#include "project/convert/project_converter.h"

namespace engine {
namespace {

TEST(OldMusicConversion, TheEngineInstallsItsConverterForOldProjects) {
  EXPECT_EQ(project::GetOldMusicConverter(), &ConvertOldMusicOptions);
  auto converter = core::New<project::TXylConverter1>();
  converter->Document = core::New<ini::TIniFile>();
  ASSERT_TRUE(converter->Document->LoadFromBytes(core::TByteString::FromString(
      "[main]\r\nMinorVersion=15\r\nopt_music_count=1\r\nopt_music1=/nowhere/song.mp3\r\n"
      "opt_lengthlist1=61000\r\nopt_repeatmusic=1\r\n")));
  converter->FileName = u"/nowhere/show.xyl";
  project::ConvertProject(converter.Get());
  ini::TIniFile* doc = converter->Document.Get();
  const auto key = [&](const char16_t* Path) {
    ini::TIniItem* item = doc->FindValueByPath(Path);
    return item ? item->GetValue() : core::UString(u"<none>");
  };
  EXPECT_EQ(key(u"main:Music:Track1:Item1:FileName"), u"/nowhere/song.mp3");
  EXPECT_EQ(key(u"main:Music:Track1:Item1:Duration"), u"61000");
  EXPECT_EQ(key(u"main:Music:MusicOptions:IsRepeat"), u"1");
  EXPECT_EQ(key(u"main:MinorVersion"), u"33");
}

// Projects before revision 26 keep the slide count in "main" (the step that
// moves it to "times" comes later): their slides' sounds still become sound
// comments, and then items of the show's comments track.
TEST(OldMusicConversion, SlideSoundsOfProjectsCountedInMain) {
  auto converter = core::New<project::TXylConverter1>();
  converter->Document = core::New<ini::TIniFile>();
  ASSERT_TRUE(converter->Document->LoadFromBytes(core::TByteString::FromString(
      "[main]\r\nMinorVersion=15\r\nopt_slidescount=2\r\nopt_synchpos1=4000\r\nopt_synchpos2=9000\r\n"
      "[Slide1]\r\nSound=/nowhere/voice.wav\r\nSoundLength1=3000\r\n[Slide2]\r\n"
      "[Slide3]\r\nSound=/nowhere/late.wav\r\nSoundLength3=1000\r\n")));
  converter->FileName = u"/nowhere/show.xyl";
  project::ConvertProject(converter.Get());
  ini::TIniFile* doc = converter->Document.Get();
  const auto key = [&](const char16_t* Path) {
    ini::TIniItem* item = doc->FindValueByPath(Path);
    return item ? item->GetValue() : core::UString(u"<none>");
  };
  EXPECT_EQ(key(u"main:Music:Comments:Item1:FileName"), u"/nowhere/voice.wav");
  EXPECT_EQ(key(u"main:Music:Comments:Item1:Duration"), u"4000");
  EXPECT_EQ(key(u"Slide1:LinkedAudio"), key(u"main:Music:Comments:Item1:GUID"));
  EXPECT_EQ(key(u"main:Music:Comments:Item2:FileName"), u"<none>");  // past the count
  EXPECT_EQ(key(u"times:opt_slidescount"), u"2");
}

}  // namespace
}  // namespace engine
