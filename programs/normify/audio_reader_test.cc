// SPDX-License-Identifier: MIT
#include "programs/normify/audio_reader.h"

#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "programs/normify/audio_testing.h"
#include "programs/normify/mono_stream.h"

namespace normify {
namespace {

TEST(Reading, FormatsGiveTheirMonoSamples) {
  std::mt19937 random(11);
  constexpr std::size_t kFrames = 20000;  // more than two blocks
  std::vector<std::int16_t> stereo(2 * kFrames);
  for (auto& v : stereo) v = static_cast<std::int16_t>(random());
  std::vector<std::int16_t> mono(kFrames);
  MixToMono(stereo.data(), kFrames, 2, mono.data());

  // 8-bit data: libsndfile's shorts are the signed byte times 256.
  std::vector<std::int16_t> bytes8(kFrames);
  std::vector<std::int16_t> byte_values(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const int s = static_cast<int>(random() % 256) - 128;
    bytes8[i] = static_cast<std::int16_t>(s * 256);
    byte_values[i] = static_cast<std::int16_t>(s + 128);
  }
  struct Case {
    const char* name;
    int format, channels;
    const std::vector<std::int16_t>& values;
    const std::vector<std::int16_t>& want;
    const char* container;
    const char* encoding;
    bool eight_bit;
  };
  const Case cases[] = {
      {"WAV 16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, stereo, mono, "WAV", "16-bit",
       false},
      {"AIFF 16-bit stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, stereo, mono, "AIFF", "16-bit",
       false},
      {"FLAC 16-bit stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, stereo, mono, "FLAC", "16-bit",
       false},
      {"W64 24-bit stereo", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, stereo, mono, "W64", "24-bit",
       false},
      {"CAF 16-bit stereo", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, stereo, mono, "CAF", "16-bit",
       false},
      {"AU 16-bit stereo", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, stereo, mono, "AU", "16-bit", false},
      {"WAV 8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, bytes8, byte_values, "WAV", "8-bit", true},
      {"AIFF 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, bytes8, byte_values, "AIFF", "8-bit",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Encode(c.format, c.channels, 22050, c.values);
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
    EXPECT_EQ(input.format().container, c.container);
    EXPECT_EQ(input.format().encoding, c.encoding);
    EXPECT_EQ(input.format().channels, c.channels);
    EXPECT_EQ(input.format().rate, 22050);
    EXPECT_EQ(input.format().frames, static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(input.format().eight_bit, c.eight_bit);
    MonoStream stream;
    ASSERT_TRUE(stream.Start(input, 0, &reason)) << reason;
    // A FLAC stream's count is what a pass finds.
    const bool exact = std::string(c.container) != "FLAC";
    EXPECT_EQ(stream.total(),
              exact ? static_cast<std::int64_t>(kFrames) : MonoStream::kUnknownCount);
    EXPECT_EQ(ReadAll(stream), c.want);
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), c.want) << "the second pass";
  }
}

TEST(Reading, UnsignedBytesOfAWavAreKept) {
  // The bytes of an 8-bit WAV's data are the samples, as the raw path reads
  // them; an AIFF's signed bytes come as byte ^ 0x80, as with "signed".
  std::vector<std::int16_t> values;
  for (int s = -128; s < 128; ++s) values.push_back(static_cast<std::int16_t>(s * 256));
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8}) {
    OpenedStream opened(Encode(format, 1, 8000, values), 0);
    ASSERT_TRUE(opened.ok);
    const Bytes& file = opened.file;
    const std::vector<std::int16_t> got = ReadAll(opened.stream);
    ASSERT_EQ(got.size(), values.size());
    const std::uint8_t mask = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? 0x00 : 0x80;
    // Find the data bytes in the file: the 256 bytes as stored.
    bool found = false;
    for (std::size_t at = 0; at + values.size() <= file.size() && !found; ++at) {
      bool all = true;
      for (std::size_t i = 0; i < values.size() && all; ++i) all = got[i] == (file[at + i] ^ mask);
      found = all;
    }
    EXPECT_TRUE(found) << format;
  }
}

TEST(Reading, ADamagedStreamGivesTheSameSamplesInEveryPass) {
  // MPEG layer I frames with damage, which the decoder resyncs over: a seek
  // back to the start decoded them differently from the first time.
  std::ifstream in(DAMAGED_MPEG_PATH, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  OpenedStream opened(std::move(file), 0);
  ASSERT_TRUE(opened.ok);
  MonoStream& stream = opened.stream;
  const std::vector<std::int16_t> first = ReadAll(stream);
  ASSERT_FALSE(first.empty());
  for (int pass = 2; pass <= 3; ++pass) {
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), first) << "pass " << pass;
  }
}

