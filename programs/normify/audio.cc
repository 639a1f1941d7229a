// SPDX-License-Identifier: MIT
#include "programs/normify/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include "lib/fileio/fileio.h"

namespace normify {

namespace {

// The length is tested before the compare, so a file shorter than its signature simply does not
// match: "WAVE" at 8 needs 12 bytes of head, and with 11 the answer is false.
bool StartsWith(std::span<const std::uint8_t> head, std::size_t at, std::string_view text) {
  if (head.size() < at + text.size()) return false;
  return std::memcmp(head.data() + at, text.data(), text.size()) == 0;
}

// Sony Wave64 begins with the GUID of its "riff" chunk.
constexpr std::uint8_t kW64Guid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// Only ASCII capitals are folded, by adding 32 ('M' 77 becomes 'm' 109), so the answer does not
// depend on the locale. A name that is just ".mp3" matches too.
bool EndsWithMp3(std::string_view name) {
  constexpr std::string_view kExtension = ".mp3";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
    if (c != kExtension[i]) return false;
  }
  return true;
}

// libsndfile's own name of a container or an encoding that has none here.
std::string LibraryName(int part, const char* fallback) {
  // The lookup needs no open file, hence the null handle. `part` must be a container code or an
  // encoding code alone, which is why both callers mask the format first; the fallback covers a
  // code libsndfile does not know.
  SF_FORMAT_INFO info{};
  info.format = part;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
    return info.name;
  return fallback;
}

// The names the screen line gives a container and an encoding.
std::string ContainerName(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return "WAV";
    case SF_FORMAT_RF64:
      return "RF64";
    case SF_FORMAT_W64:
      return "W64";
    case SF_FORMAT_AIFF:
      return "AIFF";
    case SF_FORMAT_AU:
      return "AU";
    case SF_FORMAT_CAF:
      return "CAF";
    case SF_FORMAT_FLAC:
      return "FLAC";
    case SF_FORMAT_OGG:
      return "Ogg";
    case SF_FORMAT_MPEG:
      return "MPEG";
    default:
      break;
  }
  return LibraryName(format & SF_FORMAT_TYPEMASK, "audio");
}

std::string EncodingName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_ULAW:
      return "u-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    case SF_FORMAT_OPUS:
      return "Opus";
    case SF_FORMAT_MPEG_LAYER_I:
      return "layer I";
    case SF_FORMAT_MPEG_LAYER_II:
      return "layer II";
    case SF_FORMAT_MPEG_LAYER_III:
      return "layer III";
    default:
      break;
  }
  return LibraryName(format & SF_FORMAT_SUBMASK, "encoded");
}

