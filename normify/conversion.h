// Range analysis and level conversion: turns a sample file of 8-bit samples
// into a sample file of player levels 1 to 64, one output byte per input byte.
//
// Pass 1 reads the input (after its first byte, which is read alone) and finds
// the smallest and largest converted value; the range line shows them and the
// scale 63 / (max - min + 1); pass 2 reads the input again from its start and
// writes the level of every byte. Each pass redraws its progress in place once
// per block of kBlockSize bytes. Sizes and counters are 64-bit.
#ifndef NORMIFY_CONVERSION_H_
#define NORMIFY_CONVERSION_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "real6/real6.h"

constexpr std::size_t kBlockSize = 8192;
constexpr int kLevelSteps = 63;  // levels 1 to 64 are 63 steps apart

using ByteTable = std::array<std::uint8_t, 256>;

// Fills the conversion table that ConvertSampleFile applies to every input
// byte: the identity for unsigned samples; for signed (two's-complement)
// samples s + 128, which is the byte with its top bit inverted.
void BuildConversionTable(bool signed_input);
const ByteTable& ConversionTable();

// Widens min and max to take in the converted values of `count` bytes.
void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t& min,
               std::uint8_t& max);

// 63 / n with n = max - min + 1 as a signed 16-bit count, so min > max (no
// range at all) gives a negative scale.
Real6 ComputeScale(std::uint8_t min, std::uint8_t max);

// The player level of the converted value v, min <= v <= max: the low 8 bits
// of RoundReal((v - min) * scale) + 1, computed in Real6.
std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale);

// Every entry defined: below min level 1, min to max ComputeLevel, above max
// the level of max; with min > max every entry is level 1.
ByteTable BuildLevelMap(std::uint8_t min, std::uint8_t max, const Real6& scale);

enum class ConversionResult { kConverted, kFailed };

// Runs both passes on `input_fd` (open, at its start) into `output_fd` (just
// created, empty) with the conversion table built before, drawing progress
// and any failure message on the console. Both files are closed on every path.
ConversionResult ConvertSampleFile(int input_fd, int output_fd);

#endif  // NORMIFY_CONVERSION_H_
