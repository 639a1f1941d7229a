// SPDX-License-Identifier: MIT
// Several inputs in one command, each output in one folder (-d DIR):
//   OutputNameIn   DIR/ and the input's name with its last extension replaced
//   PlanBatch      every output named, the folder and collisions checked
//                  before any work
//   RunBatch       each pair run in turn after its "File : IN -> OUT" line
//   EndWithBatch   both, then the end with the command's status
#ifndef TOOL_BATCH_H_
#define TOOL_BATCH_H_

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/tool/tool.h"

namespace tool {

// "out/a.smp" for ("out", "in/a.raw", ".smp"); an input without an
// extension ("a", ".a") gets it added. A folder given with its slash keeps it
// single.
std::string OutputNameIn(std::string_view folder, std::string_view input,
                         std::string_view extension);

// One input and its output.
struct BatchPair {
  std::string input;
  std::string output;
};

// The pairs for `inputs` in `folder`, or nothing after the refusal's line on
// the screen and on standard error: a folder that does not exist or is no
// folder ("Output folder not found: DIR"), two inputs that would write one
// output ("Two inputs would write one output: A and B -> OUT") and an output
// that is one of the inputs ("The output of A is an input: OUT"). The caller
// ends with kExitBadArguments then.
bool PlanBatch(std::string_view folder, std::span<const std::string_view> inputs,
               std::string_view extension, std::vector<BatchPair>* pairs);

// Each pair after its line "File : IN -> OUT", by `run`, which draws and
// reports as for a single pair; a failure goes on to the next pair. A run
// that a Ctrl-C interrupted ends the command at once by SIGINT (EndRun),
// keeping the outputs already completed. Returns kExitSuccess when every run
// completed, else kExitFailure.
int RunBatch(std::span<const BatchPair> pairs,
             const std::function<Outcome(const char* input, const char* output)>& run);

// The whole of a command with -d: PlanBatch, then RunBatch, then the end
// with its status (kExitBadArguments after a refusal).
[[noreturn]] void EndWithBatch(
    std::string_view folder, std::span<const std::string_view> inputs, std::string_view extension,
    const std::function<Outcome(const char* input, const char* output)>& run);

}  // namespace tool

#endif  // TOOL_BATCH_H_
