// Object filters: parameterised operations that live in an object block of
// the project (inside a keyframe block) and are attached to a keyframe of a
// scene object. The colour filters here (brightness and contrast, levels,
// three colorizations, hue-saturation-lightness, inversion) never touch a
// picture: they are run over a colour lookup table (the identity cube or the
// grey ramp) that drawing then applies. The animation modifiers
// (scene/object_mods.h) derive from the same base and give a value instead.
//
// A filter block looks like
//     object BrightContrast:Filter
//       Bright=10
//       Contrast=14
//       id={...}
//     end
// and every filter block carries "id", "$rev" (the revision), "state" (the
// editor's on switch) and "Disable".
//
// Ownership: filters are counted objects. A filter holds one reference to the
// next filter of its chain and one to its block; releasing the last reference
// to a chain head releases the rest of the chain (iteratively, so any length
// is safe). A filter table holds one reference to each chain head.
//
// Threads: a filter and its chain belong to one thread at a time (the one that
// builds or draws the slide). The registry may be read from any thread; the
// parameter descriptions are made under a lock.
//
// Failures: bad values in a block fall back to defaults; a block no filter
// kind claims gives no filter; project data that breaks the rules of a chain
// or a table (a value filter among colour filters, a table index of 255 or
// more) leaves the offending filter out and is logged once for that filter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"

namespace scene {

// What GetKind answers.
enum : uint8_t {
  fkNone = 0,     // no enabled filter (CombinedKind only)
  fkValue = 1,    // gives a value (modifiers)
  fkChannel = 2,  // maps each colour channel on its own: a grey ramp serves
  fkMixing = 3,   // mixes the channels: needs a colour cube
};

// The kinds of a parameter as the editor shows it.
enum : uint8_t { fpString = 0, fpInt = 1, fpFloat = 2, fpColor = 3, fpCombo = 4 };

// One parameter of a filter for the editor.
struct TFilterParam {
  core::TByteString Name;  // the block key
  core::UString Title;     // translated
  uint8_t Kind = fpString;
  double Min = 0, Max = 0, Default = 0;
  std::vector<core::UString> Values;    // a Combo's stored values
  std::vector<core::UString> Captions;  // and what the editor shows for them
};
using TFilterParams = std::vector<TFilterParam>;

// A parameter description with the title GetTranslation ("Objects",
// "filteropt_" + key, key), the key being Title when given, else Name.
TFilterParam MakeFilterParam(const char16_t* Name, const char16_t* Title, uint8_t Kind, double Min,
                             double Max, double Default);

class TObjectFilter : public core::TRefObject {
 public:
  core::TByteString Id;     // the block's "id"; empty until a block was attached
  int64_t Rev = 0;          // the block's "$rev"
  int64_t PreparedRev = 0;  // Rev + 1 after the last preparation (wrapping), 0 before the first
  core::UString Title;
  bool Invalid = false;   // the last Prepare failed
  bool Disabled = false;  // the block's "Disable"

  // The block the parameters are read from (borrowed; nil before AttachNode).
  ini::TIniList* Node() const { return Node_.Get(); }
  // The next filter of the chain (borrowed).
  TObjectFilter* Next() const { return Next_.Get(); }
  // Links Next behind this filter; the chain that followed before is released.
  void SetNext(core::TRef<TObjectFilter> Next);
  // Takes the rest of the chain off this filter and hands it to the caller.
  core::TRef<TObjectFilter> DetachNext();

  // Transforms Rows rows of Width pixels, stored one row after the other, in
  // place. The base does nothing.
  virtual void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows);
  // The value of a value filter; the base answers 0.
  virtual double Evaluate();
  // Reads the parameters from Node into fields; false when they are unusable.
  virtual bool Prepare() = 0;
  // fkChannel for the base.
  virtual uint8_t GetKind();
  virtual int32_t GetParamCount();
  // A copy of the descriptions.
  virtual TFilterParams GetParamNames();
  virtual core::UString GetTitle();
  // The block's text for parameter Index; for a Combo its caption. Empty for
  // an index out of range, a missing block, or a Combo value without caption.
  virtual core::UString GetParamValue(int32_t Index);
  // Stores Text as parameter Index (a Combo takes a caption and stores its
  // value); answers the number of changes (0 or 1 here), a change raising
  // the revision.
  virtual int32_t SetParam(int32_t Index, const core::UString& Text);

