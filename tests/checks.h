// SPDX-License-Identifier: MIT
// What a test body says of a run: skips, and the expectations that the
// tables share. Macros where control flow needs them (a skip or a fatal
// failure ends the test body).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace harness {

// True where a skip must count as a failure: CONTAPACCHETTI_NO_SKIP=1.
bool skipsFail();

// Under CTest, writes why the running test skips where CTest's console shows it after the tests.
void noteSkip(const std::string &why);

}  // namespace harness

// Skips for `why`, or fails where a skip must count as a failure.
#define SKIP_OR_FAIL(why)                                                      \
    do {                                                                       \
        if (harness::skipsFail()) {                                            \
            FAIL() << "CONTAPACCHETTI_NO_SKIP=1, so this must run: " << (why); \
        }                                                                      \
        harness::noteSkip(why);                                                \
        GTEST_SKIP() << (why);                                                 \
    } while (0)

// Skips, or fails where skips fail, when no namespace or pseudo-terminal could
// be had; fails when the harness did.
#define REQUIRE_NAMESPACE(outcome)                                             \
    do {                                                                       \
        if (!(outcome).whyNoNamespace.empty()) {                               \
            SKIP_OR_FAIL("no network namespace: " + (outcome).whyNoNamespace); \
        }                                                                      \
        if (!(outcome).whyNoTerminal.empty()) {                                \
            SKIP_OR_FAIL("no pseudo-terminal: " + (outcome).whyNoTerminal);    \
        }                                                                      \
        ASSERT_EQ((outcome).harnessError, "");                                 \
    } while (0)

// In a TEST_P body of a table: runs the row's Launch, `run`, its outcome in `outcome`.
#define RUN_ROW(run, outcome)                              \
    const harness::Launch run = GetParam().launch();       \
    const harness::Outcome outcome = harness::launch(run); \
    REQUIRE_NAMESPACE(outcome)

// The run ended by itself with status 0, the report of `shares` on standard
// output and nothing on standard error.
#define EXPECT_REPORT(outcome, shares)                             \
    do {                                                           \
        EXPECT_FALSE((outcome).killedAtLimit);                     \
        EXPECT_EQ((outcome).out, harness::expectedOutput(shares)); \
        EXPECT_EQ((outcome).err, "");                              \
        EXPECT_EQ((outcome).exitCode, 0);                          \
    } while (0)

// The run ended by itself with status 1 and wrote exactly `output`.
#define EXPECT_FAILED_RUN(outcome, output)      \
    do {                                        \
        EXPECT_FALSE((outcome).killedAtLimit);  \
        EXPECT_EQ((outcome).out, (output).out); \
        EXPECT_EQ((outcome).err, (output).err); \
        EXPECT_EQ((outcome).exitCode, 1);       \
    } while (0)
