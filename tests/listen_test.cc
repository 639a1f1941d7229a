// SPDX-License-Identifier: MIT
// --listen=FILE.wav end to end, for each tool: the WAV holds exactly the
// samples of the levels the output holds (for VUP, those its file decodes
// to) at the rate the rules give; wrong listening options are refused before
// any work; and under every failure, a fault injected into any write or
// close included, the output and its copy are both whole or both as they
// were.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/fault_plan.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/wav.h"

namespace {

struct Tool {
  std::string name;
  std::string path;
  std::string input;  // written to in.dat
  std::vector<std::string> options;
};

// Inputs of more than one block each, so that the copy is written in parts.
std::vector<Tool> Tools() {
  return {
      {"normify", NORMIFY_PATH, FullRange(20000), {}},
      {"unvup", UNVUP_PATH, ExampleVupWith(3 * 8192, 0x47), {}},
      // At a tolerance the decoded levels differ from the input's.
      {"vup", VUP_PATH, RandomLevels(20000, 7, 40, '\x21'), {"--tolerance=8"}},
  };
}

PlainResult RunTool(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
  TermOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = dir.path();
  options.env = std::move(env);
  if (!options.env.empty()) options.preload = FAULT_SHIM_PATH;
  return RunWithoutTerminal(options);
}

std::vector<std::string> With(std::vector<std::string> options, std::vector<std::string> more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The levels the output stands for: its bytes, or for a VUP file the bytes
// UNVUP expands it to.
std::string LevelsOf(const TempDir& dir, const Tool& tool) {
  if (tool.name != "vup") return ReadFile(dir.Path("out.dat"));
  const PlainResult expanded = RunTool(dir, UNVUP_PATH, {"out.dat", "expanded.smp"});
  EXPECT_EQ(expanded.exit_status, 0);
  return ReadFile(dir.Path("expanded.smp"));
}

TEST(Listen, EachToolWritesTheSamplesOfItsLevels) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    WriteFile(dir.Path("in.dat"), tool.input);
    const PlainResult r =
        RunTool(dir, tool.path, With(tool.options, {"--listen=copy.wav", "in.dat", "out.dat"}));
    ASSERT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::optional<Wav> wav = ParseWav(ReadFile(dir.Path("copy.wav")));
    ASSERT_TRUE(wav.has_value());
    const std::string levels = LevelsOf(dir, tool);
    EXPECT_EQ(wav->riff_size, 36 + 2 * levels.size());
    EXPECT_EQ(wav->format, 1);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->rate, 8000u);
    EXPECT_EQ(wav->byte_rate, 16000u);
    EXPECT_EQ(wav->block_align, 2);
    EXPECT_EQ(wav->bits, 16);
    EXPECT_EQ(wav->samples, ExpectedListenSamples(levels));
    if (tool.name == "vup") {
      EXPECT_NE(levels, tool.input) << "the copy of a tolerance is the input's";
    }
    EXPECT_TRUE(HiddenFiles(dir.path()).empty());
  }
}

TEST(Listen, TheRateAskedForElseTheAudioInputsElse8000) {
  // A second of a 16-bit sine-like ramp at 11025 Hz.
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 11025; ++i)
    ramp.push_back(static_cast<std::int16_t>((i % 200) * 300 - 30000));
  const std::string wav_11025 = WavBytes(11025, ramp);
  struct Case {
    const char* name;
    std::string program;
    std::string input;
    std::vector<std::string> options;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"normify raw", NORMIFY_PATH, FullRange(1000), {}, 8000},
      {"normify raw, --listen-rate", NORMIFY_PATH, FullRange(1000), {"--listen-rate=22050"}, 22050},
      {"normify audio", NORMIFY_PATH, wav_11025, {}, 11025},
      {"normify audio, --rate", NORMIFY_PATH, wav_11025, {"--rate", "8000"}, 8000},
      {"normify audio, both",
       NORMIFY_PATH,
       wav_11025,
       {"--rate=8000", "--listen-rate", "16000"},
       16000},
      {"unvup", UNVUP_PATH, ExampleVup(), {}, 8000},
      {"unvup, --listen-rate", UNVUP_PATH, ExampleVup(), {"--listen-rate=1"}, 1},
      {"vup, --listen-rate",
       VUP_PATH,
       RandomLevels(100, 1, 3, '\x21'),
       {"--listen-rate=1000000"},
       1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.dat"), c.input);
    const PlainResult r =
        RunTool(dir, c.program, With(c.options, {"in.dat", "out.dat", "--listen", "copy.wav"}));
    ASSERT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
    const std::optional<Wav> wav = ParseWav(ReadFile(dir.Path("copy.wav")));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->rate, c.rate);
    EXPECT_EQ(wav->byte_rate, 2 * c.rate);
    EXPECT_EQ(wav->samples, ExpectedListenSamples(
                                c.program == VUP_PATH ? c.input : ReadFile(dir.Path("out.dat"))));
  }
}

