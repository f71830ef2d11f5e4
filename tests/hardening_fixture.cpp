// SPDX-License-Identifier: MIT
// What each kind of hardening acts on: an array on the stack (the stack
// protector) and a call that fortification checks (__snprintf_chk).

#include <cstdio>

int main(int argc, char **)
{
    char line[16];
    std::snprintf(line, sizeof line, "%d", argc);
    return std::puts(line) == EOF ? 1 : 0;
}