TEST(Reading, RefusedAndFailing) {
  // A header libsndfile cannot take.
  const std::string no_data("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24);
  const Bytes bad(no_data.begin(), no_data.end());
  MemorySource source(bad);
  AudioInput input;
  std::string reason;
  EXPECT_EQ(input.Open(source, &reason), AudioInput::Status::kUnusable);
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(source.failed());
}

// A source that fails the underlying read of one block.
class FailingSource final : public ByteSource {
 public:
  FailingSource(const Bytes& bytes, long fail_at)
      : ByteSource(static_cast<std::int64_t>(bytes.size())), bytes_(bytes), fail_at_(fail_at) {}
  long fetches = 0;

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override {
    if (++fetches == fail_at_) return false;
    std::memcpy(buffer, bytes_.data() + offset, count);
    return true;
  }
  const Bytes& bytes_;
  long fail_at_;
};

TEST(Reading, ABlockThatCannotBeReadFailsThePass) {
  std::vector<std::int16_t> values(30000, 1234);
  const Bytes file = Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, values);
  FailingSource source(file, 4);
  AudioInput input;
  std::string reason;
  ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
  MonoStream stream;
  ASSERT_TRUE(stream.Start(input, 0, &reason));
  std::int16_t block[kMonoBlock];
  std::int64_t got = 0, total = 0;
  while ((got = stream.Read(block)) > 0) total += got;
  EXPECT_EQ(got, -1);
  EXPECT_LT(total, 30000);
  EXPECT_TRUE(input.ReadFailed());
  // A failure stays: the next pass fails too, never reads a shorter file.
  static_cast<void>(stream.Rewind());
  EXPECT_EQ(stream.Read(block), -1);
}

TEST(Reading, HeadersWithTheLargestSizesAreTakenWithoutOverflow) {
  // Hand-made headers whose data size is 2^63 - 1, and an RF64 whose ds64
  // chunk promises 2^56 frames of 126 channels in 344 bytes (the fuzzer's
  // seeds): the sizes libsndfile gives back are added to positions in the
  // byte source, and a count no file of that size can hold is no count.
  struct Case {
    const char* name;
    bool counted;  // a header count may be kept (libsndfile cuts these to the file)
  };
  const Case files[] = {
      {"huge-rf64", true},
      {"huge-w64", true},
      {"huge-caf", true},
      {"rf64-frames-past-its-bytes", false},
  };
  for (const auto& [name, counted] : files) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(SEEDS_PATH) + "/" + name, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    if (input.Open(source, &reason) != AudioInput::Status::kOpened) continue;
    if (input.format().exact_count) {
      EXPECT_TRUE(counted) << input.format().frames << " frames";
      EXPECT_LE(input.format().frames, static_cast<std::int64_t>(file.size()));
    }
    for (int rate : {0, 16000}) {
      MonoStream stream;
      if (!stream.Start(input, rate, &reason)) continue;
      for (int pass = 0; pass < 2; ++pass) {
        if (!stream.Rewind()) break;
        std::int16_t block[kMonoBlock];
        std::int64_t total = 0, got = 0;
        while ((got = stream.Read(block)) > 0) total += got;
        EXPECT_LE(total, static_cast<std::int64_t>(file.size()));
      }
    }
  }
}

}  // namespace
}  // namespace normify
