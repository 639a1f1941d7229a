// SPDX-License-Identifier: MIT
#include "tests/testlib/strace_hold.h"

#include <chrono>
#include <thread>

#include <unistd.h>

#include "tests/term_harness.h"

// Builds the strace arguments that delay a system call, and polls the log strace writes to learn
// that the call has begun. Both functions need the same `log` and `call`.
std::vector<std::string> StraceHolding(const std::string& log, const std::string& call, int when,
                                       const std::string& path) {
  std::vector<std::string> arguments = {kStrace, "-o", log};
  if (!path.empty()) arguments.insert(arguments.end(), {"-P", path});
  std::string inject = "inject=" + call + ":delay_enter=2000000";
  if (when > 0) inject += ":when=" + std::to_string(when);
  arguments.insert(arguments.end(), {"-e", "trace=" + call, "-e", inject});
  return arguments;
}

bool WaitForTracedCalls(const std::string& log, const std::string& call, int times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The parenthesis ends the name, so "open" does not count entries of "openat(".
  const std::string entry = call + "(";
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Until strace has created its log there is nothing to read.
    if (access(log.c_str(), F_OK) != 0) continue;
    const std::string text = ReadFile(log);
    // The whole log is read again each round, so the count starts over.
    int calls = 0;
    for (std::size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1))
      ++calls;
    if (calls >= times) return true;
  }
  return false;
}
