// SPDX-License-Identifier: MIT
#include "harness.h"

#include "handoff.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

extern char **environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the sanitizer build on a busy machine; a sound run takes a fraction of it.
constexpr auto runLimit = std::chrono::seconds(20);

// How much to write before waiting for the program to catch up, so that
// its socket never overflows and drops a frame.
constexpr int batchFrames = 32;
constexpr std::size_t batchBytes = std::size_t{32} * 1024;

constexpr uid_t nobody = 65534;
constexpr const char *tapName = "ct-tap0";
constexpr const char *tunName = "ct-tun0";

// fork(), but for qemu-i386 7.2, where glibc's fork() child of a dynamic program
// hangs; the harness has one thread, so the bare system call is as good there.
pid_t forkChild()
{
#if defined(__i386__)
    return static_cast<pid_t>(syscall(SYS_fork));
#else
    return fork();
#endif
}

std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool writeFile(const char *path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

// --- The namespace and its devices -------------------------------------------

// A fresh network namespace for this process, with IPv6 off so that the
// kernel sends nothing of its own. Root gets it directly, others through a
// user namespace where the kernel allows that. Empty on success.
std::string enterNamespace()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            return errnoText("unshare(CLONE_NEWNET)");
        }
    } else {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            const bool refused = errno == EPERM;
            return errnoText("unshare(CLONE_NEWUSER | CLONE_NEWNET), not being root") +
                   (refused ? " (the kernel refuses a normal user a user namespace inside a chroot, as in a"
                              " distribution's build root, and wherever they are turned off for users)"
                            : "");
        }
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "cannot map the user into its user namespace";
        }
    }
    if (!writeFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1") ||
        !writeFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1")) {
        return "cannot turn IPv6 off in the namespace";
    }
    return {};
}

// Brings the interface `name` up; false, with the reason in `error`, when it cannot.
bool bringUp(const char *name, std::string &error)
{
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool up = control != -1 && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        error = errnoText(std::string("bring up ") + name);
    }
    if (control != -1) {
        close(control);
    }
    return up;
}

int openDevice(const char *name, short flags, std::string &error)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1) {
        error = errnoText("open /dev/net/tun");
        return -1;
    }
    ifreq request{};
    request.ifr_flags = flags;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        error = errnoText(std::string("TUNSETIFF ") + name);
        close(fd);
        return -1;
    }
    if (!bringUp(name, error)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The namespace's ways in for frames; the sending sockets are opened at their
// first frame, once the program's own packet socket is the only one there.
struct Devices {
    int tap = -1;
    int tun = -1;
    int tapSender = -1;    // a packet socket that sends out of the tap, receiving nothing
    int datagramIn = -1;   // a UDP socket bound to 127.0.0.1
    int datagramOut = -1;  // a UDP socket that sends to datagramIn
};

// Enters a namespace of its own and brings lo, a tap and a tun device up in it;
// false, with the reason in the outcome, where that cannot be done here.
bool enterNamespaceWithDevices(Devices &devices, Outcome &outcome)
{
    outcome.noNamespace = enterNamespace();
    if (!outcome.noNamespace.empty() || !bringUp("lo", outcome.noNamespace)) {
        return false;
    }
    devices.tap = openDevice(tapName, IFF_TAP | IFF_NO_PI, outcome.noNamespace);
    devices.tun = devices.tap == -1 ? -1 : openDevice(tunName, IFF_TUN | IFF_NO_PI, outcome.noNamespace);
    return devices.tun != -1;  // else no tun driver, or not ours to use
}

// --- The packet sockets of the namespace -------------------------------------

// /proc/net/packet: sk RefCnt Type Proto Iface R Rmem User Inode
struct PacketSockets {
    long queued = 0;  // bytes waiting in their receive queues
    std::set<unsigned long> inodes;
};

PacketSockets packetSockets()
{
    constexpr int rmemColumn = 6;
    PacketSockets sockets;
    std::ifstream table("/proc/net/packet");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip;
        long rmem = 0;
        unsigned long inode = 0;
        for (int i = 0; i < rmemColumn; ++i) {
            fields >> skip;
        }
        fields >> rmem >> skip >> inode;
        sockets.queued += rmem;
        sockets.inodes.insert(inode);
    }
    return sockets;
}

