// SPDX-License-Identifier: MIT
#include "programs/tool/file_pair.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "lib/fileio/input_copy.h"
#include "lib/fileio/whole_output.h"
#include "programs/tool/diagnostics.h"

namespace tool {

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kSameFile = "Input and output are the same file.";
constexpr std::string_view kInputIsTerminal = "Standard input is a terminal.";
// The name that stands for standard input as the input, standard output as
// the output; `./-` names a file called `-`.
constexpr std::string_view kStandardStream = "-";
constexpr const char* kStandardOutputName = "/dev/stdout";

bool IsStandardStream(const char* name) { return name == kStandardStream; }

// Standard output as the output, written in place: a regular file through a
// descriptor of its own (so that `>>` appends and nothing is renamed onto
// the shell's file), anything else opened anew as /dev/stdout names it.
CreateResult CreateStandardOutput(int input_fd, WholeOutput* out) {
  *out = WholeOutput{};
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0) return CreateResult::kFailed;
  if (!S_ISREG(info.st_mode)) return CreateWholeOutput(kStandardOutputName, input_fd, out);
  const CreateResult named = CheckOutputName(kStandardOutputName, input_fd);
  if (named != CreateResult::kCreated) return named;
  out->fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  return out->fd >= 0 ? CreateResult::kCreated : CreateResult::kFailed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Points standard output at `fd`'s file, or at /dev/null when `fd` < 0.
bool RedirectStandardOutput(int fd) {
  if (fd >= 0) return dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
  const int null_fd = open(kNullDevice, O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return false;
  const bool moved = dup2(null_fd, STDOUT_FILENO) == STDOUT_FILENO;
  // Only the copy on descriptor 1 is used from here on; a failed close of
  // /dev/null loses nothing.
  static_cast<void>(close(null_fd));
  return moved;
}

// Points standard output away from `file` (see FilePair::CreateOutput) when
// it is standard output's file or pipe; should neither standard error nor
// /dev/null do, standard output is closed.
void KeepTranscriptOutOfFile(const struct stat& file) {
  KeepDiagnosticsOutOf(file);
  if (S_ISCHR(file.st_mode)) return;
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) != 0 || !SameFile(out, file)) return;
  const bool err_usable = fstat(STDERR_FILENO, &err) == 0 && !SameFile(err, file);
  if (RedirectStandardOutput(err_usable ? STDERR_FILENO : -1)) return;
  // Better no transcript than one inside the samples; Linux frees the
  // descriptor even when close reports a failure.
  static_cast<void>(close(STDOUT_FILENO));
}

// The same for the file open on `file_fd`, the input or the output; the
// descriptor itself is not touched.
void KeepTranscriptOutOf(int file_fd) {
  // After StartTool the files never have descriptor 1; should one, moving
  // standard output would move the file with it.
  if (file_fd == STDOUT_FILENO) return;
  struct stat file;
  if (fstat(file_fd, &file) == 0) KeepTranscriptOutOfFile(file);
}

// For a run that reads before it creates its output: when `name` denotes
// standard output's file or pipe, standard output cannot move yet (the name,
// such as /dev/stdout, must find it where the user put it), so the console's
// transcript is sent to standard error now, or left out when that is the same
// file too, for a signal that comes before the output is created.
void KeepTranscriptOutOfNamed(const char* name) {
  struct stat named, out, err;
  if (stat(name, &named) != 0 || S_ISCHR(named.st_mode)) return;
  KeepDiagnosticsOutOf(named);
  if (fstat(STDOUT_FILENO, &out) != 0 || !SameFile(out, named)) return;
  const bool err_usable = fstat(STDERR_FILENO, &err) == 0 && !SameFile(err, named);
  // A quiet run has no transcript to move.
  if (QuietDiagnostics()) return;
  MoveTranscript(err_usable ? STDERR_FILENO : -1);
}

}  // namespace

FilePair::FilePair(const char* input_name, const char* output_name, const FileMessages& messages)
    : input_name_(input_name),
      output_name_(output_name),
      output_path_(IsStandardStream(output_name) ? kStandardOutputName : output_name),
      messages_(messages) {}

FilePair::~FilePair() { CloseBoth(); }

Outcome FilePair::OpenInput() {
  if (IsStandardStream(input_name_)) return OpenStandardInput();
  input_fd_ = OpenInputFile(input_name_);
  if (input_fd_ >= 0) return Outcome::kCompleted;
  const int error = errno;
  PrintLine(messages_.input_not_found);
  struct stat named;
  if (stat(input_name_, &named) != 0) {
    Diagnose(input_name_, SystemReason(errno));
  } else if (S_ISDIR(named.st_mode)) {
    Diagnose(input_name_, SystemReason(EISDIR));
  } else if (!S_ISREG(named.st_mode)) {
    Diagnose(input_name_, messages_.input_read_twice ? "not a regular file: the input is read twice"
                                                     : "not a regular file");
  } else {
    Diagnose(input_name_, SystemReason(error));
  }
  return Outcome::kFailed;
}

