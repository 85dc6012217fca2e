#include "project/model/main_picture_defaults.h"

#include "core/types.h"
#include "project/model/image_indexes.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

bool IsKeyFrameBlock(const ini::TIniObject* O) { return IsObjectType(O, u"KeyPoint"); }

// The only keyframe of the main picture, with the picture; nil when the slide
// has no main picture or the picture is animated (or has no keyframe).
ini::TIniObject* StillMainPicture(ini::TIniList* Slide, ini::TIniObject*& KeyFrame) {
  KeyFrame = nullptr;
  if (!Slide) return nullptr;
  ini::TIniObject* picture = FindMainObjects(Slide, nullptr, -1);
  if (!picture) return nullptr;
  int32_t count = 0;
  for (ini::TIniObject* o = picture->GetFirstObject(); o; o = picture->GetNextObject(o)) {
    if (!IsKeyFrameBlock(o)) continue;
    if (++count > 1) return nullptr;
    KeyFrame = o;
  }
  return count == 1 ? picture : nullptr;
}

}  // namespace

void SetMainPictureFitMode(ini::TIniList* Slide, int32_t Mode) {
  ini::TIniObject* keyFrame;
  if (ini::TIniObject* picture = StillMainPicture(Slide, keyFrame))
    picture->WriteValueString(u"FitMode", Mode == 1 ? u"Cover" : u"PlaceInto");
}

void SetMainPictureZoom(ini::TIniList* Slide, int32_t Zoom) {
  ini::TIniObject* keyFrame;
  if (!StillMainPicture(Slide, keyFrame)) return;
  keyFrame->GetOrAddValue(u"ScaleX")->SetInteger(Zoom);
  keyFrame->GetOrAddValue(u"ScaleY")->SetInteger(Zoom);
}

void ApplyGlobalShadow(ini::TIniList* Slide, const ini::TIniList* Main) {
  ini::TIniObject* keyFrame;
  ini::TIniObject* picture = StillMainPicture(Slide, keyFrame);
  if (!picture) return;
  static const char16_t* const kKeys[] = {u"ShadowEnable",   u"ShadowSize",  u"ShadowColor",      u"ShadowOpacity",
                                          u"ShadowDistance", u"ShadowAngle", u"ShadowSpreadIndex"};
  for (const char16_t* key : kKeys) {
    const core::TByteString& value = ini::GetValueBytes(ini::FindValue(Main, u"opt_global_" + core::UString(key)));
    picture->GetOrAddValue(key)->SetValueBytes(value);
  }
}

}  // namespace project
