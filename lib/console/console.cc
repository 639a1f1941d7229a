// SPDX-License-Identifier: MIT
// The console: its start, its frames, its shutdown and the operations.
//
// Every operation applies the character rules (rules.h) to the screen in
// memory (screen.h). On a terminal the renderer (renderer.h) sends the
// difference to the controlling terminal (/dev/tty), not to standard output,
// at most once every 1/30 s: at the end of the first operation that ends
// 1/30 s or more after the last frame, and at once at exit, at a break, before
// a stop and before the console reads the terminal. Besides the renderer's
// bytes the console sends only the position question (terminal.h).
//
// The run modes (terminal.h) are applied when the run starts in the
// foreground of a terminal that no other run owns, TERM=dumb included, or
// once it is brought there after a start in the background, and given back on
// every way out. After a stop and continue, or a change of the window's size,
// the console asks again where the cursor stands and draws the run's rows
// again from there; a continue after which the terminal still shows the run,
// and a resize to the same size, draw nothing.
//
// With no controlling terminal, a start in the background, TERM=dumb, a
// terminal another run owns, or one that does not answer the position
// question within half a second, the console draws on an 80 x 25 screen in
// memory and writes its transcript to standard output at the end.
//
// Ctrl-C only sets a flag (signals.h). It is acted upon after the next
// operation that writes text, or at once when it interrupts a blocking file
// operation (the file layer's interrupt hook): "^C", a line end, the shutdown,
// and the end by SIGINT.
#include "lib/console/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "lib/console/run_state.h"
#include "lib/console/signals.h"
#include "lib/console/terminal.h"
#include "lib/fileio/fileio.h"

RunState g_run;

