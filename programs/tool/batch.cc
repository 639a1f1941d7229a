// SPDX-License-Identifier: MIT
#include "programs/tool/batch.h"

#include "lib/console/console.h"

#include <cerrno>
#include <cstddef>
#include <map>

#include <sys/stat.h>

#include "programs/tool/diagnostics.h"

namespace tool {

namespace {

// The last extension of a file's name: from its last dot, unless that dot
// begins the name (a hidden name such as ".a" has none).
std::size_t ExtensionStart(std::string_view base) {
  // Returning the full size means nothing is cut: "a.raw" gives 1 and keeps "a", while ".a" gives
  // 2 and stays whole.
  const std::size_t dot = base.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? base.size() : dot;
}

// Device and inode together identify a file, so the same file is recognised under another spelling
// of its path or through a link.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Refuse(std::string_view screen, std::string_view name, std::string_view reason) {
  PrintLine(screen);
  Diagnose(name, reason);
}

}  // namespace

std::string OutputNameIn(std::string_view folder, std::string_view input,
                         std::string_view extension) {
  const std::size_t slash = input.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? input : input.substr(slash + 1);
  std::string name(folder);
  // "out/" already ends in a slash and gets no second one, so "out" and "out/" give equal names
  // for the collision check.
  if (name.empty() || name.back() != '/') name += '/';
  name += base.substr(0, ExtensionStart(base));
  name += extension;
  return name;
}

bool PlanBatch(std::string_view folder, std::span<const std::string_view> inputs,
               std::string_view extension, std::vector<BatchPair>* pairs) {
  pairs->clear();
  const std::string folder_name(folder);
  struct stat info;
  const bool found = stat(folder_name.c_str(), &info) == 0;
  if (!found || !S_ISDIR(info.st_mode)) {
    // When stat succeeds on something that is no folder, errno holds no reason for it, so ENOTDIR
    // is supplied. A failed stat's errno is saved here before other calls can change it.
    const int error = found ? ENOTDIR : errno;
    Refuse("Output folder not found: " + folder_name + ".", folder_name, SystemReason(error));
    return false;
  }
  // An input's index is also its pair's index in *pairs, because each pass of the loop either adds
  // one pair or returns.
  std::map<std::string, std::size_t> writers;  // output name -> the input's index
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    BatchPair pair{std::string(inputs[i]), OutputNameIn(folder, inputs[i], extension)};
    // emplace leaves an existing entry alone and returns it, so a clash leads back to the earlier
    // input. With ".smp" and folder "out", "a/x.raw" and "b/x.wav" both name "out/x.smp", and the
    // second is refused.
    const auto [earlier, fresh] = writers.emplace(pair.output, i);
    if (!fresh) {
      const BatchPair& first = (*pairs)[earlier->second];
      Refuse("Two inputs would write one output: " + first.input + " and " + pair.input + " -> " +
                 pair.output + ".",
             pair.input, "would write " + pair.output + " as " + first.input + " does");
      return false;
    }
    // The pair can be moved from now, as the map holds its own copy of the output name.
    pairs->push_back(std::move(pair));
  }
  // An output that exists is one of the inputs when it is the same file.
  for (const BatchPair& pair : *pairs) {
    struct stat output;
    // An output that cannot be looked up is taken as not being there yet, so it is not compared
    // with the inputs.
    if (stat(pair.output.c_str(), &output) != 0) continue;
    // Every input is compared, the pair's own included: "in/a.smp" written to folder "in" with
    // ".smp" would be its own output. Checking before the first run matters, since an early output
    // could otherwise replace an input still waiting its turn.
    for (const BatchPair& other : *pairs) {
      struct stat input;
      // An input that cannot be looked up is passed over and does not refuse the batch here.
      if (stat(other.input.c_str(), &input) != 0 || !SameFile(input, output)) continue;
      Refuse("The output of " + pair.input + " is an input: " + pair.output + ".", pair.output,
             "the output of " + pair.input + " is an input");
      return false;
    }
  }
  return true;
}

int RunBatch(std::span<const BatchPair> pairs,
             const std::function<Outcome(const char* input, const char* output)>& run) {
  bool all_completed = true;
  for (const BatchPair& pair : pairs) {
    PrintLine("File : " + pair.input + " -> " + pair.output);
    const Outcome outcome = run(pair.input.c_str(), pair.output.c_str());
    if (outcome == Outcome::kInterrupted) EndRun(outcome);
    // One failure is enough to fix the final status, and later successes do not clear it, but the
    // loop still goes on.
    if (outcome != Outcome::kCompleted) all_completed = false;
  }
  return all_completed ? kExitSuccess : kExitFailure;
}

void EndWithBatch(std::string_view folder, std::span<const std::string_view> inputs,
                  std::string_view extension,
                  const std::function<Outcome(const char* input, const char* output)>& run) {
  std::vector<BatchPair> pairs;
  // EndProgram does not come back, so RunBatch is reached only with a plan that passed every
  // check.
  if (!PlanBatch(folder, inputs, extension, &pairs)) EndProgram(kExitBadArguments);
  EndProgram(RunBatch(pairs, run));
}

}  // namespace tool