  // Enabled: not switched off by "Disable".
  bool IsEnabled() const { return !Disabled; }
  // Logs the text MakeText () answers, once for this filter: later calls
  // neither make the text nor log (chains are evaluated every frame).
  template <class TMakeText>
  void ReportOnce(TMakeText&& MakeText) {
    if (!Reported_) Report(MakeText());
  }

 protected:
  void Dispose() override;
  // The descriptions of the class behind GetParamCount/GetParamNames; empty here.
  virtual std::shared_ptr<const TFilterParams> ParamTable();
  // SetParam's work without the extras of the classes that add them.
  int32_t StoreParam(const TFilterParams& Params, int32_t Index, const core::UString& Text);
  // "Preset" deleted from the block after Changes > 0; answers Changes + 1 then.
  int32_t DropPreset(int32_t Changes);

 private:
  friend bool AttachNode(TObjectFilter* Filter, ini::TIniList* Block);
  static void ReleaseChain(core::TRef<TObjectFilter> Chain);
  void Report(const core::UString& Text);
  core::TRef<ini::TIniList> Node_;
  core::TRef<TObjectFilter> Next_;
  bool Reported_ = false;
  // Prepare has run once: a block's "$rev" of -1 must not pass for "already
  // prepared" against the PreparedRev of 0 a new filter starts with.
  bool Prepared_ = false;
};

// Binds a block. A filter that already has an Id accepts only a block with
// the same "id" and a "$rev" equal to Rev (false otherwise, nothing changed).
// A new filter takes the block's name as Title when it has none, gives the
// block an "id" (a new braced GUID) when it lacks one, and takes Id and Rev
// from it. Then Disabled is read, and the filter is prepared again when Rev
// changed since its last preparation, or it was never prepared (Invalid :=
// not Prepare). Nil: false.
bool AttachNode(TObjectFilter* Filter, ini::TIniList* Block);
// Rev + 1, written to the block as "$rev".
void TouchFilter(TObjectFilter* Filter);
// The block's "state" (default 1) is 1 / sets it to 1 or 0.
bool IsFilterOn(const TObjectFilter* Filter);
void SetFilterOn(TObjectFilter* Filter, bool On);
// The Id as text (empty for nil).
core::UString GetFilterId(const TObjectFilter* Filter);
// Stamp := Id followed by the decimal Rev (empty for nil); true when that
// changed the stamp.
bool UpdateFilterStamp(const TObjectFilter* Filter, core::TByteString& Stamp);
// The decimal sum of Rev over the chain; empty when the sum is below 1.
core::TByteString ChainRevisionKey(const TObjectFilter* Chain);

// The largest kind of the enabled filters, in chain order, stopping at
// fkMixing. Value filters in a chain that also holds a colour filter are left
// out (each logged once); the colour kind is the answer.
uint8_t CombinedKind(TObjectFilter* Chain);
// Applies every enabled filter, the last of the chain first and the head last.
void ApplyChainToPixels(TObjectFilter* Chain, raster::TFColorA* Pixels, int32_t Width, int32_t Rows);
// Value := Evaluate of the first enabled value filter of the chain; false
// (Value left alone) when there is none. Colour filters in the chain are
// passed over (each logged once).
bool EvaluateChain(TObjectFilter* Chain, double& Value);
bool EvaluateChain(TObjectFilter* Chain, float& Value);

// Chains.
// Reverses the chain and answers its new head.
core::TRef<TObjectFilter> ReverseChain(core::TRef<TObjectFilter> Chain);
// Chain := the rest; the old head comes back without a Next.
core::TRef<TObjectFilter> TakeChainHead(core::TRef<TObjectFilter>& Chain);

// --- the registry -----------------------------------------------------------------------

using TFilterFactory = core::TRef<TObjectFilter> (*)();

// One registered filter kind.
class TFilterInfo : public core::TRefObject {
 public:
  TFilterInfo* Next = nullptr;  // the kind registered before
  core::UString Name, Title;
  TFilterFactory FilterClass = nullptr;
};

// Adds a kind at the head of the registry (Title nil: the name). The seven
// colour filters are registered first, on the first use of the registry:
// "Levels", "Colorization", "BrightContrast", "HSL", "Colorisation2",
// "Colorisation3", "Invert".
void RegisterFilter(TFilterFactory FilterClass, const char16_t* Name, const char16_t* Title = nullptr);
// The head of the registry (the kind registered last); entries live until
// the process ends.
const TFilterInfo* FirstFilterInfo();
// A filter of the kind whose name equals the block's name (case-insensitive;
// the kind registered last wins), titled GetTranslation ("Objects",
// "filter_" + name, the kind's title), with the block attached. Nil when no
// kind has that name.
core::TRef<TObjectFilter> CreateFilterFromNode(ini::TIniList* Block);