long long NowNanos() {
  struct timespec now;
  // The monotonic clock always exists; the call cannot fail with a valid
  // pointer.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

namespace {

constexpr long long kFrameNanos = 1000000000LL / 30;
// A resize is drawn once no other came for this long: a storm of them (a
// window dragged wider) is drawn once, when it settles.
constexpr long long kResizeSettleNanos = 150000000LL;

// The terminal's side of the renderer: what the terminal does not take at
// once (a slow or stalled terminal, Ctrl-S) is queued, written without
// waiting, so that the work never waits for the terminal; while anything is
// queued the frames are skipped, the screen keeps its changes, and the next
// frame sent brings the terminal up to date. A terminal that has gone away
// takes nothing more: what it does not take is dropped. SIGTTOU blocked: a
// run that ends in the background (continued with bg) writes its end all the
// same, also where the terminal stops background writers (TOSTOP).
class TtyOutput : public TerminalOutput {
 public:
  void Send(const char* bytes, std::size_t count) override {
    if (length_ == 0) {
      const std::size_t taken = WriteNow(bytes, count);
      bytes += taken;
      count -= taken;
    }
    if (count == 0 || gone_) return;
    if (length_ + count > kQueueSize && !Drain(true)) return;
    if (count > kQueueSize) count = kQueueSize;  // a redraw larger than any terminal
    std::memcpy(queue_ + length_, bytes, count);
    length_ += count;
  }

  // Sends what is queued; true once nothing is. With `wait`, waits for the
  // terminal as long as it takes something within kStalledMillis, and drops
  // the rest of a terminal stalled longer (Ctrl-S at the end of a run).
  bool Drain(bool wait) {
    while (length_ > 0 && !gone_) {
      const std::size_t taken = WriteNow(queue_, length_);
      std::memmove(queue_, queue_ + taken, length_ - taken);
      length_ -= taken;
      if (length_ == 0 || !wait) break;
      if (taken == 0) {
        struct pollfd p = {g_run.device, POLLOUT, 0};
        const int ready = poll(&p, 1, kStalledMillis);
        if (ready == 0) length_ = 0;
      }
    }
    if (gone_) length_ = 0;
    return length_ == 0;
  }

 private:
  static constexpr std::size_t kQueueSize = 1 << 18;
  static constexpr int kStalledMillis = 2000;

  // What the terminal takes now, without waiting.
  std::size_t WriteNow(const char* bytes, std::size_t count) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = write(g_run.device, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // EAGAIN: the terminal takes no more now; anything else: it is gone.
        if (n == 0 || errno != EAGAIN) gone_ = true;
        break;
      }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return done;
  }

  char queue_[kQueueSize];
  std::size_t length_ = 0;
  bool gone_ = false;
};
TtyOutput g_tty_output;

bool Drawing() {
  return g_run.mode == kOnTerminal || g_run.mode == kStopped || g_run.mode == kInMemory;
}

void SendFrame() {
  g_run.renderer.Frame();
  g_run.renderer.Flush();
}

// Before the console writes anything else or reads an answer: the frames
// queued for the terminal are on it, in order.
void SendQueued() { static_cast<void>(g_tty_output.Drain(true)); }

// The run's rows again, from where the terminal's cursor stands now (asked in
// the foreground); without an answer, and in the background, the cursor is
// taken to stand on the bottom row, so the rows go below everything there.
void DrawAgain(bool ask) {
  SendQueued();
  TerminalView view;
  if (!ask || !AskTerminal(&view, kPositionAnswerMillis)) {
    if (!DriverSize(&view.columns, &view.rows)) {
      view.columns = g_run.renderer.terminal_columns();
      view.rows = g_run.renderer.terminal_rows();
    }
    view.cursor_row = view.rows - 1;
    view.cursor_column = 1;
  }
  g_run.renderer.Redraw(view);
  g_run.mode = kOnTerminal;
}

// What signals told since the last frame, on a terminal. A continue without
// the run's own stop (SIGSTOP, or none at all): the terminal is asked, and the
// run drawn again only when it no longer shows it. A resize, once settled:
// drawn again only when the size really changed. `now` at the end: a
// resize waiting to settle is looked at at once.
void LookAtChanges(bool now) {
  const long long time = NowNanos();
  if (g_run.resized) {
    g_run.resized = 0;
    g_run.resize_waiting = true;
    g_run.resize_settles = time + kResizeSettleNanos;
  }
  if (g_run.resize_waiting && (now || time >= g_run.resize_settles)) {
    g_run.resize_waiting = false;
    int columns, rows;
    if (g_run.mode == kOnTerminal && DriverSize(&columns, &rows) &&
        (columns != g_run.renderer.terminal_columns() || rows != g_run.renderer.terminal_rows())) {
      g_run.renderer.Suspend();
      g_run.mode = kStopped;
    }
  }
  if (g_run.continued && g_run.mode == kOnTerminal) {
    g_run.continued = 0;
    if (!InForeground()) {
      g_run.renderer.Suspend();
      g_run.mode = kStopped;
      return;
    }
    SendFrame();
    SendQueued();
    TerminalView view;
    if (AskTerminal(&view, kPositionAnswerMillis) && g_run.renderer.StillShown(view)) return;
    g_run.renderer.Suspend();
    g_run.mode = kStopped;
  }
}

void TakeTerminalInForeground();

// A frame when one is due (or `now`): the screen's difference to the
// terminal, a redraw first where one is waiting.
void Frame(bool now) {
  const long long time = NowNanos();
  if (!now && time - g_run.last_frame < kFrameNanos) return;
  g_run.last_frame = time;
  if (g_run.answer_pending) LookForLateAnswer(0);
  if (g_run.modes_in_foreground) TakeTerminalInForeground();
  if (g_run.mode != kOnTerminal && g_run.mode != kStopped) return;
  LookAtChanges(now);
  if (g_run.mode == kStopped) {
    // In the background (continued with bg) nothing is drawn until fg.
    if (!InForeground()) return;
    DrawAgain(true);
  }
  // The terminal has not yet taken the last frame: this one is skipped.
  if (!g_tty_output.Drain(false)) return;
  SendFrame();
}

// The last frame: a run that ends in the background after a stop draws its
// rows below whatever the terminal shows, as it cannot ask where that ends.
void LastFrame() {
  if (g_run.rules.column() != 0) g_run.rules.Put("\r\n");
  LookAtChanges(true);
  if (g_run.mode == kStopped) DrawAgain(InForeground());
  SendFrame();
  SendQueued();
}

void WriteTranscriptOnce() {
  if (g_run.mode == kInMemory && !g_run.transcript_written) {
    g_run.transcript_written = 1;
    if (g_run.transcript_fd >= 0) g_run.transcript.Write(g_run.transcript_fd);
  }
}

[[noreturn]] void ActOnBreak() {
  g_run.break_pending = 0;
  g_run.busy = 0;
  DiscardInput();
  g_run.rules.Put("^C\r\n");
  ShutDownRun();
  EndBySignal(SIGINT);
}

void StartInMemory() {
  g_run.screen.Reset(kDefaultColumns, kDefaultRows);
  g_run.rules.Start(&g_run.screen, 0, 0, kDefaultAttribute, &g_run.transcript);
  g_run.transcript.Start(&g_run.screen);
  g_run.mode = kInMemory;
}

// How far the start on a terminal got, for the unwinding.
enum class Reached { kNothing, kOpened, kOwned, kModesOn };

// The one way back from a start on a terminal that cannot go on: gives back
// exactly what the steps up to `reached` changed, last first.
bool Unwind(Reached reached) {
  switch (reached) {
    case Reached::kModesOn:
      RestoreModes();
      g_run.modes_wanted = 0;
      [[fallthrough]];
    case Reached::kOwned:
      // Closing the node gives up the lock; nothing was written through it.
      static_cast<void>(close(g_run.device));
      g_run.device = -1;
      g_run.owner = 0;
      [[fallthrough]];
    case Reached::kOpened:
      static_cast<void>(close(g_run.tty));
      g_run.tty = -1;
      [[fallthrough]];
    case Reached::kNothing:
      break;
  }
  return false;
}

// The start on a terminal, one step after another; false leaves the memory
// screen to the caller. In the background nothing is touched: the terminal is
// taken once the run is brought to the foreground. TERM=dumb and a terminal
// that does not answer in time keep the run modes (the run owns the
// terminal); every other failure unwinds.
bool StartOnTerminal() {
  if (!OpenTerminal()) return false;
  if (!InForeground()) {
    g_run.modes_in_foreground = 1;
    return false;
  }
  if (!OwnTerminal()) return Unwind(Reached::kOpened);
  if (!TakeModes()) return Unwind(Reached::kOwned);
  ApplyRunModes();
  if (!g_run.modes_on) return Unwind(Reached::kOwned);
  KeepModesAcrossStops();

  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  // Before the question: a resize while the answer is awaited is looked at
  // by the first frame.
  WatchResizes();
  TerminalView view;
  if (!AskTerminal(&view, kPositionAnswerMillis)) return false;

  const int top = WindowTop(view);
  g_run.screen.Reset(view.columns, view.rows);
  g_run.rules.Start(&g_run.screen, view.cursor_column, view.cursor_row - top, kDefaultAttribute,
                    &g_run.renderer);
  g_run.renderer.Start(&g_run.screen, &g_run.rules, view, &g_tty_output);
  g_run.mode = kOnTerminal;
  return true;
}

// After a start in the background, once the run is in the foreground: the
// terminal, when no other run owns it, with the run modes and the stop and
// continue that keep them. Looked for at every frame, since `fg` sends a job
// that is running no signal at all.
void TakeTerminalInForeground() {
  if (!InForeground()) return;
  g_run.modes_in_foreground = 0;
  if (!OwnTerminal() || !TakeModes()) return;
  KeepModesAcrossStops();
  ApplyRunModes();
}

// Ends every operation: a frame when one is due, then, after text, a break
// waiting since the last one is acted upon.
void EndOperation(bool wrote_text) {
  if (g_run.mode != kInMemory || g_run.answer_pending || g_run.modes_in_foreground) Frame(false);
  if (wrote_text && g_run.break_pending) ActOnBreak();
  g_run.busy = 0;
}

void WritePadded(std::string_view text, int width) {
  if (!Drawing()) return;
  g_run.busy = 1;
  for (int i = static_cast<int>(text.size()); i < width; ++i) g_run.rules.Put(' ');
  g_run.rules.Put(text);
  EndOperation(true);
}

}  // namespace

