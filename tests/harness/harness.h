// SPDX-License-Identifier: MIT
// Runs the built program against frames sent into a network namespace made
// for that one run, and hands back everything it did.
#pragma once

#include "expected.h"
#include "frames.h"
#include "launch.h"

namespace harness {

// Runs the program once, as `launch` says.
Outcome launch(const Launch &launch);

}  // namespace harness
