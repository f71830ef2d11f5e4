// SPDX-License-Identifier: MIT
// bench-timed [--stop-at-ready] [--cpu N] [--stderr-pty] [--output FILE] READY REPORT -- COMMAND [ARG...]
//
// Runs COMMAND with its standard output and error on one pipe and prints,
// in microseconds from just before it starts, when a line holding READY and
// one holding REPORT first appeared and when it exited, then its user+sys
// CPU time in microseconds and its peak resident memory in KiB:
//   ready report exit cpu maxrss
// With --stop-at-ready it kills COMMAND once READY is out (report and exit
// are then 0). With --cpu, COMMAND runs on CPU N alone. With --stderr-pty its
// standard error is a pseudo-terminal of its own instead, which is read and
// discarded. With --output, what it wrote on the pipe is kept in FILE. A
// command still running after 30 seconds is killed.

#include "devices.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long microsecondsSince(const timespec &start)
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (t.tv_sec - start.tv_sec) * 1000000L + (t.tv_nsec - start.tv_nsec) / 1000L;
}

long microseconds(const timeval &t)
{
    return t.tv_sec * 1000000L + t.tv_usec;
}

}  // namespace

int main(int argc, char **argv)
{
    int first = 1;
    bool stopAtReady = false;
    int cpu = -1;
    bool stderrPty = false;
    const char *outputFile = nullptr;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-' && argv[first][2] != '\0'; ++first) {
        if (std::strcmp(argv[first], "--stop-at-ready") == 0) {
            stopAtReady = true;
        } else if (std::strcmp(argv[first], "--cpu") == 0 && first + 1 < argc) {
            cpu = std::atoi(argv[++first]);
        } else if (std::strcmp(argv[first], "--stderr-pty") == 0) {
            stderrPty = true;
        } else if (std::strcmp(argv[first], "--output") == 0 && first + 1 < argc) {
            outputFile = argv[++first];
        } else {
            break;
        }
    }
    if (argc < first + 4 || std::strcmp(argv[first + 2], "--") != 0) {
        std::fprintf(stderr,
                     "usage: %s [--stop-at-ready] [--cpu N] [--stderr-pty] [--output FILE] READY REPORT -- COMMAND "
                     "[ARG...]\n",
                     argv[0]);
        return 2;
    }
    const std::string ready = argv[first];
    const std::string report = argv[first + 1];
    char **command = argv + first + 3;

    int output[2];
    int terminal[2] = {-1, -1};
    if (pipe(output) != 0 || (stderrPty && !harness::openTerminal(terminal))) {
        std::perror("bench-timed: pipe or pseudo-terminal");
        return 1;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        if (cpu >= 0) {
            cpu_set_t only;
            CPU_ZERO(&only);
            CPU_SET(static_cast<unsigned>(cpu), &only);
            sched_setaffinity(0, sizeof only, &only);
        }
        dup2(output[1], STDOUT_FILENO);
        dup2(stderrPty ? terminal[1] : output[1], STDERR_FILENO);
        close(output[0]);
        close(output[1]);
        if (stderrPty) {
            close(terminal[1]);
        }
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    close(output[1]);
    if (stderrPty) {
        close(terminal[1]);
    }

    long readyAt = -1;
    long reportAt = -1;
    std::string text;
    for (;;) {
        pollfd polled[] = {{output[0], POLLIN, 0}, {terminal[0], POLLIN, 0}};
        const int events = poll(polled, 2, 100);
        if (microsecondsSince(start) > 30000000L) {
            kill(pid, SIGKILL);
            std::fprintf(stderr, "bench-timed: %s ran past 30 s\n", command[0]);
            return 1;
        }
        char chunk[4096];
        if (events > 0 && polled[1].revents != 0 && read(terminal[0], chunk, sizeof chunk) <= 0) {
            close(terminal[0]);
            terminal[0] = -1;  // poll passes over it from now on
        }
        if (events <= 0 || polled[0].revents == 0) {
            continue;
        }
        const ssize_t got = read(output[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        if (readyAt < 0 && text.find(ready) != std::string::npos) {
            readyAt = microsecondsSince(start);
            if (stopAtReady) {
                kill(pid, SIGKILL);
            }
        }
        if (reportAt < 0 && text.find(report) != std::string::npos) {
            reportAt = microsecondsSince(start);
        }
    }
    if (outputFile != nullptr) {
        FILE *kept = std::fopen(outputFile, "w");
        if (kept == nullptr || std::fputs(text.c_str(), kept) == EOF || std::fclose(kept) != 0) {
            std::perror(outputFile);
            return 1;
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const long exitAt = microsecondsSince(start);
    if (readyAt < 0 || (!stopAtReady && (reportAt < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0))) {
        std::fprintf(stderr, "bench-timed: %s did not complete; it wrote:\n%s\n", command[0], text.c_str());
        return 1;
    }
    std::printf("%ld %ld %ld %ld %ld\n", readyAt, stopAtReady ? 0 : reportAt, stopAtReady ? 0 : exitAt,
                microseconds(usage.ru_utime) + microseconds(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
