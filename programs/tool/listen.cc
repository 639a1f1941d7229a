// SPDX-License-Identifier: MIT
#include "programs/tool/listen.h"

#include <array>
#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/fileio/fileio.h"
#include "programs/tool/diagnostics.h"

namespace tool {

namespace {

// Built at compile time, with an entry for each of the 256 byte values, so Write can index it by a
// raw byte without a range check. Byte 33 gives 1 x 32767 / 63, rounded to 520; byte 0 is clamped
// to level 1 and gives -32767.
constexpr std::array<std::int16_t, 256> kSamples = [] {
  std::array<std::int16_t, 256> samples{};
  for (std::size_t b = 0; b < samples.size(); ++b)
    samples[b] = ListenSample(static_cast<std::uint8_t>(b));
  return samples;
}();

constexpr std::string_view kNotSeekable =
    "a WAV needs a file it can seek in, not a pipe or a terminal";
constexpr std::string_view kSameAsInput = "it is the input";

using Sink = ListenCopy::Sink;

Sink& SinkOf(void* user) { return *static_cast<Sink*>(user); }

sf_count_t SinkLength(void* user) { return SinkOf(user).length; }

sf_count_t SinkSeek(sf_count_t offset, int whence, void* user) {
  Sink& sink = SinkOf(user);
  // A whence other than SEEK_CUR or SEEK_END counts from the start. With length 8044, offset -4
  // from SEEK_END gives 8040.
  const sf_count_t base = whence == SEEK_CUR ? sink.position : whence == SEEK_END ? sink.length : 0;
  const sf_count_t target = base + offset;
  if (sink.failed || target < 0) return -1;
  // While discarding, only the position moves, so libsndfile can still close normally.
  if (!sink.discarding && lseek(sink.fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    sink.error = errno;
    sink.failed = true;
    return -1;
  }
  // Set only once lseek has succeeded, so that position and the descriptor's offset stay in step.
  sink.position = target;
  return target;
}

// The copy is only written; libsndfile reads nothing back from a WAV it
// writes.
sf_count_t SinkRead(void*, sf_count_t, void*) { return 0; }

sf_count_t SinkWrite(const void* bytes, sf_count_t count, void* user) {
  Sink& sink = SinkOf(user);
  // The first failure sticks: later calls stop here, so `error` keeps its errno.
  if (sink.failed) return 0;
  if (!sink.discarding && !WriteBlock(sink.fd, bytes, static_cast<std::size_t>(count))) {
    sink.error = errno;
    sink.failed = true;
    return 0;
  }
  sink.position += count;
  // Rewriting the header moves position back near the start but must not shrink the length: 44
  // bytes written at 0 leave a length of 8044 as it is.
  if (sink.position > sink.length) sink.length = sink.position;
  return count;
}

sf_count_t SinkTell(void* user) { return SinkOf(user).position; }

SNDFILE* Sndfile(void* file) { return static_cast<SNDFILE*>(file); }

}  // namespace

ListenCopy::~ListenCopy() { Discard(); }

ListenResult ListenCopy::Open(const char* name, int input_fd, int rate) {
  // Must come before the sink is reset, since closing an earlier SNDFILE still calls back into
  // sink_.
  Discard();
  sink_ = Sink{};
  std::string missing;
  sndfile_ = LoadSndfile(&missing);
  if (sndfile_ == nullptr) return Failed(missing);
  // A FIFO would hold the open until a reader came, for a file that is
  // refused all the same.
  struct stat named;
  if (stat(name, &named) == 0 && (S_ISFIFO(named.st_mode) || S_ISSOCK(named.st_mode)))
    return Failed(std::string(kNotSeekable));
  const CreateResult created = CreateWholeOutput(name, input_fd, &out_, TemporarySlot::kListen);
  if (created == CreateResult::kInterrupted) {
    // Failed cleans up; the flag then makes FilePair::CreateListen end the run without a message.
    ListenResult result = Failed({});
    result.interrupted = true;
    return result;
  }
  if (created == CreateResult::kSameAsInput) return Failed(std::string(kSameAsInput));
  if (created != CreateResult::kCreated) return Failed(SystemReason(errno));
  // The sizes go into the header at the end, at the file's start.
  if (lseek(out_.fd, 0, SEEK_CUR) < 0) return Failed(std::string(kNotSeekable));
  sink_.fd = out_.fd;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SF_VIRTUAL_IO io{SinkLength, SinkSeek, SinkRead, SinkWrite, SinkTell};
  // libsndfile keeps the address of sink_ for its callbacks until the close, so the sink is a
  // member and the class cannot be copied.
  file_ = sndfile_->open_virtual(&io, SFM_WRITE, &info, &sink_);
  if (file_ == nullptr) return sink_.failed ? FailedSink() : Failed(sndfile_->strerror(nullptr));
  return {};
}

ListenResult ListenCopy::Write(std::span<const std::uint8_t> levels) {
  while (!levels.empty()) {
    // 10000 levels go out as 4096, 4096 and 1808.
    const std::size_t count = levels.size() < kSamplesPerWrite ? levels.size() : kSamplesPerWrite;
    for (std::size_t i = 0; i < count; ++i) samples_[i] = kSamples[levels[i]];
    const sf_count_t wrote =
        sndfile_->write_short(Sndfile(file_), samples_, static_cast<sf_count_t>(count));
    // Checked before the count, because a failed sink also shortens it and its errno is the more
    // exact reason.
    if (sink_.failed) return FailedSink();
    if (wrote != static_cast<sf_count_t>(count)) return Failed(sndfile_->strerror(Sndfile(file_)));
    levels = levels.subspan(count);
  }
  return {};
}

ListenResult ListenCopy::Finish() {
  void* const file = file_;
  // Cleared before the close, so that the Discard inside Failed cannot close the handle a second
  // time.
  file_ = nullptr;
  // sf_close writes the header's sizes through the sink, which sees every
  // failure of it; its own code tells the rest.
  const int closed = sndfile_->close(Sndfile(file));
  if (sink_.failed) return FailedSink();
  if (closed != 0)
    return Failed("libsndfile could not complete the WAV (error " + std::to_string(closed) + ")");
  const int fd = out_.fd;
  // Given up before CloseFile, so a failed close is not repeated by Discard. From here active()
  // rests on `staged` alone.
  out_.fd = -1;
  if (!CloseFile(fd)) return Failed(SystemReason(errno));
  return {};
}

ListenResult ListenCopy::Commit() {
  if (!CommitWholeOutput(&out_)) return Failed(SystemReason(errno));
  return {};
}

void ListenCopy::Discard() {
  if (file_ != nullptr) {
    // The temporary goes: nothing more is written into it.
    sink_.discarding = true;
    // Nothing the close reports matters for a file that is removed.
    static_cast<void>(sndfile_->close(Sndfile(file_)));
    file_ = nullptr;
  }
  DiscardWholeOutput(&out_);
}

// `reason` is taken by value, so text from errno or the SNDFILE is copied before Discard closes
// anything.
ListenResult ListenCopy::Failed(std::string reason) {
  Discard();
  return {false, false, std::move(reason)};
}

ListenResult ListenCopy::FailedSink() { return Failed(SystemReason(sink_.error)); }

}  // namespace tool
