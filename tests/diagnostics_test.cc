// SPDX-License-Identifier: MIT
// The line on standard error that names the file of a failure and its
// reason, for each tool, one row per kind of failure; the screen still goes
// to standard output, and a third NORMIFY argument that is not the keyword
// is named by a warning.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/inputs.h"

namespace {

// A row is one shell run and what it must leave behind. Rows() builds the table, and the first
// test replays it row by row in a fresh folder, handing `command` and `program` to `/bin/sh -c`
// and then comparing `status` and `stderr_text` exactly. File names in a command are relative, so
// they resolve only against the fixtures which that test writes before the run.
struct Row {
  std::string name;
  std::string program;
  // The shell form lets a row build a pipe or change user, which a plain argument list could not.
  // The quotes around $0 keep a program path with spaces in one piece.
  std::string command;  // a shell line, "$0" the program, in the row's folder
  // The table expects 0 for a run that only warns, 1 for a file that fails and 2 for a wrong
  // argument count.
  int status;
  std::string stderr_text;
};

// Runs as nobody, for whom a file of mode 000 cannot be opened (the tests
// run as root, who opens anything).
const std::string kAsNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Some rows also pin the order of checks. "unvup output in a missing folder" reads the file
// `empty`, yet expects the complaint about nodir/out.smp, so the output must fail before the empty
// input is reported. In the pipe rows the status is the tool's, since a shell pipeline returns
// that of its last command, and the few bytes of `levels` fit in the pipe, so cat cannot block.
std::vector<Row> Rows() {
  const std::string normify = NORMIFY_PATH, unvup = UNVUP_PATH, vup = VUP_PATH;
  return {
      {"normify missing input", normify, R"("$0" missing.raw out.smp)", 1,
       "normify: missing.raw: No such file or directory\n"},
      {"normify input without permission", normify, kAsNobody + R"("$0" locked in.smp)", 1,
       "normify: locked: Permission denied\n"},
      {"normify folder as input", normify, R"("$0" folder out.smp)", 1,
       "normify: folder: Is a directory\n"},
      {"normify empty input", normify, R"("$0" empty out.smp)", 1, "normify: empty: empty file\n"},
      {"normify pipe as input", normify, R"(cat levels | "$0" /dev/stdin out.smp)", 1,
       "normify: /dev/stdin: not a regular file: the input is read twice\n"},
      {"normify output in a missing folder", normify, R"("$0" levels nodir/out.smp)", 1,
       "normify: nodir/out.smp: No such file or directory\n"},
      {"normify folder as output", normify, R"("$0" levels folder)", 1,
       "normify: folder: Is a directory\n"},
      {"normify full disk", normify, R"("$0" levels /dev/full)", 1,
       "normify: /dev/full: No space left on device\n"},
      {"normify not the keyword", normify, R"("$0" levels out.smp sigend)", 0,
       "normify: 'sigend' is not the keyword signed: the input is read as unsigned\n"},
      {"normify wrong count", normify, R"("$0" levels)", 2,
       "normify: Invalid number of parameters.\n"},
      {"unvup missing input", unvup, R"("$0" missing.vup out.smp)", 1,
       "unvup: missing.vup: No such file or directory\n"},
      {"unvup input without permission", unvup, kAsNobody + R"("$0" locked out.smp)", 1,
       "unvup: locked: Permission denied\n"},
      {"unvup folder as input", unvup, R"("$0" folder out.smp)", 1,
       "unvup: folder: Is a directory\n"},
      {"unvup empty input", unvup, R"("$0" empty out.smp)", 1, "unvup: empty: empty file\n"},
      {"unvup input cut in its header", unvup, R"("$0" levels out.smp)", 1,
       "unvup: levels: unexpected end of file\n"},
      {"unvup pipe as input", unvup, R"(cat levels | "$0" /dev/stdin out.smp)", 1,
       "unvup: /dev/stdin: not a regular file\n"},
      {"unvup output in a missing folder", unvup, R"("$0" empty nodir/out.smp)", 1,
       "unvup: nodir/out.smp: No such file or directory\n"},
      {"unvup full disk", unvup, R"("$0" empty.vup /dev/full)", 1,
       "unvup: /dev/full: No space left on device\n"},
      {"vup missing input", vup, R"("$0" missing.smp out.vup)", 1,
       "vup: missing.smp: No such file or directory\n"},
      {"vup input without permission", vup, kAsNobody + R"("$0" locked out.vup)", 1,
       "vup: locked: Permission denied\n"},
      {"vup folder as input", vup, R"("$0" folder out.vup)", 1, "vup: folder: Is a directory\n"},
      {"vup empty input", vup, R"("$0" empty out.vup)", 1, "vup: empty: empty file\n"},
      {"vup pipe as input", vup, R"(cat levels | "$0" /dev/stdin out.vup)", 1,
       "vup: /dev/stdin: not a regular file: the input is read twice\n"},
      {"vup not levels", vup, R"("$0" empty.vup out.vup)", 1,
       "vup: empty.vup: not a player level: offset 1 holds 0\n"},
      {"vup full disk", vup, R"("$0" levels /dev/full)", 1,
       "vup: /dev/full: No space left on device\n"},
  };
}

TEST(Diagnostics, EachFailureNamesItsFileOnStandardError) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Everyone may enter the folder, so that a run as nobody finds the files.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Six bytes serve as good input for normify and vup, but are too short for the header unvup
    // reads, which gives its "unexpected end of file" row.
    WriteFile(dir.Path("levels"), "\x05\x06\x07\x06\x05\x04");
    WriteFile(dir.Path("empty"), "");
    // The count constructor is needed here: a literal of zero bytes would convert to an empty
    // string, as conversion stops at the first NUL. For vup the same file is a bad level, reported
    // at offset 1.
    WriteFile(dir.Path("empty.vup"), std::string(20, '\0'));
    WriteFile(dir.Path("locked"), "\x05\x06");
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0), 0);
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
    TermOptions options;
    // With `sh -c`, the argument after the command string becomes $0, which is how the row's
    // program reaches its command.
    options.argv = {"/bin/sh", "-c", row.command, row.program};
    options.cwd = dir.path();
    const PlainResult r = RunWithoutTerminal(options);
    // A failed ASSERT leaves the whole test, so later rows do not run, while the EXPECT lines
    // below let the loop go on.
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, row.status) << r.stdout_text;
    // The whole stream is compared, so a stray line from the shell, cat or setpriv fails the row
    // too.
    EXPECT_EQ(r.stderr_text, row.stderr_text) << r.stdout_text;
    // The screen is still printed, on standard output.
    EXPECT_NE(r.stdout_text.find(" v1.0 "), std::string::npos) << r.stdout_text;
  }
}