// Whether the program has taken every frame sent so far.
bool queuesEmpty()
{
    return packetSockets().queued == 0;
}

// --- The program and its output ----------------------------------------------

// The reading ends of the program's standard output and error, -1 once closed.
struct Output {
    int out = -1;
    int err = -1;
    std::string outText;
    std::string errText;

    bool open() const { return out != -1 || err != -1; }
};

void closeEnd(int &fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

// Reads what the program writes within `wait`; just waits when both ends are closed.
void pump(Output &output, std::chrono::milliseconds wait)
{
    pollfd polled[] = {{output.out, POLLIN, 0}, {output.err, POLLIN, 0}};
    if (poll(polled, 2, static_cast<int>(wait.count())) <= 0) {
        return;
    }
    const auto readInto = [](const pollfd &p, int &fd, std::string &text) {
        if (p.revents == 0) {
            return;
        }
        char chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else {
            closeEnd(fd);
        }
    };
    readInto(polled[0], output.out, output.outText);
    readInto(polled[1], output.err, output.errText);
}

struct Program {
    pid_t pid = -1;
    Output output;
    Clock::time_point started;
    Clock::time_point deadline;
    std::optional<Clock::time_point> exited;

    bool hasExited()
    {
        siginfo_t info{};
        if (!exited && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            exited = Clock::now();
        }
        return exited.has_value();
    }
};

// Reads the program's output, `step` at a time, until `done` holds or the
// run's deadline passes; true when `done` held.
bool pollUntil(Program &program, const std::function<bool()> &done,
               std::chrono::milliseconds step = std::chrono::milliseconds(10))
{
    while (!done()) {
        if (Clock::now() >= program.deadline) {
            return false;
        }
        pump(program.output, step);
    }
    return true;
}

// Like pollUntil, at a finer step, for a condition the program is to bring about:
// false too once the program has gone.
bool pollWhileRunning(Program &program, const std::function<bool()> &holds)
{
    return pollUntil(
               program, [&] { return program.hasExited() || holds(); }, std::chrono::milliseconds(1)) &&
           !program.hasExited();
}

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
    for (const auto &settings : {run.faults, run.env}) {
        for (const std::string &v : settings) {
            setVariable(env, v);
        }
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

// In the program's child: puts `stream` on descriptor `target`.
void place(Stream stream, int target, int pipeEnd, int outPipeEnd)
{
    switch (stream) {
        case Stream::closed:
            close(target);
            break;
        case Stream::devFull:
            dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), target);
            break;
        case Stream::sameAsOut:
            dup2(outPipeEnd, target);
            break;
        case Stream::open:
        case Stream::terminal:
            dup2(target == STDIN_FILENO ? open("/dev/null", O_RDONLY | O_CLOEXEC) : pipeEnd, target);
            break;
    }
}

// Whether the harness reads what the program writes on a descriptor that is `stream`.
bool isRead(Stream stream)
{
    return stream == Stream::open || stream == Stream::terminal;
}

// In the program's child: every signal at its default and none blocked, whatever the
// tester's shell left (a background job starts with SIGINT ignored), but as the row asks.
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

// The harness's end of a pseudo-terminal in `ends[0]`, the program's in `ends[1]`,
// raw, so that what the program writes arrives as it wrote it.
bool openTerminal(int ends[2])
{
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *name = ends[0] == -1 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0 ? nullptr : ptsname(ends[0]);
    ends[1] = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (ends[1] == -1 || tcgetattr(ends[1], &mode) != 0) {
        return false;
    }
    cfmakeraw(&mode);
    return tcsetattr(ends[1], TCSANOW, &mode) == 0;
}

