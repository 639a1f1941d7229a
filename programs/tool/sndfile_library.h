// SPDX-License-Identifier: MIT
// libsndfile, opened at run time: the functions the tools call, in one table.
#ifndef TOOL_SNDFILE_LIBRARY_H_
#define TOOL_SNDFILE_LIBRARY_H_

#include <sndfile.h>

#include <string>

namespace tool {

// The soname the table is loaded from.
inline constexpr const char kSndfileSoname[] = "libsndfile.so.1";

struct SndfileApi {
  decltype(&sf_open_virtual) open_virtual = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_readf_short) readf_short = nullptr;
  decltype(&sf_readf_float) readf_float = nullptr;
  decltype(&sf_write_short) write_short = nullptr;
  decltype(&sf_error) error = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_command) command = nullptr;
};

// The table, libsndfile loaded at the first call; every later call gives the
// same answer. nullptr with `reason` ("libsndfile.so.1 is not installed",
// "libsndfile.so.1 has no sf_open_virtual") when it cannot be had.
const SndfileApi* LoadSndfile(std::string* reason);

}  // namespace tool

#endif  // TOOL_SNDFILE_LIBRARY_H_
