// The console on a terminal or on the screen in memory.
//
// On a terminal the console writes to the controlling terminal (/dev/tty), not
// to standard output, and keeps the cursor itself (screen.h). It sends:
//   ESC [ 6 n          once at start: where is the cursor? (answer ESC [ r ; c R)
//   ESC [ r ; c H      move the cursor to row r, column c (1-based)
//   ESC D              index: one row down in the same column, scrolling the
//                      screen on the bottom row (a plain LF would get a CR
//                      added by the terminal driver's ONLCR)
//   LF                 one row down / scroll, sent only in the first column
//   CR, BS, BEL        as themselves
//   ESC [ 0 m          the terminal's default colours (the normal attribute)
//   printable ASCII    shown at the cursor; any other code is shown as '?'
// After a character in the last column it sends CR and LF itself, so the
// terminal's own wrapping is never relied on.
//
// The terminal's modes are changed to no echo, no canonical input and no
// echoed control characters (the console prints "^C" itself) and put back on
// every way out: exit, runtime error, and SIGTERM, SIGHUP, SIGQUIT; around a
// stop (SIGTSTP) they are put back and applied again on SIGCONT.
//
// With no controlling terminal, with TERM=dumb, or when the terminal does not
// answer the position question within half a second, the console draws on an
// 80 x 25 screen in memory and writes it to standard output at the end.
#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/runtime_error.h"
#include "console/screen.h"
#include "fileio/fileio.h"

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kPositionAnswerMillis = 500;
constexpr std::size_t kOutputBufferSize = 4096;

enum class Mode { kNotStarted, kTerminal, kMemory, kShutDown };

Mode g_mode = Mode::kNotStarted;
Screen g_screen;
MemoryScreen g_memory;

int g_tty = -1;
struct termios g_saved_modes;
struct termios g_run_modes;
volatile sig_atomic_t g_modes_changed = 0;
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_transcript_written = 0;

char g_out[kOutputBufferSize];
std::size_t g_out_length = 0;

// A terminal that has gone away takes nothing more; the screen itself never
// fails, so what it does not take is dropped.
void WriteToTerminal(const char* p, std::size_t n) { static_cast<void>(WriteBlock(g_tty, p, n)); }

void FlushTerminal() {
  if (g_out_length > 0 && g_tty >= 0) WriteToTerminal(g_out, g_out_length);
  g_out_length = 0;
}

void Send(const char* p, std::size_t n) {
  if (g_out_length + n > kOutputBufferSize) FlushTerminal();
  if (n > kOutputBufferSize) {
    WriteToTerminal(p, n);
    return;
  }
  std::memcpy(g_out + g_out_length, p, n);
  g_out_length += n;
}

void SendChar(char c) { Send(&c, 1); }

class TerminalDisplay : public Display {
 public:
  void ShowGlyph(std::uint8_t ch, int, int, std::uint8_t) override { SendChar(GlyphFor(ch)); }
  void CarriageReturn() override { SendChar('\r'); }
  void LineFeed(int column, int) override { Down(column); }
  void ScrollUp(int column, std::uint8_t) override { Down(column); }
  void Backspace() override { SendChar('\b'); }
  void Bell() override { SendChar('\a'); }
  void MoveTo(int column, int row) override {
    Send("\x1b[", 2);
    SendNumber(row + 1);
    SendChar(';');
    SendNumber(column + 1);
    SendChar('H');
  }
  void SetAttribute(std::uint8_t) override { Send("\x1b[0m", 4); }

 private:
  static void Down(int column) {
    if (column == 0) {
      SendChar('\n');
    } else {
      Send("\x1b" "D", 2);
    }
  }
  static void SendNumber(int value) {
    NumberText text = IntegerText(value);
    Send(text.chars, text.length);
  }
};

TerminalDisplay g_terminal;

void RestoreModes() {
  if (g_modes_changed) {
    tcsetattr(g_tty, TCSANOW, &g_saved_modes);
    g_modes_changed = 0;
  }
}

void ApplyRunModes() {
  if (tcsetattr(g_tty, TCSANOW, &g_run_modes) == 0) g_modes_changed = 1;
}

void WriteTranscriptOnce() {
  if (g_mode == Mode::kMemory && !g_transcript_written) {
    g_transcript_written = 1;
    g_memory.WriteTranscript(STDOUT_FILENO);
  }
}

// sigaction, signal, raise and sigprocmask fail only for an invalid signal
// number or set, and none of these can be reported from a handler anyway.
void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void OnBreak(int) {
  // Only the flag: the output path does the rest at a safe point.
  g_break = 1;
}

