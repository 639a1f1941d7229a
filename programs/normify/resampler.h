// SPDX-License-Identifier: MIT
// Mono 16-bit samples to another rate with libsoxr, and the count that
// resampling gives.
#ifndef NORMIFY_RESAMPLER_H_
#define NORMIFY_RESAMPLER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "programs/normify/samples.h"
#include "programs/normify/soxr_library.h"

namespace normify {

// soxr_delete of the table the resampler was made with.
struct SoxrDeleter {
  decltype(&soxr_delete) destroy = nullptr;
  void operator()(soxr_t resampler) const;
};

// Mono 16-bit samples to another rate with libsoxr's high-quality recipe,
// rounded half away from zero and clipped to [lo, hi]; no dither, so that the
// same input always gives the same samples.
class Resampler {
 public:
  // False with libsoxr's reason when it cannot make the resampler, or the
  // loader's when libsoxr cannot be loaded (LoadSoxr, which the first Create
  // does).
  bool Create(int input_rate, int output_rate, std::int32_t lo, std::int32_t hi,
              std::string* reason);
  // Back to the state of a new resampler.
  bool Reset();
  // Takes input from `in` (`count` samples; nullptr and 0 at the end of the
  // input, to drain what is held back) and puts up to `capacity` samples into
  // `out`. Returns the samples written and sets `consumed`; -1 on failure.
  std::int64_t Process(const std::int16_t* in, std::size_t count, std::size_t* consumed,
                       std::int16_t* out, std::size_t capacity);

 private:
  const SoxrApi* api_ = nullptr;
  std::unique_ptr<soxr, SoxrDeleter> soxr_;
  std::int32_t lo_ = kSixteenBitMin, hi_ = kSixteenBitMax;
  std::array<float, kMonoBlock> floats_;
};

// The samples that resampling `frames` frames from `input_rate` to
// `output_rate` gives: the frames times the ratio, rounded to the nearest.
std::int64_t ResampledCount(std::int64_t frames, int input_rate, int output_rate);

}  // namespace normify

#endif  // NORMIFY_RESAMPLER_H_
