// SPDX-License-Identifier: MIT
// A small program that drives the console from its arguments, for the
// terminal tests. Each argument is one step:
//   text:S      WriteText(S)            line        WriteLine
//   int:V,W     WriteInteger(V, W)      move:C,R    MoveCursor(C, R)
//   fixed:A/B   WriteFixed(A / B, 2, 2) sci:A/B     WriteScientific(A / B)
//   where       writes "C,R", the cursor as the console reports it
//   reset       ResetTextAttribute      wait:MS     sleeps, writing nothing
//   loop        writes a dot every 10 ms until something ends the program
//   count:N,MS  a progress field at the cursor: 1 to N drawn there in turn,
//               right-aligned in 6 columns, MS milliseconds apart
//   signal:N    raises signal N         exit:N      EndProgram(N)
//   scroll:N    N lines "row 1" to "row N", each ended
//   timer:K,US  an interval timer that ends the program by its signal in US
//               microseconds: K is real (SIGALRM), virtual (SIGVTALRM) or
//               prof (SIGPROF)
// Without an exit step the program ends with EndProgram(0). A runtime error
// of the real arithmetic ends it as it ends the tools (ReportRuntimeError).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/time.h>
#include <time.h>

#include "lib/console/console.h"
#include "lib/real6/real6.h"
#include "programs/tool/runtime_error.h"

namespace {

void Sleep(long millis) {
  struct timespec t = {millis / 1000, (millis % 1000) * 1000000};
  while (nanosleep(&t, &t) != 0) {
  }
}

Real6 Quotient(const char* text) {
  long long a = 0, b = 1;
  std::sscanf(text, "%lld/%lld", &a, &b);
  return RealDivide(RealFromInteger(a), RealFromInteger(b));
}

}  // namespace

int main(int argc, char** argv) {
  SetRuntimeErrorHandler(tool::ReportRuntimeError);
  StartConsole();
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    std::string name = step.substr(0, step.find(':'));
    const char* value = step.find(':') == std::string::npos ? "" : argv[i] + name.size() + 1;
    long long a = 0, b = 0;
    if (name == "text") {
      WriteText(value);
    } else if (name == "line") {
      WriteLine();
    } else if (name == "int") {
      std::sscanf(value, "%lld,%lld", &a, &b);
      WriteInteger(a, static_cast<std::int16_t>(b));
    } else if (name == "move") {
      std::sscanf(value, "%lld,%lld", &a, &b);
      MoveCursor(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
    } else if (name == "fixed") {
      WriteFixed(Quotient(value), 2, 2);
    } else if (name == "sci") {
      WriteScientific(Quotient(value));
    } else if (name == "where") {
      WriteText(std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()));
    } else if (name == "reset") {
      ResetTextAttribute();
    } else if (name == "wait") {
      Sleep(std::atol(value));
    } else if (name == "loop") {
      for (;;) {
        WriteText('.');
        Sleep(10);
      }
    } else if (name == "count") {
      std::sscanf(value, "%lld,%lld", &a, &b);
      const std::uint8_t column = CursorColumn(), row = CursorRow();
      for (long long n = 1; n <= a; ++n) {
        MoveCursor(column, row);
        WriteInteger(n, 6);
        Sleep(static_cast<long>(b));
      }
    } else if (name == "scroll") {
      const long long rows = std::atoll(value);
      for (long long n = 1; n <= rows; ++n) {
        WriteText("row ");
        WriteInteger(n, 0);
        WriteLine();
      }
    } else if (name == "timer") {
      char kind[16] = "";
      std::sscanf(value, "%15[a-z],%lld", kind, &a);
      const int which = std::strcmp(kind, "virtual") == 0 ? ITIMER_VIRTUAL
                        : std::strcmp(kind, "prof") == 0  ? ITIMER_PROF
                                                          : ITIMER_REAL;
      struct itimerval timer = {};
      timer.it_value.tv_sec = static_cast<time_t>(a / 1000000);
      timer.it_value.tv_usec = static_cast<suseconds_t>(a % 1000000 + (a == 0 ? 1 : 0));
      setitimer(which, &timer, nullptr);
    } else if (name == "signal") {
      std::raise(std::atoi(value));
    } else if (name == "exit") {
      EndProgram(std::atoi(value));
    } else {
      std::fprintf(stderr, "console_driver: unknown step %s\n", argv[i]);
      EndProgram(100);
    }
  }
  EndProgram(0);
}