// Data that is not integer PCM at heart: read as floats and scaled here, so
// that 1.0 is 32767 whatever libsndfile's own float-to-short scaling is.
bool ReadsAsFloats(int format) {
  // Everything else is read as shorts, u-law and A-law included, since those decode to integer
  // values.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

bool IsEightBit(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

// libsndfile's callbacks on a ByteSource.
sf_count_t SourceLength(void* user) { return static_cast<ByteSource*>(user)->Size(); }
// A refused seek comes back as -1 and leaves the source's position where it was.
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
// Files are opened with SFM_READ only; the callback merely fills its slot in SF_VIRTUAL_IO.
sf_count_t SourceWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SourceTell(void* user) { return static_cast<ByteSource*>(user)->Tell(); }

// The handles are held as void pointers so that audio.h need not include the library headers; this
// cast and the one in Soxr restore the type.
SNDFILE* Sndfile(const std::unique_ptr<void, SndfileCloser>& file) {
  return static_cast<SNDFILE*>(file.get());
}

soxr_t Soxr(const std::unique_ptr<void, SoxrDeleter>& soxr) {
  return static_cast<soxr_t>(soxr.get());
}

// This is libsoxr's divisor for 16-bit input, not the full scale of 32767 that SampleFromFloat
// uses; exchanging the two would change the level of resampled audio.
constexpr double kInt16Scale = 32768.0;

// 2^62 samples: a count no audio file reaches.
constexpr std::int64_t kMostSamples = std::int64_t{1} << 62;

// Rounded half away from zero, clipped to [lo, hi].
std::int16_t RoundAndClip(double x, std::int32_t lo, std::int32_t hi) {
  // Only NaN differs from itself. It has to be caught first, as it would pass both comparisons
  // below and reach lround, which has no defined result for it.
  if (!(x == x)) return static_cast<std::int16_t>(std::clamp<std::int32_t>(0, lo, hi));
  // Clipping comes before rounding so that lround sees only values strictly between the bounds. As
  // the bounds are whole numbers, the rounded value cannot leave them: with hi 255, 254.5 gives
  // 255 and 255.4 is cut to 255.
  if (x <= lo) return static_cast<std::int16_t>(lo);
  if (x >= hi) return static_cast<std::int16_t>(hi);
  return static_cast<std::int16_t>(std::lround(x));
}

}  // namespace

bool LooksLikeAudio(std::span<const std::uint8_t> head, std::string_view name) {
  // RIFF and FORM are wrappers for other kinds of data as well, so their type at offset 8 must
  // match too; the other signatures are enough by themselves.
  const bool signature = (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WAVE")) ||
                         StartsWith(head, 0, "RIFX") || StartsWith(head, 0, "RF64") ||
                         (head.size() >= sizeof kW64Guid &&
                          std::memcmp(head.data(), kW64Guid, sizeof kW64Guid) == 0) ||
                         (StartsWith(head, 0, "FORM") &&
                          (StartsWith(head, 8, "AIFF") || StartsWith(head, 8, "AIFC"))) ||
                         StartsWith(head, 0, ".snd") || StartsWith(head, 0, "caff") ||
                         StartsWith(head, 0, "fLaC") || StartsWith(head, 0, "OggS") ||
                         StartsWith(head, 0, "ID3");
  return signature || EndsWithMp3(name);
}

std::int64_t ByteSource::Seek(std::int64_t offset, int whence) {
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  if (whence == SEEK_END) base = size_;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  // base is 0 to the largest position: the sum is checked before it is made,
  // so a header's huge size never wraps the position round.
  if (offset < -base) return -1;
  if (offset > std::numeric_limits<std::int64_t>::max() - base) return -1;
  position_ = base + offset;
  return position_;
}

// Copies out of the one block held and fetches another when the position leaves it. A failure
// returns -1 even if earlier blocks were already copied in the same call, and the position then
// stays after those bytes.
std::int64_t ByteSource::Read(void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count && position_ < size_) {
    // Example: position 9000 in a file of 10000 bytes gives start 8192 and length 1808; the copy
    // begins at 808 within the block and can take 1000 bytes.
    const std::int64_t start = position_ - position_ % static_cast<std::int64_t>(kSourceBlock);
    if (start != block_start_) {
      const std::size_t length = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(kSourceBlock), size_ - start));
      // The block counts as empty until the fetch succeeds, because a failed one may have
      // overwritten part of the buffer.
      block_start_ = -1;
      // A failure is final: once failed_ is set nothing is fetched again, so every later read
      // below the size fails as well, including those made after a Rewind.
      if (failed_ || !Fetch(start, block_.data(), length)) {
        failed_ = true;
        return -1;
      }
      block_start_ = start;
      block_length_ = length;
    }
    const auto at = static_cast<std::size_t>(position_ - block_start_);
    const std::size_t take =
        std::min<std::size_t>(block_length_ - at, static_cast<std::size_t>(count - done));
    std::memcpy(out + done, block_.data() + at, take);
    done += static_cast<std::int64_t>(take);
    position_ += static_cast<std::int64_t>(take);
  }
  return done;
}

// A negative size is taken as 0, which makes the source an empty file.
FileSource::FileSource(int fd) : ByteSource(std::max<std::int64_t>(0, FileSize(fd))), fd_(fd) {}

bool FileSource::Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (offset != fd_position_) {
    fd_position_ = -1;
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
      return false;
  }
  fd_position_ = -1;
  const IoResult read = ReadBlock(fd_, buffer, count);
  if (read == IoResult::kInterrupted) interrupted_ = true;
  if (read != IoResult::kDone) return false;
  fd_position_ = offset + static_cast<std::int64_t>(count);
  return true;
}

MemorySource::MemorySource(std::span<const std::uint8_t> bytes)
    : ByteSource(static_cast<std::int64_t>(bytes.size())), bytes_(bytes) {}

// No bounds check is needed here, as ByteSource::Read cuts each request to the size given to the
// constructor.
bool MemorySource::Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  std::memcpy(buffer, bytes_.data() + offset, count);
  return true;
}

