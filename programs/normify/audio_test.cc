// SPDX-License-Identifier: MIT
#include "programs/normify/audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/normify/core.h"

namespace normify {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The signature decides whatever the name: RIFF with WAVE passes as a.raw, RIFF with AVI fails as
// a.wav. The one name that counts is an .mp3 ending in either letter case, which passes even the
// bytes "abc", while a bare MPEG frame sync needs it.
TEST(Detection, SignaturesAndNames) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that zero bytes inside a head count towards its
    // size.
    std::string head;
    const char* file_name;
    bool audio;
  };
  // The length is given because the last two bytes are zero: taken as a C string the signature
  // would end after 14 bytes. The case that cuts it to 15 drops just the final zero and must be
  // refused.
  const std::string w64("\x72\x69\x66\x66\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
  // The FORM literals are split after \x10 because a hex escape takes in every hex digit that
  // follows it, and the A of AIFF or the 8 of 8SVX would become part of the number.
  const Case cases[] = {
      {"RIFF WAVE", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "a.raw", true},
      {"RIFF of another kind", std::string("RIFF\x24\0\0\0AVI LIST", 16), "a.wav", false},
      {"RIFX", "RIFX", "a", true},
      {"RF64", "RF64", "a", true},
      {"W64 GUID", w64, "a", true},
      {"W64 GUID cut short", w64.substr(0, 15), "a", false},
      {"AIFF",
       std::string("FORM\0\0\0\x10"
                   "AIFF",
                   12),
       "a", true},
      {"AIFC",
       std::string("FORM\0\0\0\x10"
                   "AIFC",
                   12),
       "a", true},
      {"FORM of 8SVX",
       std::string("FORM\0\0\0\x10"
                   "8SVX",
                   12),
       "a", false},
      {".snd", ".snd", "a", true},
      {"caff", "caff", "a", true},
      {"fLaC", "fLaC", "a", true},
      {"OggS", "OggS", "a", true},
      {"ID3", "ID3\x04", "a", true},
      {"MPEG frame sync alone", "\xFF\xFB\x90\x64", "a.raw", false},
      {"MPEG frame sync named .mp3", "\xFF\xFB\x90\x64", "song.mp3", true},
      {"any bytes named .MP3", "abc", "dir/SONG.MP3", true},
      {".mp3 not at the end", "abc", "song.mp3.raw", false},
      {"a name that is only mp3", "abc", "mp3", false},
      {"letter case of a signature", "fLAC", "a", false},
      {"empty file", "", "a", false},
      {"one byte of a signature", "R", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.head.data());
    EXPECT_EQ(LooksLikeAudio({data, c.head.size()}, c.file_name), c.audio);
  }
}

// The plain form of the mix: the mean in doubles, rounded half away from zero.
std::int16_t MeanOf(const std::vector<std::int16_t>& frame) {
  // Sums of 16-bit values are exact in a double, and std::round takes halves away from zero:
  // -32768 and 32767 sum to -1, whose half is -0.5, giving -1.
  double sum = 0;
  for (std::int16_t v : frame) sum += v;
  return static_cast<std::int16_t>(std::round(sum / static_cast<double>(frame.size())));
}

// The table puts ties on both sides of zero, near-ties such as 2/3 and 1/3, and both ends of the
// 16-bit range, where the sum of two channels no longer fits in 16 bits although the mean does.
TEST(Mixing, MeanRoundedHalfAwayFromZero) {
  struct Case {
    std::vector<std::int16_t> frame;
    std::int16_t mono;
  };
  const Case cases[] = {
      {{1, 2}, 2},
      {{-1, -2}, -2},
      {{1, -2}, -1},
      {{-1, 2}, 1},
      {{32767, 32767}, 32767},
      {{-32768, -32768}, -32768},
      {{-32768, 32767}, -1},
      {{1, 1, 0}, 1},
      {{1, 0, 0}, 0},
      {{-1, -1, 0}, -1},
      {{1, 1, 0, 0}, 1},
      {{-1, -1, 0, 0}, -1},
      {{5}, 5},
  };
  for (const Case& c : cases) {
    std::int16_t out = 0;
    // One frame whose channel count is the length of the vector, so the same call serves mono and
    // four channels.
    MixToMono(c.frame.data(), 1, static_cast<int>(c.frame.size()), &out);
    EXPECT_EQ(out, c.mono) << c.frame.size() << " channels, first " << c.frame[0];
  }
  // Random frames of 1 to 9 channels against the plain form.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int channels = 1; channels <= 9; ++channels) {
    constexpr std::size_t kFrames = 2000;
    std::vector<std::int16_t> interleaved(kFrames * channels);
    // The shift by 0 to 13 bits varies the loudness: at 13 the values are just -4 to 3, so that
    // small sums of either sign and exact ties turn up often, which values over the whole range
    // would seldom give.
    for (auto& v : interleaved) v = static_cast<std::int16_t>(value(random) >> (random() % 14));
    std::vector<std::int16_t> mono(kFrames);
    MixToMono(interleaved.data(), kFrames, channels, mono.data());
    for (std::size_t i = 0; i < kFrames; ++i) {
      // Frame i is the run of values from i * channels up to the start of the next frame.
      const std::vector<std::int16_t> frame(interleaved.begin() + i * channels,
                                            interleaved.begin() + (i + 1) * channels);
      ASSERT_EQ(mono[i], MeanOf(frame)) << channels << " channels, frame " << i;
    }
  }
}

