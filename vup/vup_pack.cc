// vup_pack LEVELS OUT [STEP4 ... STEP15]
//
// Packs a sample file of player levels (bytes 1 to 64) into a VUP file with
// the given delta table (default +1..+6 / -6..-1): a delta code wherever a
// step reaches the next level, an escape code elsewhere. For examples and
// benchmarks only; it is not installed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "vup/writer.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 3 + 12) {
    std::fprintf(stderr, "usage: vup_pack LEVELS OUT [STEP4 ... STEP15]\n");
    return 2;
  }
  VupSteps steps = kSmallSteps;
  if (argc == 3 + 12) {
    for (int k = 0; k < 12; ++k) {
      long step = std::strtol(argv[3 + k], nullptr, 0);
      if (step < -128 || step > 127) {
        std::fprintf(stderr, "vup_pack: step %s out of range\n", argv[3 + k]);
        return 2;
      }
      steps[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(step);
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> levels((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "vup_pack: cannot read %s\n", argv[1]);
    return 1;
  }
  if (levels.empty()) {
    std::fprintf(stderr, "vup_pack: %s is empty\n", argv[1]);
    return 1;
  }
  for (std::uint8_t level : levels) {
    if (level < 1 || level > 64) {
      std::fprintf(stderr, "vup_pack: %s holds a byte that is no player level\n", argv[1]);
      return 1;
    }
  }
  std::vector<std::uint8_t> file = PackLevels(steps, levels);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "vup_pack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