// --- the colour filters ---------------------------------------------------------------

// c' := trunc(c * k + d) in single precision, clamped to 0 .. 255, per
// channel; alpha 255. k is "k" (default 1), d is "d" (default 0) * 255.
class TLinearGenerator : public TObjectFilter {
 public:
  float Factor[3] = {1, 1, 1};  // blue, green, red
  float Offset[3] = {0, 0, 0};
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
  bool Prepare() override;

 protected:
  void SetLinear(float K, float D);
};

// "Bright" and "Contrast", -100 .. 100.
class TBrightContrastGenerator : public TLinearGenerator {
 public:
  bool Prepare() override;

 protected:
  std::shared_ptr<const TFilterParams> ParamTable() override;
};

// 255 - c.
class TInvertColor : public TLinearGenerator {
 public:
  bool Prepare() override;
};

// "Min" and "Max" (0 .. 255) of the input, "Med" (-100 .. 100) the gamma.
class TLevelsGenerator : public TObjectFilter {
 public:
  double Gamma[3] = {1, 1, 1};
  double Scale[3] = {1.0 / 255, 1.0 / 255, 1.0 / 255};
  uint8_t InputMin = 0;
  uint8_t OutLow[3] = {0, 0, 0}, OutHigh[3] = {255, 255, 255};
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
  bool Prepare() override;

 protected:
  std::shared_ptr<const TFilterParams> ParamTable() override;
};

// Tints towards "Color" by "Amount" percent, through the pixel's luminance.
class TColorizationGenerator : public TObjectFilter {
 public:
  float Amount = 1;  // 0 .. 1
  raster::TFColor Color = {0, 0, 0};
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
  bool Prepare() override;
  // fkMixing while enabled; a disabled one answers the kind of what follows.
  uint8_t GetKind() override;
  core::UString GetTitle() override;
  int32_t SetParam(int32_t Index, const core::UString& Text) override;

 protected:
  std::shared_ptr<const TFilterParams> ParamTable() override;
  // Amount * 256 to the nearest integer.
  int32_t Mix() const;
};

// Multiplies each channel by the colour's (the colour's 255 is 255/256).
class TColorMultiply : public TColorizationGenerator {
 public:
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
};

// Multiplies each channel by twice the colour's, up to 255.
class TDoubleColorMultiply : public TColorizationGenerator {
 public:
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
};

// "Hue" (-180 .. 180 degrees), "Saturation" and "Lightness" (-100 .. 100).
class THSLGenerator : public TObjectFilter {
 public:
  int32_t HueShift = 0, SatShift = 0, LightShift = 0;  // in 0 .. 255 model steps
  void ApplyToPixels(raster::TFColorA* Pixels, int32_t Width, int32_t Rows) override;
  bool Prepare() override;
  uint8_t GetKind() override;

 protected:
  std::shared_ptr<const TFilterParams> ParamTable() override;
};

// --- the filter table of an object ----------------------------------------------------

// Chains of an object by parameter index, 0 .. 254.
struct TFilterTable {
  std::vector<core::TRef<TObjectFilter>> Items;  // capacity 4 first, then doubled
  uint8_t MinIndex = 255;                        // 255 while empty
  uint8_t Count = 0;                             // highest index used + 1
};
constexpr int32_t kFilterTableSize = 255;

// Puts Filter (with whatever chain it has) in front of the chain at Index.
// An index outside 0 .. 254 leaves the table alone, logs once for the filter
// and answers false; the filter is dropped.
bool SetFilterAt(TFilterTable& Table, int32_t Index, core::TRef<TObjectFilter> Filter);
// Borrowed; nil out of range.
TObjectFilter* GetFilterAt(const TFilterTable& Table, int32_t Index);
bool HasFilterAt(const TFilterTable& Table, int32_t Index);
// Releases every chain and empties the table.
void FreeFilterTable(TFilterTable& Table);

// --- byte ranges of the object properties -----------------------------------------------

struct TByteRange {
  uint8_t Low = 0, High = 0;  // Low <= value < High; empty when Low >= High
};
bool InByteRange(uint8_t Value, const TByteRange& Range);
// Widens a non-empty Range by a non-empty Other; an empty Range takes Other.
void UnionByteRange(TByteRange& Range, const TByteRange& Other);
// The position of the last "." in Start .. Start + Length of Text (clamped to
// the text), else the window's end.
int32_t LastDotInRange(const core::TByteString& Text, int32_t Start, int32_t Length);

}  // namespace scene
