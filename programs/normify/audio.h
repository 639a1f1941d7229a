// SPDX-License-Identifier: MIT
// Audio files as NORMIFY reads them: one stream of mono 16-bit samples.
//   LooksLikeAudio  an input is an audio file when it begins with a container's
//                   own signature (an untagged MP3 only by its name)
//   ByteSource      the bytes libsndfile reads: an open descriptor, or memory
//   AudioInput      libsndfile on a ByteSource, its channels mixed to one
//   Resampler       libsoxr's high-quality recipe, to another rate
//   MonoStream      both together: the samples of one pass, block by block
// Nothing here prints; every failure comes back as a value with its reason.
#ifndef NORMIFY_AUDIO_H_
#define NORMIFY_AUDIO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace normify {

// The bytes at the start of a file that tell its container (the longest, W64's
// GUID, is 16 bytes).
constexpr std::size_t kSignatureLength = 16;

// True when `head` (the file's first bytes, fewer for a shorter file) begins
// with RIFF+4+WAVE, RIFX, RF64, the W64 GUID, FORM+4+AIFF or AIFC, .snd, caff,
// fLaC, OggS or ID3, or when `name` ends in .mp3 (any case): a bare MPEG frame
// sync is two bytes that raw samples hold often, so only the name tells an
// untagged MP3.
bool LooksLikeAudio(std::span<const std::uint8_t> head, std::string_view name);

// What libsndfile reads from. Reads go through blocks of kSourceBlock bytes at
// multiples of kSourceBlock, one underlying read each, so that libsndfile's
// many small reads of a header cost one call and a file is read in order in
// the same calls whatever libsndfile asks for.
constexpr std::size_t kSourceBlock = 8192;
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  std::int64_t Size() const { return size_; }
  std::int64_t Tell() const { return position_; }
  // The new position, or -1 (before the start, or past the largest int64_t
  // position; past the end is allowed and reads nothing).
  std::int64_t Seek(std::int64_t offset, int whence);
  // Up to `count` bytes from the position; fewer at the end, -1 when the
  // underlying read fails.
  std::int64_t Read(void* buffer, std::int64_t count);
  // True once an underlying read has failed: libsndfile sees only a short
  // read, which it takes as the end of the data, so its callers ask here.
  bool failed() const { return failed_; }

 protected:
  explicit ByteSource(std::int64_t size) : size_(size) {}
  // Exactly `count` bytes at `offset` (within the size), or false.
  virtual bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) = 0;

 private:
  std::int64_t size_;
  std::int64_t position_ = 0;
  bool failed_ = false;
  std::int64_t block_start_ = -1;  // offset of the block held, -1 for none
  std::size_t block_length_ = 0;
  std::array<std::uint8_t, kSourceBlock> block_{};
};

// An open regular file read with fileio's plain reads (a failure stays a
// failure: it is never retried as a shorter file).
class FileSource final : public ByteSource {
 public:
  // The file's size as fstat gives it at this point.
  explicit FileSource(int fd);
  // True once a Ctrl-C has cut an underlying read short (fileio's
  // kInterrupted), which fails like any other read (failed()).
  bool interrupted() const { return interrupted_; }

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;
  int fd_;
  std::int64_t fd_position_ = -1;  // where the descriptor stands, -1 unknown
  bool interrupted_ = false;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes);

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override;
  std::span<const std::uint8_t> bytes_;
};

// What an audio input holds, as the screen line names it.
struct AudioFormat {
  std::string container;  // "WAV", "AIFF", "FLAC", "Ogg", "MPEG", ...
  std::string encoding;   // "16-bit", "8-bit", "32-bit float", "Vorbis", ...
  int channels = 0;
  int rate = 0;             // frames per second
  std::int64_t frames = 0;  // as the header gives it
  // 8-bit PCM: every mono sample is the byte the raw path would convert, 0 to
  // 255 (unsigned as the format's bytes are, or a signed byte + 128), so that
  // the levels are those of the raw path. Otherwise samples are signed 16-bit.
  bool eight_bit = false;
};

// The values an input's samples can take.
constexpr std::int32_t kEightBitMin = 0, kEightBitMax = 255;
// The byte of 8-bit silence: the value the raw path's 0 of a signed byte is.
constexpr std::int32_t kEightBitCentre = 128;
constexpr std::int32_t kSixteenBitMin = -32768, kSixteenBitMax = 32767;

// The largest number of frames one read asks libsndfile for, and the
// interleaved values its buffer holds (whatever the channel count).
constexpr std::size_t kMonoBlock = 8192;
constexpr std::size_t kInterleavedCapacity = 32768;

// The mean of each frame's `channels` values, rounded half away from zero,
// into out[0 .. frames).
void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
               std::int16_t* out);

// Full scale 1.0 is 32767: x * 32767 rounded half away from zero and clipped
// to the 16-bit range; NaN becomes 0.
std::int16_t SampleFromFloat(float x);

