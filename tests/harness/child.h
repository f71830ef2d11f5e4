// SPDX-License-Identifier: MIT
// The program's process as a run asks for it: its standard descriptors, its
// environment, its signals, its user and its limits, then the program itself.
#pragma once

#include <string>

#include "launch.h"

namespace harness {

// The ends of the program's standard output and error: [0] the harness's, [1] the program's.
struct Ends {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

// Opens what the program writes into: pipes, or for `Stream::terminal` a raw
// pseudo-terminal of each such stream's own, so that what it writes arrives
// as it wrote it. Empty on success, else what failed, in `whyNoTerminal` where
// no pseudo-terminal could be had (a build root without /dev/pts).
std::string openEnds(const Launch &run, Ends &ends, std::string &whyNoTerminal);

// Whether the harness reads what the program writes on a descriptor that is `stream`.
bool isRead(Stream stream);

// Drops the process to uid and gid 65534, no other groups; what failed and the
// capability root lacks for it, else empty, errno set as the failed call left it.
const char *dropToNobody();

// In the forked child: sets the process up as `run` says and runs the program
// at `path` (through the emulator of a cross build), with `preload` preloaded
// where it is not empty.
[[noreturn]] void execProgram(const Launch &run, const std::string &path, const std::string &preload, const Ends &ends);

}  // namespace harness