TEST(Mixing, FloatsAtFullScale) {
  struct Case {
    float x;
    std::int16_t value;
  };
  const Case cases[] = {{0.0f, 0},          {1.0f, 32767},      {-1.0f, -32767}, {2.0f, 32767},
                        {-2.0f, -32768},    {0.5f, 16384},      {-0.5f, -16384}, {1e-6f, 0},
                        {std::nanf(""), 0}, {-1.00002f, -32768}};
  for (const Case& c : cases) EXPECT_EQ(SampleFromFloat(c.x), c.value) << c.x;
}

TEST(SampleLevels, SameRuleAsBytesForEveryByteRange) {
  // A range of n values gives the levels the byte map gives, wherever the
  // range lies in 16 bits.
  for (int n = 1; n <= 256; ++n) {
    // The byte range is the n values that end at 255: n = 3 gives 253 to 255, n = 256 starts at 0.
    const auto lo = static_cast<std::uint8_t>(256 - n);
    const Range bytes{lo, 255};
    const ByteTable byte_map = BuildLevelMap(bytes, ComputeScale(bytes));
    // The first start puts the range at the bottom of 16 bits and the last puts its maximum at
    // 32767, the two places where there is no neighbour outside it. The start at -5 reaches zero
    // from n = 6 on.
    for (std::int32_t min : {-32768, -5, 0, 32768 - n}) {
      const SampleRange range{min, min + n - 1};
      // One table kept off the stack and reused by every round, so it still holds the levels of
      // the round before: BuildSampleLevels has to set the entries outside the range too, or the
      // two checks below would meet stale ones.
      static SampleLevels levels;
      BuildSampleLevels(range, ComputeSampleScale(range), levels);
      for (int d = 0; d < n; ++d)
        ASSERT_EQ(levels[min + d + kSampleIndexOffset], byte_map[lo + d]) << n << " " << min;
      // Samples below the range take the lowest level. A range that starts at -32768 has none, and
      // the index would be -1.
      if (min > -32768) {
        EXPECT_EQ(levels[min - 1 + kSampleIndexOffset], 1);
      }
      // Samples above the range take the level of its top value. With a maximum of 32767 the index
      // would fall past the end of the table.
      if (min + n - 1 < 32767) {
        EXPECT_EQ(levels[min + n + kSampleIndexOffset], byte_map[255]);
      }
    }
  }
}