struct SndfileCloser {
  void operator()(void* file) const;
};

// libmpg123, under libsndfile, prints its complaints about a damaged MPEG
// stream on standard error, which is often the terminal the console draws
// on. While a Muffle is held, descriptor 2 is /dev/null; it is put back when
// the Muffle goes. Where /dev/null or a spare descriptor cannot be had,
// nothing changes.
class StderrMuffler {
 public:
  StderrMuffler() = default;
  ~StderrMuffler();
  StderrMuffler(const StderrMuffler&) = delete;
  StderrMuffler& operator=(const StderrMuffler&) = delete;

  class Muffle {
   public:
    Muffle(StderrMuffler& muffler, bool on);
    ~Muffle();
    Muffle(const Muffle&) = delete;
    Muffle& operator=(const Muffle&) = delete;

   private:
    StderrMuffler* muffler_ = nullptr;
  };

 private:
  int null_fd_ = -1;   // /dev/null, opened at the first Muffle
  int saved_fd_ = -1;  // standard error as it was
};

class AudioInput {
 public:
  enum class Status { kOpened, kUnusable };
  // libsndfile on `source`, which must outlive this object. kUnusable with
  // libsndfile's reason when it cannot take the header (or the file holds more
  // channels than it allows).
  Status Open(ByteSource& source, std::string* reason);
  const AudioFormat& format() const { return format_; }

  // Back to the first frame, by opening the file again from its first byte:
  // a decoder that starts afresh gives the same samples every time, where a
  // seek back into a damaged stream need not. False when the file cannot be
  // opened again as it was (Reason says why).
  bool Rewind();
  // Up to `max` (at most kMonoBlock) mono samples into `out`: the count, 0 at
  // the end, -1 on a decoding or read failure (samples decoded before a read
  // failure in the same call are not given).
  std::int64_t ReadMono(std::int16_t* out, std::size_t max);
  // libsndfile's reason for the last failure.
  std::string Reason() const;
  // True when a failure came from reading the file, not from its content.
  bool ReadFailed() const { return source_ != nullptr && source_->failed(); }

 private:
  StderrMuffler muffler_;
  bool mpeg_ = false;  // libmpg123 decodes, and may print
  ByteSource* source_ = nullptr;
  int sndfile_format_ = 0;  // libsndfile's code of the container and encoding
  enum class Reading { kShorts, kFloats };
  std::unique_ptr<void, SndfileCloser> file_;
  AudioFormat format_;
  Reading reading_ = Reading::kShorts;
  std::size_t frames_per_read_ = 0;
  std::array<std::int16_t, kInterleavedCapacity> shorts_{};
  std::array<float, kInterleavedCapacity> floats_{};
};

struct SoxrDeleter {
  void operator()(void* resampler) const;
};

// Mono 16-bit samples to another rate with libsoxr's high-quality recipe,
// rounded half away from zero and clipped to [lo, hi]; no dither, so that the
// same input always gives the same samples.
class Resampler {
 public:
  // False with libsoxr's reason when it cannot make the resampler.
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
  std::unique_ptr<void, SoxrDeleter> soxr_;
  std::int32_t lo_ = kSixteenBitMin, hi_ = kSixteenBitMax;
  std::array<float, kMonoBlock> floats_{};
};

// The mono samples of one pass: an AudioInput, resampled when a rate is
// given. Each pass begins with Rewind and gives the same samples.
class MonoStream {
 public:
  // `output_rate` 0 keeps the input's own rate. The input must be open.
  bool Start(AudioInput& input, int output_rate, std::string* reason);
  int rate() const { return rate_; }
  // The samples a pass gives: the frames, or as many as the resampler makes
  // of them.
  std::int64_t total() const { return total_; }
  // The values samples lie in (8-bit or 16-bit).
  std::int32_t lo() const { return lo_; }
  std::int32_t hi() const { return hi_; }

  bool Rewind();
  // Up to kMonoBlock samples into `out`: the count, 0 at the end, -1 on a
  // failure.
  std::int64_t Read(std::int16_t* out);

 private:
  AudioInput* input_ = nullptr;
  bool resampling_ = false;
  int rate_ = 0;
  std::int64_t total_ = 0;
  std::int32_t lo_ = kSixteenBitMin, hi_ = kSixteenBitMax;
  std::int32_t centre_ = 0;  // taken off before resampling, given back after
  Resampler resampler_;
  std::array<std::int16_t, kMonoBlock> pending_{};  // read, not yet resampled
  std::size_t pending_at_ = 0, pending_count_ = 0;
  bool input_ended_ = false, drained_ = false;
};

// The samples that resampling `frames` frames from `input_rate` to
// `output_rate` gives: the frames times the ratio, rounded to the nearest.
std::int64_t ResampledCount(std::int64_t frames, int input_rate, int output_rate);

}  // namespace normify

#endif  // NORMIFY_AUDIO_H_
