// The console on a terminal or on the screen in memory.
//
// Every operation applies the character rules (rules.h) to the screen in
// memory (screen.h). On a terminal the renderer (renderer.h) sends the
// difference to the controlling terminal (/dev/tty), not to standard output,
// at most once every 1/30 s: at the end of the first operation that ends
// 1/30 s or more after the last frame, and at once at exit, at a break and
// before a stop. Besides the renderer's bytes the console sends only the
// position question, ESC [ 6 n, answered ESC [ row ; column R.
//
// The terminal's modes: no echo, no canonical input, no echoed control
// characters (the console prints "^C" itself) and no flush of output on an
// interrupt (NOFLSH: "^C" lands behind the last text drawn). They are
// applied whenever the tool starts in the foreground of a controlling
// terminal, TERM=dumb included, or is brought there after a start in the
// background (drawing on the memory screen still), and put back on every way
// out: exit, runtime error, and every catchable signal whose default ends the
// program, which then ends it as the signal would. Around a stop (SIGTSTP)
// they are put back, and applied again on SIGCONT in the foreground.
//
// After SIGCONT and SIGWINCH the console asks again where the cursor stands
// and how large the window is, and draws the run's rows again from there.
//
// With no controlling terminal, a start in the background, TERM=dumb, or a
// terminal that does not answer the position question within half a second,
// the console draws on an 80 x 25 screen in memory and writes its transcript
// to standard output at the end. An answer that comes later is read and
// thrown away; keys typed before an answer are handed back to the terminal's
// input (TIOCSTI) where the system allows it.
//
// Ctrl-C only sets a flag. It is acted upon after the next operation that
// writes text, or at once when it interrupts a blocking file operation (the
// file layer's interrupt hook): "^C", a line end, status 255.
#include "lib/console/console.h"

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

#include "lib/console/position.h"
#include "lib/console/renderer.h"
#include "lib/console/rules.h"
#include "lib/console/runtime_error.h"
#include "lib/console/screen.h"
#include "lib/console/transcript.h"
#include "lib/fileio/fileio.h"

namespace {

constexpr int kPositionAnswerMillis = 500;
constexpr long long kFrameNanos = 1000000000LL / 30;
constexpr char kPositionQuestion[] = "\x1b[6n";

enum class Mode { kNotStarted, kTerminal, kMemory, kShutDown };

Mode g_mode = Mode::kNotStarted;
Screen g_screen;
CharacterRules g_rules;
Transcript g_transcript;
TerminalRenderer g_renderer;
AnswerScanner g_scanner;

int g_tty = -1;
struct termios g_saved_modes;
struct termios g_run_modes;
volatile sig_atomic_t g_modes_wanted = 0;   // the run modes belong on the terminal
volatile sig_atomic_t g_modes_changed = 0;  // and are on it now
// Started in the background: the run modes are taken once a frame finds the
// tool in the foreground (`fg`).
volatile sig_atomic_t g_modes_in_foreground = 0;
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_busy = 0;  // inside a console operation: handlers leave the screen alone
volatile sig_atomic_t g_redraw = 0;
volatile sig_atomic_t g_answer_pending = 0;
volatile sig_atomic_t g_transcript_written = 0;
long long g_last_frame = 0;

// A terminal that has gone away takes nothing more; the screen itself never
// fails, so what it does not take is dropped.
class TtyOutput : public TerminalOutput {
 public:
  void Send(const char* bytes, std::size_t count) override {
    static_cast<void>(WriteBlock(g_tty, bytes, count));
  }
};
TtyOutput g_tty_output;

long long NowNanos() {
  struct timespec now;
  // The monotonic clock always exists; the call cannot fail with a valid
  // pointer.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool InForeground() { return g_tty >= 0 && tcgetpgrp(g_tty) == getpgrp(); }

// Changing the modes from the background would stop the process with SIGTTOU
// (a tool that was stopped with SIGSTOP and went on with bg); with SIGTTOU
// blocked the change is simply made. tcsetattr, sigprocmask: safe in handlers;
// sigprocmask fails only for an invalid "how".
bool SetModes(const struct termios& modes) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  // TCSANOW: TCSAFLUSH would throw away the answer to the position question
  // and the keys typed ahead.
  const bool set = tcsetattr(g_tty, TCSANOW, &modes) == 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return set;
}

void RestoreModes() {
  if (g_modes_changed && SetModes(g_saved_modes)) g_modes_changed = 0;
}

void ApplyRunModes() {
  if (SetModes(g_run_modes)) g_modes_changed = 1;
}

// The run modes from the terminal's present ones; false when they cannot be
// read.
bool TakeModes() {
  if (tcgetattr(g_tty, &g_saved_modes) != 0) return false;
  g_run_modes = g_saved_modes;
  g_run_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ECHOCTL);
  g_run_modes.c_lflag |= NOFLSH;
  g_run_modes.c_cc[VMIN] = 1;
  g_run_modes.c_cc[VTIME] = 0;
  return true;
}

