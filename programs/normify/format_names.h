// SPDX-License-Identifier: MIT
// What libsndfile's format codes mean here: the names the screen line gives
// a container and an encoding, and how the samples of an encoding are read.
#ifndef NORMIFY_FORMAT_NAMES_H_
#define NORMIFY_FORMAT_NAMES_H_

#include <string>

#include "programs/tool/sndfile_library.h"

namespace normify {

// "WAV", "AIFF", "FLAC", "Ogg", "MPEG", ...; for a container without a name
// here, libsndfile's own, else "audio".
std::string ContainerName(const tool::SndfileApi& api, int format);
// "16-bit", "8-bit", "32-bit float", "Vorbis", ...; libsndfile's own name
// else, or "encoded".
std::string EncodingName(const tool::SndfileApi& api, int format);
// Data that is not integer PCM at heart: read as floats and scaled here, so
// that 1.0 is 32767 whatever libsndfile's own float-to-short scaling is.
bool ReadsAsFloats(int format);
// True when the frame count of libsndfile's header is the count the data
// gives: uncompressed data in a container that states its size. A compressed
// stream's count (MPEG, Ogg, FLAC) is an estimate or a claim, and such a
// stream is read until the decoder has no more.
bool CountIsExact(int format);
// 8-bit PCM, signed or unsigned.
bool IsEightBit(int format);

}  // namespace normify

#endif  // NORMIFY_FORMAT_NAMES_H_