TEST(SampleLevels, WideRanges) {
  for (const SampleRange range : {SampleRange{-32768, 32767}, SampleRange{-25703, 24997},
                                  SampleRange{-1000, 999}, SampleRange{0, 65535 - 32768}}) {
    SCOPED_TRACE(std::to_string(range.min) + "-" + std::to_string(range.max));
    static SampleLevels levels;
    const Real6 scale = ComputeSampleScale(range);
    BuildSampleLevels(range, scale, levels);
    // The count of values in the range, both ends included: -1000 to 999 is 2000.
    const std::int32_t n = range.max - range.min + 1;
    // Each level: the integer rule floor((126 d + n) / 2n) + 1, or one less
    // where d * 63 / n is a half-integer that Real6 holds just below.
    for (std::int32_t d = 0; d < n; ++d) {
      // This is 63 d / n rounded with halves up, plus 1, in whole numbers. For n = 2000 and d =
      // 1000, 126000 + 2000 over 4000 is 32, so the level is 33.
      const std::int64_t rule = (126LL * d + n) / (2LL * n) + 1;
      const int got = levels[range.min + d + kSampleIndexOffset];
      // A remainder of n means that 63 d / n ends in exactly .5: for n = 2000 and d = 1000, 126000
      // leaves 2000 over 4000, so 32 is accepted beside 33. With the odd n = 50701 no d is a half,
      // since the remainder is even, and the rule must hold exactly.
      const bool half = (126LL * d) % (2LL * n) == n;
      ASSERT_TRUE(got == rule || (half && got == rule - 1)) << "d=" << d << " got " << got;
    }
    EXPECT_EQ(levels[range.min + kSampleIndexOffset], 1);
    // The top value has d = n - 1, so 63 d / n is 63 - 63 / n. It rounds to 63, level 64, once 63
    // / n is at most a half, which is from n = 126 on.
    EXPECT_EQ(levels[range.max + kSampleIndexOffset], n >= 126 ? 64 : 63);
    // This runs over the whole table and not just the range, so an entry left unset outside it
    // would show as a level of 0.
    for (std::size_t i = 0; i < kSampleValues; ++i) ASSERT_TRUE(levels[i] >= 1 && levels[i] <= 64);
  }
  // The whole 16-bit range: 63 / 65536 is exact, so every half goes up.
  const SampleRange full{-32768, 32767};
  static SampleLevels levels;
  // With a minimum of -32768 the table index equals d, so the indices below can be read as
  // distances from the bottom.
  BuildSampleLevels(full, ComputeSampleScale(full), levels);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[65535], 64);
  EXPECT_EQ(levels[32768], 33);  // 0: d = 32768, 31.5 goes up
}

