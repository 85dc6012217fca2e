// Start of the media units: the FFmpeg video source installs itself as the
// frame-source factory, the FFmpeg audio decoder and the composite decoder
// register, and then the image codecs' units start, whose GIF source puts
// itself in front of the FFmpeg one. A program calls EnsureMediaUnits in its
// start list, before anything starts codecs::EnsureCodecUnits; nothing starts
// it on its own. Idempotent (cheap after the first call) and safe from any
// thread. Installing loads nothing: the FFmpeg libraries are opened when the
// first video is opened.
#pragma once

namespace media {

void EnsureMediaUnits();

}  // namespace media