// In the program's child: its descriptors, user and limits, then the program itself.
[[noreturn]] void execProgram(const Launch &run, std::vector<std::string> args, std::vector<std::string> env,
                              const int out[2], const int err[2])
{
    // Standard error last: a failure to drop privileges still has somewhere to go.
    place(run.in, STDIN_FILENO, -1, out[1]);
    place(run.out, STDOUT_FILENO, out[1], out[1]);
    defaultSignals(run);
    if (run.asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        std::perror("dropping privileges");
        _exit(126);
    }
    place(run.err, STDERR_FILENO, err[1], out[1]);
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

// Starts the program, its output on pipes that the harness reads; false, with
// the reason in the outcome, when it cannot.
bool startProgram(const Launch &run, const std::string &path, const std::string &preload, Program &program,
                  Outcome &outcome)
{
    // A cross build's program runs through the emulator that CMake named.
    std::vector<std::string> args{CONTAPACCHETTI_EMULATOR};
    args.push_back(path);
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<std::string> env = programEnvironment(run, preload);

    int out[2];
    int err[2];
    const bool opened = run.out == Stream::terminal ? openTerminal(out) : pipe2(out, O_CLOEXEC) == 0;
    if (!opened || pipe2(err, O_CLOEXEC) != 0) {
        outcome.setupError = errnoText(run.out == Stream::terminal ? "a pseudo-terminal" : "pipe2");
        return false;
    }
    program.started = Clock::now();
    program.deadline = program.started + runLimit;
    program.pid = forkChild();
    if (program.pid == 0) {
        execProgram(run, std::move(args), std::move(env), out, err);
    }
    close(out[1]);
    close(err[1]);
    program.output.out = out[0];
    program.output.err = err[0];
    if (!isRead(run.out)) {
        closeEnd(program.output.out);
    }
    if (!isRead(run.err)) {
        closeEnd(program.output.err);
    }
    if (program.pid == -1) {
        outcome.setupError = errnoText("fork");
        closeEnd(program.output.out);
        closeEnd(program.output.err);
        return false;
    }
    return true;
}

// Ready: the waiting line is out, or, with no pipe to read it from, a packet socket is open.
bool waitUntilReady(const Launch &run, Program &program)
{
    if (!isRead(run.out)) {
        return pollWhileRunning(program, [] { return !packetSockets().inodes.empty(); });
    }
    Output &output = program.output;
    pollUntil(program, [&] { return output.outText.find('\n') != std::string::npos || output.out == -1; });
    return output.outText.rfind(waitingLine, 0) == 0;
}

// Whether descriptor 0, 1 or 2 of the program is one of the namespace's packet sockets.
bool socketOnStandardDescriptor(pid_t pid)
{
    const PacketSockets sockets = packetSockets();
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        std::error_code failed;
        const std::string target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), failed);
        unsigned long inode = 0;
        if (!failed && std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1 && sockets.inodes.contains(inode)) {
            return true;
        }
    }
    return false;
}