// Reads what the terminal has for us within `millis` into the scanner; true
// when that completed an answer, which is then in the scanner.
bool ReadTerminal(int millis) {
  const long long deadline = NowNanos() + millis * 1000000LL;
  for (;;) {
    const long long left = (deadline - NowNanos()) / 1000000LL;
    struct pollfd p = {g_tty, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return false;
    char bytes[64];
    // With ICANON off and VMIN 1 a read takes what is there and never waits.
    const ssize_t n = read(g_tty, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (g_scanner.Feed(bytes[i])) {
        // What came behind the answer in the same read is typed ahead too.
        for (ssize_t k = i + 1; k < n; ++k) static_cast<void>(g_scanner.Feed(bytes[k]));
        return true;
      }
    }
  }
}

// Hands the keys read while looking for an answer back to the terminal's
// input, behind nothing: what was typed since is read first and goes after
// them. Where the system refuses (TIOCSTI needs a privilege on some), the
// rest is dropped.
void ReturnKeys() {
  while (ReadTerminal(0)) {
  }
  g_scanner.EndOfInput();
  for (char c : g_scanner.keys()) {
    if (ioctl(g_tty, TIOCSTI, &c) != 0) break;
  }
  g_scanner.ClearKeys();
}

// Asks where the terminal's cursor stands (0-based in `view`) and how large
// the terminal is; false when no answer came in time, which is then awaited
// while the tool runs.
bool AskTerminal(TerminalView* view) {
  view->columns = kDefaultColumns;
  view->rows = kDefaultRows;
  struct winsize size;
  if (ioctl(g_tty, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    view->columns = size.ws_col;
    view->rows = size.ws_row;
  }
  g_answer_pending = 1;
  if (!WriteBlock(g_tty, kPositionQuestion, sizeof kPositionQuestion - 1)) return false;
  if (!ReadTerminal(kPositionAnswerMillis)) return false;
  g_answer_pending = 0;
  ReturnKeys();
  view->cursor_row = g_scanner.row() - 1;
  view->cursor_column = g_scanner.column() - 1;
  return true;
}

// A late answer is taken out of the terminal's input and thrown away; not
// from the background, where reading would stop the tool (SIGTTIN).
void LookForLateAnswer() {
  if (InForeground() && ReadTerminal(0)) {
    g_answer_pending = 0;
    ReturnKeys();
  }
}

// After a stop or a resize, in the foreground: the modes again, then the
// run's rows from where the cursor stands. Without an answer the cursor is
// taken to stand on the bottom row, so the rows go below everything there.
void RedrawAfterChange() {
  g_redraw = 0;
  if (g_modes_wanted && !g_modes_changed) ApplyRunModes();
  TerminalView view;
  if (!AskTerminal(&view)) {
    view.cursor_row = view.rows - 1;
    view.cursor_column = 1;
  }
  g_renderer.Redraw(view);
}

void TakeModesInForeground();

// A frame when one is due (or `now`): the screen's difference to the
// terminal, a redraw first where one is waiting.
void Frame(bool now) {
  const long long time = NowNanos();
  if (!now && time - g_last_frame < kFrameNanos) return;
  g_last_frame = time;
  if (g_answer_pending) LookForLateAnswer();
  if (g_modes_in_foreground) TakeModesInForeground();
  if (g_mode != Mode::kTerminal) return;
  if (g_redraw) {
    // In the background (continued with bg) nothing is drawn until fg.
    if (!InForeground()) return;
    RedrawAfterChange();
  }
  g_renderer.Frame();
  g_renderer.Flush();
}

void WriteTranscriptOnce() {
  if (g_mode == Mode::kMemory && !g_transcript_written) {
    g_transcript_written = 1;
    g_transcript.Write(STDOUT_FILENO);
  }
}

// The one way back: the last frame (on a terminal the line ended, so that the
// shell's prompt stands on a line of its own), keys typed ahead handed back,
// the transcript, the terminal's modes.
void ShutDown() {
  if (g_mode == Mode::kTerminal) {
    if (g_rules.column() != 0) g_rules.Put("\r\n");
    Frame(true);
  }
  if (g_answer_pending && InForeground()) {
    LookForLateAnswer();
    if (g_answer_pending) ReturnKeys();
  }
  WriteTranscriptOnce();
  // No continue takes the modes again from here on.
  g_modes_in_foreground = 0;
  g_modes_wanted = 0;
  RestoreModes();
  if (g_mode != Mode::kNotStarted) g_mode = Mode::kShutDown;
}

[[noreturn]] void ActOnBreak() {
  g_break = 0;
  g_busy = 0;
  // Keys typed ahead are thrown away; should the terminal refuse, they stay
  // queued for the shell, which is all a failure here can mean.
  // Not from the background, where the flush would stop the tool (SIGTTOU).
  if (InForeground()) tcflush(g_tty, TCIFLUSH);
  g_scanner.ClearKeys();
  g_answer_pending = 0;
  g_rules.Put("^C\r\n");
  EndProgram(255);
}

// The file layer's hook: a Ctrl-C that interrupted a blocking file operation
// of the tool. One that interrupted the console's own write to the terminal
// is left to the end of the operation, so that no frame is cut in two.
void OnInterruptedFileCall() {
  if (g_break && !g_busy && (g_mode == Mode::kTerminal || g_mode == Mode::kMemory)) {
    ActOnBreak();
  }
}

// sigaction, signal, raise and sigprocmask fail only for an invalid signal
// number or set, and none of these can be reported from a handler anyway.
void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// Only where the signal's action is the default: one the tool inherited as
// ignored (nohup, a background job of a shell without job control) stays
// ignored, and a sanitizer's own handlers stay in place.
void InstallOverDefault(int sig, void (*handler)(int), int flags) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  Install(sig, handler, flags);
}

void OnBreak(int) {
  // Only the flag: the output path or the file layer does the rest.
  g_break = 1;
}

void OnEndingSignal(int sig) {
  if (g_busy || g_mode == Mode::kNotStarted) {
    RestoreModes();
    WriteTranscriptOnce();
  } else {
    g_busy = 1;
    ShutDown();
  }
  signal(sig, SIG_DFL);
  // Blocked while its handler runs: it ends the program as the handler returns.
  raise(sig);
}

void OnStop(int) {
  const int saved_errno = errno;
  if (!g_busy && g_mode == Mode::kTerminal && !g_renderer.suspended()) {
    g_renderer.Frame();
    g_renderer.Flush();
  }
  if (g_mode == Mode::kTerminal) g_renderer.Suspend();
  RestoreModes();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT has done the rest.
  Install(SIGTSTP, OnStop, SA_RESTART);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  // The modes are wanted from before the position question: a stop while the
  // start still waits for its answer needs them again too, or the rest of the
  // run echoes keys and reads the answer only as part of a line.
  if (g_modes_wanted && !g_modes_changed && InForeground()) ApplyRunModes();
  if (g_mode == Mode::kTerminal) {
    g_renderer.Suspend();
    g_redraw = 1;
  }
  errno = saved_errno;
}

void OnResize(int) { g_redraw = 1; }

// The run modes belong on the terminal from now on: put back around a stop,
// applied again on a continue in the foreground.
void KeepModesAcrossStops() {
  g_modes_wanted = 1;
  InstallOverDefault(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
}

// After a start in the background, once the tool is in the foreground: the
// run modes, and the stop and continue that keep them. Looked for at every
// frame, since `fg` sends a job that is running no signal at all.
void TakeModesInForeground() {
  if (!InForeground() || !TakeModes()) return;
  g_modes_in_foreground = 0;
  KeepModesAcrossStops();
  ApplyRunModes();
}

// Every catchable signal whose default action ends the program.
void InstallEndingSignals() {
  static const int kEnding[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM,
                                SIGTERM, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF, SIGIO,
                                SIGPWR,  SIGSYS,  SIGSTKFLT};
  for (int sig : kEnding) InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  }
}

// The terminal part of the start. Each step that fails puts back what the
// steps before it changed and leaves the memory screen to the caller; once
// the run modes are on, they stay until the end whatever follows.
bool StartOnTerminal() {
  g_tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_tty < 0) return false;
  if (!InForeground()) {
    // In the background the terminal is not touched at all; the descriptor
    // stays for the modes once the tool is brought to the foreground.
    g_modes_in_foreground = 1;
    return false;
  }
  bool usable = TakeModes();
  if (usable) {
    ApplyRunModes();
    usable = g_modes_changed;
  }
  if (!usable) {
    // Nothing was changed but the descriptor; a failed close loses nothing.
    static_cast<void>(close(g_tty));
    g_tty = -1;
    return false;
  }
  KeepModesAcrossStops();

  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // Before the question: a resize while the answer is awaited makes the first
  // frame ask again, rather than leaving the run at the size read before it.
  Install(SIGWINCH, OnResize, SA_RESTART);
  TerminalView view;
  if (!AskTerminal(&view)) return false;

  // The window: the terminal's bottom-left 255 x 255 at most.
  const int columns = view.columns < kMaxScreenColumns ? view.columns : kMaxScreenColumns;
  const int rows = view.rows < kMaxScreenRows ? view.rows : kMaxScreenRows;
  g_screen.Reset(columns, rows);
  g_rules.Start(&g_screen, view.cursor_column, view.cursor_row - (view.rows - rows),
                kDefaultAttribute, &g_renderer);
  g_renderer.Start(&g_screen, &g_rules, view, &g_tty_output);
  g_mode = Mode::kTerminal;
  return true;
}

