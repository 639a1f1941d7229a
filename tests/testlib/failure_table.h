// SPDX-License-Identifier: MIT
// The failure tables of the end-to-end suites: one row per failure, named by
// what breaks (often the call a Fault fails, see fault_plan.h), stating the
// screen below the banner and what the files hold afterwards; one runner
// that runs each row in the terminal emulator and checks exit status 1.
//   FailureSuite, FailureRow, RunFailureTable
//   kAnyText       a wildcard inside an expected row
//   MakeImmutable  a setup step the runner undoes after the row
#ifndef TESTS_TESTLIB_FAILURE_TABLE_H_
#define TESTS_TESTLIB_FAILURE_TABLE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/term_harness.h"
#include "tests/testlib/fault_plan.h"

// What every row of one program's table shares.
struct FailureSuite {
  std::string program;              // the program's path
  std::vector<std::string> banner;  // the screen's first rows, down to the banner's empty line
  std::string input_name;           // written with `input` into each row's directory
  std::string input;                //   before the row's setup
};

// In an expected row, kAnyText stands for any text (the empty one too); a
// row that is kAnyText alone matches any row.
inline const std::string kAnyText = "[...]";

struct FailureRow {
  std::string name;
  std::vector<std::string> args;              // the run's directory is the working directory
  std::function<void(const TempDir&)> setup;  // after the suite's input is written; may be empty
  Fault fault;                                // through the fault shim when set
  long long fsize_limit = -1;
  std::vector<std::string> rows;                            // from the row below the banner on
  std::map<std::string, std::optional<std::string>> files;  // nullopt: must not exist
  // When set, a FIFO of this name whose one reader opens it and leaves at
  // once (ReaderlessFifo), for a run that writes into a pipe without reader.
  std::string readerless_fifo = "";
};

// Runs every row: status 1, the screen the banner and then exactly `rows`
// (the rest empty), the cursor at the start of the row below them, the files
// as stated, and no hidden file (a temporary) left in the row's directory.
void RunFailureTable(const FailureSuite& suite, const std::vector<FailureRow>& rows);

// chattr +i on `path` where the file system has it, so that not even root
// may open it for writing; false where it cannot be done. RunFailureTable
// undoes it after the row, so that the directory can be removed.
bool MakeImmutable(const std::string& path);

// chattr -i on every file MakeImmutable made immutable.
void UndoImmutable();

#endif  // TESTS_TESTLIB_FAILURE_TABLE_H_