TEST(Listen, WrongListeningOptionsAreRefusedBeforeAnyWork) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;  // on the screen and, after "TOOL: ", on standard error
  };
  const Case cases[] = {
      {"rate 0",
       {"--listen=copy.wav", "--listen-rate=0", "in.dat", "out.dat"},
       "Invalid --listen-rate value: 0 (a whole number of Hz, 1 to 1000000)."},
      {"rate not a number",
       {"--listen=copy.wav", "--listen-rate", "8k", "in.dat", "out.dat"},
       "Invalid --listen-rate value: 8k (a whole number of Hz, 1 to 1000000)."},
      {"rate without a copy",
       {"--listen-rate=8000", "in.dat", "out.dat"},
       "Option --listen-rate needs --listen."},
      {"a copy with -d",
       {"--listen=copy.wav", "-d", ".", "in.dat"},
       "Option --listen cannot be used with -d: it names one file."},
      {"standard output",
       {"--listen=-", "in.dat", "out.dat"},
       "Invalid --listen value: - (a file name; a WAV cannot go to standard output)."},
      {"no name",
       {"--listen=", "in.dat", "out.dat"},
       "Invalid --listen value:  (a file name; a WAV cannot go to standard output)."},
  };
  for (const Tool& tool : Tools()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.name + ": " + c.name);
      TempDir dir;
      WriteFile(dir.Path("in.dat"), tool.input);
      const PlainResult r = RunTool(dir, tool.path, c.args);
      EXPECT_EQ(r.exit_status, 2);
      EXPECT_NE(r.stdout_text.find(c.line + "\n"), std::string::npos) << r.stdout_text;
      EXPECT_EQ(r.stderr_text, tool.name + ": " + c.line + "\n");
      EXPECT_FALSE(Exists(dir.Path("out.dat")));
      EXPECT_FALSE(Exists(dir.Path("copy.wav")));
      EXPECT_FALSE(Exists(dir.Path("in.smp")));
      EXPECT_FALSE(Exists(dir.Path("in.vup")));
    }
  }
}

// What a failed run must leave: the earlier output and the earlier copy
// exactly, and no temporary.
void ExpectBothAsBefore(const TempDir& dir) {
  EXPECT_EQ(ReadFile(dir.Path("out.dat")), "earlier output");
  EXPECT_EQ(ReadFile(dir.Path("copy.wav")), "earlier copy");
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

TEST(Listen, ACopyThatFailsFailsTheRunAndLeavesNoOutput) {
  struct Case {
    const char* name;
    std::string listen;
    std::string message;  // on the screen, at the end of a line
    std::string reason;
  };
  const std::string cannot = "Cannot create listening copy";
  const Case cases[] = {
      {"missing folder", "nodir/copy.wav", cannot, "nodir/copy.wav: No such file or directory"},
      {"the output", "./out.dat", cannot, "./out.dat: the listening copy would replace the output"},
      {"the input", "in.dat", cannot, "in.dat: it is the input"},
      // libsndfile writes the header with the first samples.
      {"a full device", "/dev/full", "Error writing listening copy",
       "/dev/full: No space left on device"},
  };
  for (const Tool& tool : Tools()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.name + ": " + c.name);
      TempDir dir;
      WriteFile(dir.Path("in.dat"), tool.input);
      WriteFile(dir.Path("out.dat"), "earlier output");
      WriteFile(dir.Path("copy.wav"), "earlier copy");
      const PlainResult r = RunTool(
          dir, tool.path, With(tool.options, {"--listen=" + c.listen, "in.dat", "out.dat"}));
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_NE(r.stdout_text.find(c.message + "\n"), std::string::npos) << r.stdout_text;
      EXPECT_EQ(r.stderr_text, tool.name + ": " + c.reason + "\n");
      EXPECT_EQ(ReadFile(dir.Path("in.dat")), tool.input);
      ExpectBothAsBefore(dir);
    }
  }
}

