// SPDX-License-Identifier: MIT
#include "lib/vup/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib/vup/format.h"
#include "tests/testlib/vup_image.h"
#include "tests/testlib/vup_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fixture {
  std::string name;
  Bytes file;
  Bytes expected;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// The 20-byte example file: steps +1..+6 / -6..-1, first value 2, code bytes
// AB 14 07 (codes 11 10 4 1 7 0: three deltas, an escape with data 7, and an
// escape in the last nibble).
const Bytes kExampleFile = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFA, 0xFB, 0xFC, 0xFD,
                            0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x20, 0xAB, 0x14, 0x07};

Bytes ExampleHeaderWith(const Bytes& code_bytes) {
  Bytes file(kExampleFile.begin(), kExampleFile.begin() + kVupHeaderSize);
  for (std::uint8_t b : code_bytes) file.push_back(b);
  return file;
}

// 16383 codes of step +1 fill a whole 8192-byte block but its last high
// nibble, which holds the escape code 2; its data nibble 5 is the low nibble
// of the next block's first byte.
Fixture EscapeAcrossBlocks() {
  Bytes codes(2 * kInputBlockSize - 1, 4);
  codes.push_back(2);
  codes.push_back(5);
  Bytes expected = {3};
  for (std::size_t i = 1; i < 2 * kInputBlockSize; ++i)
    expected.push_back(static_cast<std::uint8_t>(((2 + i) & 0x3F) + 1));
  expected.push_back(2 * 16 + 5 + 1);
  return {"EscapeAcrossBlocks", PackVup(kSmallSteps, 2, codes), expected};
}

// Every nibble in each decoder state, with the small steps. `prefix` brings
// the decoder into the state and `before` is its output so far; the nibble n
// under test is followed by the data nibble 5 when it is an escape code and
// the row does not take n as data itself. `last[n]` is the byte n yields.
struct StateRow {
  std::string state;
  std::uint8_t first_value;
  Bytes prefix;
  Bytes before;
  bool n_is_data;
  Bytes last;
};

const StateRow kStates[] = {
    // Running value 3 after the delta +1.
    {"AfterDelta", 2, {4}, {3, 4}, false, {6, 22, 38, 54, 5, 6, 7, 8, 9, 10, 62, 63, 64, 1, 2, 3}},
    // Running value 1 after the escape 0 with data 1: steps below -1 wrap.
    {"AfterEscape",
     2,
     {0, 1},
     {3, 2},
     false,
     {6, 22, 38, 54, 3, 4, 5, 6, 7, 8, 60, 61, 62, 63, 64, 1}},
    // The escape 3 waits for its data: every nibble is data.
    {"EscapeAwaitingData",
     2,
     {3},
     {3},
     true,
     {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}},
};

std::vector<Fixture> AllFixtures() {
  VupSteps zero_first = kSmallSteps;
  zero_first[0] = 0;
  VupSteps extremes = kSmallSteps;
  extremes[0] = 0x7F;
  extremes[1] = static_cast<std::int8_t>(0x80);
  std::vector<Fixture> fixtures = {
      {"WorkedExample", kExampleFile, {0x03, 0x3E, 0x38, 0x39, 0x18}},
      {"HeaderOnly", ExampleHeaderWith({}), {0x03}},
      {"TwoDeltas", ExampleHeaderWith({0x44}), {0x03, 0x04, 0x05}},
      // The low nibble 0 starts an escape whose data is the file's last nibble.
      {"EscapeDataLastNibble", ExampleHeaderWith({0x30}), {0x03, 0x04}},
      {"EscapeDataLastNibbleAfterDeltas",
       ExampleHeaderWith({0xAB, 0x30}),
       {0x03, 0x3E, 0x38, 0x04}},
      EscapeAcrossBlocks(),
      // Stored 0xFF: value 255, first byte 0; +1 wraps the value to 0.
      {"FirstByteFF", PackVup(kSmallSteps, 0xFF, {4}), {0x00, 0x01}},
      // Stored 0x04: value 64, first byte 65; step 0 then shows 64 modulo 64.
      {"FirstByte04", PackVup(zero_first, 0x40, {4, 4}), {0x41, 0x01, 0x01}},
      // +127 and -128 modulo 256, from the value 0.
      {"Steps7F80", PackVup(extremes, 0, {4, 5, 4, 5}), {0x01, 0x40, 0x40, 0x3F, 0x3F}},
  };
  for (const StateRow& row : kStates) {
    for (std::uint8_t n = 0; n < 16; ++n) {
      Bytes codes = row.prefix;
      codes.push_back(n);
      if (!row.n_is_data && n < kFirstDeltaCode) codes.push_back(5);
      Bytes expected = row.before;
      expected.push_back(row.last[n]);
      fixtures.push_back({row.state + "Nibble" + std::to_string(n),
                          PackVup(kSmallSteps, row.first_value, codes), expected});
    }
  }
  return fixtures;
}

