// SPDX-License-Identifier: MIT
#include "programs/normify/sniff.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace normify {
namespace {

// Runs LooksLikeAudio over a table of heads and file names, each row with the answer expected.
// Rows for a signature use names without .mp3, and rows for the name use heads without a
// signature, so each way of being recognised is tested alone. The rows expecting false are near
// misses: a cut signature, another letter case, another container type.
TEST(Detection, SignaturesAndNames) {
  struct Case {
    const char* name;
    std::string head;
    const char* file_name;
    bool audio;
  };
  // The table keeps only the c_str() pointer of this string, so it must live as long as the cases.
  const std::string long_name = std::string(300, 'n') + ".MP3";
  // The length is given because the GUID ends in two zero bytes, where a plain C string would stop
  // at 14.
  const std::string w64("\x72\x69\x66\x66\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
  // Heads with zero bytes inside need their length for the same reason. The FORM literals are
  // split after \x10 because a hex escape would take the A of AIFF as another digit.
  const Case cases[] = {
      {"RIFF WAVE", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "a.raw", true},
      {"RIFF of another kind", std::string("RIFF\x24\0\0\0AVI LIST", 16), "a.wav", false},
      {"RIFX", "RIFX", "a", true},
      {"RF64", "RF64", "a", true},
      {"W64 GUID", w64, "a", true},
      {"W64 GUID cut short", w64.substr(0, 15), "a", false},
      {"AIFF",
       std::string("FORM\0\0\0\x10"
                   "AIFF",
                   12),
       "a", true},
      {"AIFC",
       std::string("FORM\0\0\0\x10"
                   "AIFC",
                   12),
       "a", true},
      {"FORM of 8SVX",
       std::string("FORM\0\0\0\x10"
                   "8SVX",
                   12),
       "a", false},
      {".snd", ".snd", "a", true},
      {"caff", "caff", "a", true},
      {"fLaC", "fLaC", "a", true},
      {"OggS", "OggS", "a", true},
      {"ID3", "ID3\x04", "a", true},
      {"MPEG frame sync alone", "\xFF\xFB\x90\x64", "a.raw", false},
      {"MPEG frame sync named .mp3", "\xFF\xFB\x90\x64", "song.mp3", true},
      {"any bytes named .MP3", "abc", "dir/SONG.MP3", true},
      {".mp3 not at the end", "abc", "song.mp3.raw", false},
      {"a name that is only mp3", "abc", "mp3", false},
      // Longer than a short string holds: only its end is folded.
      {"a long name named .MP3", "abc", long_name.c_str(), true},
      {"letter case of a signature", "fLAC", "a", false},
      {"empty file", "", "a", false},
      {"one byte of a signature", "R", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.head.data());
    EXPECT_EQ(LooksLikeAudio({data, c.head.size()}, c.file_name), c.audio);
  }
}

}  // namespace
}  // namespace normify
