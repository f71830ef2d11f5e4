// SPDX-License-Identifier: MIT
// Preloaded into the program under test to make one thing go wrong, as its
// environment says; with none of these set, everything goes through to the
// C library.
//   FAIL_RECVFROM_AT=N      the Nth recvfrom call fails with ENETDOWN
//   FAIL_PACKET_STATISTICS  getsockopt(SOL_PACKET, PACKET_STATISTICS) fails with EOPNOTSUPP,
//                           as it does under qemu-user
//   EXIT_IF_PERROR_ON_SOCKET=N
//                           perror, called while descriptor 2 is a socket, ends the program
//                           with status N instead of writing into it
//   STDOUT_BUFFERING=line|none
//                           standard output line-buffered or unbuffered, as on a terminal or
//                           under stdbuf -oL / -o0

#include <dlfcn.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isSet(const char *name)
{
    return std::getenv(name) != nullptr;
}

__attribute__((constructor)) void setStdoutBuffering()
{
    const char *mode = std::getenv("STDOUT_BUFFERING");
    if (mode != nullptr && std::strcmp(mode, "line") == 0) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    } else if (mode != nullptr && std::strcmp(mode, "none") == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

}  // namespace

extern "C" ssize_t recvfrom(int fd, void *buffer, size_t size, int flags, sockaddr *from, socklen_t *fromSize)
{
    using Recvfrom = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
    static const auto real = next<Recvfrom>("recvfrom");
    static const char *const at = std::getenv("FAIL_RECVFROM_AT");
    static const long failing = at != nullptr ? std::strtol(at, nullptr, 10) : 0;
    static long calls = 0;
    if (++calls == failing) {
        errno = ENETDOWN;
        return -1;
    }
    return real(fd, buffer, size, flags, from, fromSize);
}

extern "C" int getsockopt(int fd, int level, int name, void *value, socklen_t *size)
{
    using Getsockopt = int (*)(int, int, int, void *, socklen_t *);
    static const auto real = next<Getsockopt>("getsockopt");
    if (level == SOL_PACKET && name == PACKET_STATISTICS && isSet("FAIL_PACKET_STATISTICS")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(fd, level, name, value, size);
}

extern "C" void perror(const char *what)
{
    using Perror = void (*)(const char *);
    static const auto real = next<Perror>("perror");
    const char *status = std::getenv("EXIT_IF_PERROR_ON_SOCKET");
    struct stat error {};
    if (status != nullptr && fstat(STDERR_FILENO, &error) == 0 && S_ISSOCK(error.st_mode)) {
        _exit(static_cast<int>(std::strtol(status, nullptr, 10)));
    }
    real(what);
}
