// SPDX-License-Identifier: MIT
#include "assertions.h"

#include <string>

namespace harness {
namespace {

// The run ended by itself with `exitCode` and wrote exactly `written`; else
// each field that differs, so that a failing program's own words show.
testing::AssertionResult endedWith(const Outcome &outcome, int exitCode, const Written &written)
{
    testing::AssertionResult result = testing::AssertionFailure();
    bool same = true;
    const auto compare = [&](const std::string &what, const auto &was, const auto &expected) {
        if (!(was == expected)) {
            same = false;
            result << what << ": " << testing::PrintToString(was) << ", not " << testing::PrintToString(expected)
                   << "\n";
        }
    };
    compare("killed at its limit", outcome.killedAtLimit, false);
    compare("standard output", outcome.out, written.out);
    compare("standard error", outcome.err, written.err);
    compare("exit status", outcome.exitCode, exitCode);
    return same ? testing::AssertionSuccess() : result;
}

}  // namespace

testing::AssertionResult reportIs(const Outcome &outcome, const Shares &shares)
{
    // The waiting line is part of the expected output, and the empty string makes any text on
    // standard error a failure.
    return endedWith(outcome, 0, {expectedOutput(shares), ""});
}

testing::AssertionResult failedRunIs(const Outcome &outcome, const Written &written)
{
    // Whatever the program wrote before it failed must be in `written.out` too.
    return endedWith(outcome, 1, written);
}

}  // namespace harness