// -q: a completed run writes nothing on either stream and draws nothing on
// the terminal; a failed one writes only its line on standard error.
TEST(Diagnostics, QuietRunsSayOnlyTheirFailures) {
  // Here the arguments go straight to the program without a shell, and the flag stands first, in
  // the middle or last, in its short or long form.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string stderr_text;
  };
  const Case cases[] = {
      {NORMIFY_PATH, {"-q", "levels", "out.smp"}, 0, ""},
      {NORMIFY_PATH,
       {"levels", "--quiet", "missing/out.smp"},
       1,
       "normify: missing/out.smp: No such file or directory\n"},
      {UNVUP_PATH, {"-q", "packed", "out.smp"}, 0, ""},
      {UNVUP_PATH, {"--quiet", "empty", "out.smp"}, 1, "unvup: empty: empty file\n"},
      {VUP_PATH, {"levels", "out.vup", "-q"}, 0, ""},
      {VUP_PATH, {"-q", "missing", "out.vup"}, 1, "vup: missing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // Each case runs both ways, because a program can behave differently when its output is a
    // terminal.
    for (const bool terminal : {false, true}) {
      // Reading args[1] requires at least two arguments in each case.
      SCOPED_TRACE(c.program + " " + c.args[1] + (terminal ? " on a terminal" : ""));
      // Made inside the inner loop, so an output file left by the first run is not there for the
      // second.
      TempDir dir;
      WriteFile(dir.Path("levels"), "\x05\x06\x07\x06\x05\x04");
      WriteFile(dir.Path("packed"), ExampleVup());
      WriteFile(dir.Path("empty"), "");
      TermOptions options;
      options.argv = {c.program};
      options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
      options.cwd = dir.path();
      if (terminal) {
        const TermResult r = RunInTerminal(options);
        ASSERT_TRUE(r.exited) << r.Screen();
        EXPECT_EQ(r.exit_status, c.status);
        // Newlines alone are tolerated, as the screen text may hold blank rows; a single space or
        // letter fails. An empty screen also gives npos and passes.
        EXPECT_EQ(r.Screen().find_first_not_of('\n'), std::string::npos) << r.Screen();
        // Standard error is captured apart from the screen, so a failing case can expect its
        // message here and still a blank screen above.
        EXPECT_EQ(r.stderr_text, c.stderr_text);
      } else {
        const PlainResult r = RunWithoutTerminal(options);
        ASSERT_TRUE(r.exited) << r.stderr_text;
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.stdout_text, "");
        EXPECT_EQ(r.stderr_text, c.stderr_text);
      }
    }
  }
}

}  // namespace