// The one way back, once: the last frame (on a terminal the line ended, so
// that the shell's prompt stands on a line of its own), a late answer waited
// for so that it never reaches the shell, the keys read meanwhile handed back
// while echo is still off, the transcript, the terminal's modes. A handler
// that comes while the main line is inside the console does only what cannot
// meet the main line's work: the transcript and the modes.
void ShutDownRun() {
  if (g_run.mode == kShutDown) return;
  if (g_run.busy) {
    WriteTranscriptOnce();
    RestoreModes();
    return;
  }
  g_run.busy = 1;
  if (g_run.mode == kOnTerminal || g_run.mode == kStopped) LastFrame();
  LookForLateAnswer(g_run.answer_deadline);
  if (g_run.answer_pending) {
    g_run.answer_pending = 0;
    ReturnKeys();
  }
  WriteTranscriptOnce();
  // No continue takes the modes again from here on.
  g_run.modes_in_foreground = 0;
  g_run.modes_wanted = 0;
  RestoreModes();
  if (g_run.mode != kNotStarted) g_run.mode = kShutDown;
}

void FrameBeforeStop() {
  if (g_run.mode != kOnTerminal) return;
  if (!g_run.busy) {
    SendFrame();
    SendQueued();
  }
  g_run.renderer.Suspend();
  g_run.mode = kStopped;
}

