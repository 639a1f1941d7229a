// SPDX-License-Identifier: MIT
// A listening copy read back byte by byte, independently of libsndfile:
//   Wav        the canonical 44-byte header's fields and the samples
//   ParseWav   the bytes of a file taken apart, little-endian
//   WavBytes   a 16-bit mono WAV, for an audio input
//   PcmWavBytes  any canonical PCM WAV around its stored samples
#ifndef TESTS_TESTLIB_WAV_H_
#define TESTS_TESTLIB_WAV_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Wav {
  std::uint32_t riff_size = 0;  // the file's size less 8
  std::uint32_t fmt_size = 0;
  std::uint16_t format = 0;  // 1: PCM
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  std::uint32_t data_size = 0;
  std::vector<std::int16_t> samples;  // the data chunk's
};

// Nothing unless `bytes` are "RIFF", a size, "WAVE", a "fmt " chunk of 16
// bytes and a "data" chunk holding the rest of the file, with no other chunk.
std::optional<Wav> ParseWav(const std::string& bytes);

// The samples of `levels` as the listening copy holds them, each worked out
// in floating point: (L - 32.5) x 32767 / 31.5 rounded half away from zero,
// bytes outside 1 to 64 taken as the nearest level.
std::vector<std::int16_t> ExpectedListenSamples(const std::string& levels);

// The canonical 44-byte header and `samples` at `rate`.
std::string WavBytes(std::uint32_t rate, const std::vector<std::int16_t>& samples);

// A canonical PCM WAV: `data` holds the samples as stored (16-bit
// little-endian or unsigned bytes), interleaved.
std::string PcmWavBytes(int channels, int rate, int bits, const std::string& data);

#endif  // TESTS_TESTLIB_WAV_H_
