// SPDX-License-Identifier: MIT
#include "programs/normify/sniff.h"

#include <cstring>

#include "lib/strutil/strutil.h"

namespace normify {

namespace {

// Tells audio files from raw samples by comparing fixed byte patterns at set offsets in a file's
// first bytes, with the end of its name as the other way in. LooksLikeAudio joins the patterns
// with "or", so one match is enough. StartsWith checks the length before it compares, so a head
// too short for a pattern gives false and is not read past its end.
bool StartsWith(std::span<const std::uint8_t> head, std::size_t at, std::string_view text) {
  if (head.size() < at + text.size()) return false;
  return std::memcmp(head.data() + at, text.data(), text.size()) == 0;
}

// Sony Wave64 begins with the GUID of its "riff" chunk.
constexpr std::uint8_t kW64Guid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool EndsWithMp3(std::string_view name) {
  constexpr std::string_view kExtension = ".mp3";
  // Only the tail goes into a short string: a name can be longer than one.
  return name.size() >= kExtension.size() &&
         LowCaseStr(StrFrom(name.substr(name.size() - kExtension.size()))).view() == kExtension;
}

}  // namespace

bool LooksLikeAudio(std::span<const std::uint8_t> head, std::string_view name) {
  // RIFF and FORM also open files of other kinds, so the type at offset 8, after the four-byte
  // length, has to match as well.
  const bool signature = (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WAVE")) ||
                         StartsWith(head, 0, "RIFX") || StartsWith(head, 0, "RF64") ||
                         (head.size() >= sizeof kW64Guid &&
                          std::memcmp(head.data(), kW64Guid, sizeof kW64Guid) == 0) ||
                         (StartsWith(head, 0, "FORM") &&
                          (StartsWith(head, 8, "AIFF") || StartsWith(head, 8, "AIFC"))) ||
                         StartsWith(head, 0, ".snd") || StartsWith(head, 0, "caff") ||
                         StartsWith(head, 0, "fLaC") || StartsWith(head, 0, "OggS") ||
                         StartsWith(head, 0, "ID3");
  return signature || EndsWithMp3(name);
}

}  // namespace normify