class VupDecoderTest : public testing::TestWithParam<Fixture> {};

// DecodeSamples, the table, the nibble loop and each vector path that runs
// here.
std::vector<std::pair<DecodeBy, std::string>> PathsThatRunHere() {
  std::vector<std::pair<DecodeBy, std::string>> paths = {
      {DecodeBy::kChosenPath, "DecodeSamples"},
      {DecodeBy::kByteTable, "by byte table"},
      {DecodeBy::kNibble, "by nibble"},
  };
  for (const DecoderPath& path : DecoderPaths())
    if (path.decode_groups != nullptr && PathRunsHere(path.path))
      paths.push_back({path, PathName(path.path)});
  return paths;
}

TEST_P(VupDecoderTest, DecodesWholeAndInEveryBlockSize) {
  const Fixture& f = GetParam();
  for (const auto& [decode_by, name] : PathsThatRunHere()) {
    SCOPED_TRACE(name);
    auto whole = DecodeVupImage(f.file.data(), f.file.size(), {}, decode_by);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, f.expected);
    // Blocks of every size up to the whole code stream (at most 64 bytes), and
    // blocks whose sizes keep changing.
    std::size_t code_bytes = f.file.size() - kVupHeaderSize;
    for (std::size_t size = 1; size <= std::min<std::size_t>(code_bytes, 64); ++size)
      EXPECT_EQ(DecodeVupImage(f.file.data(), f.file.size(), {size}, decode_by), f.expected)
          << "blocks of " << size;
    EXPECT_EQ(DecodeVupImage(f.file.data(), f.file.size(), {3, 1, 8192, 2, 7}, decode_by),
              f.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VupDecoderTest, testing::ValuesIn(AllFixtures()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                           return info.param.name;
                         });

TEST(VupDecoderTest, TooShortForHeader) {
  for (std::size_t size = 0; size < kVupHeaderSize; ++size)
    EXPECT_FALSE(DecodeVupImage(kExampleFile.data(), size).has_value()) << size;
}

TEST(VupWriterTest, PacksTheExampleFile) {
  EXPECT_EQ(PackVup(kSmallSteps, 2, {11, 10, 4, 1, 7, 0}), kExampleFile);
  EXPECT_EQ(PackVup(kSmallSteps, 2, {11, 10, 4, 1, 7}), kExampleFile);
}

TEST(VupWriterTest, PackedLevelsDecodeToThemselves) {
  Bytes levels = {1, 64, 2, 3, 9, 9, 3, 40, 41, 35, 64, 1, 33};
  Bytes file = PackLevels(kSmallSteps, levels);
  EXPECT_EQ(DecodeVupImage(file.data(), file.size()), levels);
}

// Every loop from the same start, fed the same blocks: the nibble loop, the
// table and each vector path that runs here (DecodeSamples is one of these;
// the paths not run here are named on the test's output). Each block's output goes into a
// buffer of exactly 2 * length bytes, so a store past it shows under
// AddressSanitizer.
class AllPaths {
 public:
  AllPaths(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value) {
    auto add = [&](std::string name, Decode decode) {
      decoders_.push_back({std::move(name), std::make_unique<VupDecoder>(delta_table, first_value),
                           std::move(decode)});
    };
    add("by nibble", [](VupDecoder& d, const Bytes& b, std::uint8_t* out) {
      return d.DecodeSamplesByNibble(b.data(), b.size(), out);
    });
    add("by table", [](VupDecoder& d, const Bytes& b, std::uint8_t* out) {
      return d.DecodeSamplesByTable(b.data(), b.size(), out);
    });
    for (const DecoderPath& path : DecoderPaths()) {
      if (path.decode_groups == nullptr || !PathRunsHere(path.path)) continue;
      add(PathName(path.path), [&path](VupDecoder& d, const Bytes& b, std::uint8_t* out) {
        return d.DecodeSamplesWith(path, b.data(), b.size(), out);
      });
    }
  }

  testing::AssertionResult Feed(const Bytes& block) {
    Bytes want;
    bool want_pending = false;
    for (Path& path : decoders_) {
      const std::size_t room = 2 * block.size();
      std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
      const Bytes got(out.get(), out.get() + path.decode(*path.decoder, block, out.get()));
      if (&path == &decoders_.front()) {
        want = got;
        want_pending = path.decoder->escape_pending();
      } else if (got != want || path.decoder->escape_pending() != want_pending) {
        return testing::AssertionFailure()
               << path.name << " differs from the nibble loop for a block of " << block.size();
      }
    }
    return testing::AssertionSuccess();
  }

 private:
  using Decode = std::function<std::size_t(VupDecoder&, const Bytes&, std::uint8_t*)>;
  struct Path {
    std::string name;
    std::unique_ptr<VupDecoder> decoder;
    Decode decode;
  };
  std::vector<Path> decoders_;
};

TEST(VupDecoderPathsTest, TheChosenPathIsTheWidestThatRunsHere) {
  const DecoderPath& chosen = ChosenDecoderPath();
  for (const DecoderPath& path : DecoderPaths())
    std::cout << "  path " << PathName(path.path)
              << (PathRunsHere(path.path) ? ": runs here" : ": not run")
              << (&path == &chosen ? ", chosen" : "") << "\n";
  EXPECT_TRUE(PathRunsHere(chosen.path));
  for (const DecoderPath& path : DecoderPaths())
    if (&path > &chosen) {
      EXPECT_FALSE(PathRunsHere(path.path)) << PathName(path.path);
    }
}

void RandomFill(std::mt19937& random, std::uint8_t* bytes, std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(byte(random));
}

// Streams cut into blocks of every length from 0 to 8192 in turn. In
// uniform bytes about a quarter of the nibbles are escape codes, so escapes
// end blocks and bytes with their data in the next one all along. Bytes whose
// nibbles are mostly escape codes (0x00 to 0x33, a few deltas among them)
// make long runs in which whether an escape waits depends on a byte far back,
// across groups and blocks; every seventh length has such a block too.
TEST(VupDecoderPathsTest, AgreeOnRandomBlocksOfEveryLength) {
  std::mt19937 random(20261220);
  std::uint8_t delta_table[kDeltaTableSize];
  RandomFill(random, delta_table, kDeltaTableSize);
  AllPaths uniform(delta_table, 0xA7), escapes(delta_table, 0x15);
  std::uniform_int_distribution<int> escape_code(0, kFirstDeltaCode - 1), any_code(0, 15);
  auto mostly_escape = [&] {
    return escape_code(random) == 0 ? any_code(random) : escape_code(random);
  };
  Bytes block;
  for (std::size_t length = 0; length <= kInputBlockSize; ++length) {
    block.resize(length);
    RandomFill(random, block.data(), length);
    ASSERT_TRUE(uniform.Feed(block)) << "uniform, length " << length;
    if (length % 7 != 0) continue;  // every remainder modulo a group, all the same
    for (auto& b : block) b = static_cast<std::uint8_t>(mostly_escape() | mostly_escape() << 4);
    ASSERT_TRUE(escapes.Feed(block)) << "mostly escapes, length " << length;
  }
}

// Every byte value in every state: no escape pending, or each escape code
// waiting for its data nibble, which the byte's low nibble then is. The byte
// comes alone (the table), and as every lane of a 64-byte group with the
// state carried into its first lane and out of its last (the vector path).
// The blocks that follow show the running value and state each left behind.
TEST(VupDecoderPathsTest, AgreeOnEveryByteInEveryState) {
  std::uint8_t delta_table[kDeltaTableSize];
  for (std::size_t k = 0; k < kDeltaTableSize; ++k)
    delta_table[k] = static_cast<std::uint8_t>(k * 37 + 200);
  const Bytes kIntoState[] = {{0x44}, {0x04}, {0x14}, {0x24}, {0x34}};
  for (const Bytes& into : kIntoState) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t length : {1, 64}) {
        AllPaths paths(delta_table, 0x3D);
        ASSERT_TRUE(paths.Feed(into));
        ASSERT_TRUE(paths.Feed(Bytes(length, static_cast<std::uint8_t>(byte))))
            << length << " of byte " << byte;
        ASSERT_TRUE(paths.Feed({0x9C, 0x05})) << "after byte " << byte;
        ASSERT_TRUE(paths.Feed(Bytes(64, 0x05))) << "after byte " << byte;
      }
    }
  }
}

}  // namespace
