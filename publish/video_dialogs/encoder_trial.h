// The built-in trial start of the video encoder, which the output dialogs
// make before they hand a hardware video codec to the "-encoder" process:
// the video encoder's own trial start (TXylEncoder::Encode2 with Trial), so
// the project, the output name, the audio and the codecs are checked as a
// real start checks them; the container's header goes into a temporary
// beside the output, which is removed again. No encoding thread is started;
// everything is released before the answer.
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
