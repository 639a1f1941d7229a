// SPDX-License-Identifier: MIT
// The outputs of the three tools, byte for byte, on every architecture: a
// chain of runs without a terminal (NORMIFY on generated and example sound,
// the example WAV file at its own rate and resampled, VUP on NORMIFY's
// outputs, exactly and within tolerances, UNVUP on VUP's),
// each output file and each transcript (standard output) held to a 64-bit
// FNV-1a digest recorded here. The same digests pass natively and in every
// cross build under its emulator, so 32-bit, big-endian and ARM builds write
// what the x86-64 build writes. A change of output on purpose shows the new
// digests in the failure messages, to be recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/term_harness.h"
#include "tests/testlib/wav.h"

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  return h;
}

std::string Hex(std::uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Inputs made the same way everywhere: mt19937's raw outputs are specified
// to the bit (its distributions are not).
std::string RandomBytes(std::size_t count) {
  std::mt19937 random(1);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() >> 24);
  return bytes;
}

std::string Ramp() {
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// A narrow band, so that the scale is far from 1.
std::string Narrow() {
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes.push_back(static_cast<char>(100 + (i * 7 + i / 13) % 11));
  return bytes;
}

struct ToolRun {
  const char* program;  // NORMIFY_PATH, UNVUP_PATH or VUP_PATH
  std::vector<std::string> args;
  const char* output;
  std::uint64_t output_digest;
  std::uint64_t transcript_digest;
};

// In order: each run may read what the runs before it wrote.
const ToolRun kRuns[] = {
    {NORMIFY_PATH,
     {"speech.raw", "speech.smp"},
     "speech.smp",
     0xb43709161e1251a2u,
     0xa4d4e585e1cf1664u},
    {NORMIFY_PATH,
     {"speech.raw", "speech_signed.smp", "signed"},
     "speech_signed.smp",
     0x55fd9acf4a2aca5eu,
     0x8e81aadde6a93451u},
    {NORMIFY_PATH,
     {"random.raw", "random.smp"},
     "random.smp",
     0x846120a4014734e0u,
     0x62a9bc36977df9a0u},
    {NORMIFY_PATH,
     {"random.raw", "random_signed.smp", "signed"},
     "random_signed.smp",
     0x04eedc9a1fdc3040u,
     0x62a9bc36977df9a0u},
    {NORMIFY_PATH, {"ramp.raw", "ramp.smp"}, "ramp.smp", 0xff9732702511b3a5u, 0xefec6093aadfe5a8u},
    {NORMIFY_PATH,
     {"speech.wav", "speech_wav.smp"},
     "speech_wav.smp",
     0xdc12a02d11caaf78u,
     0x3cda9339fe3eca41u},
    {NORMIFY_PATH,
     {"--rate", "5000", "speech.wav", "speech_5k.smp"},
     "speech_5k.smp",
     0x3a4f00272df98bfau,
     0x817021ce8b5d3f3fu},
    {NORMIFY_PATH,
     {"narrow.raw", "narrow.smp"},
     "narrow.smp",
     0x89eed226aac517fdu,
     0x2a07207f8fca286du},
    {VUP_PATH,
     {"speech.smp", "speech.vup"},
     "speech.vup",
     0xe82527e526e16197u,
     0x7ef8fc715e75c5e1u},
    {VUP_PATH,
     {"--tolerance", "2", "speech.smp", "speech_t2.vup"},
     "speech_t2.vup",
     0x8871942b0bc55f85u,
     0x82dfe27da9f0638eu},
    {VUP_PATH,
     {"random.smp", "random.vup"},
     "random.vup",
     0xa4d45a9e2f103202u,
     0xf5b76b3ad8f78638u},
    {VUP_PATH,
     {"--tolerance", "5", "random_signed.smp", "random_t5.vup"},
     "random_t5.vup",
     0x1ec84465592f20d3u,
     0x84cc89af9eabf360u},
    {VUP_PATH, {"ramp.smp", "ramp.vup"}, "ramp.vup", 0xfd302835a50f619au, 0x3d208e95ad4d0d13u},
    {VUP_PATH,
     {"narrow.smp", "narrow.vup"},
     "narrow.vup",
     0x5ba27a66570a2ba8u,
     0x0b060c85bd0e6878u},
    {UNVUP_PATH,
     {"speech.vup", "speech_back.smp"},
     "speech_back.smp",
     0xb43709161e1251a2u,
     0x64711d695ef35b86u},
    {UNVUP_PATH,
     {"speech_t2.vup", "speech_t2.smp"},
     "speech_t2.smp",
     0x042bdc62d28eaefbu,
     0x632b5e9b5b1b2d1eu},
    {UNVUP_PATH,
     {"random_t5.vup", "random_t5.smp"},
     "random_t5.smp",
     0x894f28376f1d601fu,
     0x8ab10ed0eabc5c28u},
    {UNVUP_PATH,
     {"example.vup", "example.smp"},
     "example.smp",
     0x55fd9acf4a2aca5eu,
     0xd05f887645ccda7au},
};

TEST(Outputs, AreTheSameOnEveryArchitecture) {
  TempDir dir;
  WriteFile(dir.Path("speech.raw"), ReadFile(EXAMPLES_DIR "/speech.raw"));
  WriteFile(dir.Path("example.vup"), ReadFile(EXAMPLES_DIR "/speech.vup"));
  WriteFile(dir.Path("speech.wav"), ReadFile(EXAMPLES_DIR "/speech.wav"));
  WriteFile(dir.Path("random.raw"), RandomBytes(65536));
  WriteFile(dir.Path("ramp.raw"), Ramp());
  WriteFile(dir.Path("narrow.raw"), Narrow());
  for (const ToolRun& run : kRuns) {
    TermOptions options;
    options.argv = {run.program};
    options.argv.insert(options.argv.end(), run.args.begin(), run.args.end());
    options.cwd = dir.path();
    options.timeout_seconds = 120;
    SCOPED_TRACE(std::string(run.program) + " -> " + run.output);
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
    const std::string output = ReadFile(dir.Path(run.output));
    EXPECT_EQ(Hex(Fnv1a(output)), Hex(run.output_digest)) << output.size() << " bytes";
    EXPECT_EQ(Hex(Fnv1a(r.stdout_text)), Hex(run.transcript_digest)) << r.stdout_text;
  }
  // An exact VUP file gives back its levels.
  EXPECT_TRUE(ReadFile(dir.Path("speech_back.smp")) == ReadFile(dir.Path("speech.smp")));
}

constexpr std::size_t kResampledInputSamples = 8000;

// The resampler's inputs: 8000 samples of speech (the example's first),
// of noise, and of a sweep from 20 Hz up, in integer arithmetic only so that
// every processor makes the same file.
std::string SpeechSamples() {
  return ReadFile(EXAMPLES_DIR "/speech.wav").substr(44, 2 * kResampledInputSamples);
}
std::string NoiseSamples() {
  std::string data;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < kResampledInputSamples; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto v = static_cast<std::uint16_t>(state >> 16);
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>(v >> 8);
  }
  return data;
}
std::string SweepSamples() {
  // A triangle wave whose phase step grows each sample: 2^32 phase units a
  // period.
  std::string data;
  std::uint32_t phase = 0, step = 3900000;
  for (std::size_t i = 0; i < kResampledInputSamples; ++i) {
    phase += step;
    step += 60000;
    const std::int64_t tri = phase < 0x80000000u ? phase : 0xFFFFFFFFu - phase;
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(tri / 65536 - 16384));
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>(v >> 8);
  }
  return data;
}