void OnEndingSignal(int sig) {
  int saved_errno = errno;
  RestoreModes();
  WriteTranscriptOnce();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void OnStop(int) {
  int saved_errno = errno;
  bool had_modes = g_modes_changed;
  RestoreModes();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT has applied the modes again where they were changed.
  Install(SIGTSTP, OnStop);
  if (had_modes && !g_modes_changed) ApplyRunModes();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  if (g_tty >= 0 && g_mode != Mode::kShutDown && !g_modes_changed) ApplyRunModes();
  errno = saved_errno;
}

long MillisSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Asks the terminal where its cursor stands. Keys typed ahead may come before
// the answer; they are skipped. Returns false when no answer came in time.
bool AskCursorPosition(int* column, int* row) {
  WriteToTerminal("\x1b[6n", 4);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  char answer[64];
  std::size_t length = 0;
  for (;;) {
    long left = kPositionAnswerMillis - MillisSince(start);
    if (left <= 0) return false;
    struct pollfd p = {g_tty, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c;
    ssize_t n = read(g_tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\x1b') length = 0;
    if (length < sizeof answer) answer[length++] = c;
    if (c != 'R' || length < 6 || answer[0] != '\x1b' || answer[1] != '[') continue;
    int values[2] = {0, 0};
    int which = 0;
    bool ok = true;
    for (std::size_t i = 2; i + 1 < length && ok; ++i) {
      if (answer[i] == ';' && which == 0) {
        which = 1;
      } else if (answer[i] >= '0' && answer[i] <= '9' && values[which] < 10000) {
        values[which] = values[which] * 10 + (answer[i] - '0');
      } else {
        ok = false;
      }
    }
    if (ok && which == 1 && values[0] > 0 && values[1] > 0) {
      *row = values[0];
      *column = values[1];
      return true;
    }
    length = 0;
  }
}

bool StartOnTerminal() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  g_tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_tty < 0) return false;
  if (tcgetattr(g_tty, &g_saved_modes) != 0) {
    close(g_tty);
    g_tty = -1;
    return false;
  }
  g_run_modes = g_saved_modes;
  g_run_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ECHOCTL);
  g_run_modes.c_cc[VMIN] = 1;
  g_run_modes.c_cc[VTIME] = 0;
  // TCSANOW: TCSAFLUSH would throw away the answer to the position question.
  ApplyRunModes();
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);

  int column = 1, row = 1;
  if (!AskCursorPosition(&column, &row)) return false;

  int columns = kDefaultColumns, rows = kDefaultRows;
  struct winsize size;
  if (ioctl(g_tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  g_screen.Start(columns, rows, column - 1, row - 1, kDefaultAttribute, &g_terminal);
  g_mode = Mode::kTerminal;
  return true;
}

// Ends every operation: its text goes out in one write, then a break waiting
// since the last output is acted upon.
void EndOperation() {
  if (g_mode == Mode::kTerminal) FlushTerminal();
  if (!g_break || g_mode == Mode::kShutDown) return;
  g_break = 0;
  // Keys typed ahead are thrown away; should the terminal refuse, they stay
  // queued for the shell, which is all a failure here can mean.
  if (g_tty >= 0) tcflush(g_tty, TCIFLUSH);
  g_screen.Put("^C\r\n");
  if (g_mode == Mode::kTerminal) FlushTerminal();
  EndProgram(255);
}

bool Writable() { return g_mode == Mode::kTerminal || g_mode == Mode::kMemory; }

void PutBlanks(int count) {
  for (int i = 0; i < count; ++i) g_screen.Put(' ');
}


void WritePadded(std::string_view text, int width) {
  if (!Writable()) return;
  PutBlanks(width - static_cast<int>(text.size()));
  g_screen.Put(text);
  EndOperation();
}

}  // namespace

void StartConsole() {
  SetRuntimeErrorHandler(ReportRuntimeError);
  if (g_mode != Mode::kNotStarted) return;
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnEndingSignal);
  Install(SIGHUP, OnEndingSignal);
  Install(SIGQUIT, OnEndingSignal);
  // Every way out goes through EndProgram; this also covers a plain exit. A
  // full atexit table would only lose that second line of defence.
  std::atexit(ShutDownConsole);
  if (!StartOnTerminal()) {
    g_memory.Reset(kDefaultColumns, kDefaultRows, kDefaultAttribute);
    g_screen.Start(kDefaultColumns, kDefaultRows, 0, 0, kDefaultAttribute, &g_memory);
    g_mode = Mode::kMemory;
  }
}

void ShutDownConsole() {
  if (g_mode == Mode::kTerminal) FlushTerminal();
  WriteTranscriptOnce();
  RestoreModes();
  if (g_mode != Mode::kNotStarted) g_mode = Mode::kShutDown;
}

void EndProgram(int status) {
  ShutDownConsole();
  std::exit(status);
}

void ResetTextAttribute() {
  if (!Writable()) return;
  g_screen.SetAttribute(kDefaultAttribute);
  EndOperation();
}

void WriteText(std::string_view s, std::int16_t width) { WritePadded(s, width); }

void WriteText(char c, std::int16_t width) { WritePadded(std::string_view(&c, 1), width); }

void WriteInteger(std::int64_t value, std::int16_t width) {
  WritePadded(IntegerText(value).view(), width);
}

void WriteFixed(const Real6& value, std::int16_t width, std::int16_t decimals) {
  WritePadded(FixedText(value, decimals < 0 ? 0 : decimals).view(), width);
}

void WriteScientific(const Real6& value) { WritePadded(ScientificText(value).view(), 0); }

void WriteLine() { WritePadded("\r\n", 0); }

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  if (!Writable()) return;
  g_screen.Move(column, row);
  EndOperation();
}

std::uint8_t CursorColumn() { return static_cast<std::uint8_t>(g_screen.column() + 1); }

std::uint8_t CursorRow() { return static_cast<std::uint8_t>(g_screen.row() + 1); }