TEST(SampleLevels, ScanAndMap) {
  std::mt19937 random(3);
  std::vector<std::int16_t> samples(10000);
  // The values run from -1700 to 1300. The cast to int comes before the subtraction, which in the
  // generator's unsigned type would wrap instead of going negative.
  for (auto& v : samples) v = static_cast<std::int16_t>(static_cast<int>(random() % 3001) - 1700);
  SampleRange range;
  // A scan of no samples must leave the range empty rather than give it a false minimum or
  // maximum.
  ScanSamples(samples.data(), 0, range);
  EXPECT_TRUE(range.empty());
  // The range is widened from call to call, as a file read in blocks needs: two scans that meet at
  // sample 4000 must give the extremes of the whole.
  ScanSamples(samples.data(), 4000, range);
  ScanSamples(samples.data() + 4000, 6000, range);
  EXPECT_EQ(range.min, *std::min_element(samples.begin(), samples.end()));
  EXPECT_EQ(range.max, *std::max_element(samples.begin(), samples.end()));
  static SampleLevels levels;
  BuildSampleLevels(range, ComputeSampleScale(range), levels);
  std::vector<std::uint8_t> out(samples.size());
  MapSamples(samples.data(), samples.size(), levels, out.data());
  for (std::size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(out[i], levels[samples[i] + kSampleIndexOffset]);
}

// An audio file written by libsndfile into memory.
class MemoryFile {
 public:
  // The file's content. Its size is the length reported to libsndfile, and writes past the end
  // make it grow.
  Bytes bytes;
  // One byte position shared by reads, writes and seeks, as in a stdio file.
  sf_count_t position = 0;

  // The callbacks stand in the order of SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
  // They capture nothing, so that they convert to plain function pointers, and find their file
  // through the user pointer, which must stay valid until sf_close.
  static SF_VIRTUAL_IO Io() {
    return {[](void* u) -> sf_count_t { return static_cast<sf_count_t>(Self(u).bytes.size()); },
            [](sf_count_t offset, int whence, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const sf_count_t base = whence == SEEK_SET ? 0
                                      : whence == SEEK_CUR
                                          ? f.position
                                          : static_cast<sf_count_t>(f.bytes.size());
              // A position past the end is accepted and the content does not grow here; a later
              // write there fills the gap with zeros.
              f.position = base + offset;
              return f.position;
            },
            [](void* p, sf_count_t count, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const sf_count_t size = static_cast<sf_count_t>(f.bytes.size());
              // The count is cut to the bytes left. After a seek past the end that difference is
              // negative, and the max with 0 turns it into an ordinary end of file.
              const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f.position));
              if (n > 0) std::memcpy(p, f.bytes.data() + f.position, static_cast<std::size_t>(n));
              f.position += n;
              return n;
            },
            [](const void* p, sf_count_t count, void* u) -> sf_count_t {
              MemoryFile& f = Self(u);
              const auto end = static_cast<std::size_t>(f.position + count);
              // Grow, never shrink: libsndfile goes back to rewrite its header, and 8 bytes
              // written at 40 of a 100-byte file must leave the other 92. The resize may move the
              // content, so data() is taken after it.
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
  // EXPECT_NE records the failure but goes on, and the ASSERT forms cannot be used in a function
  // that returns a value, so the null handle is turned away by hand.
  if (out == nullptr) return {};
  // libsndfile counts frames here, not values: 40000 values of two channels are 20000 frames.
  EXPECT_EQ(sf_writef_short(out, values.data(), static_cast<sf_count_t>(values.size() / channels)),
            static_cast<sf_count_t>(values.size() / channels));
  // Closing comes before the bytes are taken, since it is what completes the header and writes out
  // data still buffered.
  sf_close(out);
  return file.bytes;
}

// Reads blocks until the stream gives 0. A failure (-1) ends the loop as well, after it has been
// recorded against the running test, so the samples returned may then be a part.
std::vector<std::int16_t> ReadAll(MonoStream& stream) {
  std::vector<std::int16_t> all;
  std::int16_t block[kMonoBlock];
  for (;;) {
    const std::int64_t got = stream.Read(block);
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    EXPECT_LE(got, static_cast<std::int64_t>(kMonoBlock));
    // Take just the values this read gave: the rest of the block is left from an earlier read or
    // was never set.
    all.insert(all.end(), block, block + got);
  }
  return all;
}

TEST(Reading, FormatsGiveTheirMonoSamples) {
  std::mt19937 random(11);
  constexpr std::size_t kFrames = 20000;  // more than two blocks
  std::vector<std::int16_t> stereo(2 * kFrames);
  for (auto& v : stereo) v = static_cast<std::int16_t>(random());
  std::vector<std::int16_t> mono(kFrames);
  // The expected samples come from MixToMono itself, which the Mixing tests hold against the plain
  // mean; what is tested here is the way through the file.
  MixToMono(stereo.data(), kFrames, 2, mono.data());

  // 8-bit data: libsndfile's shorts are the signed byte times 256.
  std::vector<std::int16_t> bytes8(kFrames);
  std::vector<std::int16_t> byte_values(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) {
    // The signed byte s gives both sides of the case: s = -3 is written as the short -768 and must
    // come back as 125.
    const int s = static_cast<int>(random() % 256) - 128;
    bytes8[i] = static_cast<std::int16_t>(s * 256);
    byte_values[i] = static_cast<std::int16_t>(s + 128);
  }
  struct Case {
    const char* name;
    int format, channels;
    // References to the vectors above, so the cases share them without copies.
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
    // The source is declared before the input because it must outlive it, and locals are destroyed
    // in reverse order.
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
    // A rate of 0 keeps the file's own rate, so the samples can be compared with the expected ones
    // value for value.
    ASSERT_TRUE(stream.Start(input, 0, &reason)) << reason;
    EXPECT_EQ(stream.total(), static_cast<std::int64_t>(kFrames));
    EXPECT_EQ(ReadAll(stream), c.want);
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), c.want) << "the second pass";
  }
}

TEST(Reading, UnsignedBytesOfAWavAreKept) {
  // The bytes of an 8-bit WAV's data are the samples, as the raw path reads
  // them; an AIFF's signed bytes come as byte ^ 0x80, as with "signed".
  std::vector<std::int16_t> values;
  // Every byte value once, in rising order, which makes the 256 data bytes easy to recognise in
  // the file.
  for (int s = -128; s < 128; ++s) values.push_back(static_cast<std::int16_t>(s * 256));
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8}) {
    const Bytes file = Encode(format, 1, 8000, values);
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
    MonoStream stream;
    ASSERT_TRUE(stream.Start(input, 0, &reason));
    const std::vector<std::int16_t> got = ReadAll(stream);
    ASSERT_EQ(got.size(), values.size());
    // Flipping the top bit of a signed byte adds 128: -128 is stored as 0x80 and becomes 0, 127 is
    // 0x7F and becomes 255.
    const std::uint8_t mask = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ? 0x00 : 0x80;
    // Find the data bytes in the file: the 256 bytes as stored.
    bool found = false;
    // The length of the header depends on the container, so the data is looked for at every offset
    // that leaves room for 256 bytes, up to the first full match.
    for (std::size_t at = 0; at + values.size() <= file.size() && !found; ++at) {
      bool all = true;
      for (std::size_t i = 0; i < values.size() && all; ++i) all = got[i] == (file[at + i] ^ mask);
      found = all;
    }
    EXPECT_TRUE(found) << format;
  }
}