void StartConsole(ConsoleDisplay display) {
  if (g_run.mode != kNotStarted) return;
  InstallSignals();
  // Every way out goes through EndProgram; this also covers a plain exit.
  std::atexit(ShutDownConsole);
  if (display == ConsoleDisplay::kMemory || !StartOnTerminal()) StartInMemory();
  g_run.last_frame = NowNanos() - kFrameNanos;
}

void MoveTranscript(int fd) { g_run.transcript_fd = fd; }

bool TextShowsNow() {
  if (g_run.break_pending) return true;
  const long long now = NowNanos();
  // On the terminal the frames keep the time; in memory the texts do.
  if (g_run.mode == kOnTerminal || g_run.mode == kStopped)
    return now - g_run.last_frame >= kFrameNanos;
  if (now - g_run.last_text_shown < kFrameNanos) return false;
  g_run.last_text_shown = now;
  return true;
}

void ShutDownConsole() {
  if (g_run.busy) return;
  ShutDownRun();
}

void EndProgram(int status) {
  ShutDownConsole();
  std::exit(status);
}

void ResetTextAttribute() {
  if (!Drawing()) return;
  g_run.busy = 1;
  g_run.rules.SetAttribute(kDefaultAttribute);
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
  g_run.busy = 1;
  g_run.rules.Move(column, row);
  EndOperation(false);
}

const volatile sig_atomic_t* BreakFlag() { return &g_run.break_pending; }

bool BreakPending() { return g_run.break_pending != 0; }

void EndByBreak() { ActOnBreak(); }

void ShowPendingFrame() {
  if (!g_run.busy && (g_run.mode == kOnTerminal || g_run.mode == kStopped)) Frame(true);
}

std::uint8_t CursorColumn() { return static_cast<std::uint8_t>(g_run.rules.column() + 1); }

std::uint8_t CursorRow() { return static_cast<std::uint8_t>(g_run.rules.row() + 1); }
