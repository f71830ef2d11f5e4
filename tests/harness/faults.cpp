// SPDX-License-Identifier: MIT
// Preloaded into the program under test to make one thing go wrong, as its
// environment says (faults.h); with none of its variables set, everything
// goes through to the C library.

#include "faults.h"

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
#include <utility>

namespace {

// RTLD_NEXT looks in the libraries loaded after this one, so a wrapper reaches the function it
// hides and does not call itself.
template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool is(const char *name, const char *value)
{
    const char *set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// Runs as the library is loaded, before main, because setvbuf has to come before the first output
// on the stream. Any other value leaves the buffering as it is.
__attribute__((constructor)) void setStdoutBuffering()
{
    if (is(fault::stdoutBuffering, fault::lineBuffered)) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    } else if (is(fault::stdoutBuffering, fault::unbuffered)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
}

}  // namespace

// Sockets of other families are untouched, and so is a packet socket when the variable holds
// neither of the two names.
extern "C" int socket(int family, int type, int protocol)
{
    using Socket = int (*)(int, int, int);
    static const auto real = next<Socket>("socket");
    for (const auto &[name, error] : {std::pair{"EACCES", EACCES}, std::pair{"ENOBUFS", ENOBUFS}}) {
        if (family == AF_PACKET && is(fault::socketFailsWith, name)) {
            errno = error;
            return -1;
        }
    }
    return real(family, type, protocol);
}

// A receive that delivers a frame counts; one that finds none waiting does not.
extern "C" ssize_t recvfrom(int fd, void *buffer, size_t size, int flags, sockaddr *from, socklen_t *fromSize)
{
    using Recvfrom = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
    static const auto real = next<Recvfrom>("recvfrom");
    static const char *const at = std::getenv(fault::recvfromFailsAt);
    // 0 when the variable is unset; the count is at least 1 when compared, so 0 never makes a
    // receive fail.
    static const long failing = at != nullptr ? std::strtol(at, nullptr, 10) : 0;
    static long delivered = 0;
    // The real call comes first, since only its result tells whether a frame was delivered. The
    // failing call has therefore already taken its frame from the queue, and that frame is lost to
    // the program. With N=3, frames 1 and 2 arrive, the third call that gets a frame returns
    // ENETDOWN, and later calls work again.
    const ssize_t received = real(fd, buffer, size, flags, from, fromSize);
    if (received != -1 && ++delivered == failing) {
        errno = ENETDOWN;
        return -1;
    }
    return received;
}

extern "C" int setsockopt(int fd, int level, int name, const void *value, socklen_t size)
{
    using Setsockopt = int (*)(int, int, int, const void *, socklen_t);
    static const auto real = next<Setsockopt>("setsockopt");
    // Both options are refused, so a program that tries one after the other gets the queue
    // enlarged by neither. The variable's value does not matter, only that it is set.
    if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE) &&
        std::getenv(fault::receiveQueueRefused) != nullptr) {
        errno = EPERM;
        return -1;
    }
    return real(fd, level, name, value, size);
}

extern "C" int getsockopt(int fd, int level, int name, void *value, socklen_t *size)
{
    using Getsockopt = int (*)(int, int, int, void *, socklen_t *);
    static const auto real = next<Getsockopt>("getsockopt");
    // Only this one query fails; other socket options still get the kernel's answer.
    if (level == SOL_PACKET && name == PACKET_STATISTICS && std::getenv(fault::packetStatisticsFail) != nullptr) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(fd, level, name, value, size);
}

extern "C" void perror(const char *what)
{
    using Perror = void (*)(const char *);
    static const auto real = next<Perror>("perror");
    const char *status = std::getenv(fault::exitIfPerrorOnSocket);
    struct stat error {};
    // Descriptor 2 can be a socket when the program starts with standard error closed, as a new
    // descriptor takes the lowest free number. The mode is looked at only after fstat has
    // succeeded in filling it.
    if (status != nullptr && fstat(STDERR_FILENO, &error) == 0 && S_ISSOCK(error.st_mode)) {
        // _exit flushes no stdio buffers, so output still held in stdout is dropped; the status
        // tells the test that this case was met.
        _exit(static_cast<int>(std::strtol(status, nullptr, 10)));
    }
    real(what);
}
