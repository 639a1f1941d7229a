// SPDX-License-Identifier: MIT
// The input and the output of one run, and the one way a run ends with them:
//   FileMessages      what a tool says when its files fail it (UNVUP's and
//                     VUP's, which they share, are kFileMessages, beside
//                     kReadError and kWriteError)
//   FilePair          the input opened, the output checked and created, and
//                     then either Fail (a message and the step that failed,
//                     both files closed), Interrupted (both closed after a
//                     Ctrl-C) or Close (both closed, a failed close
//                     reported); with a listening copy (listen.h),
//                     CreateOutputAndListen and WriteListen, the copy sharing
//                     the output's fate
#ifndef TOOL_FILE_PAIR_H_
#define TOOL_FILE_PAIR_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/fileio/whole_output.h"
#include "programs/tool/listen.h"
#include "programs/tool/listen_options.h"
#include "programs/tool/tool.h"

namespace tool {

struct FileMessages {
  std::string_view input_not_found;  // the input is missing or not a regular file
  std::string_view cannot_create;    // the output cannot be created under its name
  std::string_view close_failed;     // a close at the end failed
  // Whether a failed close of the input counts as well: it was only read,
  // so nothing is lost, but a tool may have reported it all along.
  bool input_close_counts = false;
  // Whether the input is read more than once, which is why it must be a
  // regular file (said on standard error when it is not).
  bool input_read_twice = false;
};

// UNVUP's and VUP's messages about their files; VUP reads its input twice.
inline constexpr FileMessages kFileMessages = {
    "Input file not found", "Cannot create output file", "Error closing output file", false, false,
};
inline constexpr FileMessages kTwoPassFileMessages = {
    kFileMessages.input_not_found,
    kFileMessages.cannot_create,
    kFileMessages.close_failed,
    false,
    true,
};
inline constexpr std::string_view kReadError = "Error reading input file";
inline constexpr std::string_view kWriteError = "Error writing output file";
// The listening copy's, in every tool.
inline constexpr std::string_view kListenCreateError = "Cannot create listening copy";
inline constexpr std::string_view kListenWriteError = "Error writing listening copy";

// What a failure's message is about, which decides its line on standard
// error: the input's content (the message itself is the reason), a read of
// the input or a write of the output (the system's reason), or a write of the
// listening copy (the copy's reason).
enum class FailedStep { kContent, kRead, kWrite, kListen };

// A run's two files. Each step that fails prints its message and leaves
// both files closed, so that its caller only returns Outcome::kFailed; a
// step that a Ctrl-C interrupts prints nothing and leaves both closed too.
// Every failure is also one line on standard error (diagnostics.h) naming
// the file and the reason: the system's (errno at the failure) for a file
// that cannot be opened, created, read, written or closed, else the
// message. A failed write (FailedStep::kWrite) names the output, a failed
// write of the listening copy the copy, every other failure the input.
class FilePair {
 public:
  // Nothing is opened yet; the names and messages must outlive the pair.
  FilePair(const char* input_name, const char* output_name, const FileMessages& messages);
  // Closes what is still open, without a check: a run ends with Fail or
  // Close, which report.
  ~FilePair();
  FilePair(const FilePair&) = delete;
  FilePair& operator=(const FilePair&) = delete;

  // Opens the input (fileio's OpenInputFile): kCompleted, or kFailed after
  // messages.input_not_found. The name `-` is standard input (fileio's
  // OpenStandardInput, copied first where the input is read twice and
  // standard input is no regular file): a terminal is refused with "Standard
  // input is a terminal.", and a Ctrl-C during the copy is kInterrupted,
  // nothing drawn. The output name `-` is standard output, written in place.
  Outcome OpenInput();

  // For a tool that reads its input before it creates the output: the
  // refusals CreateOutput would make without creating anything (fileio's
  // CheckOutputName), made at once; false after the refusal's message, the
  // input closed. Standard output that is the input file is pointed away
  // from it here, as CreateOutput does, so that nothing read or failed
  // afterwards puts the transcript into the input: any name that reaches
  // standard output then (such as /dev/stdout) denotes the input and has just
  // been refused. A later Fail before CreateOutput treats the output name as
  // standard output's file (see Fail).
  bool CheckOutput();

  // Creates the output beside the open input (fileio's CreateWholeOutput:
  // a regular output is a temporary beside its name until Close renames it,
  // and every failure or interruption removes it):
  // kCompleted once it is; kFailed after messages.cannot_create, or "Input
  // and output are the same file." when the name denotes the input, the input
  // closed; kInterrupted, both closed without a message, when a Ctrl-C ended
  // the wait in the open of a FIFO.
  // When standard output is the output file itself or the same pipe, or the
  // input file (same device and inode; character devices such as /dev/null
  // never count), it is pointed at standard error instead, or at /dev/null
  // when standard error is that file too: what the console writes to
  // standard output at the end (the transcript, a runtime error's message)
  // never goes into the output, nor into an input refused as the same file.
  Outcome CreateOutput();
  // CreateOutput where the output is staged (see output_staged); where it
  // would be standard output or written in place, nothing is opened and
  // kCompleted comes back with no output created, for CreateOutput later:
  // an output created before its run is sure to write it, which must leave
  // an earlier file of the name as it is, and no open may wait (on a FIFO).
  // A failure is not reported either: the output is left uncreated, and
  // CreateOutput meets the failure again and reports it. kInterrupted as
  // for CreateOutput.
  Outcome CreateStagedOutput();

