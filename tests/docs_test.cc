// SPDX-License-Identifier: MIT
// What the documents show, checked against the programs: the README's
// command for listening to a result, run as it is written (the WAV it makes
// holds the levels centred on zero at full scale), and the screen NORMIFY's
// manual page shows for the audio example.
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/lines.h"

namespace {

// The first indented line of the section `title` that begins with `program`.
std::string CommandOf(const std::string& readme, const std::string& title,
                      const std::string& program) {
  const auto section = readme.find("\n## " + title + "\n");
  if (section == std::string::npos) return {};
  std::istringstream lines(readme.substr(section + 1));
  std::string line;
  std::getline(lines, line);  // the title
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) break;
    if (line.rfind("    " + program + " ", 0) == 0) return line.substr(4);
  }
  return {};
}

TEST(Readme, ListeningCommandCentresTheLevelsAtFullScale) {
  const std::string command = CommandOf(ReadFile(README_PATH), "Listening to a result", "sox");
  ASSERT_FALSE(command.empty()) << "no sox command under \"Listening to a result\"";
  ASSERT_NE(command.find("voice.smp"), std::string::npos) << command;
  ASSERT_NE(command.find("voice-listen.wav"), std::string::npos) << command;
  // make test installs sox (scripts/install-deps.sh); a package build may
  // have none to run.
  if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  // Every level once, then the two ends again.
  std::string levels;
  for (int level = 1; level <= 64; ++level) levels += static_cast<char>(level);
  levels += "\x01\x40";
  WriteFile(dir.Path("voice.smp"), levels);
  // sox's own words (such as "output clipped") land in a file, which stays
  // empty: nothing clips.
  const std::string shell = "cd '" + dir.path() + "' && " + command + " 2> sox.log";
  ASSERT_EQ(std::system(shell.c_str()), 0) << command;
  EXPECT_EQ(ReadFile(dir.Path("sox.log")), "") << command;

  SF_INFO info{};
  SNDFILE* wav = sf_open(dir.Path("voice-listen.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(levels.size()));
  std::vector<short> samples(levels.size());
  EXPECT_EQ(sf_readf_short(wav, samples.data(), info.frames), info.frames);
  sf_close(wav);
  // Full scale without clipping: level 1 at -32767, level 64 at +32767.
  EXPECT_EQ(samples[0], -32767);
  EXPECT_EQ(samples[63], 32767);
  EXPECT_EQ(samples[64], samples[0]);
  EXPECT_EQ(samples[65], samples[63]);
  // Centred: level L at (L - 32.5) / 31.5, so L and 65 - L cancel out.
  long sum = 0;
  for (int i = 0; i < 64; ++i) {
    sum += samples[i];
    const double want = (i + 1 - 32.5) / 31.5 * 32767.0;
    EXPECT_NEAR(samples[i], want, 2.0) << "level " << i + 1;
  }
  EXPECT_LE(std::labs(sum), 64);
}

// The manual's screen of the audio example: the command in bold before it,
// then the lines between ".ft CW" and ".ft".
TEST(Manual, AudioScreenIsWhatNormifyShows) {
  const std::vector<std::string> page = Lines(ReadFile(NORMIFY_MANUAL_PATH));
  std::vector<std::string> args, screen;
  for (std::size_t i = 0; i < page.size() && screen.empty(); ++i) {
    const std::string bold = ".B \"normify ";
    if (page[i].rfind(bold, 0) != 0) continue;
    std::string command = page[i].substr(bold.size(), page[i].size() - bold.size() - 1);
    for (std::string::size_type at; (at = command.find("\\-")) != std::string::npos;)
      command.replace(at, 2, "-");
    std::istringstream words(command);
    for (std::string word; words >> word;) args.push_back(word);
    std::size_t j = i;
    while (j < page.size() && page[j] != ".ft CW") ++j;
    for (++j; j < page.size() && page[j] != ".ft"; ++j) screen.push_back(page[j]);
  }
  ASSERT_EQ(args.size(), 4u) << "no audio example in the manual";
  ASSERT_FALSE(screen.empty());
  TempDir dir;
  TermOptions options;
  options.argv = {NORMIFY_PATH, args[0], args[1], SOURCE_DIR "/" + args[2], dir.Path(args[3])};
  PlainResult r = RunWithoutTerminal(options);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
  std::vector<std::string> lines = Lines(r.stdout_text);
  ASSERT_GE(lines.size(), 4 + screen.size()) << r.stdout_text;
  lines.erase(lines.begin(), lines.begin() + 4);  // the banner
  lines.resize(screen.size());
  EXPECT_EQ(lines, screen);
}

}  // namespace