// A packet socket bound to the tap, for frames the host sends; -1 on failure.
int openTapSender()
{
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = static_cast<int>(if_nametoindex(tapName));
    if (fd != -1 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Two UDP sockets on lo, one sending to the other; false on failure.
bool openDatagramPair(Devices &devices)
{
    devices.datagramIn = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    devices.datagramOut = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    return devices.datagramIn != -1 && devices.datagramOut != -1 &&
           bind(devices.datagramIn, generic, sizeof address) == 0 &&
           getsockname(devices.datagramIn, generic, &size) == 0 &&
           connect(devices.datagramOut, generic, sizeof address) == 0;
}

// Reads whatever waits on `fd`, so that no queue on the way fills up.
void drain(int fd)
{
    unsigned char sink[65536];
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

// Sends the frame's bytes whole on `fd`; then, where the frame leaves the namespace's
// program behind it, reads what arrived at `drained`.
bool sendWhole(int fd, const Frame &frame, int drained = -1)
{
    if (fd == -1 || write(fd, frame.bytes.data(), frame.bytes.size()) != static_cast<ssize_t>(frame.bytes.size())) {
        return false;
    }
    if (drained != -1) {
        drain(drained);
    }
    return true;
}

bool sendFrame(const Frame &frame, Devices &devices)
{
    switch (frame.device) {
        case Device::tap:
            return sendWhole(devices.tap, frame);
        case Device::tun:
            return sendWhole(devices.tun, frame);
        case Device::tapSent:
            if (devices.tapSender == -1) {
                devices.tapSender = openTapSender();
            }
            return sendWhole(devices.tapSender, frame, devices.tap);
        case Device::loopback:
            if (devices.datagramOut == -1 && !openDatagramPair(devices)) {
                return false;
            }
            return sendWhole(devices.datagramOut, frame, devices.datagramIn);
    }
    return false;
}

bool writeFrame(const Frame &frame, Devices &devices, Outcome &outcome)
{
    if (!sendFrame(frame, devices)) {
        outcome.setupError = errnoText("sending a frame of " + std::to_string(frame.bytes.size()) + " bytes");
        return false;
    }
    return true;
}

using Frames = std::vector<Frame>::const_iterator;

// Stops the program, writes frames [from, to) at once, or up to the first that its
// socket's queue drops, and lets it go on; counts in the outcome what it wrote.
bool writeBurstWhileStopped(Program &program, Frames from, Frames to, bool endAtFirstDrop, Devices &devices,
                            Outcome &outcome)
{
    siginfo_t info{};
    bool stopped =
        kill(program.pid, SIGSTOP) == 0 && waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED) == 0;
    long queued = packetSockets().queued;
    for (auto frame = from; stopped && frame != to; ++frame) {
        stopped = writeFrame(*frame, devices, outcome);
        outcome.burstWritten += stopped ? 1 : 0;
        if (stopped && endAtFirstDrop) {
            const long before = std::exchange(queued, packetSockets().queued);
            if (queued == before) {
                break;
            }
        }
    }
    kill(program.pid, SIGCONT);
    return stopped;
}

// Writes frames [from, to) in batches, each once the socket has taken what came before,
// a burst included, so that none of them is dropped.
void writePaced(Program &program, Frames from, Frames to, Devices &devices, Outcome &outcome)
{
    int inBatch = 0;
    std::size_t batchSize = 0;
    for (auto frame = from; frame != to; ++frame) {
        if (inBatch == 0 && !pollWhileRunning(program, queuesEmpty)) {
            return;
        }
        if (!writeFrame(*frame, devices, outcome)) {
            return;
        }
        batchSize += frame->bytes.size();
        if (++inBatch >= batchFrames || batchSize >= batchBytes) {
            inBatch = 0;
            batchSize = 0;
        }
    }
}

// Waits until the program has exited and closed its output, killing it at the
// deadline, and takes what it wrote and how it ended.
void collect(Program &program, Outcome &outcome)
{
    Output &output = program.output;
    if (!pollUntil(program, [&] { return program.hasExited() && !output.open(); })) {
        outcome.timedOut = true;
        kill(program.pid, SIGKILL);
        program.deadline = Clock::now() + std::chrono::seconds(1);  // for what it wrote before the kill
        pollUntil(program, [&] { return !output.open(); });
        closeEnd(output.out);
        closeEnd(output.err);
    }
    int status = 0;
    waitpid(program.pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.ran =
        std::chrono::duration_cast<std::chrono::milliseconds>(program.exited.value_or(Clock::now()) - program.started);
    outcome.out = std::move(output.outText);
    outcome.err = std::move(output.errText);
}

// The harness's child: a child of its own, because a process cannot leave a
// network namespace once it is in.
Outcome host(const Launch &run, const std::string &path, const std::string &preload)
{
    Outcome outcome;
    Devices devices;
    if (run.inNamespace && !enterNamespaceWithDevices(devices, outcome)) {
        return outcome;
    }
    if (!run.inNamespace && !run.frames.empty()) {
        outcome.setupError = "frames can be sent only in the run's own namespace";
        return outcome;
    }
    Program program;
    if (!startProgram(run, path, preload, program, outcome)) {
        return outcome;
    }
    bool going = waitUntilReady(run, program);
    if (going && isRead(run.out)) {
        outcome.socketOnStandardDescriptor = socketOnStandardDescriptor(program.pid);
    }
    if (going && run.readerLeavesAfterReady) {
        closeEnd(program.output.out);
    }
    const auto burstEnd = run.frames.begin() + std::min<std::ptrdiff_t>(run.burstWhileStopped, std::ssize(run.frames));
    if (going && run.burstWhileStopped > 0) {
        going =
            writeBurstWhileStopped(program, run.frames.begin(), burstEnd, run.burstEndsAtFirstDrop, devices, outcome);
    }
    if (going) {
        writePaced(program, burstEnd, run.frames.end(), devices, outcome);
    }
    if (going && run.signalAfterFrames != 0 && pollWhileRunning(program, queuesEmpty)) {
        kill(program.pid, run.signalAfterFrames);
    }
    collect(program, outcome);
    return outcome;
}

}  // namespace

Outcome launch(const Launch &run)
{
    // What runs as another user, and what the loader preloads, runs from a staged copy,
    // wherever the tree lives. A program the test gives is its own to stage.
    Staging staging;
    std::string program = run.program.empty() ? programPath() : run.program;
    if (run.asNobody && run.program.empty()) {
        program = staging.copy(program);
    }
    const std::string preload = run.faults.empty() ? "" : staging.copy(FAULTS_LIB);
    Outcome outcome;
    if (program.empty() || (!run.faults.empty() && preload.empty())) {
        outcome.setupError = "cannot stage a copy under /tmp";
        return outcome;
    }

    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        outcome.setupError = errnoText("pipe2");
        return outcome;
    }
    std::fflush(nullptr);
    const pid_t child = forkChild();
    if (child == 0) {
        close(channel[0]);
        sendOutcome(channel[1], host(run, program, preload));
        _exit(0);
    }
    close(channel[1]);
    const bool received = child != -1 && receiveOutcome(channel[0], outcome);
    close(channel[0]);
    int status = 0;
    if (child == -1) {
        outcome.setupError = errnoText("fork");
    } else if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received) {
        outcome.setupError = "the harness child failed";
    }
    return outcome;
}

