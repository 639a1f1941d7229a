// SPDX-License-Identifier: MIT
// The console: its start, its frames, its shutdown and the operations, over
// the state's three owners: the terminal device (terminal.h), the signal
// flags (signals.h) and the display (display.h), with the runs that share the
// terminal (shared_terminal.h) and the run's mode (run_mode.h).
//
// Every operation applies the character rules (rules.h) to the screen in
// memory (screen.h). On a terminal the renderer (renderer.h) sends the
// difference to the terminal, not to standard output, at most once every
// 1/30 s: at the end of the first operation that ends 1/30 s or more after
// the last frame, and at once at exit, at a break, before a stop and before
// the console reads the terminal. Besides the renderer's bytes the console
// sends only the position question (terminal.h).
//
// The run modes (terminal.h) are applied when the run starts in the
// foreground of a terminal that no other run owns, TERM=dumb included, or
// once it is brought there after a start in the background, and given back on
// every way out. After a stop and continue (its own, or a SIGSTOP it never
// saw, known by the modes the shell put back), a change of the window's size,
// or a screen another run printed on the terminal, the console asks again
// where the cursor stands and draws the run's rows again from there; a
// continue after which the terminal still shows the run, and a resize to the
// same size, draw nothing.
//
// With no controlling terminal, a start in the background, TERM=dumb, a
// terminal another run owns, or one that does not answer the position
// question within half a second, the console draws on an 80 x 25 screen in
// memory and writes its transcript to standard output at the end; on the
// terminal another run draws on, under the print lock (shared_terminal.h).
//
// Ctrl-C only sets a flag (signals.h). It is acted upon after the next
// operation that writes text, or by the tool's frame, to which the file
// layer returns the interrupted call (EndByBreak): "^C", a line end, the
// shutdown, and the end by SIGINT.
#include "lib/console/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/console/clock.h"
#include "lib/console/display.h"
#include "lib/console/run_mode.h"
#include "lib/console/shared_terminal.h"
#include "lib/console/signals.h"
#include "lib/console/terminal.h"

