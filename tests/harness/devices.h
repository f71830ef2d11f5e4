// SPDX-License-Identifier: MIT
// The kernel's devices that the harness and the benchmark's helpers open:
// a raw pseudo-terminal, and a tap or tun device, up.
#pragma once

#include <net/if_arp.h>

#include <string>

namespace harness {

// A raw pseudo-terminal, `columns` wide (0: as the kernel makes it): [0] the
// master, [1] the terminal, both close-on-exec; false on failure.
bool openTerminal(int ends[2], int columns = 0);

// Brings the interface `name` up; false, with the reason in `error`, when it cannot.
bool bringUp(const char *name, std::string &error);

// A tap or tun device (`flags` as TUNSETIFF takes them), non-blocking and up;
// a tun of `linkType`, which it must take before it is up. -1, with the
// reason in `error`, on failure.
int openDevice(const char *name, short flags, std::string &error, int linkType = ARPHRD_NONE);

}  // namespace harness
