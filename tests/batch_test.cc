// SPDX-License-Identifier: MIT
// -d DIR over several inputs, for each tool: the outputs named after the
// inputs and equal to single runs, a failure that lets the next input go on
// (status 1), the refusals made before any work (status 2: two inputs for one
// output, an output that is an input, a missing folder), --signed for every
// input, and a Ctrl-C in the middle that keeps the outputs completed and
// leaves no temporary.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>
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
  std::set<std::string> outputs;  // what out/ holds afterwards
};

// A row that compares with single runs does so in its own line (cmp), after
// the batch, so that its status says both.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"normify with a failing input",
       R"("$N" -d out a.raw empty.raw b > log; s=$?; "$N" -q a.raw a1 && "$N" -q b b1 &&)"
       R"( cmp a1 out/a.smp && cmp b1 out/b.smp && grep -q "^File : empty.raw -> out/empty.smp$" log &&)"
       R"( exit $s)",
       1,
       "normify: empty.raw: empty file\n",
       {"a.smp", "b.smp"}},
      {"normify --signed for every input",
       R"("$N" -q -d out/ --signed a.raw b && "$N" -q a.raw a1 signed && "$N" -q b b1 signed &&)"
       R"( cmp a1 out/a.smp && cmp b1 out/b.smp)",
       0,
       "",
       {"a.smp", "b.smp"}},
      {"unvup",
       R"("$U" -q -d out packed.vup x/other; s=$?; "$U" -q packed.vup p1 && cmp p1 out/packed.smp && exit $s)",
       1,
       "unvup: x/other: No such file or directory\n",
       {"packed.smp"}},
      {"vup",
       R"("$V" -q -d out levels.smp && "$V" -q levels.smp l1 && cmp l1 out/levels.vup)",
       0,
       "",
       {"levels.vup"}},
      {"two inputs for one output",
       R"("$N" -q -d out a.raw x/a.wav)",
       2,
       "normify: x/a.wav: would write out/a.smp as a.raw does\n",
       {}},
      {"an output that is an input",
       R"(cp levels.smp out/l.vup && "$V" -q -d out levels.smp out/l.vup)",
       2,
       "vup: out/l.vup: the output of out/l.vup is an input\n",
       {"l.vup"}},
      {"a missing folder",
       R"("$U" -q -d missing packed.vup)",
       2,
       "unvup: missing: No such file or directory\n",
       {}},
      {"a file as the folder",
       R"("$U" -q -d packed.vup packed.vup)",
       2,
       "unvup: packed.vup: Not a directory\n",
       {}},
  };
  return rows;
}

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

void WriteInputs(const TempDir& dir) {
  WriteFile(dir.Path("a.raw"), FullRange(20000));
  WriteFile(dir.Path("b"), RandomLevels(3000, 5, 200, 9));
  WriteFile(dir.Path("empty.raw"), "");
  WriteFile(dir.Path("levels.smp"), RandomLevels(20000, 7, 3, 32));
  WriteFile(dir.Path("packed.vup"), ExampleVup());
  ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
}

TEST(Batch, OutputFolderOverSeveralInputs) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteInputs(dir);
    TermOptions options;
    options.argv = {"/bin/sh", "-c", row.command};
    options.cwd = dir.path();
    options.env = {{"N", NORMIFY_PATH}, {"U", UNVUP_PATH}, {"V", VUP_PATH}};
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.exit_status, row.status) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.stderr_text, row.stderr_text);
    EXPECT_EQ(Entries(dir.Path("out")), row.outputs);
  }
}

// The second input's output is a FIFO that nobody reads: its run waits in
// the open, where the Ctrl-C comes once its File line shows.
TEST(Batch, CtrlCEndsTheCommandKeepingCompletedOutputs) {
  TempDir dir;
  WriteInputs(dir);
  WriteFile(dir.Path("c.raw"), FullRange(100));
  ASSERT_EQ(mkfifo(dir.Path("out/b.smp").c_str(), 0644), 0);
  TermOptions options;
  options.argv = {NORMIFY_PATH, "-d", "out", "a.raw", "b", "c.raw"};
  options.cwd = dir.path();
  options.send_when = "File : b -> out/b.smp";
  options.send_bytes = "\x03";
  const TermResult r = RunInTerminal(options);
  EXPECT_FALSE(r.timed_out) << r.Screen();
  EXPECT_EQ(r.signal, SIGINT) << r.Screen();
  EXPECT_EQ(Entries(dir.Path("out")), (std::set<std::string>{"a.smp", "b.smp"}));
  EXPECT_EQ(ReadFile(dir.Path("out/a.smp")), LevelsOfFullRange(FullRange(20000)));
  EXPECT_EQ(r.Screen().find("File : c.raw"), std::string::npos) << r.Screen();
}

}  // namespace
