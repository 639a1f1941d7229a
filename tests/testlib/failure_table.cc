// SPDX-License-Identifier: MIT
#include "tests/testlib/failure_table.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/testlib/leftovers.h"

namespace {

constexpr double kTimeoutSeconds = 20;
// Files up to this size are shown whole when they differ.
constexpr std::size_t kShownBytes = 256;

// Paths whose immutable flag is still set, added by MakeImmutable and emptied by UndoImmutable.
std::vector<std::string> g_immutable;

// `row` against `want`, in which kAnyText stands for any text.
bool Matches(const std::string& row, const std::string& want) {
  // Only the first kAnyText is a wildcard; a later one belongs to the tail and is compared
  // literally. The length check keeps head and tail from sharing characters: "ab[...]bc" does not
  // match "abc".
  const std::string::size_type any = want.find(kAnyText);
  if (any == std::string::npos) return row == want;
  const std::string head = want.substr(0, any);
  const std::string tail = want.substr(any + kAnyText.size());
  return row.size() >= head.size() + tail.size() && row.starts_with(head) && row.ends_with(tail);
}

void RunRow(const FailureSuite& suite, const FailureRow& row) {
  TempDir dir;
  WriteFile(dir.Path(suite.input_name), suite.input);
  if (row.setup) row.setup(dir);
  std::optional<ReaderlessFifo> fifo;
  if (!row.readerless_fifo.empty()) fifo.emplace(dir.Path(row.readerless_fifo));
  TermOptions options;
  options.argv = {suite.program};
  options.argv.insert(options.argv.end(), row.args.begin(), row.args.end());
  options.cwd = dir.path();
  options.env = row.fault.Env();
  if (!row.fault.empty()) options.preload = FAULT_SHIM_PATH;
  options.fsize_limit = row.fsize_limit;
  options.timeout_seconds = kTimeoutSeconds;
  const TermResult r = RunInTerminal(options);
  UndoImmutable();
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 1) << r.Screen();
  std::vector<std::string> want = suite.banner;
  want.insert(want.end(), row.rows.begin(), row.rows.end());
  // Every message ends its line; the cursor stands below the last row.
  const int cursor_row = static_cast<int>(want.size()) + 1;
  want.resize(r.rows.size());
  // Rows that match their pattern are compared as what they show, so that a
  // difference shows the whole screen.
  for (std::size_t i = 0; i < want.size(); ++i)
    if (Matches(r.rows[i], want[i])) want[i] = r.rows[i];
  EXPECT_EQ(r.rows, want) << r.Screen();
  EXPECT_EQ(r.cursor_row, cursor_row) << r.Screen();
  EXPECT_EQ(r.cursor_col, 1);
  // A failed run leaves no temporary of its own behind.
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  for (const auto& [name, content] : row.files) {
    if (!content) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.Path(name))))
          << name;
    } else {
      const std::string held = ReadFile(dir.Path(name));
      if (held.size() <= kShownBytes && content->size() <= kShownBytes) {
        EXPECT_EQ(held, *content) << name;
      } else {
        EXPECT_TRUE(held == *content)
            << name << " differs: " << held.size() << " bytes, " << content->size() << " expected";
      }
    }
  }
}

}  // namespace

void RunFailureTable(const FailureSuite& suite, const std::vector<FailureRow>& rows) {
  for (const FailureRow& row : rows) {
    // An ASSERT that fails in RunRow ends that row only; the trace names it and the next rows
    // still run.
    SCOPED_TRACE(row.name);
    RunRow(suite, row);
  }
}

bool MakeImmutable(const std::string& path) {
  const std::string command = "chattr +i '" + path + "' 2>/dev/null";
  // A path is recorded only once chattr succeeded, so UndoImmutable has nothing to undo for a
  // refused one.
  if (std::system(command.c_str()) != 0) return false;
  g_immutable.push_back(path);
  return true;
}

void UndoImmutable() {
  for (const std::string& path : g_immutable) {
    const std::string command = "chattr -i '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << path;
  }
  g_immutable.clear();
}
