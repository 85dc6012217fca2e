// Start of the media units: the FFmpeg video source installs itself as the
// frame-source factory before main runs, in every program that links the
// library, and then the image codecs' units start, whose GIF source puts
// itself in front of it. EnsureMediaUnits does the same on demand (cheap
// after the first call, safe from any thread). Installing loads nothing: the
// FFmpeg libraries are opened when the first video is opened.
#pragma once

namespace media {

void EnsureMediaUnits();

}  // namespace media
