// SPDX-License-Identifier: MIT
// The controlling terminal's device number as Linux tells it in
// /proc/self/stat, and the device node that number names: the parse and the
// naming are pure functions of their text and number, so that every case can
// be tried without a terminal.
//
// The seventh field of the stat line, tty_nr, packs the number as the kernel
// encodes device numbers for user space: minor bits 0-7 in bits 0-7, the
// major in bits 8-19, minor bits 8-19 in bits 20-31.
#ifndef CONSOLE_TERMINAL_NUMBER_H_
#define CONSOLE_TERMINAL_NUMBER_H_

#include <cstddef>
#include <string_view>

#include <sys/types.h>

// The terminal's device number in a whole /proc/PID/stat line, or 0 when the
// line has none (no terminal, or a line that cannot be read). The command's
// name, in parentheses, may hold anything, blanks and parentheses included.
dev_t TerminalNumberFromStat(std::string_view line);

// The controlling terminal's number for this process, read from
// /proc/self/stat (Linux), or 0 when there is none or it cannot be read.
dev_t ControllingTerminalNumber();

// The device node of `number` into `path` (at least `size` bytes): a Unix98
// pseudo-terminal slave /dev/pts/N (majors 136 to 143, 256 minors each as the
// old numbering counts them) or a virtual console /dev/ttyN (major 4, minors
// 1 to 63); false for any other number.
bool TerminalNodeOf(dev_t number, char* path, std::size_t size);

#endif  // CONSOLE_TERMINAL_NUMBER_H_
