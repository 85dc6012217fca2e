// Colour management per played show: which output profile the picture
// pipeline converts into, and colour transforms that a built show carries
// ready-made ("ColorSpaceExe_<source profile>].KRGFX" files) so that the
// player does not compute them.
//
// The player stacks show locators here (PushLocator); the current one's
// "ColorManagement" key of "Main" chooses the output profile
// (ApplyColorManagement). The unit's transform factory is chained in front
// of the one installed before it (raster::SetColorTransformHook): it answers
// embedded transforms while no other profile is active and passes every
// other request on. In the editor no locator is ever stacked.
//
// Lifetime: FinalizeShowColorManagement pops every locator and releases the
// stack and the explicit profile; the application's finalisation calls it
// (the loop-end of the player), never static teardown, so no locator's
// accessor or document outlives the objects they rely on.
//
// "ColorManagement" naming an ICC file: only a regular file up to
// MaxShowProfileBytes is read (opened without blocking: a FIFO or a device
// answers at once) and accepted by the checked profile test; anything else
// gives sRGB.
//
// Threads: the GUI thread (the player's), except the factory, which runs on
// whichever thread asks for a transform and reads the current locator under
// the unit's lock.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "engine/show_locator.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"

namespace engine {

// The largest ICC file "ColorManagement" may name (the checked loader's cap).
inline constexpr int64_t MaxShowProfileBytes = 8388607;
// The size of an embedded transform image: the 32 x 1024 colour cube.
inline constexpr int32_t EmbeddedTransformWidth = 32;
inline constexpr int32_t EmbeddedTransformHeight = 1024;

// A transform whose result is an image stored in the show.
class TEmbededColorTransform : public raster::TColorTransform {
 public:
  // Asserted: both profiles. The image holds the cube's differences from the
  // identity cube (as the show builder stores them); they are copied into a
  // bitmap of its own ("R8G8B8") and the identity added back. FreeImage
  // releases the caller's reference to Image.
  // An image other than 32 x 1024 leaves no bitmap (Valid() false).
  TEmbededColorTransform(raster::TColorProfile* Source, raster::TColorProfile* Target, raster::TImage* Image,
                         bool FreeImage);
  bool Valid() const { return bool(TransformImage); }
  // Copies the stored transform into Target (the colour cube being built);
  // false, Target untouched, unless it is 32 x 1024 of 24 or 32 bits.
  bool Apply(raster::TBitmap* Target);
  bool TransformBitmap(raster::TBitmap* Bitmap) override { return Apply(Bitmap); }

  core::TRef<raster::TSysBitmap> TransformImage;

 protected:
  void Dispose() override;
};

// Chooses the output profile for Locator's show (see the header's top).
void ApplyColorManagement(TXylShowLocator* Locator);
// Takes the caller's reference of Locator; the current one goes on the stack.
void PushLocator(TXylShowLocator* Locator);
// Releases the current locator; the last stacked one becomes current (and
// ApplyColorManagement runs for it). Whether a locator is current now.
bool PopLocator();
TXylShowLocator* CurrentLocator();
int32_t StackedLocatorCount();

// The player's command line: a profile to use for every show (a reference is
// taken; nil clears), and the switch that turns colour management off.
void SetExplicitOutputProfile(raster::TColorProfile* Profile);
void SetNoColorManagement(bool Off);
// The name "?" stands for ("sRGB" at start).
void SetDefaultColorSpaceName(const core::UString& Name);
// True when the current show chose a profile other than sRGB.
bool ColorTransformActive();

// Chains the unit's factory in front of the installed one (once; the engine's
// start does it).
void InstallShowColorTransformFactory();
// Pops every locator and releases the stack and the explicit profile.
void FinalizeShowColorManagement();

// The profile of an ICC file for "ColorManagement": nil unless a regular file
// of at most MaxShowProfileBytes that the checked test accepts.
core::TRef<raster::TColorProfile> ReadShowProfileFile(const core::UString& Path);

}  // namespace engine
