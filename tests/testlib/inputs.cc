// SPDX-License-Identifier: MIT
#include "tests/testlib/inputs.h"

#include <algorithm>
#include <random>

namespace {

// 12 bytes of delta table, 4 ignored bytes and the first sample.
constexpr std::size_t kVupHeaderBytes = 17;

}  // namespace

std::string FullRange(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 97 + 3) % 256);
  return bytes;
}

std::string LevelsOfFullRange(const std::string& bytes) {
  std::string levels;
  levels.reserve(bytes.size());
  // The cast keeps bytes from 128 up from turning negative where char is signed. Byte 0 gives 256
  // / 512 + 1 = 1, byte 255 gives 32386 / 512 + 1 = 64.
  for (char b : bytes)
    levels += static_cast<char>((126 * static_cast<unsigned char>(b) + 256) / 512 + 1);
  return levels;
}

// The same seed gives the same bytes on every run. The result holds `first` even when size is 0.
std::string RandomLevels(std::size_t size, std::uint32_t seed, int spread, char first) {
  std::mt19937 random(seed);
  std::string levels(1, first);
  int level = 32;
  while (levels.size() < size) {
    level = std::clamp(level + static_cast<int>(random() % (2 * spread + 1)) - spread, 1, 64);
    levels.push_back(static_cast<char>(level));
  }
  return levels;
}

std::string ExampleVup() {
  // A list of characters, because a string literal would end at the first zero byte.
  return {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\xFA', '\xFB', '\xFC', '\xFD',
          '\xFE', '\xFF', '\x00', '\x00', '\x00', '\x00', '\x20', '\xAB', '\x14', '\x07'};
}

std::string ExampleVupWith(std::size_t count, std::uint8_t code_byte) {
  return ExampleVup().substr(0, kVupHeaderBytes) + std::string(count, static_cast<char>(code_byte));
}