namespace {

constexpr long long kFrameNanos = kNanosPerSecond / 30;
// A resize is drawn once no other came for this long: a storm of them (a
// window dragged wider) is drawn once, when it settles.
constexpr long long kResizeSettleNanos = 150 * kNanosPerMilli;
// Before the console asks the terminal or writes anything else, what is
// queued is sent, waiting as long as the terminal takes something within
// this time.
constexpr int kStalledMillis = 2000;
// At the end a terminal that takes nothing for this long is stalled (Ctrl-S):
// the last frame is handed over (TtyOutput::HandOver).
constexpr int kEndPatienceMillis = 250;
constexpr char kClearBelow[] = "\x1b[J";

// The owners of the run's state. Every piece lives in storage that never
// moves, for the handlers.
TerminalDevice g_terminal;
Display g_display;
SharedTerminal g_shared;
RunModeHolder g_mode;
// Inside a console operation or the shutdown: handlers leave the screen and
// the renderer alone.
volatile sig_atomic_t g_busy = 0;
// The frame's work before an end by a signal (SetSignalEndCleanup).
void (*volatile g_signal_end_cleanup)() = nullptr;
// The shutdown runs in an ending signal's handler: no child is started there.
volatile sig_atomic_t g_ending_by_signal = 0;
// Started in the background: the terminal is taken, if it is free, once a
// frame finds the run in the foreground (`fg` sends a running job no signal).
volatile sig_atomic_t g_take_in_foreground = 0;

void ShutDownRun();

RunMode Mode() { return g_mode.mode(); }

bool Drawing() { return Mode() == kOnTerminal || Mode() == kStopped || Mode() == kInMemory; }

bool OnTheTerminal() { return Mode() == kOnTerminal || Mode() == kStopped; }

// The terminal no longer shows the run as the renderer left it: the next
// frame in the foreground asks and draws it again.
void LoseTheTerminal() {
  if (Mode() != kOnTerminal) return;
  g_display.renderer.Suspend();
  g_mode.Change(kStopped);
}

// The print lock for a frame, `wait`ing for it or not; once held, a screen
// another run printed meanwhile makes the run's rows lost. False: a printer
// prints now, the frame is skipped.
bool LockForFrame(bool wait) {
  if (!(wait ? g_shared.Lock() : g_shared.TryLock())) return false;
  const std::uint64_t printed = g_shared.printed();
  if (printed != g_display.printed_seen) {
    g_display.printed_seen = printed;
    LoseTheTerminal();
  }
  return true;
}

// After a frame: where the run's rows now begin, and the lock given back
// unless the terminal has not yet taken everything.
void ReleaseAfterFrame() {
  if (Mode() == kOnTerminal) g_shared.RecordDrawer(g_display.renderer.RunTopTerminalRow());
  if (!g_display.output.queued()) g_shared.Unlock();
}

// The run's rows again, from where the terminal's cursor stands now (asked in
// the foreground); without an answer, and in the background, the cursor is
// taken to stand on the bottom row, so the rows go below everything there.
void DrawAgain(bool ask) {
  static_cast<void>(g_display.output.Drain(kStalledMillis));
  TerminalView view;
  if (!ask || !g_terminal.Ask(&view, kPositionAnswerMillis)) {
    if (!g_terminal.DriverSize(&view.columns, &view.rows)) {
      view.columns = g_display.renderer.terminal_columns();
      view.rows = g_display.renderer.terminal_rows();
    }
    view.cursor_row = view.rows - 1;
    view.cursor_column = 1;
  }
  g_display.renderer.Redraw(view);
  g_mode.Change(kOnTerminal);
}

// What signals told since the last frame, on a terminal; nothing is drawn
// here. A continue: after a stop the run never saw, drawn again; otherwise
// the terminal is asked (under the lock) and the run drawn again only when it
// no longer shows it. A resize, once settled: drawn again only when the size
// really changed. `now` at the end: a resize waiting to settle is looked at at
// once.
void LookAtChanges(bool now) {
  SignalFlags& flags = Signals();
  const long long time = NowNanos();
  if (flags.resized) {
    flags.resized = 0;
    g_display.resize_waiting = true;
    g_display.resize_settles = time + kResizeSettleNanos;
  }
  if (g_display.resize_waiting && (now || time >= g_display.resize_settles)) {
    g_display.resize_waiting = false;
    int columns, rows;
    if (Mode() == kOnTerminal && g_terminal.DriverSize(&columns, &rows) &&
        (columns != g_display.renderer.terminal_columns() ||
         rows != g_display.renderer.terminal_rows())) {
      LoseTheTerminal();
    }
  }
  if (flags.continued) {
    flags.continued = 0;
    const bool unseen = flags.stopped_unseen != 0;
    flags.stopped_unseen = 0;
    if (Mode() == kOnTerminal) {
      if (unseen || !g_terminal.InForeground()) {
        LoseTheTerminal();
      } else {
        g_display.check_shown = true;
      }
    }
  }
}

// Under the lock, after a continue without a stop: the frames sent, then the
// terminal asked whether it still shows the run.
void CheckStillShown() {
  if (!g_display.check_shown) return;
  g_display.check_shown = false;
  if (Mode() != kOnTerminal) return;
  g_display.SendFrame();
  static_cast<void>(g_display.output.Drain(kStalledMillis));
  TerminalView view;
  if (g_terminal.Ask(&view, kPositionAnswerMillis) && g_display.renderer.StillShown(view)) return;
  LoseTheTerminal();
}

void TakeTerminalInForeground();

// A frame when one is due (or `now`): the screen's difference to the
// terminal, a redraw first where one is waiting.
void Frame(bool now) {
  const long long time = NowNanos();
  if (!now && time - g_display.last_frame < kFrameNanos) return;
  g_display.last_frame = time;
  if (g_terminal.answer_pending()) g_terminal.LookForLateAnswer(TerminalDevice::Wait::kNone);
  if (g_take_in_foreground) TakeTerminalInForeground();
  if (!OnTheTerminal()) return;
  LookAtChanges(now);
  // In the background (continued with bg) nothing is drawn until fg.
  if (Mode() == kStopped && !g_terminal.InForeground()) return;
  // The terminal has not yet taken the last frame: this one is skipped.
  if (!g_display.output.Drain(0)) return;
  if (!LockForFrame(false)) return;
  CheckStillShown();
  if (Mode() == kStopped) DrawAgain(true);
  g_display.SendFrame();
  ReleaseAfterFrame();
}

// The last frame, on a line of its own: a run that ends in the background
// after a stop draws its rows below whatever the terminal shows, as it cannot
// ask where that ends. A terminal still stalled gets it from a child.
void LastFrame() {
  if (g_display.rules.column() != 0) g_display.rules.Put("\r\n");
  LookAtChanges(true);
  static_cast<void>(LockForFrame(true));
  CheckStillShown();
  if (Mode() == kStopped) DrawAgain(g_terminal.InForeground());
  g_display.SendFrame();
  if (!g_display.output.Drain(kEndPatienceMillis) && !g_ending_by_signal) {
    g_display.output.HandOver();
  }
  g_shared.ForgetDrawer();
  g_shared.Unlock();
}

// Whether `fd` is the terminal this run found (another run may draw there).
bool IsThisTerminal(int fd) {
  struct stat file;
  return g_terminal.number() != 0 && fstat(fd, &file) == 0 && S_ISCHR(file.st_mode) &&
         file.st_rdev == g_terminal.number();
}

// The memory screen's transcript, once. On the terminal another run draws
// on, it is printed under the print lock where that run's rows begin, which
// are cleared first; that run then draws them again below.
void WriteTranscriptOnce() {
  if (Mode() != kInMemory || g_display.transcript_written) return;
  g_display.transcript_written = 1;
  const int fd = g_display.transcript_fd;
  if (fd < 0) return;
  if (!IsThisTerminal(fd) || !g_shared.opened() || !g_shared.Lock()) {
    g_display.transcript.Write(fd);
    return;
  }
  const int top = g_shared.DrawerTopRow();
  if (top >= 0) {
    char move[32];
    const NumberText row = IntegerText(top + 1);
    std::size_t length = 0;
    move[length++] = '\x1b';
    move[length++] = '[';
    std::memcpy(move + length, row.chars, row.length);
    length += row.length;
    std::memcpy(move + length, ";1H", 3);
    length += 3;
    std::memcpy(move + length, kClearBelow, sizeof kClearBelow - 1);
    length += sizeof kClearBelow - 1;
    g_display.transcript.WriteAfter(fd, move, length);
  } else {
    g_display.transcript.Write(fd);
  }
  g_shared.CountPrinted();
  g_shared.Unlock();
}

void CleanUpBeforeTheSignal() {
  void (*cleanup)() = g_signal_end_cleanup;
  g_signal_end_cleanup = nullptr;
  if (cleanup != nullptr) cleanup();
}

[[noreturn]] void ActOnBreak() {
  Signals().break_pending = 0;
  g_busy = 0;
  g_terminal.DiscardInput();
  if (Drawing()) g_display.rules.Put("^C\r\n");
  ShutDownRun();
  CleanUpBeforeTheSignal();
  EndBySignal(SIGINT);
}

void ShutDownBeforeTheSignal() {
  g_ending_by_signal = 1;
  ShutDownRun();
  CleanUpBeforeTheSignal();
}

void StartInMemory() {
  g_display.StartInMemory();
  g_mode.Change(kInMemory);
}

// In the SIGTSTP handler: a late answer awaited (it would reach the shell
// while the run is stopped), the last frame where it is safe, the modes given
// back.
void BeforeStop() {
  g_terminal.LookForLateAnswer(TerminalDevice::Wait::kBeforeStop);
  if (Mode() == kOnTerminal && !g_busy && LockForFrame(false)) {
    g_display.SendFrame();
    static_cast<void>(g_display.output.Drain(kStalledMillis));
  }
  LoseTheTerminal();
  // The shell's lines come where the run's rows end: they are no longer the
  // run's to be printed over.
  if (g_shared.TryLock()) {
    g_shared.ForgetDrawer();
    if (!g_display.output.queued()) g_shared.Unlock();
  }
  g_terminal.RestoreModes();
}

// In the SIGCONT handler: the run modes again on every continue in the
// foreground, also after a SIGSTOP that the run never saw, and while the
// start still waits for its answer; true when the shell had put its own modes
// back, which only a stop does.
bool AfterContinue() {
  if (!g_terminal.modes_wanted() || !g_terminal.InForeground()) return false;
  const bool lost = g_terminal.RunModesLost();
  g_terminal.ApplyRunModes();
  return lost;
}

// The start on a terminal, one step after another; false leaves the memory
// screen to the caller. In the background nothing is touched: the terminal is
// taken once the run is brought to the foreground. TERM=dumb and a terminal
// that does not answer in time keep the run modes (the run owns the
// terminal); every other failure gives back what was taken.
bool StartOnTerminal() {
  if (!g_terminal.Open()) return false;
  // Also for a run that prints its screen where another draws.
  static_cast<void>(g_shared.Open(g_terminal.number()));
  if (!g_terminal.InForeground()) {
    g_take_in_foreground = 1;
    return false;
  }
  if (!g_terminal.Own() || !g_terminal.TakeModes()) {
    g_terminal.Close();
    return false;
  }
  g_terminal.WantRunModes();
  g_terminal.ApplyRunModes();
  if (!g_terminal.modes_on()) {
    g_terminal.RestoreModes(true);
    g_terminal.Close();
    return false;
  }
  KeepModesAcrossStops(BeforeStop, AfterContinue);

  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // Before the question: a resize while the answer is awaited is looked at
  // by the first frame.
  WatchResizes();
  // Under the print lock: no screen is printed between the answer and the
  // record of where the run begins.
  static_cast<void>(g_shared.Lock());
  TerminalView view;
  if (!g_terminal.Ask(&view, kPositionAnswerMillis)) {
    g_shared.Unlock();
    return false;
  }
  g_display.StartOnTerminal(view, g_terminal.device(), g_terminal.tty());
  g_display.printed_seen = g_shared.printed();
  g_mode.Change(kOnTerminal);
  ReleaseAfterFrame();
  return true;
}

// After a start in the background, once the run is in the foreground: the
// terminal, when no other run owns it, with the run modes and the stop and
// continue that keep them. Looked for at every frame, since `fg` sends a job
// that is running no signal at all.
void TakeTerminalInForeground() {
  if (!g_terminal.InForeground()) return;
  g_take_in_foreground = 0;
  if (!g_terminal.Own() || !g_terminal.TakeModes()) return;
  g_terminal.WantRunModes();
  KeepModesAcrossStops(BeforeStop, AfterContinue);
  g_terminal.ApplyRunModes();
}

// Ends every operation: a frame when one is due, then, after text, a break
// waiting since the last one is acted upon.
void EndOperation(bool wrote_text) {
  if (Mode() != kInMemory || g_terminal.answer_pending() || g_take_in_foreground) Frame(false);
  if (wrote_text && Signals().break_pending) ActOnBreak();
  g_busy = 0;
}

void WritePadded(std::string_view text, int width) {
  if (!Drawing()) return;
  g_busy = 1;
  for (int i = static_cast<int>(text.size()); i < width; ++i) g_display.rules.Put(' ');
  g_display.rules.Put(text);
  EndOperation(true);
}

// The one way back, once: the last frame (on a terminal the line ended, so
// that the shell's prompt stands on a line of its own), a late answer looked
// for within what is left of the wait, the keys read meanwhile handed back
// while echo is still off, the transcript, the terminal's modes. A handler
// that comes while the main line is inside the console does only what cannot
// meet the main line's work: the transcript and the modes.
void ShutDownRun() {
  if (Mode() == kShutDown) return;
  if (g_busy) {
    WriteTranscriptOnce();
    g_terminal.RestoreModes(true);
    return;
  }
  g_busy = 1;
  if (OnTheTerminal()) LastFrame();
  g_terminal.LookForLateAnswer(TerminalDevice::Wait::kBudget);
  if (g_terminal.answer_pending()) g_terminal.GiveUpAnswer();
  WriteTranscriptOnce();
  // No continue takes the modes again from here on.
  g_take_in_foreground = 0;
  g_terminal.RestoreModes(true);
  if (Mode() != kNotStarted) g_mode.Change(kShutDown);
}

}  // namespace

