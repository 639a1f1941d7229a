// SPDX-License-Identifier: MIT
// An audio file read with libsndfile from a ByteSource, its channels mixed
// to one stream of mono samples. Nothing here prints; every failure comes
// back as a value with its reason.
#ifndef NORMIFY_AUDIO_READER_H_
#define NORMIFY_AUDIO_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "programs/normify/byte_source.h"
#include "programs/normify/samples.h"
#include "programs/normify/stderr_muffler.h"
#include "programs/tool/sndfile_library.h"

namespace normify {

// What an audio input holds, as the screen line names it.
struct AudioFormat {
  std::string container;  // "WAV", "AIFF", "FLAC", "Ogg", "MPEG", ...
  std::string encoding;   // "16-bit", "8-bit", "32-bit float", "Vorbis", ...
  int channels = 0;
  int rate = 0;             // frames per second
  std::int64_t frames = 0;  // as the header gives it
  // The header's frames are the data's (CountIsExact); else the stream is
  // read to its end and its count is what a pass finds.
  bool exact_count = false;
  // 8-bit PCM: every mono sample is the byte the raw path would convert, 0 to
  // 255 (unsigned as the format's bytes are, or a signed byte + 128), so that
  // the levels are those of the raw path. Otherwise samples are signed 16-bit.
  bool eight_bit = false;
};

// The interleaved values the reader's buffer holds (whatever the channel
// count): a read asks libsndfile for at most kMonoBlock frames, and fewer of
// many channels.
constexpr std::size_t kInterleavedCapacity = 32768;

// sf_close of the table the file was opened with.
struct SndfileCloser {
  decltype(&sf_close) close = nullptr;
  void operator()(SNDFILE* file) const;
};

class AudioInput {
 public:
  enum class Status { kOpened, kUnusable, kNoLibrary };
  // libsndfile on `source`, which must outlive this object. kUnusable with
  // libsndfile's reason when it cannot take the header (or the file holds more
  // channels than it allows); kNoLibrary with the loader's when libsndfile
  // cannot be loaded (tool::LoadSndfile), which the first Open does.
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
  // libsndfile's reason for the last failure, in words of its own where
  // libsndfile has none ("No Error.").
  std::string Reason() const;
  // True when a failure came from reading the file, not from its content.
  bool ReadFailed() const { return source_ != nullptr && source_->failed(); }

 private:
  const tool::SndfileApi* api_ = nullptr;
  StderrMuffler muffler_;
  bool mpeg_ = false;  // libmpg123 decodes, and may print
  ByteSource* source_ = nullptr;
  int sndfile_format_ = 0;  // libsndfile's code of the container and encoding
  enum class Reading { kShorts, kFloats };
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  AudioFormat format_;
  Reading reading_ = Reading::kShorts;
  std::size_t frames_per_read_ = 0;
  std::array<std::int16_t, kInterleavedCapacity> shorts_;
  std::array<float, kInterleavedCapacity> floats_;
};

}  // namespace normify

#endif  // NORMIFY_AUDIO_READER_H_
