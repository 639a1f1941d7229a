// SPDX-License-Identifier: MIT
// The widest path ChoosePath may take: the widest there is unless a test
// build's hook (path_cap.h) lowered it. Shared by dispatch.cc and
// path_cap.cc only.
#ifndef DISPATCH_PATH_CAP_STATE_H_
#define DISPATCH_PATH_CAP_STATE_H_

#include "lib/dispatch/dispatch.h"

extern VectorPath g_vector_path_cap;

#endif  // DISPATCH_PATH_CAP_STATE_H_
