// The README's command for listening to a result, run as it is written: the
// WAV it makes holds the levels centred on zero at full scale.
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"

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
  const std::string shell = "cd '" + dir.path() + "' && " + command + " 2>&1";
  ASSERT_EQ(std::system(shell.c_str()), 0) << command;

  SF_INFO info{};
  SNDFILE* wav = sf_open(dir.Path("voice-listen.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(levels.size()));
  std::vector<short> samples(levels.size());
  EXPECT_EQ(sf_readf_short(wav, samples.data(), info.frames), info.frames);
  sf_close(wav);
  // Full scale: level 1 at -1.0, level 64 at +1.0 (a sixteenth-bit short of it).
  EXPECT_EQ(samples[0], -32768);
  EXPECT_GE(samples[63], 32766);
  EXPECT_EQ(samples[64], samples[0]);
  EXPECT_EQ(samples[65], samples[63]);
  // Centred: level L at (L - 32.5) / 31.5, so L and 65 - L cancel out.
  long sum = 0;
  for (int i = 0; i < 64; ++i) {
    sum += samples[i];
    const double want = (i + 1 - 32.5) / 31.5 * 32768.0;
    EXPECT_NEAR(samples[i], want, 2.0) << "level " << i + 1;
  }
  EXPECT_LE(std::labs(sum), 64);
}

}  // namespace
