// SPDX-License-Identifier: MIT
#include "child.h"

#include "devices.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

extern char **environ;

namespace harness {
namespace {

void setVariable(std::vector<std::string> &env, const std::string &assignment)
{
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size(), name) == 0; });
    env.push_back(assignment);
}

std::vector<std::string> programEnvironment(const Launch &run, const std::string &preload)
{
    std::vector<std::string> env;
    for (char **v = environ; *v != nullptr; ++v) {
        env.emplace_back(*v);
    }
    // The tester's own locale is not the run's: each row sets what it tests over LC_ALL=C.
    std::erase_if(env, [](const std::string &v) {
        return v.starts_with("LC_") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=");
    });
    setVariable(env, "LC_ALL=C");
    if (!preload.empty()) {
        const char *asan = std::getenv("ASAN_OPTIONS");
        setVariable(env, "LD_PRELOAD=" + preload);
        // The sanitizer runtime wants to be the first library loaded; the preload comes first.
        setVariable(env, "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    }
    for (const Fault &fault : run.faults) {
        setVariable(env, fault.name + ("=" + fault.value));
    }
    for (const std::string &v : run.env) {
        setVariable(env, v);
    }
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    result.reserve(strings.size() + 1);
    for (std::string &s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Puts `stream` on descriptor `target`; `end` is the program's end of what the harness reads there.
void place(Stream stream, int target, int end, int outEnd)
{
    switch (stream) {
        case Stream::devNull:
            dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), target);
            break;
        case Stream::pipe:
        case Stream::terminal:
            dup2(end, target);
            break;
        case Stream::closed:
            close(target);
            break;
        case Stream::devFull:
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), target);
            break;
        case Stream::sameAsOut:
            dup2(outEnd, target);
            break;
    }
}

// Every signal at its default and none blocked, whatever the tester's shell left
// (a background job starts with SIGINT ignored), but as the row asks.
void defaultSignals(const Launch &run)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        sigaction(number, &action, nullptr);  // refused for SIGKILL, SIGSTOP and glibc's own: no matter
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (run.sigpipeIgnored) {
        signal(SIGPIPE, SIG_IGN);  // kept across execve
    }
}

// Puts the program in a process group of its own on its session's terminal
// `fd`, as a shell starts a job: in the terminal's foreground or not; or
// leaves it in the harness's, which is the foreground.
void startJob(Job job, int fd)
{
    if (job == Job::none || job == Job::foregroundInParentsGroup) {
        return;
    }
    setpgid(0, 0);
    if (job == Job::foreground) {
        signal(SIGTTOU, SIG_IGN);  // as a background group asks for the terminal
        tcsetpgrp(fd, getpid());
        signal(SIGTTOU, SIG_DFL);
    }
}

}  // namespace

const char *dropToNobody()
{
    constexpr uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0) {
        return "setgid: root lacks CAP_SETGID";
    }
    return setuid(nobody) != 0 ? "setuid: root lacks CAP_SETUID" : "";
}

std::string openEnds(const Launch &run, Ends &ends, std::string &whyNoTerminal)
{
    for (const auto &[stream, end] : {std::pair{run.out, ends.out}, std::pair{run.err, ends.err}}) {
        if (stream == Stream::terminal && !openTerminal(end, run.tty.columns)) {
            whyNoTerminal = errnoText("posix_openpt and its terminal");
            return {};
        }
        if (stream != Stream::terminal && pipe2(end, O_CLOEXEC) != 0) {
            return errnoText("pipe2");
        }
    }
    return {};
}

bool isRead(Stream stream)
{
    return stream == Stream::pipe || stream == Stream::terminal;
}

void execProgram(const Launch &run, const std::string &path, const std::string &preload, const Ends &ends)
{
    // A cross build's program runs through the emulator that CMake named.
    std::vector<std::string> args{CONTAPACCHETTI_EMULATOR};
    args.push_back(path);
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env = programEnvironment(run, preload);

    // Standard error last: a failure to drop privileges still has somewhere to go.
    place(run.in, STDIN_FILENO, -1, ends.out[1]);
    place(run.out, STDOUT_FILENO, ends.out[1], ends.out[1]);
    defaultSignals(run);
    if (run.asNobody && geteuid() == 0 && *dropToNobody() != '\0') {
        std::perror("dropping privileges");
        _exit(126);
    }
    place(run.err, STDERR_FILENO, ends.err[1], ends.out[1]);
    startJob(run.tty.job, run.err == Stream::terminal ? STDERR_FILENO : STDOUT_FILENO);
    if (run.descriptorLimit > 0) {
        const rlimit limit{static_cast<rlim_t>(run.descriptorLimit), static_cast<rlim_t>(run.descriptorLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<char *> argv = pointers(args);
    std::vector<char *> envp = pointers(env);
    execve(argv[0], argv.data(), envp.data());
    std::perror(argv[0]);
    _exit(127);
}

}  // namespace harness