Outcome FilePair::OpenStandardInput() {
  const StandardInputResult opened = ::OpenStandardInput(messages_.input_read_twice, &input_fd_);
  const int error = errno;
  switch (opened) {
    case StandardInputResult::kOpened:
      return Outcome::kCompleted;
    case StandardInputResult::kInterrupted:
      return Outcome::kInterrupted;
    case StandardInputResult::kTerminal:
      PrintLine(kInputIsTerminal);
      Diagnose(input_name_, "standard input is a terminal");
      return Outcome::kFailed;
    case StandardInputResult::kCopyFailed:
      PrintLine(messages_.input_not_found);
      Diagnose(input_name_,
               "cannot copy standard input to a temporary file: " + SystemReason(error));
      return Outcome::kFailed;
    case StandardInputResult::kReadFailed:
      break;
  }
  PrintLine(messages_.input_not_found);
  Diagnose(input_name_, SystemReason(error));
  return Outcome::kFailed;
}

bool FilePair::CheckOutput() {
  const CreateResult checked = CheckOutputName(output_path_, input_fd_);
  // The name first, while standard output still stands where the user put it.
  KeepTranscriptOutOfNamed(output_path_);
  KeepTranscriptOutOf(input_fd_);
  if (checked != CreateResult::kCreated) return Refuse(checked == CreateResult::kSameAsInput);
  output_checked_ = true;
  return true;
}

Outcome FilePair::CreateOutput() { return Create(true); }

Outcome FilePair::CreateStagedOutput() {
  // Standard output is never a temporary of ours.
  if (IsStandardStream(output_name_)) return Outcome::kCompleted;
  return Create(false);
}

Outcome FilePair::Create(bool in_place) {
  // A name that stands for standard output's file is looked at before a
  // temporary takes its place, so that the transcript never lands in the
  // file that the rename then replaces.
  KeepTranscriptOutOfNamed(output_path_);
  const CreateResult created = IsStandardStream(output_name_)
                                   ? CreateStandardOutput(input_fd_, &output_)
                               : in_place ? CreateWholeOutput(output_name_, input_fd_, &output_)
                                          : ::CreateStagedOutput(output_name_, input_fd_, &output_);
  // Not staged, so not opened, or not created: the name is left for
  // CreateOutput, which meets a failure again and reports it where its
  // caller draws.
  if (!in_place && created != CreateResult::kInterrupted &&
      (created != CreateResult::kCreated || output_.fd < 0)) {
    output_ = WholeOutput{};
    return Outcome::kCompleted;
  }
  // Only now that the output name has been opened may standard output move:
  // a name such as /dev/stdout must find it where the user put it.
  KeepTranscriptOutOf(input_fd_);
  // The name has been opened now, whatever came of it: nothing is left to
  // forgo.
  output_checked_ = false;
  if (created == CreateResult::kInterrupted) return Interrupted();
  if (created != CreateResult::kCreated) {
    static_cast<void>(Refuse(created == CreateResult::kSameAsInput));
    return Outcome::kFailed;
  }
  KeepTranscriptOutOf(output_.fd);
  return Outcome::kCompleted;
}

Outcome FilePair::CreateOutputAndListen(const ListenRequest& request, int own_rate) {
  const Outcome created = CreateOutput();
  if (created != Outcome::kCompleted) return created;
  return CreateListen(request, own_rate);
}

Outcome FilePair::CreateListen(const ListenRequest& request, int own_rate) {
  if (request.name == nullptr) return Outcome::kCompleted;
  listen_name_ = request.name;
  if (NamesTheOutput(listen_name_)) {
    PrintLine(kListenCreateError);
    DiagnoseListen("the listening copy would replace the output");
    return EndFailed();
  }
  const ListenResult opened = listen_.Open(listen_name_, input_fd_, request.RateOr(own_rate));
  if (opened.interrupted) return Interrupted();
  if (opened.ok) return Outcome::kCompleted;
  PrintLine(kListenCreateError);
  DiagnoseListen(opened.reason);
  return EndFailed();
}

bool FilePair::WriteListen(std::span<const std::uint8_t> levels) {
  if (!listen_.active()) return true;
  ListenResult wrote = listen_.Write(levels);
  if (!wrote.ok) listen_reason_ = std::move(wrote.reason);
  return wrote.ok;
}

