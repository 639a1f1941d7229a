// SPDX-License-Identifier: MIT
#include "programs/vup/search.h"
