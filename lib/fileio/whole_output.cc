// SPDX-License-Identifier: MIT
#include "lib/fileio/whole_output.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/fileio/temporaries.h"

namespace {

// How many unique endings are tried before the folder counts as one where
// no temporary can be made.
constexpr int kNameAttempts = 100;
// The part of the output's name kept in the temporary's, so that the hidden
// name with its ending stays within the system's limit on a name.
constexpr std::size_t kKeptNameLength = 200;

// Where the temporary goes and what it replaces: `name` itself, or the
// target of a link to a regular file. false for an output written in place.
bool StagingTarget(const char* name, std::string* target, struct stat* replaced, bool* exists) {
  struct stat link;
  if (lstat(name, &link) != 0) {
    *exists = false;
    *target = name;
    return errno == ENOENT;
  }
  if (S_ISREG(link.st_mode)) {
    *exists = true;
    *replaced = link;
    *target = name;
    return true;
  }
  if (!S_ISLNK(link.st_mode) || stat(name, replaced) != 0 || !S_ISREG(replaced->st_mode))
    return false;
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return false;
  *exists = true;
  *target = resolved;
  return true;
}

// "dir/.out.smp.1234-0" for "dir/out.smp".
std::string TemporaryFor(const std::string& target, int attempt) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + base.substr(0, kKeptNameLength) + "." + std::to_string(getpid()) + "-" +
         std::to_string(attempt);
}

// The temporary made under a new name, or -1: *in_place when the folder
// takes no file of ours.
int MakeTemporary(const std::string& target, TemporarySlot slot, std::string* temporary,
                  bool* in_place) {
  *in_place = false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *temporary = TemporaryFor(target, attempt);
    if (!KeepTemporaryName(slot, temporary->c_str())) break;
    int fd;
    do {
      fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    ForgetTemporaryName(slot);
    if (errno != EEXIST) break;
  }
  *in_place = true;
  return -1;
}

void RemoveTemporary(WholeOutput* out) {
  const int error = errno;
  // The failure that led here is what is reported.
  static_cast<void>(unlink(out->temporary.c_str()));
  ForgetTemporaryName(out->slot);
  out->staged = false;
  errno = error;
}

// CreateWholeOutput, or with `in_place` false CreateStagedOutput.
CreateResult CreateStagedOrInPlace(const char* name, int input_fd, WholeOutput* out,
                                   TemporarySlot slot, bool in_place) {
  *out = WholeOutput{};
  out->slot = slot;
  const CreateResult named = CheckOutputName(name, input_fd);
  if (named != CreateResult::kCreated) return named;
  auto written_in_place = [&] {
    return in_place ? CreateOutputFile(name, input_fd, &out->fd) : CreateResult::kCreated;
  };
  struct stat replaced;
  bool exists = false;
  if (!StagingTarget(name, &out->target, &replaced, &exists)) return written_in_place();
  bool no_temporary = false;
  const int fd = MakeTemporary(out->target, slot, &out->temporary, &no_temporary);
  if (fd < 0) return written_in_place();
  out->fd = fd;
  out->staged = true;
  if (exists && fchmod(fd, replaced.st_mode & 07777) != 0) {
    DiscardWholeOutput(out);
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

}  // namespace

CreateResult CreateWholeOutput(const char* name, int input_fd, WholeOutput* out,
                               TemporarySlot slot) {
  return CreateStagedOrInPlace(name, input_fd, out, slot, true);
}

CreateResult CreateStagedOutput(const char* name, int input_fd, WholeOutput* out,
                                TemporarySlot slot) {
  return CreateStagedOrInPlace(name, input_fd, out, slot, false);
}

bool CommitWholeOutput(WholeOutput* out) {
  const int fd = out->fd;
  out->fd = -1;
  const bool closed = fd < 0 || close(fd) == 0;
  if (!out->staged) return closed;
  if (!closed || rename(out->temporary.c_str(), out->target.c_str()) != 0) {
    RemoveTemporary(out);
    return false;
  }
  ForgetTemporaryName(out->slot);
  out->staged = false;
  return true;
}

void DiscardWholeOutput(WholeOutput* out) {
  const int error = errno;
  // After a failure nothing the close says changes what is reported.
  if (out->fd >= 0) static_cast<void>(close(out->fd));
  out->fd = -1;
  errno = error;
  if (out->staged) RemoveTemporary(out);
}