bool Writable() { return g_mode == Mode::kTerminal || g_mode == Mode::kMemory; }

// Ends every operation: a frame when one is due, then, after text, a break
// waiting since the last one is acted upon.
void EndOperation(bool wrote_text) {
  if (g_mode == Mode::kTerminal || g_answer_pending || g_modes_in_foreground) Frame(false);
  if (wrote_text && g_break) ActOnBreak();
  g_busy = 0;
}

void WritePadded(std::string_view text, int width) {
  if (!Writable()) return;
  g_busy = 1;
  for (int i = static_cast<int>(text.size()); i < width; ++i) g_rules.Put(' ');
  g_rules.Put(text);
  EndOperation(true);
}

}  // namespace

void StartConsole() {
  SetRuntimeErrorHandler(ReportRuntimeError);
  if (g_mode != Mode::kNotStarted) return;
  // Without SA_RESTART: a Ctrl-C interrupts a blocked open, read or write.
  InstallOverDefault(SIGINT, OnBreak, 0);
  InstallEndingSignals();
  SetInterruptHook(OnInterruptedFileCall);
  // Every way out goes through EndProgram; this also covers a plain exit.
  std::atexit(ShutDownConsole);
  if (!StartOnTerminal()) {
    g_screen.Reset(kDefaultColumns, kDefaultRows);
    g_rules.Start(&g_screen, 0, 0, kDefaultAttribute, &g_transcript);
    g_transcript.Start(&g_screen);
    g_mode = Mode::kMemory;
  }
  g_last_frame = NowNanos() - kFrameNanos;
}

void ShutDownConsole() {
  g_busy = 1;
  ShutDown();
  g_busy = 0;
}

void EndProgram(int status) {
  ShutDownConsole();
  std::exit(status);
}

void ResetTextAttribute() {
  if (!Writable()) return;
  g_busy = 1;
  g_rules.SetAttribute(kDefaultAttribute);
  EndOperation(false);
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
  g_busy = 1;
  g_rules.Move(column, row);
  EndOperation(false);
}

std::uint8_t CursorColumn() { return static_cast<std::uint8_t>(g_rules.column() + 1); }

std::uint8_t CursorRow() { return static_cast<std::uint8_t>(g_rules.row() + 1); }