TEST(Resampling, BothPassesGiveTheSameSamples) {
  // 44100 frames in every case, whatever rate the file is then given. The two channels are
  // neighbouring points of one sine, so the mix stays close to it.
  std::vector<std::int16_t> stereo(2 * 44100);
  for (std::size_t i = 0; i < stereo.size(); ++i)
    stereo[i] = static_cast<std::int16_t>(20000 * std::sin(static_cast<double>(i) * 0.01));
  struct Case {
    int format, from, to;
  };
  const Case cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 11025},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 48000},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 44100},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const Bytes file = Encode(c.format, 2, c.from, stereo);
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
    MonoStream stream;
    ASSERT_TRUE(stream.Start(input, c.to, &reason)) << reason;
    EXPECT_EQ(stream.rate(), c.to);
    // The count is known before any sample is read, and the first pass must then deliver exactly
    // that many.
    EXPECT_EQ(stream.total(), ResampledCount(44100, c.from, c.to));
    const std::vector<std::int16_t> first = ReadAll(stream);
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), stream.total());
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), first);
    // A resampling filter can overshoot its input, so the output has to be held to the stream's
    // limits. For 8-bit input these are 0 and 255, narrower than the 16-bit type would enforce.
    for (std::int16_t v : first) ASSERT_TRUE(v >= stream.lo() && v <= stream.hi()) << v;
    if (input.format().eight_bit) {
      EXPECT_EQ(stream.lo(), 0);
      EXPECT_EQ(stream.hi(), 255);
    }
  }
}

TEST(Reading, ADamagedStreamGivesTheSameSamplesInEveryPass) {
  // MPEG layer I frames with damage, which the decoder resyncs over: a seek
  // back to the start decoded them differently from the first time.
  std::ifstream in(DAMAGED_MPEG_PATH, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(file.empty());
  MemorySource source(file);
  AudioInput input;
  std::string reason;
  ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
  MonoStream stream;
  ASSERT_TRUE(stream.Start(input, 0, &reason));
  const std::vector<std::int16_t> first = ReadAll(stream);
  // Without this, passes that all came back empty would compare equal and the test would show
  // nothing.
  ASSERT_FALSE(first.empty());
  for (int pass = 2; pass <= 3; ++pass) {
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), first) << "pass " << pass;
  }
}