// --rate outputs: libsoxr's floating point may round a rare sample the other
// way on another processor, so each output is held to its stored one within
// one level on at most one sample in 10,000 (and the same length).
TEST(Outputs, ResampledOnEveryArchitectureWithinOneLevel) {
  TempDir dir;
  const std::pair<const char*, std::string> inputs[] = {
      {"speech", SpeechSamples()}, {"noise", NoiseSamples()}, {"sweep", SweepSamples()}};
  for (const auto& [name, data] : inputs) {
    ASSERT_EQ(data.size(), 2 * kResampledInputSamples);
    WriteFile(dir.Path(std::string(name) + ".wav"), PcmWavBytes(1, 22050, 16, data));
    for (const char* rate : {"7999", "16000", "22050", "96000"}) {
      const std::string output = std::string(name) + "_" + rate + ".smp";
      SCOPED_TRACE(output);
      TermOptions options;
      options.argv = {NORMIFY_PATH, "-q", "--rate", rate, std::string(name) + ".wav", output};
      options.cwd = dir.path();
      options.timeout_seconds = 120;
      const PlainResult r = RunWithoutTerminal(options);
      ASSERT_TRUE(r.exited) << r.stderr_text;
      ASSERT_EQ(r.exit_status, 0) << r.stderr_text;
      const std::string got = ReadFile(dir.Path(output));
      const std::string want = ReadFile(RESAMPLED_DIR "/" + output);
      ASSERT_EQ(got.size(), want.size());
      std::size_t apart = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
        ASSERT_LE(d, 1) << "sample " << i;
        apart += d != 0 ? 1 : 0;
      }
      EXPECT_LE(apart * 10000, got.size()) << apart << " samples a level apart";
    }
  }
}

}  // namespace
