// SPDX-License-Identifier: MIT
// The listening copy: a 16-bit mono WAV of an output's player levels, so that
// a result can be heard in any audio program.
//   ListenSample  the WAV sample of a level
//   ListenResult  what a step came to, with the reason of a failure
//   ListenCopy    the WAV written whole or not at all, as every output is
// Every libsndfile call of the copy is in listen.cc; its bytes go through
// fileio's WriteBlock (libsndfile's virtual I/O), so that a failed write is
// seen where it happens and faults can be injected under it.
#ifndef TOOL_LISTEN_H_
#define TOOL_LISTEN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/fileio/whole_output.h"
#include "programs/tool/sndfile_library.h"

namespace tool {

// The rate of a listening copy when neither the command line nor an audio
// input gives one.
inline constexpr int kDefaultListenRate = 8000;

inline constexpr std::int16_t kListenPeak = 32767;
inline constexpr int kLowestLevel = 1;
inline constexpr int kHighestLevel = 64;

// Level L as (L - 32.5) x 32767 / 31.5 rounded half away from zero, that is
// (2L - 65) x 32767 / 63 in integers: levels 1 and 64 are -32767 and +32767,
// so that nothing clips. A byte that is no level (0, or above 64: the first
// byte of a file can be one) sounds as the nearest level.
constexpr std::int16_t ListenSample(std::uint8_t byte) {
  const int level = byte < kLowestLevel    ? kLowestLevel
                    : byte > kHighestLevel ? kHighestLevel
                                           : byte;
  // Twice (L - 32.5) over twice 31.5.
  const int scaled = (2 * level - (kHighestLevel + kLowestLevel)) * kListenPeak;
  constexpr int kSpan = kHighestLevel - kLowestLevel;
  // |scaled| / kSpan rounded half up, from its doubled floor.
  const int rounded = ((scaled < 0 ? -scaled : scaled) * 2 / kSpan + 1) / 2;
  return static_cast<std::int16_t>(scaled < 0 ? -rounded : rounded);
}

// ok, or the reason of a failure (the system's, or libsndfile's), and
// whether a Ctrl-C cut the step short rather than a failure.
struct ListenResult {
  bool ok = true;
  bool interrupted = false;
  std::string reason;
};

// A listening copy being written. Open creates it as fileio's
// CreateWholeOutput creates an output (a hidden temporary beside its name,
// held in TemporarySlot::kListen so that an end by a signal removes it);
// Write adds levels; Finish completes the WAV (its sizes in the header) and
// closes it, where a late write failure shows; Commit renames it onto its
// name. Any step that fails removes
// the temporary, as Discard does; the destructor discards what was not
// committed. A name that is no file a WAV can be written into (a pipe, a
// terminal: the sizes are written last, at the start) is refused by Open.
class ListenCopy {
 public:
  ListenCopy() = default;
  ~ListenCopy();
  ListenCopy(const ListenCopy&) = delete;
  ListenCopy& operator=(const ListenCopy&) = delete;

  // `input_fd` is the run's input, which the copy may not replace.
  ListenResult Open(const char* name, int input_fd, int rate);
  ListenResult Write(std::span<const std::uint8_t> levels);
  ListenResult Finish();
  ListenResult Commit();
  void Discard();

  // From Open until Commit or Discard.
  bool active() const { return out_.fd >= 0 || out_.staged; }
  // The file the copy replaces once committed, while it is open.
  const WholeOutput& output() const { return out_; }

  // Where libsndfile's virtual I/O writes: the temporary, at a position
  // of its own, and the first failure met.
  struct Sink {
    int fd = -1;
    std::int64_t position = 0;
    std::int64_t length = 0;
    int error = 0;  // errno of the first failed call, 0 while none failed
    bool failed = false;
    bool discarding = false;  // nothing more reaches the file
  };

 private:
  ListenResult Failed(std::string reason);
  ListenResult FailedSink();

  // Levels are turned into samples through this buffer, one libsndfile
  // call per part.
  static constexpr std::size_t kSamplesPerWrite = 4096;

  WholeOutput out_;
  Sink sink_;
  void* file_ = nullptr;                 // the SNDFILE, open between Open and Finish
  const SndfileApi* sndfile_ = nullptr;  // loaded by Open
  std::int16_t samples_[kSamplesPerWrite] = {};
};

}  // namespace tool

#endif  // TOOL_LISTEN_H_