bool FilePair::NamesTheOutput(const char* listen) const {
  const char* output = output_.staged ? output_.target.c_str() : output_path_;
  struct stat listen_file, output_file;
  if (stat(listen, &listen_file) == 0) {
    // Devices such as /dev/null take any number of outputs.
    if (S_ISCHR(listen_file.st_mode)) return false;
    if (stat(output, &output_file) == 0 && SameFile(listen_file, output_file)) return true;
  }
  std::error_code listen_error, output_error;
  const std::filesystem::path listen_path = std::filesystem::weakly_canonical(listen, listen_error);
  const std::filesystem::path output_path = std::filesystem::weakly_canonical(output, output_error);
  return !listen_error && !output_error && listen_path == output_path;
}

void FilePair::DiagnoseListen(const std::string& reason) { Diagnose(listen_name_, reason); }

Outcome FilePair::Fail(std::string_view message, FailedStep step) {
  const int error = errno;
  PrintLine(message);
  DiagnoseFailure(message, step, error);
  return EndFailed();
}

Outcome FilePair::FailRead(std::string_view message, std::int64_t expected_size) {
  if (FileSize(input_fd_) != expected_size) return FailRemovingOutput(message);
  return Fail(message, FailedStep::kRead);
}

Outcome FilePair::FailDrawn(std::string_view reason) {
  const int error = errno;
  Diagnose(input_name_, reason.empty() ? ReadReason(error) : std::string(reason));
  return EndFailed();
}

Outcome FilePair::EndFailed() {
  CloseBoth();
  if (output_checked_) {
    output_checked_ = false;
    struct stat named;
    if (stat(output_path_, &named) == 0) KeepTranscriptOutOfFile(named);
  }
  return Outcome::kFailed;
}

Outcome FilePair::FailRemovingOutput(std::string_view message) {
  struct stat info;
  const bool in_place_file = !IsStandardStream(output_name_) && output_.fd >= 0 &&
                             !output_.staged && fstat(output_.fd, &info) == 0 &&
                             S_ISREG(info.st_mode);
  PrintLine(message);
  Diagnose(input_name_, "changed while it was read");
  const Outcome outcome = EndFailed();
  // The change is what is reported; a failed unlink on top of it is not.
  if (in_place_file) static_cast<void>(unlink(output_name_));
  return outcome;
}

Outcome FilePair::Interrupted() {
  static_cast<void>(EndFailed());
  return Outcome::kInterrupted;
}

Outcome FilePair::Close() {
  const bool input_closed = CloseFile(input_fd_);
  input_fd_ = -1;
  // A run that reports a failure leaves no output of its own.
  if (messages_.input_close_counts && !input_closed) {
    Diagnose(input_name_, SystemReason(errno));
    DiscardWholeOutput(&output_);
    listen_.Discard();
    return ReportFailure(messages_.close_failed);
  }
  if (listen_.active()) {
    const ListenResult finished = listen_.Finish();
    if (!finished.ok) {
      DiagnoseListen(finished.reason);
      DiscardWholeOutput(&output_);
      return ReportFailure(kListenWriteError);
    }
  }
  if (!CommitWholeOutput(&output_)) {
    Diagnose(output_name_, SystemReason(errno));
    listen_.Discard();
    return ReportFailure(messages_.close_failed);
  }
  if (listen_.active()) {
    const ListenResult committed = listen_.Commit();
    if (!committed.ok) {
      DiagnoseListen(committed.reason);
      return ReportFailure(kListenWriteError);
    }
  }
  return Outcome::kCompleted;
}

bool FilePair::Refuse(bool same_as_input) {
  const int error = errno;
  PrintLine(same_as_input ? kSameFile : messages_.cannot_create);
  Diagnose(output_name_,
           same_as_input ? "input and output are the same file" : SystemReason(error));
  static_cast<void>(EndFailed());
  return false;
}

void FilePair::DiagnoseFailure(std::string_view message, FailedStep step, int error) {
  switch (step) {
    case FailedStep::kListen:
      DiagnoseListen(listen_reason_);
      return;
    case FailedStep::kWrite:
      Diagnose(output_name_, SystemReason(error));
      return;
    case FailedStep::kRead:
      Diagnose(input_name_, ReadReason(error));
      return;
    case FailedStep::kContent:
      break;
  }
  Diagnose(input_name_, message);
}

std::string FilePair::ReadReason(int error) const {
  if (error != 0) return SystemReason(error);
  const std::int64_t size = input_fd_ >= 0 ? FileSize(input_fd_) : -1;
  return size == 0 ? "empty file" : "unexpected end of file";
}

void FilePair::CloseBoth() {
  // After a failure, or with nothing written to the output yet: what the
  // closes report changes nothing the run can still say.
  if (input_fd_ >= 0) static_cast<void>(CloseFile(input_fd_));
  DiscardWholeOutput(&output_);
  listen_.Discard();
  input_fd_ = -1;
}

}  // namespace tool
