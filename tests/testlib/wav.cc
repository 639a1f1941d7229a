// SPDX-License-Identifier: MIT
#include "tests/testlib/wav.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Builds and takes apart 44-byte-header PCM WAVs held in strings, with fixed offsets instead of a
// walk over chunks. WavBytes turns samples into bytes and leaves the header to PcmWavBytes, whose
// layout ParseWav reads back. All numbers pass through Little and AppendLittle, which shift byte
// by byte, so the host's byte order has no effect.
constexpr std::size_t kHeaderSize = 44;

// The caller keeps at + width within `bytes`. The cast to uint8_t stops a byte of 0x80 or more
// from sign-extending over the higher ones.
std::uint32_t Little(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void AppendLittle(std::string& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::optional<Wav> ParseWav(const std::string& bytes) {
  // The size test comes first, so every fixed offset below exists.
  if (bytes.size() < kHeaderSize || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0)
    return std::nullopt;
  Wav wav;
  wav.riff_size = Little(bytes, 4, 4);
  wav.fmt_size = Little(bytes, 16, 4);
  wav.format = static_cast<std::uint16_t>(Little(bytes, 20, 2));
  wav.channels = static_cast<std::uint16_t>(Little(bytes, 22, 2));
  wav.rate = Little(bytes, 24, 4);
  wav.byte_rate = Little(bytes, 28, 4);
  wav.block_align = static_cast<std::uint16_t>(Little(bytes, 32, 2));
  wav.bits = static_cast<std::uint16_t>(Little(bytes, 34, 2));
  wav.data_size = Little(bytes, 40, 4);
  if (wav.fmt_size != 16 || wav.data_size != bytes.size() - kHeaderSize) return std::nullopt;
  // Bytes are paired whatever wav.bits says; an odd last byte is left out.
  for (std::size_t at = kHeaderSize; at + 1 < bytes.size(); at += 2)
    wav.samples.push_back(static_cast<std::int16_t>(Little(bytes, at, 2)));
  return wav;
}

std::vector<std::int16_t> ExpectedListenSamples(const std::string& levels) {
  std::vector<std::int16_t> samples;
  for (char byte : levels) {
    const int level = std::clamp<int>(static_cast<std::uint8_t>(byte), 1, 64);
    // 32.5 is the middle of 1 to 64, so level 1 gives -32767, 32 gives -520, 33 gives 520 and 64
    // gives 32767.
    samples.push_back(static_cast<std::int16_t>(std::round((level - 32.5) * 32767.0 / 31.5)));
  }
  return samples;
}

std::string WavBytes(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  std::string data;
  for (std::int16_t sample : samples) AppendLittle(data, static_cast<std::uint16_t>(sample), 2);
  return PcmWavBytes(1, static_cast<int>(rate), 16, data);
}

std::string PcmWavBytes(int channels, int rate, int bits, const std::string& data) {
  std::string bytes = "RIFF";
  // 36 is the header less its first 8 bytes: 4 data bytes give 40 in a 48-byte file.
  AppendLittle(bytes, static_cast<std::uint32_t>(36 + data.size()), 4);
  bytes += "WAVEfmt ";
  AppendLittle(bytes, 16, 4);
  AppendLittle(bytes, 1, 2);  // PCM
  AppendLittle(bytes, static_cast<std::uint32_t>(channels), 2);
  AppendLittle(bytes, static_cast<std::uint32_t>(rate), 4);
  AppendLittle(bytes, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  AppendLittle(bytes, static_cast<std::uint32_t>(channels * bits / 8), 2);
  AppendLittle(bytes, static_cast<std::uint32_t>(bits), 2);
  bytes += "data";
  AppendLittle(bytes, static_cast<std::uint32_t>(data.size()), 4);
  return bytes + data;
}
