// SPDX-License-Identifier: MIT
// Where the program under test is, and a private place from which uid 65534
// and the dynamic loader can take copies of it and of the fault library.
#pragma once

#include <string>

namespace harness {

// Why a copy cannot be staged, where no Staging has a place.
constexpr const char *cannotStage =
    "cannot stage a copy where it may run: /tmp, /var/tmp and /dev/shm are each noexec or not writable";

// The program under test: $CONTAPACCHETTI_BIN, else the one built beside the tests.
std::string programPath();

// A private directory under /tmp, else /var/tmp or /dev/shm, where what it holds
// may run, that uid 65534 may enter but not list, with no blank in its path
// (LD_PRELOAD splits at blanks); removed with the object.
class Staging {
public:
    Staging();
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    // Copies `file` (a directory with all it holds) in, readable by all and, if a
    // file, executable; the copy's path, or empty on failure.
    std::string copy(const std::string &file);
    const std::string &path() const { return dir; }

private:
    std::string dir;
};

}  // namespace harness
