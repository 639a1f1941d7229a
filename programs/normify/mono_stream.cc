// SPDX-License-Identifier: MIT
#include "programs/normify/mono_stream.h"

#include <algorithm>

namespace normify {

bool MonoStream::Start(AudioInput& input, int output_rate, std::string* reason) {
  input_ = &input;
  const AudioFormat& format = input.format();
  if (format.eight_bit) {
    lo_ = kEightBitMin;
    hi_ = kEightBitMax;
  }
  resampling_ = output_rate != 0 && output_rate != format.rate;
  rate_ = output_rate != 0 ? output_rate : format.rate;
  total_ = !format.exact_count ? kUnknownCount
           : resampling_       ? ResampledCount(format.frames, format.rate, output_rate)
                               : format.frames;
  // 8-bit data is resampled centred on zero, as signed bytes, and taken back
  // to its bytes after: centred on 128, the filter's start and end would ring
  // from 128 down to silence.
  centre_ = format.eight_bit ? kEightBitCentre : 0;
  if (resampling_ &&
      !resampler_.Create(format.rate, output_rate, lo_ - centre_, hi_ - centre_, reason))
    return false;
  // libsoxr ends its output at a count it rounds in its own floating point,
  // which a frame count whose resampled count is a half can put one below
  // total_ (more often where it computes in x87's extended precision). It
  // pads the input's end with silence itself, so silence given to it first
  // changes none of the samples it makes: enough for one more output sample
  // than any rounding of its own gives, and Read stops at total_.
  padding_ = resampling_ && total_ != kUnknownCount ? format.rate / output_rate + 2 : 0;
  StartPass();
  return true;
}

void MonoStream::StartPass() {
  pending_at_ = pending_count_ = 0;
  padding_left_ = padding_;
  given_ = 0;
  input_read_ = input_ended_ = drained_ = false;
}

bool MonoStream::Rewind() {
  StartPass();
  if (resampling_ && !resampler_.Reset()) return false;
  return input_->Rewind();
}

std::int64_t MonoStream::Read(std::int16_t* out) {
  if (!resampling_) return input_->ReadMono(out, kMonoBlock);
  std::size_t capacity = kMonoBlock;
  if (total_ != kUnknownCount)
    capacity = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(capacity), total_ - given_));
  std::size_t produced = 0;
  while (produced < capacity && !drained_) {
    if (pending_at_ == pending_count_ && !input_ended_) {
      pending_at_ = pending_count_ = 0;
      if (!input_read_) {
        const std::int64_t got = input_->ReadMono(pending_.data(), pending_.size());
        if (got < 0) return -1;
        pending_count_ = static_cast<std::size_t>(got);
        if (centre_ != 0)
          for (std::size_t i = 0; i < pending_count_; ++i)
            pending_[i] = static_cast<std::int16_t>(pending_[i] - centre_);
        input_read_ = got == 0;
      }
      if (input_read_) {
        // The silence after the input's end, then the resampler's own end.
        pending_count_ = static_cast<std::size_t>(
            std::min<std::int64_t>(padding_left_, static_cast<std::int64_t>(pending_.size())));
        std::fill_n(pending_.begin(), pending_count_, std::int16_t{0});
        padding_left_ -= static_cast<std::int64_t>(pending_count_);
        input_ended_ = pending_count_ == 0;
      }
    }
    std::size_t consumed = 0;
    const bool draining = input_ended_;
    const std::int64_t made = resampler_.Process(draining ? nullptr : pending_.data() + pending_at_,
                                                 pending_count_ - pending_at_, &consumed,
                                                 out + produced, capacity - produced);
    if (made < 0) return -1;
    if (centre_ != 0)
      for (std::size_t i = produced; i < produced + static_cast<std::size_t>(made); ++i)
        out[i] = static_cast<std::int16_t>(out[i] + centre_);
    pending_at_ += consumed;
    produced += static_cast<std::size_t>(made);
    // Drained once the end was given and nothing more comes out.
    if (draining && made == 0) drained_ = true;
  }
  given_ += static_cast<std::int64_t>(produced);
  return static_cast<std::int64_t>(produced);
}

}  // namespace normify
