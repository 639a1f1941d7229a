// SPDX-License-Identifier: MIT
// NORMIFY end to end on audio files: the screen of a run, the levels of 8-bit
// files against the raw path, the options, and every reported failure with
// its screen, exit status and files.
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/failure_table.h"
#include "tests/testlib/fault_plan.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/lines.h"
#include "tests/testlib/wav.h"

namespace {

const std::vector<std::string>& kBanner = kNormifyBanner;

void PutLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void PutBig(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A mono 8-bit AIFF of signed bytes at 8000 Hz.
std::string Aiff8(const std::string& data) {
  std::string comm = "COMM";
  PutBig(comm, 18, 4);
  PutBig(comm, 1, 2);
  PutBig(comm, data.size(), 4);
  PutBig(comm, 8, 2);
  // 8000 as an 80-bit extended real: 2^12 * 1.953125.
  PutBig(comm, 16383 + 12, 2);
  PutBig(comm, 8000ULL << (63 - 12), 8);
  std::string ssnd = "SSND";
  PutBig(ssnd, 8 + data.size(), 4);
  PutBig(ssnd, 0, 8);
  ssnd += data;
  if (data.size() % 2 != 0) ssnd += '\0';
  std::string out = "FORM";
  PutBig(out, 4 + comm.size() + ssnd.size(), 4);
  return out + "AIFF" + comm + ssnd;
}

std::string Stereo16(const std::vector<std::int16_t>& left,
                     const std::vector<std::int16_t>& right) {
  std::string data;
  for (std::size_t i = 0; i < left.size(); ++i) {
    PutLittle(data, static_cast<std::uint16_t>(left[i]), 2);
    PutLittle(data, static_cast<std::uint16_t>(right[i]), 2);
  }
  return data;
}

// 20000 stereo frames whose mono mix runs over -63 to 62: n = 126, scale 0.5
// exactly, and the level of d = v + 63 is floor((d + 1) / 2) + 1. Each frame's
// channels differ by one, so that the mix rounds half away from zero.
constexpr std::size_t kFrames = 20000;
std::vector<std::int16_t> MonoValues() {
  std::vector<std::int16_t> mono(kFrames);
  for (std::size_t i = 0; i < kFrames; ++i)
    mono[i] = static_cast<std::int16_t>((i * 37) % 126 - 63);
  return mono;
}
std::string StereoWav() {
  std::vector<std::int16_t> left, right;
  for (std::int16_t v : MonoValues()) {
    // (v, v + 1) rounds away from zero to v + 1 when v >= 0; (v, v - 1) to
    // v - 1 when v < 0: give the pair whose mean rounds to v.
    if (v > 0) {
      left.push_back(static_cast<std::int16_t>(v - 1));
      right.push_back(v);
    } else if (v < 0) {
      left.push_back(v);
      right.push_back(static_cast<std::int16_t>(v + 1));
    } else {
      left.push_back(0);
      right.push_back(0);
    }
  }
  return PcmWavBytes(2, 22050, 16, Stereo16(left, right));
}
std::string Levels(std::size_t count) {
  std::string out;
  const std::vector<std::int16_t> mono = MonoValues();
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>((mono[i] + 63 + 1) / 2 + 1);
  return out;
}

const std::string kInputLine =
    "Input : WAV 16-bit, 2 channels, 22050 Hz -> mono 22050 Hz, 20000 samples";
const std::string kPass1Done = "Analyzing : 100.00% done,      0 samples to go.";
const std::string kRangeLine = "-63-62 => *  5.0000000000E-01";
const std::string kPass2Done = "Fixing :  20000 = %100.00 ---->  20000";

TermOptions Normify(const TempDir& dir, std::vector<std::string> args) {
  TermOptions options;
  options.argv.push_back(NORMIFY_PATH);
  for (auto& a : args) options.argv.push_back(a);
  options.cwd = dir.path();
  options.timeout_seconds = 20;
  return options;
}

TEST(NormifyAudio, ScreenAndLevelsOfAStereoWav) {
  TempDir dir;
  WriteFile(dir.Path("in.wav"), StereoWav());
  TermResult r = RunInTerminal(Normify(dir, {"in.wav", "out.smp"}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen();
  std::vector<std::string> want = kBanner;
  want.insert(want.end(), {kInputLine, kPass1Done, "", kRangeLine, kPass2Done});
  const int cursor_row = static_cast<int>(want.size()) + 1;
  want.resize(25);
  EXPECT_EQ(r.rows, want) << r.Screen();
  EXPECT_EQ(r.cursor_row, cursor_row);
  EXPECT_EQ(r.cursor_col, 1);
  EXPECT_TRUE(ReadFile(dir.Path("out.smp")) == Levels(kFrames));
  EXPECT_EQ(r.stderr_text, "");
}

// The transcript's lines from the range line on, with the input line gone
// and "samples" read as "bytes": what the raw path shows for the same data.
std::vector<std::string> RawLookingLines(const std::string& transcript) {
  std::vector<std::string> lines;
  for (std::string line : Lines(transcript)) {
    if (line.rfind("Input : ", 0) == 0) continue;
    const auto at = line.find(" samples to go.");
    if (at != std::string::npos) line.replace(at, 8, " bytes");
    lines.push_back(line);
  }
  return lines;
}

// Converted values after the first one cover the range [lo, hi]; the first
// one lies inside it, so that the raw path, which leaves the first byte out of
// the range, finds the range that the audio path finds with every sample.
// Signed bytes are the values with the top bit inverted.
std::string RandomBytes(std::mt19937& random, std::size_t size, bool signed_bytes) {
  const int lo = static_cast<int>(random() % 200);
  const int hi = lo + 1 + static_cast<int>(random() % (255 - lo));
  std::string bytes(size, '\0');
  for (std::size_t i = 1; i < size; ++i)
    bytes[i] = static_cast<char>(lo + static_cast<int>(random() % (hi - lo + 1)));
  if (size > 2) {
    bytes[1] = static_cast<char>(lo);
    bytes[2] = static_cast<char>(hi);
    bytes[0] = static_cast<char>((lo + hi) / 2);
  } else {
    bytes.assign(size, static_cast<char>(lo));
  }
  if (signed_bytes) {
    for (char& b : bytes) b = static_cast<char>(b ^ 0x80);
  }
  return bytes;
}

TEST(NormifyAudio, EightBitFilesGiveTheRawPathsLevels) {
  // Each 8-bit file against its data bytes given to the raw path: an 8-bit
  // WAV holds unsigned bytes (no keyword), an 8-bit AIFF signed ones.
  std::mt19937 random(2024);
  const std::size_t sizes[] = {3, 2, 100, 255, 8191, 8192, 8193, 16385, 20000, 40000, 65537};
  int files = 0;
  for (std::size_t size : sizes) {
    for (int round = 0; round < 3; ++round) {
      for (const bool aiff : {false, true}) {
        SCOPED_TRACE(std::string(aiff ? "AIFF " : "WAV ") + std::to_string(size) + " bytes");
        TempDir dir;
        const std::string bytes = RandomBytes(random, size, aiff);
        WriteFile(dir.Path("in.raw"), bytes);
        WriteFile(dir.Path("in.snd"), aiff ? Aiff8(bytes) : PcmWavBytes(1, 8000, 8, bytes));
        std::vector<std::string> raw_args = {"in.raw", "raw.smp"};
        if (aiff) raw_args.push_back("signed");
        PlainResult raw = RunWithoutTerminal(Normify(dir, raw_args));
        PlainResult audio = RunWithoutTerminal(Normify(dir, {"in.snd", "audio.smp"}));
        ASSERT_TRUE(raw.exited && audio.exited);
        ASSERT_EQ(raw.exit_status, 0) << raw.stdout_text;
        ASSERT_EQ(audio.exit_status, 0) << audio.stdout_text;
        const std::string levels = ReadFile(dir.Path("raw.smp"));
        ASSERT_EQ(levels.size(), size);
        EXPECT_TRUE(ReadFile(dir.Path("audio.smp")) == levels);
        EXPECT_EQ(RawLookingLines(audio.stdout_text), Lines(raw.stdout_text));
        ++files;
      }
    }
  }
  EXPECT_EQ(files, 66);
}

TEST(NormifyAudio, AnEightBitFileTakesItsFirstSampleIntoTheRange) {
  // The raw path leaves the first byte out of the range; an audio file does
  // not, so the levels differ only where the first byte lies outside the
  // range of the rest.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> audio, raw;
  };
  const Case cases[] = {
      {"first byte below the rest", std::string("\x00\x64\xC8", 3), {1, 32, 64}, {1, 1, 63}},
      {"first byte above the rest", std::string("\xC8\x00\x64", 3), {64, 1, 32}, {63, 1, 63}},
      {"first byte inside the rest", std::string("\x64\x00\xC8", 3), {32, 1, 64}, {32, 1, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), c.bytes);
    WriteFile(dir.Path("in.wav"), PcmWavBytes(1, 8000, 8, c.bytes));
    for (const bool audio : {true, false}) {
      PlainResult r = RunWithoutTerminal(
          Normify(dir, {audio ? "in.wav" : "in.raw", audio ? "audio.smp" : "raw.smp"}));
      ASSERT_TRUE(r.exited);
      ASSERT_EQ(r.exit_status, 0) << r.stdout_text;
      const std::string out = ReadFile(dir.Path(audio ? "audio.smp" : "raw.smp"));
      EXPECT_EQ(std::vector<int>(out.begin(), out.end()), audio ? c.audio : c.raw)
          << (audio ? "WAV" : "raw");
    }
  }
}

TEST(NormifyAudio, EightBitDataIsResampledCentredOnZero) {
  // 8-bit silence is the byte 128 unsigned (WAV) and 0 signed (AIFF): at
  // another rate it stays silence, all level 1. A quiet 8-bit sine keeps about
  // as many levels resampled as at its own rate.
  std::string sine(8000, '\0');
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<char>(
        128 + std::lround(20 * std::sin(static_cast<double>(i) * 2 * M_PI * 440 / 8000)));
  std::string stereo_silence;
  for (int i = 0; i < 100; ++i) stereo_silence += std::string("\x80\x80", 2);
  struct Case {
    const char* name;
    std::string file;
    const char* rate;
    bool silence;
  };
  const Case cases[] = {
      {"WAV silence at 16000 Hz", PcmWavBytes(1, 8000, 8, std::string(100, '\x80')), "16000", true},
      {"WAV silence at 5000 Hz", PcmWavBytes(1, 8000, 8, std::string(100, '\x80')), "5000", true},
      {"stereo WAV silence at 16000 Hz", PcmWavBytes(2, 8000, 8, stereo_silence), "16000", true},
      {"AIFF silence at 16000 Hz", Aiff8(std::string(100, '\0')), "16000", true},
      {"quiet sine at 16000 Hz", PcmWavBytes(1, 8000, 8, sine), "16000", false},
      {"quiet sine at 22050 Hz", PcmWavBytes(1, 8000, 8, sine), "22050", false},
  };
  auto distinct = [](const std::string& levels) {
    std::vector<bool> seen(256, false);
    int count = 0;
    for (char c : levels) {
      const auto level = static_cast<std::uint8_t>(c);
      if (!seen[level]) ++count;
      seen[level] = true;
    }
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.snd"), c.file);
    PlainResult own = RunWithoutTerminal(Normify(dir, {"-q", "in.snd", "own.smp"}));
    PlainResult resampled =
        RunWithoutTerminal(Normify(dir, {"-q", "--rate", c.rate, "in.snd", "rate.smp"}));
    ASSERT_TRUE(own.exited && resampled.exited);
    ASSERT_EQ(own.exit_status, 0) << own.stdout_text;
    ASSERT_EQ(resampled.exit_status, 0) << resampled.stdout_text;
    const std::string levels = ReadFile(dir.Path("rate.smp"));
    ASSERT_FALSE(levels.empty());
    if (c.silence) {
      EXPECT_EQ(levels, std::string(levels.size(), '\x01'));
    } else {
      const int without = distinct(ReadFile(dir.Path("own.smp")));
      EXPECT_EQ(without, 41);
      EXPECT_GE(distinct(levels), without - 2);
      EXPECT_LE(distinct(levels), without + 2);
    }
  }
}

TEST(NormifyAudio, OptionsAndKeyword) {
  TempDir dir;
  std::string raw(5000, '\0');
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 7);
  WriteFile(dir.Path("in.raw"), raw);
  WriteFile(dir.Path("-dash.raw"), raw);
  WriteFile(dir.Path("in.wav"), StereoWav());
  // A sample file that begins like a WAV, then holds every byte value.
  const std::string riff = std::string("RIFF\x10\0\0\0WAVE", 12) + FullRange(1000);
  WriteFile(dir.Path("riff.raw"), riff);
  const std::string riff_levels = LevelsOfFullRange(riff);
  auto run = [&](std::vector<std::string> args) {
    PlainResult r = RunWithoutTerminal(Normify(dir, args));
    EXPECT_TRUE(r.exited);
    return r;
  };
  auto output_of = [&](std::vector<std::string> args) {
    std::filesystem::remove(dir.Path("out.smp"));
    PlainResult r = run(args);
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
    return ReadFile(dir.Path("out.smp"));
  };
  const std::string signed_levels = output_of({"in.raw", "out.smp", "signed"});
  EXPECT_NE(signed_levels, output_of({"in.raw", "out.smp"}));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"in.raw", "out.smp", "--signed"},
           {"--signed", "in.raw", "out.smp"},
           {"in.raw", "-s", "out.smp"},
           {"in.raw", "out.smp", "-s"},
           {"-s", "in.raw", "out.smp", "signed"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    EXPECT_EQ(output_of(args), signed_levels);
  }
  // "--" ends the options: a name may begin with a dash.
  EXPECT_EQ(output_of({"--", "-dash.raw", "out.smp", "signed"}), signed_levels);
  // --raw takes the bytes of a file that begins like an audio file as samples.
  EXPECT_TRUE(output_of({"--raw", "riff.raw", "out.smp"}) == riff_levels);
  EXPECT_EQ(run({"riff.raw", "out.smp"}).exit_status, 1);
  // The keyword and --signed change nothing for an audio input.
  const std::string wav_levels = output_of({"in.wav", "out.smp"});
  EXPECT_TRUE(wav_levels == Levels(kFrames));
  EXPECT_EQ(output_of({"in.wav", "out.smp", "signed"}), wav_levels);
  EXPECT_EQ(output_of({"-s", "in.wav", "out.smp"}), wav_levels);
  // The rate in either form, before or after the names.
  const std::string at_11025 = output_of({"--rate", "11025", "in.wav", "out.smp"});
  EXPECT_EQ(at_11025.size(), 10000u);
  EXPECT_EQ(output_of({"in.wav", "out.smp", "--rate=11025"}), at_11025);
  PlainResult resampled = run({"in.wav", "out.smp", "--rate=11025"});
  EXPECT_NE(resampled.stdout_text.find(
                "\nInput : WAV 16-bit, 2 channels, 22050 Hz -> mono 11025 Hz, 10000 samples\n"),
            std::string::npos)
      << resampled.stdout_text;
  // The input's own rate asked for: nothing is resampled.
  EXPECT_EQ(output_of({"--rate", "22050", "in.wav", "out.smp"}), wav_levels);

  // Refusals: a message, status 2, nothing created.
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
    bool usage;
  };
  const Refusal refusals[] = {
      {{"--rate", "8000", "in.raw", "out.smp"}, "--rate needs an audio file.", false},
      {{"in.raw", "out.smp", "--bogus"}, "Unknown option: --bogus.", true},
      {{"-x", "in.raw", "out.smp"}, "Unknown option: -x.", true},
      {{"in.raw", "out.smp", "-signed"}, "Unknown option: -i.", true},
      {{"in.wav", "out.smp", "--rate"}, "Option --rate needs a value.", true},
      {{"--raw=yes", "in.raw", "out.smp"}, "Option --raw takes no value.", true},
      {{"--rate=fast", "in.wav", "out.smp"},
       "Invalid rate: fast (a whole number of Hz, 1 to 1000000).",
       false},
      {{"--rate=0", "in.wav", "out.smp"},
       "Invalid rate: 0 (a whole number of Hz, 1 to 1000000).",
       false},
      {{"--rate=8000x", "in.wav", "out.smp"},
       "Invalid rate: 8000x (a whole number of Hz, 1 to 1000000).",
       false},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(dir.Path("out.smp"));
    PlainResult r = run(c.args);
    EXPECT_EQ(r.exit_status, 2) << r.stdout_text;
    const std::vector<std::string> lines = Lines(r.stdout_text);
    ASSERT_GE(lines.size(), 5u) << r.stdout_text;
    EXPECT_EQ(lines[4], c.message) << r.stdout_text;
    const bool usage = r.stdout_text.find("Syntax: NORMIFY") != std::string::npos;
    EXPECT_EQ(usage, c.usage) << r.stdout_text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.smp")));
  }
}

