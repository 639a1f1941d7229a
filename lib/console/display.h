// SPDX-License-Identifier: MIT
// The display side of a run: the screen of cells and the cursor's rules
// that decide it, and the two ways it is shown: the renderer, which sends the
// screen's changes to the terminal through the terminal's output queue, and
// the transcript, which writes the memory screen's rows at the end. Beside
// them the pacing of the frames and what the frames are still to look at.
#ifndef CONSOLE_DISPLAY_H_
#define CONSOLE_DISPLAY_H_

#include <csignal>
#include <cstdint>

#include <unistd.h>

#include "lib/console/renderer.h"
#include "lib/console/rules.h"
#include "lib/console/screen.h"
#include "lib/console/transcript.h"
#include "lib/console/tty_output.h"

// A terminal narrower than this still gets a screen this wide, shown cut at
// the window's width: the tools' lines are made for it, and a progress line
// wider than a screen would wrap and scroll at every redraw.
constexpr int kMinimumScreenColumns = kDefaultColumns;

struct Display {
  Screen screen;
  CharacterRules rules;
  Transcript transcript;
  TerminalRenderer renderer;
  TtyOutput output;

  // Standard output unless the tool moves it; negative: left out.
  int transcript_fd = STDOUT_FILENO;
  volatile sig_atomic_t transcript_written = 0;

  long long last_frame = 0;
  long long last_text_shown = 0;  // TextShowsNow on the memory screen
  // A resize is drawn once none came for a while.
  long long resize_settles = 0;
  bool resize_waiting = false;
  // A continue without the run's own stop: the terminal is asked whether it
  // still shows the run.
  bool check_shown = false;
  // The screens other runs printed on the terminal, as last seen.
  std::uint64_t printed_seen = 0;

  // 80 x 25 cells in memory, shown by the transcript.
  void StartInMemory();
  // The terminal's window and cursor as `view` says, shown by the renderer
  // through the output queue on `fd` (and `blocking_fd`, see TtyOutput).
  void StartOnTerminal(const TerminalView& view, int fd, int blocking_fd);
  // The screen's difference sent (appended to the queue where the terminal
  // does not take it).
  void SendFrame();
};

#endif  // CONSOLE_DISPLAY_H_
