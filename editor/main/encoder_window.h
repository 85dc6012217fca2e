// The window content of the "-encoder" process: the encoder-mode entry asks
// for it by NewEncoderWindow, and the video-export unit, which builds the
// encoder's frame, installs its creator when it starts (the start of this
// program lies below that unit, so it cannot name the class itself).
//
// GUI thread only.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"

namespace gui {
class TFrameControl;
}

namespace editor {

// Owner: the control the content fills (borrowed). Params: the encoder
// parameter string of the job. The answer carries the caller's reference.
using TNewEncoderWindowFunc = core::TRef<core::TRefObject> (*)(gui::TFrameControl* Owner,
                                                               const core::UString& Params);
// Installs Func (nil uninstalls); answers the previous creator.
TNewEncoderWindowFunc SetNewEncoderWindowFunc(TNewEncoderWindowFunc Func);
// The installed creator's content; nil while none is installed.
core::TRef<core::TRefObject> NewEncoderWindow(gui::TFrameControl* Owner, const core::UString& Params);

}  // namespace editor
