// SPDX-License-Identifier: MIT
#include "programs/normify/audio_testing.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace normify {

namespace {

// An audio file written by libsndfile into memory.
class MemoryFile {
 public:
  // Grows as libsndfile writes and is the finished file once the handle has been closed.
  Bytes bytes;
  // Shared by the seek, read, write and tell callbacks; a seek may leave it past the end of bytes.
  sf_count_t position = 0;

  // The callbacks stand in the order SF_VIRTUAL_IO declares them: length, seek, read, write, tell.
  // They capture nothing, so they convert to plain function pointers, and each finds its file
  // through the user pointer given to sf_open_virtual.
  static SF_VIRTUAL_IO Io() {
    return {[](void* u) -> sf_count_t { return static_cast<sf_count_t>(Self(u).bytes.size()); },
            [](sf_count_t offset, int whence, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const sf_count_t base = whence == SEEK_SET ? 0
                                      : whence == SEEK_CUR
                                          ? f.position
                                          : static_cast<sf_count_t>(f.bytes.size());
              f.position = base + offset;
              return f.position;
            },
            [](void* p, sf_count_t count, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const sf_count_t size = static_cast<sf_count_t>(f.bytes.size());
              // With 100 bytes and the position at 96, a request for 10 gives 4; at 120 the
              // difference is negative and the outer max makes it 0.
              const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f.position));
              if (n > 0) std::memcpy(p, f.bytes.data() + f.position, static_cast<std::size_t>(n));
              f.position += n;
              return n;
            },
            [](const void* p, sf_count_t count, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const auto end = static_cast<std::size_t>(f.position + count);
              // Only growth resizes: writing 10 bytes at 40 of 100 leaves the size at 100, so a
              // header can be rewritten in place without cutting off the data. A gap left by a
              // seek past the end is filled with zeros.
              if (f.bytes.size() < end) f.bytes.resize(end);
              std::memcpy(f.bytes.data() + f.position, p, static_cast<std::size_t>(count));
              f.position += count;
              return count;
            },
            [](void* u) -> sf_count_t { return Self(u).position; }};
  }

 private:
  static MemoryFile& Self(void* u) { return *static_cast<MemoryFile*>(u); }
};

}  // namespace

// `values` (interleaved, as libsndfile's shorts) in `format`.
Bytes Encode(int format, int channels, int rate, const std::vector<std::int16_t>& values) {
  MemoryFile file;
  SF_VIRTUAL_IO io = MemoryFile::Io();
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
  // EXPECT_NE records the failure but does not stop, and a gtest ASSERT cannot be used in a
  // function that returns a value.
  if (out == nullptr) return {};
  // sf_writef_short counts frames, not values: 6 values in 2 channels are 3 frames.
  EXPECT_EQ(sf_writef_short(out, values.data(), static_cast<sf_count_t>(values.size() / channels)),
            static_cast<sf_count_t>(values.size() / channels));
  // Closing completes the header through the callbacks, so it must come before bytes is copied
  // out, while file is still alive.
  sf_close(out);
  return file.bytes;
}

std::vector<std::int16_t> ReadAll(MonoStream& stream) {
  std::vector<std::int16_t> all;
  std::int16_t block[kMonoBlock];
  for (;;) {
    const std::int64_t got = stream.Read(block);
    EXPECT_GE(got, 0);
    // Zero is the normal end of the pass; a negative result has already been recorded as a failure
    // and ends the loop too, keeping the samples read before it.
    if (got <= 0) break;
    EXPECT_LE(got, static_cast<std::int64_t>(kMonoBlock));
    all.insert(all.end(), block, block + got);
  }
  return all;
}

}  // namespace normify
