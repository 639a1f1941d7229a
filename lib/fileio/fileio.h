// SPDX-License-Identifier: MIT
// Files by descriptor for the tools, with plain open/read/write/lseek/close
// so that faults can be injected under them. Every function reports failure
// by its result; none prints.
#ifndef FILEIO_FILEIO_H_
#define FILEIO_FILEIO_H_

#include <cstddef>
#include <cstdint>

enum class CreateResult { kCreated, kFailed, kSameAsInput };

// Opens an existing regular file for reading only. A directory, pipe, device
// or anything else that is not a regular file is refused, and opening never
// blocks. Returns the descriptor, or -1.
int OpenInputFile(const char* name);

// What can be told of `name` as the output beside the open input `input_fd`
// without creating or changing anything: kSameAsInput when it denotes the
// input (same device and inode, also through links; also when that file could
// not be opened for writing at all, an immutable one), kFailed when no create
// can succeed (an existing directory, a folder on the way that is missing or
// is no folder), else kCreated: nothing stands against creating it yet.
CreateResult CheckOutputName(const char* name, int input_fd);

// Creates or empties `name` for writing, once CheckOutputName has passed;
// its refusals come back unchanged and nothing is created or changed then.
// A file that this call created is removed again when it fails afterwards.
// Devices and pipes are accepted as outputs; a FIFO without reader blocks
// the open, as it does for any writer.
CreateResult CreateOutputFile(const char* name, int input_fd, int* out_fd);

// All `count` bytes or failure; fewer bytes than asked for (end of file) is a
// failure. A count of 0 never touches the file and succeeds.
bool ReadBlock(int fd, void* buffer, std::size_t count);
// Up to `count` bytes from the start of the file into `buffer`, without
// moving the file's position (pread): the count read, fewer for a shorter
// file, or -1.
std::int64_t PeekAtStart(int fd, void* buffer, std::size_t count);
// All `count` bytes or failure (a full disk, a size limit, a closed pipe).
bool WriteBlock(int fd, const void* buffer, std::size_t count);

// The length of the next block read when `remaining` bytes are left to read
// in blocks of `block_size`: a whole block, or the rest in the last one.
std::size_t NextBlockLength(std::int64_t remaining, std::size_t block_size);

// A signal that interrupts a blocking open, read or write (EINTR) is shown
// to the hook, then the call is made again. The console installs one that acts
// on a pending Ctrl-C and does not return then; with no hook, or when it
// returns, the interruption changes nothing.
using InterruptHook = void (*)();
void SetInterruptHook(InterruptHook hook);

// Called before a call that may wait for the other end of an output: the
// open of a FIFO, and a write into a pipe, socket or device that is not ready
// to take it (regular files are never asked). The console sends what it has
// not yet drawn, so that a tool waiting on its output shows where it waits.
using WaitHook = void (*)();
void SetWaitHook(WaitHook hook);

// -1 on failure.
std::int64_t FileSize(int fd);
bool SeekToStart(int fd);
bool CloseFile(int fd);

#endif  // FILEIO_FILEIO_H_
