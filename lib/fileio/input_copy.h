// SPDX-License-Identifier: MIT
// Standard input as a tool's input, named `-`:
//   OpenStandardInput   a descriptor of its own for standard input, or, for a
//                       tool that reads its input twice and a stream that
//                       cannot be read again, a copy of it in a temporary file
// The copy is made in $TMPDIR (else /tmp) and its name is removed as soon as
// the file is open, so that no end of the run, not even one by a signal, can
// leave it behind: its name is held in TemporarySlot::kInputCopy
// (temporaries.h) for the moment in between.
#ifndef FILEIO_INPUT_COPY_H_
#define FILEIO_INPUT_COPY_H_

#include "lib/fileio/fileio.h"

enum class StandardInputResult {
  kOpened,
  kTerminal,     // standard input is a terminal, which is refused
  kCopyFailed,   // no temporary could be made or written; errno tells why
  kReadFailed,   // reading standard input failed; errno tells why
  kInterrupted,  // a Ctrl-C came while it was copied
};

// *fd: standard input's own descriptor (a duplicate, so that closing it
// leaves descriptor 0 alone) when it is a regular file or when
// `must_seek` is false; else, for a pipe or a device, a copy of all it
// holds, read to its end, positioned at its start.
StandardInputResult OpenStandardInput(bool must_seek, int* fd);

#endif  // FILEIO_INPUT_COPY_H_
