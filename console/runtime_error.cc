/*
 * Formats the error report and ends the process, shutting the console down first so that the
 * report follows any transcript on standard output.
 */
#include "console/runtime_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "console/console.h"

std::string RuntimeErrorText(int code, const void* location) {
  char text[80];
  int n = std::snprintf(text, sizeof text, "Runtime error %03d at %012llX.\r\n", code,
                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(location)));
  // Even an 11-character code and 16 hex digits make 48 characters, so n stays below the buffer's
  // 80.
  return std::string(text, static_cast<std::size_t>(n));
}

void RuntimeError(int code) {
  const void* location = __builtin_return_address(0);
  ShutDownConsole();
  std::string text = RuntimeErrorText(code, location);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Skips the atexit handlers; ShutDownConsole has already run above.
  std::_Exit(code);
}
