// Preloaded into the program under test: the 1000th recvfrom fails with
// ENETDOWN, every other call goes through to the C library.

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

extern "C" ssize_t recvfrom(int fd, void *buffer, size_t size, int flags, sockaddr *from, socklen_t *fromSize)
{
    using Recvfrom = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);
    static const auto next = reinterpret_cast<Recvfrom>(dlsym(RTLD_NEXT, "recvfrom"));
    static int calls = 0;
    if (++calls == 1000) {
        errno = ENETDOWN;
        return -1;
    }
    return next(fd, buffer, size, flags, from, fromSize);
}