void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
               std::int16_t* out) {
  if (channels == 1) {
    std::copy(interleaved, interleaved + frames, out);
    return;
  }
  if (channels == 2) {
    // (a + b) / 2 with a half away from zero: the shift floors, which moves
    // a negative half outwards already; a positive one is moved by the + 1
    // (an even sum loses it again). No branch, so the loop vectorises.
    for (std::size_t i = 0; i < frames; ++i) {
      // Examples: 3 and 4 give (7 + 1) >> 1 = 4; -3 and -4 give -7 >> 1 = -4; 2 and 4 give (6 + 1)
      // >> 1 = 3.
      const int sum = interleaved[2 * i] + interleaved[2 * i + 1];
      out[i] = static_cast<std::int16_t>((sum + (sum > 0 ? 1 : 0)) >> 1);
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    std::int64_t sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += interleaved[i * static_cast<std::size_t>(channels) + c];
    std::int64_t mean = sum / channels;
    const std::int64_t rest = sum % channels;
    // The division truncates towards zero, so the mean moves one step outwards when the remainder
    // is at least half the divisor. For three channels a sum of 5 has mean 1 and rest 2, and 4 >=
    // 3 makes it 2; a sum of -5 gives -2.
    if (2 * (rest < 0 ? -rest : rest) >= channels) mean += sum < 0 ? -1 : 1;
    out[i] = static_cast<std::int16_t>(mean);
  }
}

// The scale is symmetric: 1.0 gives 32767 and -1.0 gives -32767, so -32768 comes only from values
// beyond -1.0. 0.5 gives 16383.5, rounded to 16384.
std::int16_t SampleFromFloat(float x) {
  return RoundAndClip(static_cast<double>(x) * kSixteenBitMax, kSixteenBitMin, kSixteenBitMax);
}

StderrMuffler::~StderrMuffler() {
  // Descriptors of /dev/null and of a copy: nothing is lost when a close
  // fails.
  if (null_fd_ >= 0) static_cast<void>(close(null_fd_));
  if (saved_fd_ >= 0) static_cast<void>(close(saved_fd_));
}

// Both descriptors are made once and kept for later Muffles. muffler_ is set only after the last
// step succeeds, so the destructor restores nothing that was not replaced. Descriptor 2 belongs to
// the whole process, and Muffles must not be nested: the inner one would restore standard error
// while the outer is still held.
StderrMuffler::Muffle::Muffle(StderrMuffler& muffler, bool on) {
  if (!on) return;
  if (muffler.null_fd_ < 0) muffler.null_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The 3 asks for a copy numbered 3 or higher, so that it cannot occupy a closed standard
  // descriptor.
  if (muffler.saved_fd_ < 0) muffler.saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (muffler.null_fd_ < 0 || muffler.saved_fd_ < 0) return;
  if (dup2(muffler.null_fd_, STDERR_FILENO) < 0) return;
  muffler_ = &muffler;
}

StderrMuffler::Muffle::~Muffle() {
  if (muffler_ != nullptr) static_cast<void>(dup2(muffler_->saved_fd_, STDERR_FILENO));
}

void SndfileCloser::operator()(void* file) const { sf_close(static_cast<SNDFILE*>(file)); }

namespace {

// libsndfile on `source` from its first byte, with the header it finds.
SNDFILE* OpenFromStart(ByteSource& source, SF_INFO* info) {
  // The source's address becomes the callbacks' user pointer, so the source must stay in place as
  // long as the handle is open.
  SF_VIRTUAL_IO io{SourceLength, SourceSeek, SourceRead, SourceWrite, SourceTell};
  *info = SF_INFO{};
  // An earlier open or pass may have left the position anywhere, and libsndfile looks for the
  // header from where the source stands.
  if (source.Seek(0, SEEK_SET) != 0) return nullptr;
  return sf_open_virtual(&io, SFM_READ, info, &source);
}

}  // namespace

AudioInput::Status AudioInput::Open(ByteSource& source, std::string* reason) {
  SF_INFO info{};
  source_ = &source;
  {
    // Muffled whatever the file is, since the container is known only after this call; Rewind and
    // ReadMono muffle for MPEG alone.
    const StderrMuffler::Muffle quiet(muffler_, true);
    file_.reset(OpenFromStart(source, &info));
  }
  if (!file_) {
    *reason = sf_strerror(nullptr);
    return Status::kUnusable;
  }
  // The channel limit keeps frames_per_read_ at 1 or more and one frame within the buffers.
  if (info.channels < 1 || static_cast<std::size_t>(info.channels) > kInterleavedCapacity ||
      info.samplerate < 1 || info.frames < 0) {
    *reason = "unsupported channel count or rate";
    file_.reset();
    return Status::kUnusable;
  }
  sndfile_format_ = info.format;
  mpeg_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  format_.container = ContainerName(info.format);
  format_.encoding = EncodingName(info.format);
  format_.channels = info.channels;
  format_.rate = info.samplerate;
  format_.frames = info.frames;
  format_.eight_bit = IsEightBit(info.format);
  reading_ = ReadsAsFloats(info.format) ? Reading::kFloats : Reading::kShorts;
  // Two channels allow min(8192, 16384) = 8192 frames a read; eight allow 32768 / 8 = 4096.
  frames_per_read_ =
      std::min(kMonoBlock, kInterleavedCapacity / static_cast<std::size_t>(info.channels));
  return Status::kOpened;
}

bool AudioInput::Rewind() {
  const StderrMuffler::Muffle quiet(muffler_, mpeg_);
  // The old decoder is closed before the source is moved, as both would share its position.
  file_.reset();
  SF_INFO info{};
  file_.reset(OpenFromStart(*source_, &info));
  // A header that now reads differently fails the pass, because the buffer sizes, the reading mode
  // and the stream's total were all derived from the first one.
  return file_ && info.format == sndfile_format_ && info.channels == format_.channels &&
         info.samplerate == format_.rate && info.frames == format_.frames;
}

// With no file open the handle is null, and libsndfile then gives the reason of the last failed
// open.
std::string AudioInput::Reason() const { return sf_strerror(Sndfile(file_)); }

std::int64_t AudioInput::ReadMono(std::int16_t* out, std::size_t max) {
  if (!file_) return -1;  // not opened again by Rewind
  // With many channels this is less than `max`, so a short count does not mean the end; only 0
  // does.
  const sf_count_t want = static_cast<sf_count_t>(std::min(max, frames_per_read_));
  const auto channels = static_cast<std::size_t>(format_.channels);
  const StderrMuffler::Muffle quiet(muffler_, mpeg_);
  sf_count_t got = 0;
  if (reading_ == Reading::kFloats) {
    got = sf_readf_float(Sndfile(file_), floats_.data(), want);
    if (got < 0) return -1;
    const auto values = static_cast<std::size_t>(got) * channels;
    for (std::size_t i = 0; i < values; ++i) shorts_[i] = SampleFromFloat(floats_[i]);
  } else {
    got = sf_readf_short(Sndfile(file_), shorts_.data(), want);
    if (got < 0) return -1;
  }
  // Checked after each read because SourceRead disguises a failed read as the end of the data;
  // without it a damaged disk would look like a shorter file.
  if (sf_error(Sndfile(file_)) != SF_ERR_NO_ERROR || source_->failed()) return -1;
  const auto frames = static_cast<std::size_t>(got);
  if (format_.eight_bit) {
    // libsndfile gives an 8-bit value v as v * 256 of the signed byte: the
    // mean is taken of the signed values, then the byte the raw path would
    // convert is v + 128 (unsigned data keeps its own byte).
    const std::size_t values = frames * channels;
    for (std::size_t i = 0; i < values; ++i)
      shorts_[i] = static_cast<std::int16_t>(shorts_[i] / 256);
    // The mean has to come before the shift by 128, since rounding goes away from the signed zero.
    // Bytes 100 and 101 are -28 and -27, whose mean -27.5 becomes -28 and so byte 100; averaging
    // the bytes themselves would give 101.
    MixToMono(shorts_.data(), frames, format_.channels, out);
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<std::int16_t>(out[i] + 128);
  } else {
    MixToMono(shorts_.data(), frames, format_.channels, out);
  }
  return static_cast<std::int64_t>(frames);
}

void SoxrDeleter::operator()(void* resampler) const { soxr_delete(static_cast<soxr_t>(resampler)); }

bool Resampler::Create(int input_rate, int output_rate, std::int32_t lo, std::int32_t hi,
                       std::string* reason) {
  lo_ = lo;
  hi_ = hi;
  soxr_error_t error = nullptr;
  // Floats are asked for so that rounding and clipping happen in Process; libsoxr would by default
  // dither 16-bit output.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_.reset(soxr_create(input_rate, output_rate, 1, &error, &io, &quality, &runtime));
  if (error != nullptr || !soxr_) {
    *reason = error != nullptr ? error : "cannot resample";
    soxr_.reset();
    return false;
  }
  return true;
}

bool Resampler::Reset() { return soxr_clear(Soxr(soxr_)) == nullptr; }

// May take fewer than `count` samples, so the caller must offer the rest again from `consumed`,
// which is set only on success.
std::int64_t Resampler::Process(const std::int16_t* in, std::size_t count, std::size_t* consumed,
                                std::int16_t* out, std::size_t capacity) {
  std::size_t done_in = 0, done_out = 0;
  capacity = std::min(capacity, floats_.size());
  if (soxr_process(Soxr(soxr_), in, count, &done_in, floats_.data(), capacity, &done_out) !=
      nullptr)
    return -1;
  // libsoxr takes 16-bit input as value / 32768; the factor gives the
  // values back, exactly, before they are rounded.
  for (std::size_t i = 0; i < done_out; ++i)
    out[i] = RoundAndClip(static_cast<double>(floats_[i]) * kInt16Scale, lo_, hi_);
  *consumed = done_in;
  return static_cast<std::int64_t>(done_out);
}

std::int64_t ResampledCount(std::int64_t frames, int input_rate, int output_rate) {
  // frames * output / input to the nearest, halves up. A header may claim
  // any count: beyond kMostSamples (more than any file holds) the count
  // stays there, and the pass that runs out of data fails.
  const long double count =
      std::floor(static_cast<long double>(frames) * output_rate / input_rate + 0.5L);
  // Written as a negated less-than so that anything not surely below the limit, NaN included,
  // stops here and the cast cannot overflow. Example of the rounding: 44101 frames from 44100 to
  // 22050 are 22050.5, counted as 22051.
  if (!(count < static_cast<long double>(kMostSamples))) return kMostSamples;
  return static_cast<std::int64_t>(count);
}

bool MonoStream::Start(AudioInput& input, int output_rate, std::string* reason) {
  input_ = &input;
  const AudioFormat& format = input.format();
  if (format.eight_bit) {
    lo_ = kEightBitMin;
    hi_ = kEightBitMax;
  }
  resampling_ = output_rate != 0 && output_rate != format.rate;
  rate_ = output_rate != 0 ? output_rate : format.rate;
  total_ = resampling_ ? ResampledCount(format.frames, format.rate, output_rate) : format.frames;
  // 8-bit data is resampled centred on zero, as signed bytes, and taken back
  // to its bytes after: centred on 128, the filter's start and end would ring
  // from 128 down to silence.
  centre_ = format.eight_bit ? kEightBitCentre : 0;
  if (resampling_ &&
      !resampler_.Create(format.rate, output_rate, lo_ - centre_, hi_ - centre_, reason))
    return false;
  return true;
}

bool MonoStream::Rewind() {
  pending_at_ = pending_count_ = 0;
  input_ended_ = drained_ = false;
  // Without this the samples held in the resampler's filter from the previous pass would run into
  // the start of the next.
  if (resampling_ && !resampler_.Reset()) return false;
  return input_->Rewind();
}

std::int64_t MonoStream::Read(std::int16_t* out) {
  if (!resampling_) return input_->ReadMono(out, kMonoBlock);
  std::size_t produced = 0;
  while (produced < kMonoBlock && !drained_) {
    if (pending_at_ == pending_count_ && !input_ended_) {
      const std::int64_t got = input_->ReadMono(pending_.data(), pending_.size());
      if (got < 0) return -1;
      pending_at_ = 0;
      pending_count_ = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i < pending_count_; ++i)
        pending_[i] = static_cast<std::int16_t>(pending_[i] - centre_);
      input_ended_ = got == 0;
    }
    std::size_t consumed = 0;
    const bool draining = input_ended_;
    const std::int64_t made = resampler_.Process(draining ? nullptr : pending_.data() + pending_at_,
                                                 pending_count_ - pending_at_, &consumed,
                                                 out + produced, kMonoBlock - produced);
    if (made < 0) return -1;
    for (std::size_t i = produced; i < produced + static_cast<std::size_t>(made); ++i)
      out[i] = static_cast<std::int16_t>(out[i] + centre_);
    pending_at_ += consumed;
    produced += static_cast<std::size_t>(made);
    // Drained once the end was given and nothing more comes out.
    if (draining && made == 0) drained_ = true;
  }
  return static_cast<std::int64_t>(produced);
}

}  // namespace normify