std::string programPath()
{
    const char *fromEnv = std::getenv("CONTAPACCHETTI_BIN");
    return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : CONTAPACCHETTI_BUILT;
}

Staging::Staging()
{
    // /tmp rather than $TMPDIR: the path must be reachable by uid 65534 and hold no blank.
    char name[] = "/tmp/contapacchetti-XXXXXX";
    if (mkdtemp(name) != nullptr && chmod(name, 0711) == 0) {
        dir = name;
    }
}

Staging::~Staging()
{
    if (!dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string Staging::copy(const std::string &file)
{
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(dir) / fs::path(file).filename();
    std::error_code failed;
    if (dir.empty()) {
        return {};
    }
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, failed);
    if (!failed) {
        fs::permissions(copy, fs::perms(0755), failed);
    }
    return failed ? std::string() : copy.string();
}

bool skipsFail()
{
    const char *noSkip = std::getenv("CONTAPACCHETTI_NO_SKIP");
    return noSkip != nullptr && std::strcmp(noSkip, "1") == 0;
}

void noteSkip(const std::string &why)
{
    const char *notes = std::getenv("CONTAPACCHETTI_SKIP_NOTES");
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (notes != nullptr && *notes != '\0' && test != nullptr) {
        std::ofstream(notes, std::ios::app) << test->test_suite_name() << '.' << test->name() << ": " << why << '\n';
    }
}

}  // namespace harness
