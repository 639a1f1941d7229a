// SPDX-License-Identifier: MIT
// Linked into the test build's copies of the tools (normify_avx2, unvup_avx2,
// vup_avx2): caps the vector dispatch at AVX2 before main runs, so that whole
// tools take the AVX2 paths on a processor that has wider ones.
#include "lib/dispatch/path_cap.h"

namespace {

[[maybe_unused]] const bool kCapped = (CapVectorPath(VectorPath::kAvx2), true);

}  // namespace
