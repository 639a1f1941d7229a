// SPDX-License-Identifier: MIT
#include "programs/normify/resampler.h"

#include <algorithm>
#include <cmath>

#include "programs/normify/kernels.h"

namespace normify {

namespace {

// 2^62 samples: a count no audio file reaches.
constexpr std::int64_t kMostSamples = std::int64_t{1} << 62;

}  // namespace

void SoxrDeleter::operator()(soxr_t resampler) const { destroy(resampler); }

bool Resampler::Create(int input_rate, int output_rate, std::int32_t lo, std::int32_t hi,
                       std::string* reason) {
  api_ = LoadSoxr(reason);
  if (api_ == nullptr) return false;
  lo_ = lo;
  hi_ = hi;
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = api_->io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = api_->quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = api_->runtime_spec(1);
  soxr_ = std::unique_ptr<soxr, SoxrDeleter>(
      api_->create(input_rate, output_rate, 1, &error, &io, &quality, &runtime),
      SoxrDeleter{api_->destroy});
  if (error != nullptr || !soxr_) {
    *reason = error != nullptr ? error : "cannot resample";
    soxr_.reset();
    return false;
  }
  return true;
}

bool Resampler::Reset() { return api_->clear(soxr_.get()) == nullptr; }

std::int64_t Resampler::Process(const std::int16_t* in, std::size_t count, std::size_t* consumed,
                                std::int16_t* out, std::size_t capacity) {
  std::size_t done_in = 0, done_out = 0;
  capacity = std::min(capacity, floats_.size());
  if (api_->process(soxr_.get(), in, count, &done_in, floats_.data(), capacity, &done_out) !=
      nullptr)
    return -1;
  // libsoxr takes 16-bit input as value / 32768: the kernel gives the values
  // back, exactly, before they are rounded.
  ChosenNormifyPath().round_samples(floats_.data(), done_out, lo_, hi_, out);
  *consumed = done_in;
  return static_cast<std::int64_t>(done_out);
}

std::int64_t ResampledCount(std::int64_t frames, int input_rate, int output_rate) {
  // frames * output / input to the nearest, halves up. A header may claim
  // any count: beyond kMostSamples (more than any file holds) the count
  // stays there, and the pass that runs out of data fails.
  const long double count =
      std::floor(static_cast<long double>(frames) * output_rate / input_rate + 0.5L);
  if (!(count < static_cast<long double>(kMostSamples))) return kMostSamples;
  return static_cast<std::int64_t>(count);
}

}  // namespace normify
