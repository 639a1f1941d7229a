// SPDX-License-Identifier: MIT
// The mono samples of one pass over an audio input, resampled when a rate is
// given.
#ifndef NORMIFY_MONO_STREAM_H_
#define NORMIFY_MONO_STREAM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/normify/audio_reader.h"
#include "programs/normify/resampler.h"
#include "programs/normify/samples.h"

namespace normify {

// The mono samples of one pass: an AudioInput, resampled when a rate is
// given. Each pass begins with Rewind and gives the same samples.
class MonoStream {
 public:
  // `output_rate` 0 keeps the input's own rate. The input must be open.
  bool Start(AudioInput& input, int output_rate, std::string* reason);
  int rate() const { return rate_; }
  // The samples a pass gives: the frames, or as many as the resampler makes
  // of them; kUnknownCount for a stream whose count only a pass finds (the
  // input's count is not exact), which ends where Read gives 0.
  static constexpr std::int64_t kUnknownCount = -1;
  std::int64_t total() const { return total_; }
  // The values samples lie in (8-bit or 16-bit).
  std::int32_t lo() const { return lo_; }
  std::int32_t hi() const { return hi_; }

  bool Rewind();
  // Up to kMonoBlock samples into `out`: the count, 0 at the end, -1 on a
  // failure.
  std::int64_t Read(std::int16_t* out);

 private:
  // The state of a pass as it begins: set by Start, so that the first pass
  // needs no Rewind, and again by every Rewind.
  void StartPass();

  AudioInput* input_ = nullptr;
  bool resampling_ = false;
  int rate_ = 0;
  std::int64_t total_ = 0;
  std::int32_t lo_ = kSixteenBitMin, hi_ = kSixteenBitMax;
  std::int32_t centre_ = 0;  // taken off before resampling, given back after
  Resampler resampler_;
  std::array<std::int16_t, kMonoBlock> pending_;  // read, not yet resampled
  std::size_t pending_at_ = 0, pending_count_ = 0;
  // Silence given to the resampler after the input's last sample, so that
  // it makes at least the count of total_ (see Read); what is left of it in
  // this pass.
  std::int64_t padding_ = 0, padding_left_ = 0;
  std::int64_t given_ = 0;  // the samples Read gave in this pass
  bool input_read_ = false, input_ended_ = false, drained_ = false;
};

}  // namespace normify

#endif  // NORMIFY_MONO_STREAM_H_
