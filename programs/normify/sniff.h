// SPDX-License-Identifier: MIT
// Whether an input is an audio file, from its first bytes and its name: a
// container's own signature, or the name of an untagged MP3.
#ifndef NORMIFY_SNIFF_H_
#define NORMIFY_SNIFF_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace normify {

// The bytes at the start of a file that tell its container (the longest, W64's
// GUID, is 16 bytes).
constexpr std::size_t kSignatureLength = 16;

// True when `head` (the file's first bytes, fewer for a shorter file) begins
// with RIFF+4+WAVE, RIFX, RF64, the W64 GUID, FORM+4+AIFF or AIFC, .snd, caff,
// fLaC, OggS or ID3, or when `name` ends in .mp3 (any case): a bare MPEG frame
// sync is two bytes that raw samples hold often, so only the name tells an
// untagged MP3.
bool LooksLikeAudio(std::span<const std::uint8_t> head, std::string_view name);

}  // namespace normify

#endif  // NORMIFY_SNIFF_H_
