// SPDX-License-Identifier: MIT
// Pass 1 of the packer: the check that every byte after the first is a player
// level, the counts of the steps between successive samples, and the digest
// by which the later passes tell that they read the same file.
//
// Levels are handled as their 6-bit values (level - 1). A sample's step is
// (value - previous value) modulo 64; the first sample's value is the first
// byte - 1 modulo 256, of which the decoder keeps the low 6 bits.
#ifndef PACKER_SCAN_H_
#define PACKER_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "programs/vup/kernels.h"

namespace vup {

// Pass 1 takes the file in blocks of this size after the first byte, which
// it reads alone: the table's sample is drawn from their starts.
constexpr std::size_t kPackBlockSize = 8192;
// The passes read the file this many blocks at a time: a system call per
// 8 KiB would cost a fifth of an exact run.
constexpr std::size_t kReadBlocks = 8;
constexpr std::size_t kReadSize = kReadBlocks * kPackBlockSize;
constexpr std::size_t kStepResidues = kValueMask + 1;  // steps count modulo 64
using StepCounts = std::array<std::uint64_t, kStepResidues>;

// The first sample's value for the first byte of a sample file: UNVUP
// writes it back as value + 1 modulo 256, so every byte is reproduced.
constexpr std::uint8_t FirstValueOf(std::uint8_t first_byte) {
  return static_cast<std::uint8_t>(first_byte - 1);
}

// The index of the first byte of `bytes` that is not a player level 1 to 64,
// or `length` when all are.
std::size_t FindNonLevel(const std::uint8_t* bytes, std::size_t length);

// Checks that every byte after the first is a player level 1 to 64 and
// counts the steps between successive samples.
class LevelScan {
 public:
  void Start(std::uint8_t first_byte);
  // Takes the next `length` bytes of the file; returns the index of the
  // first one that is not a level (its steps are not counted), or `length`.
  std::size_t Scan(const std::uint8_t* bytes, std::size_t length);
  // The counts of all the steps taken so far.
  const StepCounts& steps();

  // Pairs after which the 16-bit tallies are folded: each has then taken at
  // most a quarter of them and three more per chunk of 2048, below 65536.
  static constexpr std::uint64_t kFoldAfter = 200000;

 private:
  void Fold();

  StepCounts counts_{};
  // Steps are tallied two at a time, the pair (first | second << 6) in one
  // of four tallies in turn (so that a run of equal pairs does not wait on
  // its own increments), and folded into counts_ before a 16-bit tally can
  // overflow and when asked for.
  std::uint16_t pair_tally_[4][kStepResidues * kStepResidues] = {};
  std::uint64_t unfolded_ = 0;  // pairs tallied since the last fold
  std::uint8_t previous_ = 0;   // the last byte taken
};

// A digest of a file's bytes and of their count, the same however the bytes
// are cut into calls, so that any change of content or length changes the
// value but for odds of about 2^-64; not proof against a change made on
// purpose. The bytes go through the lanes of the packer's kernels
// (kernels.h) a block at a time, whole blocks straight from the caller's
// bytes; the value takes the bytes that fill no block, then every lane and
// the count, into one word. It is compared only within one run (the passes
// against the first), never stored.
class InputDigest {
 public:
  void Add(const std::uint8_t* bytes, std::size_t length);
  // The digest of all the bytes added; Add may go on after it.
  std::uint64_t Value() const;
  std::uint64_t size() const { return size_; }

 private:
  DigestLanes lanes_ = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                        0x082EFA98EC4E6C89u, 0x452821E638D01377u, 0xBE5466CF34E90C6Cu,
                        0xC0AC29B7C97C50DDu, 0x3F84D5B5B5470917u};
  std::uint8_t pending_[kDigestBlock] = {};  // the bytes after the last whole block
  std::size_t pending_size_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace vup

#endif  // PACKER_SCAN_H_