// The MPEG decoder under libsndfile prints its complaints about damaged
// frames on standard error, which a run in a terminal shares with the screen:
// a run keeps them away, whatever it makes of the file. The decoder resyncs
// past the damage and the stream is read to its end: standard error stays
// empty.
TEST(NormifyAudio, ADamagedMp3SaysOnlyItsOwnLineOnStandardError) {
  TempDir dir;
  const std::string path = dir.Path("made.mp3");
  SF_INFO info{};
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  info.channels = 1;
  info.samplerate = 22050;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<short> samples(22050);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<short>((i * 37 % 200) * 100 - 10000);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 4000u);
  for (std::size_t k = bytes.size() / 2; k < bytes.size() / 2 + 600; ++k) bytes[k] ^= 0x33;
  WriteFile(dir.Path("damaged.mp3"), bytes);
  PlainResult r = RunWithoutTerminal(Normify(dir, {"damaged.mp3", "out.smp"}));
  ASSERT_TRUE(r.exited) << r.stdout_text;
  EXPECT_NE(r.stdout_text.find("Input : MPEG layer III, 1 channel, 22050 Hz"), std::string::npos)
      << r.stdout_text;
  EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
  EXPECT_EQ(r.stderr_text, "") << r.stdout_text;
}

// NORMIFY's reads of StereoWav() (80044 bytes: ten blocks of the file, 8 KiB
// each, the last one short), which libsndfile makes through the reader's
// 8 KiB blocks: the header's read of block 1; the first 8192 frames decoded
// once before the output is created (blocks 2 to 5); then every block once in
// pass 1 and once in pass 2, each of which opens the file again from block 1. Sample block 2 of a
// pass (frames 8192 to 16383) lies in blocks 5 to 9 of the file. Writes: one per sample block of
// pass 2 (8192, 8192, 3616 levels); closes: the input's, then the output's.
constexpr long kFileBlocks = 10;
constexpr long kReadsBeforePass1 = 5;
Fault ReadOfTheHeader() { return {Fault::kRead, 1}; }
Fault ReadOfTheFirstSamples() { return {Fault::kRead, 3}; }
Fault ReadOfPass1Block(long k) { return {Fault::kRead, kReadsBeforePass1 + k}; }
Fault ReadOfPass2Block(long k) { return {Fault::kRead, kReadsBeforePass1 + kFileBlocks + k}; }
Fault WriteOfBlock(long k) { return {Fault::kWrite, k}; }
Fault CloseOfTheInput() { return {Fault::kClose, 1}; }
Fault CloseOfTheOutput() { return {Fault::kClose, 2}; }