// Every write on a regular file failed in turn, from the first until a run
// goes through (it has fewer such writes), and each of the first closes:
// a run that fails ends with status 1 and leaves both files as they were
// (one that goes through, as a close of an input that was only read may,
// leaves both new and whole), and at least one fault is the copy's, said on
// the screen and on standard error.
TEST(Listen, AFaultAnywhereLeavesBothOrNeither) {
  struct Sweep {
    Fault::Call call;
    long last;  // the last call failed, or 0: until a run goes through
  };
  // A run closes its input, its output and the copy, and nothing more on
  // regular files.
  const Sweep sweeps[] = {{Fault::kWrite, 0}, {Fault::kClose, 6}};
  constexpr long kMostWrites = 200;
  for (const Tool& tool : Tools()) {
    for (const Sweep& sweep : sweeps) {
      bool copy_failed = false;
      bool went_through = false;
      const long last = sweep.last != 0 ? sweep.last : kMostWrites;
      for (long number = 1; number <= last; ++number) {
        SCOPED_TRACE(tool.name + (sweep.call == Fault::kWrite ? ": write " : ": close ") +
                     std::to_string(number));
        TempDir dir;
        WriteFile(dir.Path("in.dat"), tool.input);
        WriteFile(dir.Path("out.dat"), "earlier output");
        WriteFile(dir.Path("copy.wav"), "earlier copy");
        const PlainResult r =
            RunTool(dir, tool.path, With(tool.options, {"--listen=copy.wav", "in.dat", "out.dat"}),
                    Fault{sweep.call, number}.Env());
        if (r.exit_status == 0) {
          went_through = true;
          EXPECT_TRUE(ParseWav(ReadFile(dir.Path("copy.wav"))).has_value());
          EXPECT_NE(ReadFile(dir.Path("out.dat")), "earlier output");
          if (sweep.last == 0) break;
          continue;
        }
        EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
        ExpectBothAsBefore(dir);
        if (r.stdout_text.find("Error writing listening copy") != std::string::npos) {
          copy_failed = true;
          EXPECT_EQ(r.stderr_text, tool.name + ": copy.wav: Input/output error\n");
        }
      }
      EXPECT_TRUE(went_through) << tool.name << ": no run went through";
      EXPECT_TRUE(copy_failed) << tool.name << ": no fault reached the copy";
    }
  }
}

TEST(Listen, ACopyBesideStandardOutputIsStillAFile) {
  TempDir dir;
  WriteFile(dir.Path("in.dat"), FullRange(1000));
  TermOptions options;
  options.argv = {NORMIFY_PATH, "--listen=copy.wav", "in.dat", "-"};
  options.cwd = dir.path();
  options.stdout_path = dir.Path("stdout.smp");
  const PlainResult r = RunWithoutTerminal(options);
  ASSERT_EQ(r.exit_status, 0) << r.stderr_text;
  const std::optional<Wav> wav = ParseWav(ReadFile(dir.Path("copy.wav")));
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->samples, ExpectedListenSamples(ReadFile(dir.Path("stdout.smp"))));
}

}  // namespace
