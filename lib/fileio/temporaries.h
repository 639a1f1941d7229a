// SPDX-License-Identifier: MIT
// The temporary files of a run, by name, in storage that never moves, so
// that an end by a signal can remove them from inside its handler:
//   TemporarySlot        what a name is kept for
//   KeepTemporaryName    the name held before the file is made
//   ForgetTemporaryName  the name let go once the file is gone or renamed
//   RemoveTemporaries    every name still held unlinked (async-signal-safe)
#ifndef FILEIO_TEMPORARIES_H_
#define FILEIO_TEMPORARIES_H_

#include <cstddef>

// A run holds at most one temporary of each kind at a time: the output's,
// the copy of standard input, and the listening copy's (a second output).
enum class TemporarySlot { kOutput, kInputCopy, kListen };

// The longest name a slot holds, its terminator left out.
inline constexpr std::size_t kMaxTemporaryName = 4200;

// Holds `name` in `slot` (replacing what it held); false, nothing held, for
// a name longer than kMaxTemporaryName. Made before the file is created, so
// that no moment leaves a file made and its name unknown to the handler.
bool KeepTemporaryName(TemporarySlot slot, const char* name);

// The name that `slot` holds, or nullptr.
const char* TemporaryName(TemporarySlot slot);

// Lets the name go: the file was removed or renamed.
void ForgetTemporaryName(TemporarySlot slot);

// Unlinks every name still held and lets them go. Only unlink and plain
// stores: safe inside a signal handler, and to call more than once.
void RemoveTemporaries();

#endif  // FILEIO_TEMPORARIES_H_
