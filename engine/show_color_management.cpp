/*
 * Holds one process-wide state behind one lock: it decides the output colour profile for the show
 * being played and answers requests for colour transforms. Pushing a locator, or popping back to a
 * stacked one, reruns the profile choice, which reads the show's setting and records in
 * TransformActive whether embedded transforms are to be passed over. The transform factory, called
 * through the raster hook, reads that flag and the current locator. The setters only store a
 * value, so they must run before the push or pop that is to use it.
 */
#include "engine/show_color_management.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/list.h"
#include "core/log.h"
#include "core/utf8.h"
#include "graphics/codecs/gfx_image.h"

namespace engine {
namespace {

struct TState {
  // Recursive because PushLocator and PopLocator hold it while they call functions that lock it
  // again.
  std::recursive_mutex Lock;  // guards every field; the factory reads them
  std::vector<TXylShowLocator*> Stack;  // owned references, in stacking order
  TXylShowLocator* Current = nullptr;   // owned
  raster::TColorProfile* Explicit = nullptr;  // owned
  bool NoColorManagement = false;
  core::UString DefaultName = u"sRGB";
  // Stays false with colour management off, for "*" and for the sRGB profile; an explicit profile
  // sets it whatever that profile is.
  bool TransformActive = false;
  raster::TColorTransformHook Previous = nullptr;
};
// Never destroyed: the factory may be asked during other units' teardown.
TState& State() {
  static TState* S = new TState;
  return *S;
}

// Null for a bitmap of neither class, which Apply turns into false. Y is not checked here.
uint8_t* RowOf(raster::TBitmap* B, int32_t Y) {
  if (auto* S = dynamic_cast<raster::TSysBitmap*>(B)) return S->ScanLines8(Y);
  if (auto* D = dynamic_cast<raster::TDirectBitmap*>(B)) return D->Lines8(Y);
  return nullptr;
}

core::TRef<raster::TColorTransform> ShowColorTransformFactory(raster::TColorProfile* Source,
                                                               raster::TColorProfile* Target) {
  TState& S = State();
  raster::TColorTransformHook Previous;
  {
    // Held through the load, so PopLocator cannot release the locator while its accessor is in
    // use.
    std::lock_guard Guard(S.Lock);
    Previous = S.Previous;
    if (!S.TransformActive && S.Current && S.Current->HasEmbeddedTransforms && Source && Target) {
      // The name carries the source profile alone: a source named sRGB asks for
      // "ColorSpaceExe_sRGB].KRGFX" whatever the target is.
      const core::UString Name = u"ColorSpaceExe_" + Source->Name + u"].KRGFX";
      core::TRef<core::TStream> Stream = S.Current->Accessor()->OpenStream(Name);
      // Once this branch is entered, a file that is absent or does not load ends the request with
      // nil; the earlier hook is not asked.
      if (!Stream) return nullptr;
      core::TRef<raster::TBitmapStore> Store = codecs::LoadGfxStore(Stream.Get(), Name, false, {});
      if (!Store) return nullptr;
      auto Image = core::New<raster::TImage>(Store.Get());
      auto T = core::New<TEmbededColorTransform>(Source, Target, Image.Get(), false);
      if (!T->Valid()) return nullptr;
      return T;
    }
  }
  // Called after the lock is released, on the copy taken under it, so the earlier hook never runs
  // with this unit's lock held.
  return Previous ? Previous(Source, Target) : nullptr;
}

}  // namespace

TEmbededColorTransform::TEmbededColorTransform(raster::TColorProfile* Source, raster::TColorProfile* Target,
                                               raster::TImage* Image, bool FreeImage)
    : TColorTransform(Source, Target) {
  const raster::TSize Size = Image ? Image->Params().Size : raster::TSize{};
  if (Size.Width == EmbeddedTransformWidth && Size.Height == EmbeddedTransformHeight) {
    raster::TSysBitmap* Pixels = Image->GetSysBitmap(false, false, false);
    if (Pixels && Pixels->Width() == Size.Width && Pixels->Height() == Size.Height &&
        Pixels->PixelFormat()->BytesPerPixel() >= 3) {
      TransformImage = raster::CreateSysBitmapVia(Size.Width, Size.Height, raster::pfR8G8B8.Get());
      const int32_t From = Pixels->PixelFormat()->BytesPerPixel();
      // A bitmap that could not be created skips the loop and leaves Valid() false.
      for (int32_t Y = 0; TransformImage && Y < Size.Height; ++Y) {
        const uint8_t* In = Pixels->ScanLines8(Y);
        uint8_t* Out = TransformImage->ScanLines8(Y);
        // Packs to three bytes a pixel: with a 4-byte source, pixel 5 is read from byte 20 and
        // written at byte 15, its fourth byte dropped.
        for (int32_t X = 0; X < Size.Width; ++X)
          for (int32_t C = 0; C < 3; ++C) Out[X * 3 + C] = In[X * From + C];
      }
    }
  }
  // Done after the copy and also for a refused image, so with FreeImage the caller's reference is
  // gone either way.
  if (FreeImage && Image) Image->Free();
}

bool TEmbededColorTransform::Apply(raster::TBitmap* Target) {
  if (!TransformImage || !Target || Target->Width() != EmbeddedTransformWidth ||
      Target->Height() != EmbeddedTransformHeight)
    return false;
  const int32_t To = Target->PixelFormat()->BytesPerPixel();
  if (To != 3 && To != 4) return false;
  for (int32_t Y = 0; Y < EmbeddedTransformHeight; ++Y) {
    uint8_t* Out = RowOf(Target, Y);
    if (!Out) return false;
    const uint8_t* In = TransformImage->ScanLines8(Y);
    // In a 4-byte target the fourth byte of each pixel keeps its value.
    for (int32_t X = 0; X < EmbeddedTransformWidth; ++X)
      for (int32_t C = 0; C < 3; ++C) Out[X * To + C] = In[X * 3 + C];
  }
  return true;
}

void TEmbededColorTransform::Dispose() {
  TransformImage.Reset();
  TColorTransform::Dispose();
}

core::TRef<raster::TColorProfile> ReadShowProfileFile(const core::UString& Path) {
  const std::string Native = core::UTF16ToUTF8(Path);
  // Non-blocking: a FIFO opens at once instead of waiting for a writer.
  const int Fd = ::open(Native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) return nullptr;
  struct stat St {};
  std::vector<uint8_t> Bytes;
  // Tests the opened descriptor rather than the path, so the file checked is the file read. An
  // empty file is refused.
  bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0 && St.st_size <= MaxShowProfileBytes;
  if (Ok) {
    Bytes.resize(size_t(St.st_size));
    size_t Got = 0;
    while (Got < Bytes.size()) {
      const ssize_t N = ::read(Fd, Bytes.data() + Got, Bytes.size() - Got);
      if (N <= 0) break;
      Got += size_t(N);
    }
    // A file that shrank or failed during reading comes up short and is refused rather than parsed
    // in part.
    Ok = Got == Bytes.size();
  }
  ::close(Fd);
  if (!Ok || !raster::IsUsableProfileData(Bytes)) return nullptr;
  return raster::CreateColorProfile(core::TByteDynArray(Bytes.data(), int32_t(Bytes.size())), Path);
}

void ApplyColorManagement(TXylShowLocator* Locator) {
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  // Cleared first, because the early returns below rely on it being false.
  S.TransformActive = false;
  ini::TIniFile* Ini = Locator ? Locator->Ini() : nullptr;
  const core::UString Value = Ini ? Ini->ReadString(u"Main", u"ColorManagement", u"") : core::UString();
  // The off switch beats an explicit profile, and a show without the key gets no colour management
  // even when an explicit profile is set.
  if (S.NoColorManagement || Value.empty()) {
    raster::SetColorManagementEnabled(false);
    return;
  }
  // The flag follows the current show: a show stacked over this one (and
  // popped again) may have switched it off.
  raster::SetColorManagementEnabled(true);
  if (Value == u"*" && !S.Explicit) {
    raster::SetOutputColorProfile(raster::BuiltinColorProfile(u"ZodivUDO"), false);
    return;
  }
  if (S.Explicit) {
    raster::SetOutputColorProfile(S.Explicit, false);
    S.TransformActive = true;
    return;
  }
  const core::UString Name = Value == u"?" ? S.DefaultName : Value;
  core::TRef<raster::TColorProfile> Profile;
  for (const char16_t* Builtin : {u"sRGB", u"AdobeRGB", u"ZodivUDO"})
    if (core::SameText(Name, Builtin)) Profile = core::TRef(raster::BuiltinColorProfile(Builtin));
  if (!Profile) {
    // Any name that is not built in is used as a file path exactly as written.
    Profile = ReadShowProfileFile(Name);
    if (!Profile) core::GetLog()->Add(u"ApplyColorManagement: profile not usable, sRGB instead: " + Name);
  }
  if (!Profile) Profile = core::TRef(raster::SRGBColorProfile());
  // Compares objects, not contents: a profile loaded from a file counts as active even if it
  // describes sRGB.
  S.TransformActive = Profile.Get() != raster::SRGBColorProfile();
  raster::SetOutputColorProfile(Profile.Get(), false);
}

void PushLocator(TXylShowLocator* Locator) {
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  InstallShowColorTransformFactory();
  // The current locator is kept outside the stack, so after three pushes StackedLocatorCount gives
  // 2.
  if (S.Current) S.Stack.push_back(S.Current);
  S.Current = Locator;
  ApplyColorManagement(Locator);
}

bool PopLocator() {
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  if (S.Current) {
    TXylShowLocator* Old = S.Current;
    // Cleared before the release, so code run by Free that asks for the current locator does not
    // get the dying one.
    S.Current = nullptr;
    Old->Free();
  }
  if (!S.Stack.empty()) {
    S.Current = S.Stack.back();
    S.Stack.pop_back();
    ApplyColorManagement(S.Current);
  }
  return S.Current != nullptr;
}

// The pointer is borrowed, with no reference added: it is good until PopLocator releases that
// locator.
TXylShowLocator* CurrentLocator() {
  std::lock_guard Guard(State().Lock);
  return State().Current;
}

int32_t StackedLocatorCount() {
  std::lock_guard Guard(State().Lock);
  return int32_t(State().Stack.size());
}

void SetExplicitOutputProfile(raster::TColorProfile* Profile) {
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  // Referenced before the old one is released, so setting the same profile again cannot destroy it
  // in between.
  if (Profile) Profile->_AddRef();
  if (S.Explicit) S.Explicit->Free();
  S.Explicit = Profile;
}

void SetNoColorManagement(bool Off) {
  std::lock_guard Guard(State().Lock);
  State().NoColorManagement = Off;
}

void SetDefaultColorSpaceName(const core::UString& Name) {
  std::lock_guard Guard(State().Lock);
  State().DefaultName = Name;
}

bool ColorTransformActive() {
  std::lock_guard Guard(State().Lock);
  return State().TransformActive;
}

void InstallShowColorTransformFactory() {
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  // A unit that installed its hook after ours is chained behind ours again.
  if (raster::GetColorTransformHook() == &ShowColorTransformFactory) return;
  // The check above keeps Previous from becoming this factory itself, which would then call itself
  // without end.
  S.Previous = raster::SetColorTransformHook(&ShowColorTransformFactory);
}

void FinalizeShowColorManagement() {
  // Each pass releases the current locator and makes the last stacked one current, so profiles are
  // chosen again on the way down.
  while (PopLocator()) {
  }
  TState& S = State();
  std::lock_guard Guard(S.Lock);
  S.Stack.clear();
  S.Stack.shrink_to_fit();
  if (S.Explicit) S.Explicit->Free();
  S.Explicit = nullptr;
}

}  // namespace engine
