// SPDX-License-Identifier: MIT
// Hands an Outcome from the harness's child, which lives in the run's
// network namespace, to the test, over a pipe.
#pragma once

#include "launch.h"

namespace harness {

// Writes every field of `outcome` to `fd`.
void sendOutcome(int fd, Outcome outcome);
// Reads what sendOutcome wrote until end of file; false unless it was one whole outcome.
bool receiveOutcome(int fd, Outcome &outcome);

}  // namespace harness
