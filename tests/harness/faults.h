// SPDX-License-Identifier: MIT
// The faults that the preloaded library (faults.cpp) makes in the program
// under test, each turned on by an environment variable named here, once.
#pragma once

namespace fault {

// =EACCES or =ENOBUFS: socket(AF_PACKET, ...) fails with that error.
inline constexpr const char *socketFailsWith = "FAIL_SOCKET_WITH";
// =N: the recvfrom that would deliver the Nth frame fails with ENETDOWN.
inline constexpr const char *recvfromFailsAt = "FAIL_RECVFROM_AT";
// Set: setsockopt(SO_RCVBUF or SO_RCVBUFFORCE) fails with EPERM, so the socket's
// queue stays at net.core.rmem_default.
inline constexpr const char *receiveQueueRefused = "FAIL_RECEIVE_QUEUE";
// Set: getsockopt(SOL_PACKET, PACKET_STATISTICS) fails with EOPNOTSUPP, as it does under qemu-user.
inline constexpr const char *packetStatisticsFail = "FAIL_PACKET_STATISTICS";
// =lineBuffered or =unbuffered: standard output so, as under stdbuf -oL or -o0.
inline constexpr const char *stdoutBuffering = "STDOUT_BUFFERING";
inline constexpr const char *lineBuffered = "line";
inline constexpr const char *unbuffered = "none";
// =N: perror, called while descriptor 2 is a socket, ends the program with status N
// instead of writing into the socket.
inline constexpr const char *exitIfPerrorOnSocket = "EXIT_IF_PERROR_ON_SOCKET";

}  // namespace fault
