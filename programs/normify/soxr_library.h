// SPDX-License-Identifier: MIT
// libsoxr, opened at run time: the functions the resampler calls, in one
// table.
#ifndef NORMIFY_SOXR_LIBRARY_H_
#define NORMIFY_SOXR_LIBRARY_H_

#include <soxr.h>

#include <string>

namespace normify {

// The soname the table is loaded from.
inline constexpr const char kSoxrSoname[] = "libsoxr.so.0";

struct SoxrApi {
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_clear) clear = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_io_spec) io_spec = nullptr;
  decltype(&soxr_quality_spec) quality_spec = nullptr;
  decltype(&soxr_runtime_spec) runtime_spec = nullptr;
};

// The table, libsoxr loaded at the first call; every later call gives the
// same answer. nullptr with `reason` ("libsoxr.so.0 is not installed",
// "libsoxr.so.0 has no soxr_create") when it cannot be had.
const SoxrApi* LoadSoxr(std::string* reason);

}  // namespace normify

#endif  // NORMIFY_SOXR_LIBRARY_H_
