// SPDX-License-Identifier: MIT
// An output that is whole or absent: a regular output is written into a
// hidden temporary file in its folder and renamed onto its name only when
// the run has succeeded, so that a failed or interrupted run leaves an
// earlier file of that name exactly as it was, or no file where there was
// none. Outputs that are not regular files (devices, pipes, FIFOs), a
// symbolic link whose target is missing, and a folder where no temporary
// can be made are written in place, as CreateOutputFile does.
//   WholeOutput         the open output and what it becomes
//   CreateWholeOutput   the output created (staged or in place)
//   CommitWholeOutput   closed, and the temporary renamed onto the name
//   DiscardWholeOutput  closed, and the temporary removed
// The temporary's name is held in a slot of temporaries.h (kOutput unless
// told otherwise), so that an end by a signal removes it too.
#ifndef FILEIO_WHOLE_OUTPUT_H_
#define FILEIO_WHOLE_OUTPUT_H_

#include <string>

#include "lib/fileio/fileio.h"
#include "lib/fileio/temporaries.h"

struct WholeOutput {
  int fd = -1;
  bool staged = false;    // fd is a temporary, renamed onto `target` at the end
  std::string target;     // the file the temporary replaces (a link's target)
  std::string temporary;  // the temporary's name while staged
  TemporarySlot slot = TemporarySlot::kOutput;  // where the temporary's name is held
};

// As CreateOutputFile, with the same refusals; a regular output (or a new
// one) is staged: the temporary is `.NAME.PID-N` in the output's folder,
// with the mode bits of the file it replaces, or of a new file, its name held
// in `slot`. On kFailed errno tells why.
CreateResult CreateWholeOutput(const char* name, int input_fd, WholeOutput* out,
                               TemporarySlot slot = TemporarySlot::kOutput);

// As CreateWholeOutput where the output is staged; where it would be
// written in place, nothing is opened and kCreated comes back with out->fd
// still -1. For an output created before the run is sure to write it: an
// earlier file of the name stays untouched until the run completes.
CreateResult CreateStagedOutput(const char* name, int input_fd, WholeOutput* out,
                                TemporarySlot slot = TemporarySlot::kOutput);

// The end of a completed run: the output closed and, when staged, renamed
// onto its name. false, the temporary removed, when either fails (errno
// tells why); the earlier file of the name is then untouched.
bool CommitWholeOutput(WholeOutput* out);

// After a failure: the output closed without a check and, when staged, the
// temporary removed.
void DiscardWholeOutput(WholeOutput* out);

#endif  // FILEIO_WHOLE_OUTPUT_H_
