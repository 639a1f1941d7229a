// SPDX-License-Identifier: MIT
#include "lib/dispatch/path_cap.h"

#include "lib/dispatch/path_cap_state.h"

// Stores the cap that PathAllowed compares against from its next call.
void CapVectorPath(VectorPath widest) { g_vector_path_cap = widest; }
