// SPDX-License-Identifier: MIT
// Files by descriptor for the tools, with plain open/read/write/lseek/close
// so that faults can be injected under them. Every function reports failure
// by its result; none prints.
#ifndef FILEIO_FILEIO_H_
#define FILEIO_FILEIO_H_

#include <csignal>
#include <cstddef>
#include <cstdint>

// kInterrupted: a Ctrl-C cut the call short (see SetBreakFlag).
enum class CreateResult { kCreated, kFailed, kSameAsInput, kInterrupted };

// What a read or a write of a whole block came to: every byte moved, a
// failure, or a Ctrl-C that cut it short (see SetBreakFlag). After kFailed
// or kInterrupted how much of the block moved is not told.
enum class IoResult { kDone, kFailed, kInterrupted };

// The flag that the Ctrl-C handler sets, looked at by the calls below that a
// signal interrupts: with the flag set they return kInterrupted instead of
// going on, and nothing else is done about the Ctrl-C here (the caller ends
// the run). A signal while the flag is clear, or with no flag given, changes
// nothing: the call goes on. The flag must stay where it is for the run.
void SetBreakFlag(const volatile sig_atomic_t* flag);

// Called before the tool waits for the other end of an output: the open of
// a FIFO, and every time a pipe, socket or device takes no more of a write
// for now (regular files never wait). The frame shows what it has not yet
// drawn, so that a tool waiting on its output shows where it waits.
using WaitHook = void (*)();
void SetWaitHook(WaitHook hook);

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
// Devices and pipes are accepted as outputs; a FIFO without reader holds the
// open until a reader comes, or until a Ctrl-C, which is looked for all the
// while (kInterrupted, also for one that came before the call began).
CreateResult CreateOutputFile(const char* name, int input_fd, int* out_fd);

// Whether writes to `fd`, an output of CreateOutputFile, may wait for its
// other end (a pipe, socket or device; never a regular file), so that the
// wait hook shows the frame before they do.
bool OutputMayWait(int fd);

// All `count` bytes, or kFailed; fewer bytes than asked for (end of file) is
// a failure. A count of 0 never touches the file and is kDone. kInterrupted
// when a signal interrupts the read, or a read stops short, while the break
// flag is set.
IoResult ReadBlock(int fd, void* buffer, std::size_t count);
// Up to `count` bytes from where the file stands, for a stream read as it
// comes: kDone with the count read in *got (0 only at the end of the input,
// fewer than `count` whenever a pipe has no more yet), kFailed, or
// kInterrupted when a signal interrupts the read while the break flag is set.
IoResult ReadSome(int fd, void* buffer, std::size_t count, std::size_t* got);
// Up to `count` bytes from the start of the file into `buffer`, without
// moving the file's position (pread): kDone with the count read in *got,
// fewer for a shorter file; kFailed; or kInterrupted when a signal interrupts
// the read while the break flag is set.
IoResult PeekAtStart(int fd, void* buffer, std::size_t count, std::size_t* got);
// All `count` bytes into an output, or kFailed (a full disk, a size limit, a
// closed pipe); a count of 0 never touches the file and is kDone. An output that takes no more for
// now (CreateOutputFile makes pipes and devices non-blocking) is waited for, the wait hook called
// first. kInterrupted when a Ctrl-C comes while the write waits, also just before the wait, or when
// a write stops short (a blocking pipe that a signal interrupts after taking part of the block)
// while the break flag is set.
IoResult WriteOutputBlock(int fd, const void* buffer, std::size_t count);

// All `count` bytes or false, for the writes that no Ctrl-C may cut short:
// the console's own, a message on standard output or standard error. A
// signal never stops it and the wait hook is not called; a count of 0
// succeeds.
bool WriteBlock(int fd, const void* buffer, std::size_t count);

// The length of the next block read when `remaining` bytes are left to read
// in blocks of `block_size`: a whole block, or the rest in the last one.
std::size_t NextBlockLength(std::int64_t remaining, std::size_t block_size);

// -1 on failure.
std::int64_t FileSize(int fd);
bool SeekToStart(int fd);
// A regular file opened for writing cut to nothing, the next write at its
// start; false on failure, errno telling why.
bool EmptyFile(int fd);
bool CloseFile(int fd);

#endif  // FILEIO_FILEIO_H_
