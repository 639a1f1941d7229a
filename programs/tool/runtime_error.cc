// SPDX-License-Identifier: MIT
#include "programs/tool/runtime_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "lib/fileio/temporaries.h"

namespace tool {

std::string RuntimeErrorText(int code, const void* location) {
  char text[80];
  int n =
      std::snprintf(text, sizeof text, "Runtime error %03d at %012llX.\r\n", code,
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(location)));
  return std::string(text, static_cast<std::size_t>(n));
}

void ReportRuntimeError(int code, const void* location) {
  ShutDownConsole();
  // The run did not complete: its temporaries go, the earlier output stays.
  RemoveTemporaries();
  std::string text = RuntimeErrorText(code, location);
  // Nothing more can be done should standard output take nothing.
  static_cast<void>(WriteBlock(STDOUT_FILENO, text.data(), text.size()));
  std::_Exit(code);
}

}  // namespace tool
