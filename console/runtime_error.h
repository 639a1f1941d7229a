// Runtime errors of the real arithmetic: 200 division by zero, 205 floating
// point overflow, 207 invalid floating point operation (RoundReal out of range).
#ifndef CONSOLE_RUNTIME_ERROR_H_
#define CONSOLE_RUNTIME_ERROR_H_

#include <string>

// "Runtime error NNN at LOCATION." followed by CR LF; the location is the
// caller's code address.
std::string RuntimeErrorText(int code, const void* location);

// Ends the console as every exit does (transcript written, terminal restored),
// then writes RuntimeErrorText to standard output and exits with `code`.
[[noreturn]] void RuntimeError(int code);

#endif  // CONSOLE_RUNTIME_ERROR_H_
