// SPDX-License-Identifier: MIT
// What the tables expect of a run's outcome, as GoogleTest assertions that
// say all that differs.
#pragma once

#include <gtest/gtest.h>

#include "expected.h"
#include "launch.h"

namespace harness {

// The run ended by itself with status 0, the report of `shares` on standard
// output and nothing on standard error.
testing::AssertionResult reportIs(const Outcome &outcome, const Shares &shares);

// The run ended by itself with status 1 and wrote exactly `written`.
testing::AssertionResult failedRunIs(const Outcome &outcome, const Written &written);

}  // namespace harness
