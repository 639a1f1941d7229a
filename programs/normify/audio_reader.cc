// SPDX-License-Identifier: MIT
#include "programs/normify/audio_reader.h"

#include <algorithm>
#include <cstdio>

#include <sndfile.h>

#include "programs/normify/format_names.h"
#include "programs/normify/samples.h"

namespace normify {

namespace {

// libsndfile's 16-bit value of an 8-bit sample v is v times this.
constexpr int kSndfileEightBitScale = 256;

// libsndfile's callbacks on a ByteSource.
sf_count_t SourceLength(void* user) { return static_cast<ByteSource*>(user)->Size(); }
sf_count_t SourceSeek(sf_count_t offset, int whence, void* user) {
  return static_cast<ByteSource*>(user)->Seek(offset, whence);
}
sf_count_t SourceRead(void* buffer, sf_count_t count, void* user) {
  const std::int64_t n = static_cast<ByteSource*>(user)->Read(buffer, count);
  // libsndfile takes a short count as the end of the data; a failed read is
  // made to look like the end too, and told apart by the pass from the frames
  // it did not get.
  return n < 0 ? 0 : n;
}
sf_count_t SourceWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SourceTell(void* user) { return static_cast<ByteSource*>(user)->Tell(); }

// libsndfile on `source` from its first byte, with the header it finds.
SNDFILE* OpenFromStart(const tool::SndfileApi& api, ByteSource& source, SF_INFO* info) {
  SF_VIRTUAL_IO io{SourceLength, SourceSeek, SourceRead, SourceWrite, SourceTell};
  *info = SF_INFO{};
  if (source.Seek(0, SEEK_SET) != 0) return nullptr;
  return api.open_virtual(&io, SFM_READ, info, &source);
}

}  // namespace

void SndfileCloser::operator()(SNDFILE* file) const { close(file); }

AudioInput::Status AudioInput::Open(ByteSource& source, std::string* reason) {
  api_ = tool::LoadSndfile(reason);
  if (api_ == nullptr) return Status::kNoLibrary;
  SF_INFO info{};
  source_ = &source;
  file_ = std::unique_ptr<SNDFILE, SndfileCloser>(nullptr, SndfileCloser{api_->close});
  {
    const StderrMuffler::Muffle quiet(muffler_, true);
    file_.reset(OpenFromStart(*api_, source, &info));
  }
  if (!file_) {
    *reason = api_->strerror(nullptr);
    return Status::kUnusable;
  }
  if (info.channels < 1 || static_cast<std::size_t>(info.channels) > kInterleavedCapacity ||
      info.samplerate < 1 || info.frames < 0) {
    *reason = "unsupported channel count or rate";
    file_.reset();
    return Status::kUnusable;
  }
  mpeg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  if (mpeg_) {
    // Opened again with the file's end hidden, so that libmpg123 makes no
    // estimate of the length from the file's size (ByteSource::HideEnd).
    const StderrMuffler::Muffle quiet(muffler_, true);
    file_.reset();
    source.HideEnd(true);
    file_.reset(OpenFromStart(*api_, source, &info));
    if (!file_) {
      *reason = api_->strerror(nullptr);
      return Status::kUnusable;
    }
  }
  sndfile_format_ = info.format;
  format_.container = ContainerName(*api_, info.format);
  format_.encoding = EncodingName(*api_, info.format);
  format_.channels = info.channels;
  format_.rate = info.samplerate;
  format_.frames = info.frames;
  format_.eight_bit = IsEightBit(info.format);
  // Every encoding whose count is exact takes a byte a sample at least: a
  // header that promises more frames than the file has bytes for (a crafted
  // or cut RF64 or W64 size) gives no count, and the stream is read to its
  // end like a compressed one.
  format_.exact_count = CountIsExact(info.format) && info.frames < SF_COUNT_MAX &&
                        info.frames <= source_->Size() / info.channels;
  reading_ = ReadsAsFloats(info.format) ? Reading::kFloats : Reading::kShorts;
  frames_per_read_ =
      std::min(kMonoBlock, kInterleavedCapacity / static_cast<std::size_t>(info.channels));
  return Status::kOpened;
}

bool AudioInput::Rewind() {
  const StderrMuffler::Muffle quiet(muffler_, mpeg_);
  file_.reset();
  SF_INFO info{};
  file_.reset(OpenFromStart(*api_, *source_, &info));
  return file_ && info.format == sndfile_format_ && info.channels == format_.channels &&
         info.samplerate == format_.rate && info.frames == format_.frames;
}

std::string AudioInput::Reason() const {
  const std::string reason = api_->strerror(file_.get());
  if (api_->error(file_.get()) != SF_ERR_NO_ERROR) return reason;
  return "the decoder gives no more samples";
}

std::int64_t AudioInput::ReadMono(std::int16_t* out, std::size_t max) {
  if (!file_) return -1;  // not opened again by Rewind
  const sf_count_t want = static_cast<sf_count_t>(std::min(max, frames_per_read_));
  const auto channels = static_cast<std::size_t>(format_.channels);
  const StderrMuffler::Muffle quiet(muffler_, mpeg_);
  sf_count_t got = 0;
  if (reading_ == Reading::kFloats) {
    got = api_->readf_float(file_.get(), floats_.data(), want);
    if (got < 0) return -1;
    const auto values = static_cast<std::size_t>(got) * channels;
    for (std::size_t i = 0; i < values; ++i) shorts_[i] = SampleFromFloat(floats_[i]);
  } else {
    got = api_->readf_short(file_.get(), shorts_.data(), want);
    if (got < 0) return -1;
  }
  if (api_->error(file_.get()) != SF_ERR_NO_ERROR || source_->failed()) return -1;
  const auto frames = static_cast<std::size_t>(got);
  if (format_.eight_bit) {
    // libsndfile gives an 8-bit value v as v * 256 of the signed byte: the
    // mean is taken of the signed values, then the byte the raw path would
    // convert is v + 128 (unsigned data keeps its own byte).
    const std::size_t values = frames * channels;
    for (std::size_t i = 0; i < values; ++i)
      shorts_[i] = static_cast<std::int16_t>(shorts_[i] / kSndfileEightBitScale);
    MixToMono(shorts_.data(), frames, format_.channels, out);
    for (std::size_t i = 0; i < frames; ++i)
      out[i] = static_cast<std::int16_t>(out[i] + kEightBitCentre);
  } else {
    MixToMono(shorts_.data(), frames, format_.channels, out);
  }
  return static_cast<std::int64_t>(frames);
}

}  // namespace normify