void StartConsole(ConsoleDisplay display) {
  if (Mode() != kNotStarted) return;
  InstallSignals(ShutDownBeforeTheSignal);
  // Every way out goes through EndProgram; this also covers a plain exit.
  std::atexit(ShutDownConsole);
  if (display == ConsoleDisplay::kMemory || !StartOnTerminal()) StartInMemory();
  g_display.last_frame = NowNanos() - kFrameNanos;
}

void MoveTranscript(int fd) { g_display.transcript_fd = fd; }

bool TextShowsNow() {
  if (Signals().break_pending) return true;
  const long long now = NowNanos();
  // On the terminal the frames keep the time; in memory the texts do.
  if (OnTheTerminal()) return now - g_display.last_frame >= kFrameNanos;
  if (now - g_display.last_text_shown < kFrameNanos) return false;
  g_display.last_text_shown = now;
  return true;
}

void ShutDownConsole() {
  if (g_busy) return;
  ShutDownRun();
}

void EndProgram(int status) {
  ShutDownConsole();
  std::exit(status);
}

const volatile sig_atomic_t* BreakFlag() { return &Signals().break_pending; }

bool BreakPending() { return Signals().break_pending != 0; }

void EndByBreak() { ActOnBreak(); }

void SetSignalEndCleanup(void (*cleanup)()) { g_signal_end_cleanup = cleanup; }

void ShowPendingFrame() {
  if (g_busy || !OnTheTerminal()) return;
  g_busy = 1;
  Frame(true);
  g_busy = 0;
}

void ResetTextAttribute() {
  if (!Drawing()) return;
  g_busy = 1;
  g_display.rules.SetAttribute(kDefaultAttribute);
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
  if (!Drawing()) return;
  g_busy = 1;
  g_display.rules.Move(column, row);
  EndOperation(false);
}

std::uint8_t CursorColumn() { return static_cast<std::uint8_t>(g_display.rules.column() + 1); }

std::uint8_t CursorRow() { return static_cast<std::uint8_t>(g_display.rules.row() + 1); }
