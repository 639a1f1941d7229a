// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through NORMIFY's audio path from memory, as a file
// named .mp3 (so that every input reaches libsndfile): the header opened, the
// channels mixed to one and, for some inputs, resampled, over two passes. It
// checks what holds for every file: no block is larger than asked for, every
// sample lies in the values of its kind (0 to 255 for 8-bit data), and the
// second pass gives exactly the samples of the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/normify/audio_reader.h"
#include "programs/normify/byte_source.h"
#include "programs/normify/mono_stream.h"
#include "programs/normify/sniff.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Enough for many blocks; beyond it a pass stops, so that a header that
// promises hours of sound cannot time the run out.
constexpr std::int64_t kMostSamples = 1 << 18;

// One pass: the count of samples read and a checksum of them, or -1 when
// the pass failed.
std::int64_t Pass(normify::MonoStream& stream, std::uint64_t* sum) {
  static std::int16_t block[normify::kMonoBlock];
  std::int64_t count = 0;
  *sum = 0;
  while (count < kMostSamples) {
    const std::int64_t got = stream.Read(block);
    if (got < 0) return -1;
    if (got == 0) break;
    Check(got <= static_cast<std::int64_t>(normify::kMonoBlock));
    for (std::int64_t i = 0; i < got; ++i) {
      Check(block[i] >= stream.lo() && block[i] <= stream.hi());
      *sum = *sum * 1000003u + static_cast<std::uint16_t>(block[i]);
    }
    count += got;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(normify::LooksLikeAudio({data, size}, "input.mp3"));
  normify::MemorySource source({data, size});
  normify::AudioInput input;
  std::string reason;
  if (input.Open(source, &reason) != normify::AudioInput::Status::kOpened) return 0;
  const normify::AudioFormat& format = input.format();
  Check(format.channels >= 1 && format.rate >= 1);
  // Some inputs resampled, to a rate near their own so that a run stays
  // short, and only from rates the option can name.
  constexpr int kHighestRate = 1000000;
  int rate = 0;
  if (format.rate <= kHighestRate / 2) {
    const int rates[] = {0, format.rate / 2 + 1, format.rate / 3 * 4 + 1};
    rate = rates[size % 3];
  }
  normify::MonoStream stream;
  if (!stream.Start(input, rate, &reason)) return 0;
  if (format.eight_bit) Check(stream.lo() == 0 && stream.hi() == 255);
  std::uint64_t first = 0, second = 0;
  const std::int64_t count = Pass(stream, &first);
  if (count < 0 || !stream.Rewind()) return 0;
  const std::int64_t again = Pass(stream, &second);
  // A decoder may fail in the second pass only where it failed in the first.
  if (again < 0) return 0;
  Check(again == count && second == first);
  return 0;
}