TEST(Reading, RefusedAndFailing) {
  // A header libsndfile cannot take.
  const std::string no_data("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24);
  // The 24 bytes stop inside the format chunk, which announces 16 bytes and holds 4.
  const Bytes bad(no_data.begin(), no_data.end());
  MemorySource source(bad);
  AudioInput input;
  std::string reason;
  EXPECT_EQ(input.Open(source, &reason), AudioInput::Status::kUnusable);
  EXPECT_FALSE(reason.empty());
  // The refusal is due to the content, so it must not count as a failure to read the file.
  EXPECT_FALSE(source.failed());
}

// A source that fails the underlying read of one block.
class FailingSource final : public ByteSource {
 public:
  // The bytes are held by reference and must outlive the source. fail_at counts calls of Fetch
  // from 1.
  FailingSource(const Bytes& bytes, long fail_at)
      : ByteSource(static_cast<std::int64_t>(bytes.size())), bytes_(bytes), fail_at_(fail_at) {}
  long fetches = 0;

 private:
  bool Fetch(std::int64_t offset, std::uint8_t* buffer, std::size_t count) override {
    // Just the one call fails and later ones would succeed again, so a failure that lasts has to
    // be remembered outside this class.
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
  // The fourth fetch fails: Open still has to succeed, and the error must surface while samples
  // are read.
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
  // Fetch would work again by now, so -1 here shows that the failure was kept and not met a second
  // time.
  EXPECT_EQ(stream.Read(block), -1);
}

TEST(Source, ReadsAndSeeksAcrossBlocks) {
  // Three full blocks and a short last one, so that both kinds of block end are crossed.
  Bytes bytes(3 * kSourceBlock + 100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  MemorySource source(bytes);
  EXPECT_EQ(source.Size(), static_cast<std::int64_t>(bytes.size()));
  // Ten bytes to spare, cut off again before the comparison.
  Bytes got(bytes.size() + 10);
  // Pieces that straddle the blocks, then past the end.
  std::size_t at = 0;
  for (std::int64_t piece : {5, 8000, 300, 9000, 7000}) {
    const std::int64_t n = source.Read(got.data() + at, piece);
    ASSERT_EQ(n, piece);
    at += static_cast<std::size_t>(n);
  }
  // More is asked for than is left, so the read gives the remainder; the next one, at the end,
  // gives 0 and not an error.
  EXPECT_EQ(source.Read(got.data() + at, 1000), static_cast<std::int64_t>(bytes.size() - at));
  EXPECT_EQ(source.Read(got.data(), 10), 0);
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(source.Seek(-10, SEEK_END), static_cast<std::int64_t>(bytes.size() - 10));
  EXPECT_EQ(source.Seek(4, SEEK_CUR), static_cast<std::int64_t>(bytes.size() - 6));
  EXPECT_EQ(source.Seek(-1, SEEK_SET), -1);
  // The last byte of the first block, so that the two-byte read below must join bytes from two
  // blocks.
  EXPECT_EQ(source.Seek(kSourceBlock - 1, SEEK_SET), static_cast<std::int64_t>(kSourceBlock - 1));
  std::uint8_t two[2];
  ASSERT_EQ(source.Read(two, 2), 2);
  EXPECT_EQ(two[0], bytes[kSourceBlock - 1]);
  EXPECT_EQ(two[1], bytes[kSourceBlock]);
  EXPECT_FALSE(source.failed());
}

TEST(Source, SeeksThatWouldPassTheLargestPositionAreRefused) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const Bytes bytes(100, 7);
  struct Case {
    const char* name;
    std::int64_t first;  // a SEEK_SET before the seek tried
    std::int64_t offset;
    int whence;
    std::int64_t want;
  };
  // The sums are made on both sides of the limit: the size of 100 plus kMost - 100 is exactly
  // kMost and is allowed, while 10 plus kMost would overflow. The largest position plus the
  // smallest offset is -1, which fits the type but lies before the start.
  const Case cases[] = {
      {"to the largest position", 0, kMost, SEEK_SET, kMost},
      {"one past the largest position", kMost, 1, SEEK_CUR, -1},
      {"the largest offset from a position", 10, kMost, SEEK_CUR, -1},
      {"the largest offset from the end", 0, kMost, SEEK_END, -1},
      {"the largest offset less the size from the end", 0, kMost - 100, SEEK_END, kMost},
      {"before the start from the largest position", kMost,
       std::numeric_limits<std::int64_t>::min(), SEEK_CUR, -1},
      {"the smallest offset from the start", 0, std::numeric_limits<std::int64_t>::min(), SEEK_SET,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(bytes);
    ASSERT_EQ(source.Seek(c.first, SEEK_SET), c.first);
    EXPECT_EQ(source.Seek(c.offset, c.whence), c.want);
    // A refused seek from 0 or 10 leaves a position inside the 100 bytes, so one byte is read;
    // after one from kMost, or a seek that succeeded, there is nothing to read.
    std::uint8_t byte = 0;
    // Far past the end reads nothing, and a refused seek leaves the position.
    EXPECT_EQ(source.Read(&byte, 1), c.want < 0 && c.first < 100 ? 1 : 0);
  }
}

TEST(Reading, HeadersWithTheLargestSizesAreTakenWithoutOverflow) {
  // Hand-made headers whose data size is 2^63 - 1 (the fuzzer's seeds): the
  // sizes libsndfile gives back are added to positions in the byte source.
  const char* const files[] = {"huge-rf64", "huge-w64", "huge-caf"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(SEEDS_PATH) + "/" + name, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    // Refusing such a header is a valid outcome too; the checks below apply to those that open.
    if (input.Open(source, &reason) != AudioInput::Status::kOpened) continue;
    for (int rate : {0, 16000}) {
      MonoStream stream;
      if (!stream.Start(input, rate, &reason)) continue;
      for (int pass = 0; pass < 2; ++pass) {
        // Rewound before the first pass as well, so that opening the file again is tried on a
        // stream nothing has been read from.
        if (!stream.Rewind()) break;
        std::int16_t block[kMonoBlock];
        std::int64_t total = 0, got = 0;
        while ((got = stream.Read(block)) > 0) total += got;
        // The total is bounded by the bytes really there, not by the size the header claims, at
        // the file's own rate and at 16000 alike.
        EXPECT_LE(total, static_cast<std::int64_t>(file.size()));
      }
    }
  }
}

}  // namespace
}  // namespace normify
