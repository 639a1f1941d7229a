// SPDX-License-Identifier: MIT
// A test build's hook on the vector dispatch: caps the paths ChoosePath may
// take, so that a narrower path than this processor's widest runs whole
// tools. The tools never call it; test programs link it and call it before
// the first choice (modules choose once, at their first call).
#ifndef DISPATCH_PATH_CAP_H_
#define DISPATCH_PATH_CAP_H_

#include "lib/dispatch/dispatch.h"

// From now on ChoosePath takes no path above `widest`.
void CapVectorPath(VectorPath widest);

#endif  // DISPATCH_PATH_CAP_H_