  // CreateOutput, then, once it has completed, for a run asked for a
  // listening copy of its output's levels: the copy created (a temporary
  // beside its name) as a WAV at the rate asked for, else `own_rate`;
  // kCompleted at once when none was asked for. kCompleted; CreateOutput's
  // kFailed or kInterrupted; kFailed after kListenCreateError, standard error
  // naming the copy and why (also when it names the output itself), both
  // files closed, so that no output is left without its copy; kInterrupted
  // as for CreateOutput.
  Outcome CreateOutputAndListen(const ListenRequest& request, int own_rate = kDefaultListenRate);

  // `levels` added to the listening copy, when there is one; false after a
  // failure, for the run to end with Fail(kListenWriteError,
  // FailedStep::kListen), which names the copy and the reason on standard
  // error.
  bool WriteListen(std::span<const std::uint8_t> levels);
  // Whether the run writes a listening copy.
  bool listening() const { return listen_.active(); }

  int input() const { return input_fd_; }
  int output() const { return output_.fd; }
  // Whether the output is created as a temporary that only Close makes the
  // output: what is written to it may still be taken back.
  bool output_staged() const { return output_.fd >= 0 && output_.staged; }
  // For a staged output: all that was written taken back, the next write at
  // its start; false on failure, errno telling why.
  bool EmptyOutput() { return output_staged() && EmptyFile(output_.fd); }

  // `message` on a line of its own at the cursor, the line on standard
  // error for a failure of `step`, then both files closed as FailDrawn
  // closes them.
  Outcome Fail(std::string_view message, FailedStep step = FailedStep::kContent);

  // For a read of the input that failed: when the input's size is no longer
  // `expected_size`, it changed under the run, and FailRemovingOutput(message)
  // says so; else Fail(message, FailedStep::kRead).
  Outcome FailRead(std::string_view message, std::int64_t expected_size);

  // After a failure the run has drawn itself: `reason` on standard error
  // (empty for a failed read, whose reason is the system's), then both files
  // closed, the input first, whatever the closes report. When the output
  // name was checked but never opened and it denotes standard output's file
  // or pipe (as /dev/stdout does), standard output is pointed away from it
  // as CreateOutput would have done, so that the transcript does not land in
  // what the user named as the output.
  Outcome FailDrawn(std::string_view reason = {});

  // Fail(message) for a run whose output would stand for neither version of
  // a changed input: a staged output goes as after every failure, and one
  // written in place is removed too when it is a regular file (never a
  // device or a pipe that the name denotes).
  Outcome FailRemovingOutput(std::string_view message);

  // After a call that a Ctrl-C cut short (fileio's kInterrupted): both files
  // closed as FailDrawn closes them, nothing drawn, so that the "^C" stands
  // where the run's drawing left the cursor; returns Outcome::kInterrupted
  // for the caller to return.
  Outcome Interrupted();

  // The end of a completed run: the input closed, then the output, renamed
  // onto its name when it was staged. A failed close or rename of the output
  // (or a failed close of the input, where input_close_counts) is reported
  // with messages.close_failed, and the earlier file of the name stays.
  // A listening copy is completed and closed before the output is renamed,
  // and renamed after it: a copy that cannot be completed fails the run
  // (kListenWriteError) and leaves neither; only a failed rename of the
  // copy, after the output's, leaves the output without it.
  Outcome Close();

 private:
  Outcome OpenStandardInput();
  // CreateOutput, or with `in_place` false CreateStagedOutput.
  Outcome Create(bool in_place);
  // The listening copy of CreateOutputAndListen, after the output.
  Outcome CreateListen(const ListenRequest& request, int own_rate);
  // The message of a refused output name, then the files closed; false.
  bool Refuse(bool same_as_input);
  void CloseBoth();
  // Both files closed after a failure, standard output moved as FailDrawn
  // says.
  Outcome EndFailed();
  // The line on standard error for a failure of `step` with `message` (see
  // above).
  void DiagnoseFailure(std::string_view message, FailedStep step, int error);
  // The reason of a failed read: the system's, or what the input's size says.
  std::string ReadReason(int error) const;
  // Whether `listen` names the output (its file, or the name it would take).
  bool NamesTheOutput(const char* listen) const;
  // A failure of the listening copy: its name and `reason` on standard error.
  void DiagnoseListen(const std::string& reason);

  const char* input_name_;
  const char* output_name_;
  const char* output_path_;  // the output's name for the system: /dev/stdout for `-`
  const FileMessages& messages_;
  int input_fd_ = -1;
  WholeOutput output_;
  bool output_checked_ = false;
  const char* listen_name_ = nullptr;
  ListenCopy listen_;
  std::string listen_reason_;  // of the copy's failed write
};

}  // namespace tool

#endif  // TOOL_FILE_PAIR_H_