// A 16-bit mono FLAC file at 8000 Hz of `samples`, as libsndfile writes it.
std::string MadeFlac(const TempDir& dir, const std::vector<short>& samples) {
  const std::string path = dir.Path("made.flac");
  SF_INFO info{};
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  info.channels = 1;
  info.samplerate = 8000;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr);
  sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return ReadFile(path);
}

// A FLAC file whose first frame is damaged after its header, or (`middle`)
// whose middle is.
std::string BrokenFlac(const TempDir& dir, bool middle = false) {
  std::vector<short> samples(middle ? 40000 : 8000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 101);
  std::string bytes = MadeFlac(dir, samples);
  const auto frame = middle ? bytes.size() / 2 : bytes.find("\xFF\xF8", 42);
  EXPECT_NE(frame, std::string::npos);
  for (std::size_t k = frame + 10; k < frame + 400 && k < bytes.size(); ++k) bytes[k] ^= 0x5A;
  return bytes;
}

void OldOutput(const TempDir& dir) { WriteFile(dir.Path("out.smp"), "old content"); }

std::vector<FailureRow> Rows() {
  const std::string wav = StereoWav();
  const std::string kRawHint = "(--raw converts the file as raw 8-bit samples)";
  return {
      {"header without data",
       {"nodata.wav", "out.smp"},
       [](const TempDir& dir) {
         WriteFile(dir.Path("nodata.wav"), StereoWav().substr(0, 36));
         OldOutput(dir);
       },
       {},
       -1,
       {"Cannot use the audio header: Error in WAV file. No 'data' chunk marker.", kRawHint},
       {{"out.smp", "old content"}}},
      {"a signature and nothing else",
       {"riff.raw", "new.smp"},
       [](const TempDir& dir) {
         WriteFile(dir.Path("riff.raw"), std::string("RIFF\0\0\0\0WAVE", 12));
       },
       {},
       -1,
       {"Cannot use the audio header: Error in WAV file. No 'data' chunk marker.", kRawHint},
       {{"new.smp", std::nullopt}}},
      {"an untagged MP3 that is not one",
       {"noise.mp3", "new.smp"},
       [](const TempDir& dir) { WriteFile(dir.Path("noise.mp3"), std::string(3000, '\x55')); },
       {},
       -1,
       {"Cannot use the audio header: Format not recognised.", kRawHint},
       {{"new.smp", std::nullopt}}},
      {"no samples",
       {"empty.wav", "out.smp"},
       [](const TempDir& dir) {
         WriteFile(dir.Path("empty.wav"), PcmWavBytes(1, 8000, 16, ""));
         OldOutput(dir);
       },
       {},
       -1,
       {"The audio file holds no samples."},
       {{"out.smp", "old content"}}},
      {"decoding error at the start",
       {"broken.flac", "out.smp"},
       [](const TempDir& dir) {
         WriteFile(dir.Path("broken.flac"), BrokenFlac(dir));
         OldOutput(dir);
       },
       {},
       -1,
       {"Error decoding audio file: Error : flac decoder lost sync."},
       {{"out.smp", "old content"}}},
      {"decoding error in pass 1",
       {"broken.flac", "out.smp"},
       [](const TempDir& dir) {
         WriteFile(dir.Path("broken.flac"), BrokenFlac(dir, true));
         OldOutput(dir);
       },
       {},
       -1,
       {"Input : FLAC 16-bit, 1 channel, 8000 Hz -> mono 8000 Hz,",
        "Error decoding audio file at sample 16384: Error : flac decoder lost sync."},
       {{"out.smp", "old content"}}},
      {"read failure of the header",
       {"in.wav", "out.smp"},
       OldOutput,
       ReadOfTheHeader(),
       -1,
       {"Error reading sample file"},
       {{"out.smp", "old content"}, {"in.wav", wav}}},
      {"read failure of the first samples",
       {"in.wav", "out.smp"},
       OldOutput,
       ReadOfTheFirstSamples(),
       -1,
       {"Error reading sample file"},
       {{"out.smp", "old content"}, {"in.wav", wav}}},
      {"output in a missing directory",
       {"in.wav", "nodir/out.smp"},
       {},
       {},
       -1,
       {"Cannot open output file"},
       {{"in.wav", wav}, {"nodir", std::nullopt}}},
      {"same file twice",
       {"in.wav", "./in.wav"},
       {},
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.wav", wav}}},
      {"read failure in pass 1",
       {"in.wav", "out.smp"},
       OldOutput,
       ReadOfPass1Block(6),
       -1,
       {kInputLine, "Error reading sample file", ""},
       {{"out.smp", "old content"}, {"in.wav", wav}}},
      {"read failure in pass 2",
       {"in.wav", "out.smp"},
       {},
       ReadOfPass2Block(6),
       -1,
       {kInputLine, kPass1Done, "", kRangeLine,
        "Fixing :   8192 = %40.96Error reading sample file."},
       {{"out.smp", std::nullopt}}},
      {"disk full",
       {"in.wav", "/dev/full"},
       {},
       {},
       -1,
       {kInputLine, kPass1Done, "", kRangeLine, "Fixing :      0 = %0.00Error writing fixed file."},
       {}},
      {"short write",
       {"in.wav", "out.smp"},
       {},
       {},
       10000,
       {kInputLine, kPass1Done, "", kRangeLine,
        "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"failed write",
       {"in.wav", "out.smp"},
       {},
       WriteOfBlock(2),
       -1,
       {kInputLine, kPass1Done, "", kRangeLine,
        "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"input close fails",
       {"in.wav", "out.smp"},
       {},
       CloseOfTheInput(),
       -1,
       {kInputLine, kPass1Done, "", kRangeLine, kPass2Done, "Error closing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"output close fails",
       {"in.wav", "out.smp"},
       {},
       CloseOfTheOutput(),
       -1,
       {kInputLine, kPass1Done, "", kRangeLine, kPass2Done, "Error closing fixed file."},
       {{"out.smp", std::nullopt}}},
  };
}

TEST(NormifyAudioFailure, MessageStatusAndFiles) {
  RunFailureTable({NORMIFY_PATH, kBanner, "in.wav", StereoWav()}, Rows());
}

// Every transfer interrupted and cut short changes nothing in the output.
TEST(NormifyAudioFailure, RetriedTransfersGiveTheSameLevels) {
  for (const auto& mode : kRetryModes) {
    TempDir dir;
    WriteFile(dir.Path("in.wav"), StereoWav());
    TermOptions options = Normify(dir, {"in.wav", "out.smp", "--rate", "8000"});
    options.env = mode;
    options.preload = FAULT_SHIM_PATH;
    PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
    const std::string with_retries = ReadFile(dir.Path("out.smp"));
    PlainResult plain = RunWithoutTerminal(Normify(dir, {"in.wav", "plain.smp", "--rate", "8000"}));
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_TRUE(with_retries == ReadFile(dir.Path("plain.smp")));
    EXPECT_EQ(with_retries.size(), 7256u);  // 20000 * 8000 / 22050, rounded
  }
}

// The samples of a WAV of 32-bit floats: its data chunk's size (stored
// little-endian) over 4.
std::size_t FloatWavSamples(const std::string& wav) {
  const std::size_t data = wav.find("data", 12);
  if (data == std::string::npos || data + 8 > wav.size()) return 0;
  std::uint32_t size = 0;
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<std::uint8_t>(wav[data + 4 + i]);
  return size / 4;
}

bool HasProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

// An MP3 without a Xing or Info frame has no count but its frames: libsndfile
// estimates one from the file's size, and the stream is read to its end
// whatever the estimate. Its levels are those of mpg123's decode of the same
// file (within one level on at most one sample in 10,000). mpg123 writes its
// decode as a WAV of floats, little-endian whatever the processor the test
// runs on (under an emulator, mpg123 is the build machine's), which NORMIFY
// reads as it reads the MP3's floats.
TEST(NormifyAudio, MpegStreamsAreReadToTheirEnd) {
  if (!HasProgram("lame") || !HasProgram("mpg123"))
    GTEST_SKIP() << "lame and mpg123 are needed (scripts/install-deps.sh)";
  // Two seconds of a 440 Hz tone at 44100 Hz, mono.
  std::string tone;
  for (int i = 0; i < 88200; ++i)
    PutLittle(tone,
              static_cast<std::uint16_t>(static_cast<std::int16_t>(
                  std::lround(16000 * std::sin(2 * 3.14159265358979 * 440 * i / 44100)))),
              2);
  struct Case {
    const char* name;
    const char* lame_options;
  };
  const Case cases[] = {
      {"VBR without a Xing frame", "-V 4 -t"},
      {"CBR without an Info frame", "-b 128 -t"},
      {"VBR with a Xing frame", "-V 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("tone.wav"), PcmWavBytes(1, 44100, 16, tone));
    const std::string make = "cd '" + dir.path() + "' && lame --quiet " + c.lame_options +
                             " tone.wav in.mp3 && mpg123 -q -e f32 -w ref.wav in.mp3";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::size_t count = FloatWavSamples(ReadFile(dir.Path("ref.wav")));
    ASSERT_GT(count, 0u);
    const PlainResult r = RunWithoutTerminal(Normify(dir, {"in.mp3", "out.smp"}));
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
    EXPECT_NE(
        r.stdout_text.find("\nInput : MPEG layer III, 1 channel, 44100 Hz -> mono 44100 Hz, " +
                           std::to_string(count) + " samples\n"),
        std::string::npos)
        << r.stdout_text;
    ASSERT_EQ(RunWithoutTerminal(Normify(dir, {"ref.wav", "ref.smp"})).exit_status, 0);
    const std::string got = ReadFile(dir.Path("out.smp"));
    const std::string want = ReadFile(dir.Path("ref.smp"));
    ASSERT_EQ(got.size(), count);
    ASSERT_EQ(want.size(), count);
    std::size_t apart = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const int d = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
      EXPECT_LE(d, 1) << "sample " << i;
      apart += d != 0 ? 1 : 0;
    }
    EXPECT_LE(apart * 10000, count);
  }
}

// The Input line counts in words: "1 sample", "2 samples", both where the
// header gives the count (WAV) and where pass 1 finds it (FLAC).
TEST(NormifyAudio, OneSampleInTheSingular) {
  for (const char* name : {"in.wav", "in.flac"}) {
    for (const int samples : {1, 2}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(samples));
      TempDir dir;
      const bool flac = std::string(name) == "in.flac";
      WriteFile(dir.Path(name), flac ? MadeFlac(dir, std::vector<short>(samples, 4096))
                                     : PcmWavBytes(1, 8000, 16, std::string(2 * samples, '\x10')));
      const PlainResult r = RunWithoutTerminal(Normify(dir, {name, "out.smp"}));
      EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
      const std::string end = samples == 1 ? ", 1 sample\n" : ", 2 samples\n";
      EXPECT_NE(r.stdout_text.find("-> mono 8000 Hz" + end), std::string::npos) << r.stdout_text;
    }
  }
}

// libsndfile and libsoxr are opened only for what needs them: the loader's
// account of a run (LD_DEBUG=libs names every library it initialises).
TEST(NormifyLibraries, LoadedOnlyForTheInputsThatNeedThem) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "the emulator runs the target's loader";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool sndfile, soxr;
  };
  const Case cases[] = {
      {"a raw file", {"in.raw", "out.smp"}, false, false},
      {"an audio file read as raw", {"--raw", "in.wav", "out.smp"}, false, false},
      {"an audio file", {"in.wav", "out.smp"}, true, false},
      {"an audio file resampled", {"--rate", "8000", "in.wav", "out.smp"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), FullRange(5000));
    WriteFile(dir.Path("in.wav"), StereoWav());
    TermOptions options = Normify(dir, c.args);
    options.env = {{"LD_DEBUG", "libs"}};
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
    ASSERT_NE(r.stderr_text.find("calling init: "), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("libsndfile.so") != std::string::npos, c.sndfile);
    EXPECT_EQ(r.stderr_text.find("libsoxr.so") != std::string::npos, c.soxr);
  }
}

// A library that cannot be loaded, or that lacks a function, fails the run
// with its name, and creates no output.
TEST(NormifyLibraries, ALibraryThatCannotBeHadIsNamed) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "the emulator sets the target's library path";
  struct Case {
    const char* name;
    const char* soname;
    bool empty_file;  // else a library without the functions
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"libsndfile not a library",
       "libsndfile.so.1",
       true,
       {"in.wav", "out.smp"},
       "Error reading audio file: libsndfile.so.1 cannot be loaded"},
      {"libsndfile without its functions",
       "libsndfile.so.1",
       false,
       {"in.wav", "out.smp"},
       "Error reading audio file: libsndfile.so.1 has no sf_open_virtual"},
      {"libsoxr not a library",
       "libsoxr.so.0",
       true,
       {"--rate=8000", "in.wav", "out.smp"},
       "Cannot resample: libsoxr.so.0 cannot be loaded"},
      {"libsoxr without its functions",
       "libsoxr.so.0",
       false,
       {"--rate=8000", "in.wav", "out.smp"},
       "Cannot resample: libsoxr.so.0 has no soxr_create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.wav"), StereoWav());
    std::filesystem::create_directory(dir.Path("lib"));
    WriteFile(dir.Path("lib/") + c.soname, c.empty_file ? "" : ReadFile(AUDIO_LIBRARY_STUB_PATH));
    TermOptions options = Normify(dir, c.args);
    options.env = {{"LD_LIBRARY_PATH", dir.Path("lib")}};
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("\n" + c.line + "\n"), std::string::npos) << r.stdout_text;
    EXPECT_EQ(r.stderr_text, "normify: in.wav: " + c.line + "\n");
    EXPECT_LE(c.line.size(), 79u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.smp")));
  }
  // Without the library, --raw still converts the file.
  TempDir dir;
  WriteFile(dir.Path("in.wav"), StereoWav());
  std::filesystem::create_directory(dir.Path("lib"));
  WriteFile(dir.Path("lib/libsndfile.so.1"), "");
  TermOptions options = Normify(dir, {"--raw", "in.wav", "out.smp"});
  options.env = {{"LD_LIBRARY_PATH", dir.Path("lib")}};
  const PlainResult r = RunWithoutTerminal(options);
  EXPECT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
  EXPECT_EQ(ReadFile(dir.Path("out.smp")).size(), StereoWav().size());
}

}  // namespace
