// SPDX-License-Identifier: MIT
#include "lib/fileio/temporaries.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

constexpr std::size_t kSlots = static_cast<std::size_t>(TemporarySlot::kListen) + 1;

// A name is written first and marked held after; a handler that comes in
// between finds it not held, and no file has been made under it yet.
char g_names[kSlots][kMaxTemporaryName + 1];
volatile sig_atomic_t g_held[kSlots];

std::size_t Index(TemporarySlot slot) { return static_cast<std::size_t>(slot); }

}  // namespace

bool KeepTemporaryName(TemporarySlot slot, const char* name) {
  const std::size_t i = Index(slot);
  g_held[i] = 0;
  const std::size_t length = std::strlen(name);
  if (length > kMaxTemporaryName) return false;
  std::memcpy(g_names[i], name, length + 1);
  g_held[i] = 1;
  return true;
}

const char* TemporaryName(TemporarySlot slot) {
  const std::size_t i = Index(slot);
  return g_held[i] != 0 ? g_names[i] : nullptr;
}

void ForgetTemporaryName(TemporarySlot slot) { g_held[Index(slot)] = 0; }

void RemoveTemporaries() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_held[i] == 0) continue;
    g_held[i] = 0;
    // Nothing can be done about a failed unlink at the end of a run.
    static_cast<void>(unlink(g_names[i]));
  }
}
