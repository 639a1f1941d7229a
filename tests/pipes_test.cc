// SPDX-License-Identifier: MIT
// `-` as the input (standard input) and as the output (standard output) of
// each tool: the same bytes as the runs with files, NORMIFY into VUP through
// a pipe, an audio file through a pipe, `./-` as a file of that name, no
// copy left in $TMPDIR, and a terminal as standard input refused.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/inputs.h"

namespace {

struct Row {
  std::string name;
  std::string command;  // a shell line in the row's folder: $N, $U, $V the tools
  int status;
  std::string stderr_text;
};

// Each row compares what the pipe gave with a run on files, in the same
// line: status 0 means both ran and the bytes are equal.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"normify from standard input",
       R"(cat in.raw | "$N" -q - a.smp && "$N" -q in.raw b.smp && cmp a.smp b.smp)", 0, ""},
      {"normify to standard output",
       R"("$N" in.raw - 2>/dev/null | cat > a.smp && "$N" -q in.raw b.smp && cmp a.smp b.smp)", 0,
       ""},
      {"normify to standard output that is a file",
       R"("$N" -q in.raw - > a.smp && "$N" -q in.raw b.smp && cmp a.smp b.smp)", 0, ""},
      {"normify of an audio file through a pipe",
       R"(cat "$W" | "$N" -q --rate 8000 - a.smp && "$N" -q --rate 8000 "$W" b.smp && cmp a.smp b.smp)",
       0, ""},
      {"normify into vup",
       R"("$N" in.raw - 2>/dev/null | "$V" -q - a.vup && "$N" -q in.raw t.smp && "$V" -q t.smp b.vup && cmp a.vup b.vup)",
       0, ""},
      {"unvup from standard input",
       R"(cat packed | "$U" -q - a.smp && "$U" -q packed b.smp && cmp a.smp b.smp)", 0, ""},
      {"unvup to standard output",
       R"("$U" -q packed - | cat > a.smp && "$U" -q packed b.smp && cmp a.smp b.smp)", 0, ""},
      {"unvup both ways",
       R"(cat packed | "$U" -q - - | cat > a.smp && "$U" -q packed b.smp && cmp a.smp b.smp)", 0,
       ""},
      {"vup from standard input",
       R"(cat levels | "$V" -q - a.vup && "$V" -q levels b.vup && cmp a.vup b.vup)", 0, ""},
      {"vup both ways",
       R"(cat levels | "$V" -q - - | cat > a.vup && "$V" -q levels b.vup && cmp a.vup b.vup)", 0,
       ""},
      {"a file called -",
       R"(cp in.raw ./- && "$N" -q ./- ./-.smp && "$N" -q in.raw b.smp && cmp ./-.smp b.smp)", 0,
       ""},
      {"unvup of an empty pipe", R"(cat < /dev/null | "$U" -q - a.smp)", 1,
       "unvup: -: empty file\n"},
      {"no folder for the copy", R"(cat in.raw | TMPDIR=missing "$N" -q - a.smp)", 1,
       "normify: -: cannot copy standard input to a temporary file: No such file or directory\n"},
  };
  return rows;
}

bool EmptyFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  int entries = 0;
  while (readdir(dir) != nullptr) ++entries;
  closedir(dir);
  return entries == 2;  // . and ..
}

TEST(Pipes, DashIsStandardInputAndOutput) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), FullRange(20000));
    WriteFile(dir.Path("levels"), RandomLevels(20000, 7, 3, 32));
    WriteFile(dir.Path("packed"), ExampleVup());
    const std::string tmp = dir.Path("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    TermOptions options;
    options.argv = {"/bin/sh", "-c", row.command};
    options.cwd = dir.path();
    options.env = {{"N", NORMIFY_PATH},
                   {"U", UNVUP_PATH},
                   {"V", VUP_PATH},
                   {"W", EXAMPLES_DIR "/speech.wav"},
                   {"TMPDIR", tmp}};
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.exit_status, row.status) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.stderr_text, row.stderr_text);
    EXPECT_TRUE(EmptyFolder(tmp)) << "a copy of standard input was left";
  }
}

TEST(Pipes, TerminalAsStandardInputIsRefused) {
  for (const std::string program : {NORMIFY_PATH, UNVUP_PATH, VUP_PATH}) {
    SCOPED_TRACE(program);
    TempDir dir;
    TermOptions options;
    options.argv = {program, "-", "out"};
    options.cwd = dir.path();
    const TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << r.Screen();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.Screen().find("Standard input is a terminal."), std::string::npos) << r.Screen();
    const std::string tool = program.substr(program.rfind('/') + 1);
    EXPECT_EQ(r.stderr_text, tool + ": -: standard input is a terminal\n");
    struct stat info;
    EXPECT_NE(stat(dir.Path("out").c_str(), &info), 0) << "an output was made";
  }
}

}  // namespace
