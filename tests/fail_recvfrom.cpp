// SPDX-License-Identifier: MIT
// Preloaded into the program under test: the recvfrom call numbered
// $FAIL_RECVFROM_AT (1000 when unset) fails with ENETDOWN, every other call
// goes through to the C library.

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t recvfrom(int fd, void *buffer, size_t size, int flags, sockaddr *from, socklen_t *fromSize)
{
    using Recvfrom = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
    static const auto next = reinterpret_cast<Recvfrom>(dlsym(RTLD_NEXT, "recvfrom"));
    static const char *const at = std::getenv("FAIL_RECVFROM_AT");
    static const long failing = at != nullptr ? std::strtol(at, nullptr, 10) : 1000;
    static long calls = 0;
    if (++calls == failing) {
        errno = ENETDOWN;
        return -1;
    }
    return next(fd, buffer, size, flags, from, fromSize);
}
