// The built-in trial start of the video encoder, which the output dialogs
// make before they hand a hardware video codec to the "-encoder" process:
// the project is opened by a render monitor set up as a trial (no renderer,
// no pool, no frame loop), and the FFmpeg encoder driver opens the codecs and
// writes the container's header into a temporary file beside the output,
// which is removed again. No thread is started; everything is released before
// the answer.
//
// Threads: any one thread at a time (the dialogs call it on the GUI thread).
#pragma once

#include "publish/video_dialogs/encoder_presets.h"

namespace publish {

// True when the project opened and the driver opened both codecs and the
// output; false (logged) otherwise, with nothing left behind. Odd frame sides
// are raised to even first, as the encoder reads them from its string.
bool OpenEncoderTrial(const TEncoderTrialArgs& Args);

}  // namespace publish
