// SPDX-License-Identifier: MIT
// How a test says it cannot run here: a skip with its reason, noted for
// CTest's summary, or a failure where every check must run. Macros, since a
// skip ends the test body.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "launch.h"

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

// Skips, or fails where skips fail, when no namespace, device or pseudo-terminal
// could be had, or the testbed lacks what else the run needs; fails when the harness did.
#define REQUIRE_NAMESPACE(outcome)                                          \
    do {                                                                    \
        if (!(outcome).whyNoNamespace.empty()) {                            \
            SKIP_OR_FAIL((outcome).whyNoNamespace);                         \
        }                                                                   \
        if (!(outcome).whyNoTerminal.empty()) {                             \
            SKIP_OR_FAIL("no pseudo-terminal: " + (outcome).whyNoTerminal); \
        }                                                                   \
        if (!(outcome).whyUnfit.empty()) {                                  \
            SKIP_OR_FAIL((outcome).whyUnfit);                               \
        }                                                                   \
        ASSERT_EQ((outcome).harnessError, "");                              \
    } while (0)
