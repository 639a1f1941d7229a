// SPDX-License-Identifier: MIT
// The VUP decoder: turns the code bytes of a VUP file (format.h) into output
// bytes, one block at a time, whatever the blocks' sizes. Its state between
// blocks is the running value and an escape code still waiting for its data
// nibble, so the output does not depend on how the code bytes are cut. A
// waiting escape at the end of the stream yields nothing, which is the
// format's trailing escape.
//
// Its loops share that state: DecodeSamplesByTable takes a whole code byte
// per step from a table built for the file's delta table, with no branch on
// the codes, and is the plain path; a vector path (AVX2, or AVX-512 VBMI2)
// decodes a group of 32 or 64 code bytes per step in vector registers and
// leaves the rest of a block to the table; DecodeSamples takes the widest
// path the dispatch (lib/dispatch) allows here; DecodeSamplesByNibble takes
// one nibble per step, the reference that the others are checked against.
#ifndef VUP_DECODER_H_
#define VUP_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/dispatch/dispatch.h"
#include "lib/vup/format.h"

struct DecoderPath {
  VectorPath path;
  std::size_t group;  // code bytes per step
  // Decodes `groups` whole groups from the running value and the state
  // (kNoEscape or 1 + the escape code waiting) and leaves both updated;
  // none for the plain path, which is the byte table.
  std::size_t (*decode_groups)(const std::uint8_t (&steps)[kCodeCount], const std::uint8_t* codes,
                               std::size_t groups, std::uint8_t* out, std::uint8_t& value,
                               std::uint8_t& state);
};

// Every path built in, the plain one first and the widest last, for tests
// and benchmarks that run each one where it runs; and the one DecodeSamples
// takes, the widest the dispatch allows here.
std::span<const DecoderPath> DecoderPaths();
const DecoderPath& ChosenDecoderPath();

class VupDecoder {
 public:
  // `first_value` is FirstSampleValue of the stored byte; its output byte is
  // the caller's to write.
  VupDecoder(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value);
  // The table points into itself.
  VupDecoder(const VupDecoder&) = delete;
  VupDecoder& operator=(const VupDecoder&) = delete;

  // Each decodes `length` code bytes into `out`, which has room for
  // 2 * length bytes, and returns how many it wrote. All but the nibble form
  // may also write bytes behind their output, inside that room.
  std::size_t DecodeSamples(const std::uint8_t* codes, std::size_t length, std::uint8_t* out);
  std::size_t DecodeSamplesByTable(const std::uint8_t* codes, std::size_t length,
                                   std::uint8_t* out);
  std::size_t DecodeSamplesByNibble(const std::uint8_t* codes, std::size_t length,
                                    std::uint8_t* out);

  // `path` (one that runs here) on the whole groups of the block, the byte
  // table on the rest (the plain path: on all of it).
  std::size_t DecodeSamplesWith(const DecoderPath& path, const std::uint8_t* codes,
                                std::size_t length, std::uint8_t* out);

  // True when the last nibble seen was an escape code awaiting its data.
  bool escape_pending() const { return state_ != kNoEscape; }

 private:
  // The state between two nibbles: kNoEscape, or 1 + the escape code whose
  // data nibble comes next.
  static constexpr std::uint8_t kNoEscape = 0;
  static constexpr std::size_t kStates = 1 + kFirstDeltaCode;

  // What one code byte does in one state. Each output sets the running value
  // to (value & keep) + add: keep 0xFF for a delta (add is its step), keep 0
  // for an escape (add is the value it gives). `last` composes the whole
  // byte, so the running value after it needs no second step; a byte with one
  // output has last == first. Every byte yields one or two outputs: a byte
  // always holds a delta code or an escape's data. The next state is kept as
  // a pointer to its row, so that finding the next step, the one chain from
  // byte to byte, is a single load.
  struct ByteStep {
    const ByteStep* next_row;
    std::uint8_t keep_first;
    std::uint8_t add_first;
    std::uint8_t keep_last;
    std::uint8_t add_last;
    std::uint8_t outputs;
  };

  void BuildByteSteps();

  // Read as unsigned: modulo 256 a step of 0xFF lowers the value by one.
  std::uint8_t steps_[kCodeCount];
  std::uint8_t running_value_;
  std::uint8_t state_ = kNoEscape;
  ByteStep byte_steps_[kStates * 256];  // state * 256 + byte
};

#endif  // VUP_DECODER_H_
