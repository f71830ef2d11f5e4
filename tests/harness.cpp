// SPDX-License-Identifier: MIT
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_ether.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
#include <string_view>
#include <type_traits>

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
            return errnoText("unshare(CLONE_NEWUSER | CLONE_NEWNET), not being root");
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

int openDevice(const char *name, short flags, std::string &error)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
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
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool up = control != -1 && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        error = errnoText(std::string("bring up ") + name);
        close(fd);
    }
    if (control != -1) {
        close(control);
    }
    return up ? fd : -1;
}

struct Devices {
    int tap = -1;
    int tun = -1;
};

// Enters a namespace of its own and brings a tap and a tun device up in it;
// false, with the reason in the outcome, where that cannot be done here.
bool enterNamespaceWithDevices(Devices &devices, Outcome &outcome)
{
    outcome.noNamespace = enterNamespace();
    if (!outcome.noNamespace.empty()) {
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
    setVariable(env, "LC_ALL=C");
    if (!preload.empty()) {
        const char *asan = std::getenv("ASAN_OPTIONS");
        setVariable(env, "LD_PRELOAD=" + preload);
        // The sanitizer runtime wants to be the first library loaded; the preload comes first.
        setVariable(env, "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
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
            dup2(target == STDIN_FILENO ? open("/dev/null", O_RDONLY | O_CLOEXEC) : pipeEnd, target);
            break;
    }
}

// In the program's child: its descriptors, user and limits, then the program itself.
[[noreturn]] void execProgram(const Launch &run, std::vector<std::string> args, std::vector<std::string> env,
                              const int out[2], const int err[2])
{
    // Standard error last: a failure to drop privileges still has somewhere to go.
    place(run.in, STDIN_FILENO, -1, out[1]);
    place(run.out, STDOUT_FILENO, out[1], out[1]);
    if (run.readerLeavesAfterReady) {
        signal(SIGPIPE, SIG_IGN);  // kept across execve
    }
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
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        outcome.setupError = errnoText("pipe2");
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
    if (run.out != Stream::open) {
        closeEnd(program.output.out);
    }
    if (run.err != Stream::open) {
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
    if (run.out != Stream::open) {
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

bool writeFrame(const Frame &frame, const Devices &devices, Outcome &outcome)
{
    const int fd = frame.device == Device::tap ? devices.tap : devices.tun;
    if (write(fd, frame.bytes.data(), frame.bytes.size()) != static_cast<ssize_t>(frame.bytes.size())) {
        outcome.setupError = errnoText("writing a frame of " + std::to_string(frame.bytes.size()) + " bytes");
        return false;
    }
    return true;
}

using Frames = std::vector<Frame>::const_iterator;

// Stops the program, writes frames [from, to) at once, and lets it go on.
bool writeBurstWhileStopped(Program &program, Frames from, Frames to, const Devices &devices, Outcome &outcome)
{
    siginfo_t info{};
    bool stopped =
        kill(program.pid, SIGSTOP) == 0 && waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED) == 0;
    for (auto frame = from; stopped && frame != to; ++frame) {
        stopped = writeFrame(*frame, devices, outcome);
    }
    kill(program.pid, SIGCONT);
    return stopped;
}

// Writes frames [from, to) in batches, each once the socket has taken what came before,
// a burst included, so that none of them is dropped.
void writePaced(Program &program, Frames from, Frames to, const Devices &devices, Outcome &outcome)
{
    int inBatch = 0;
    std::size_t batchSize = 0;
    for (auto frame = from; frame != to; ++frame) {
        if (inBatch == 0 && !pollWhileRunning(program, [] { return packetSockets().queued == 0; })) {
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
    Program program;
    if (!startProgram(run, path, preload, program, outcome)) {
        return outcome;
    }
    bool going = waitUntilReady(run, program);
    if (going && run.out == Stream::open) {
        outcome.socketOnStandardDescriptor = socketOnStandardDescriptor(program.pid);
    }
    if (going && run.readerLeavesAfterReady) {
        closeEnd(program.output.out);
    }
    const auto burstEnd = run.frames.begin() + std::min<std::ptrdiff_t>(run.burstWhileStopped, std::ssize(run.frames));
    if (going && run.inNamespace && run.burstWhileStopped > 0) {
        going = writeBurstWhileStopped(program, run.frames.begin(), burstEnd, devices, outcome);
    }
    if (going && run.inNamespace) {
        writePaced(program, burstEnd, run.frames.end(), devices, outcome);
    }
    collect(program, outcome);
    return outcome;
}

// --- Handing the outcome from the harness's child to the test ----------------

template <typename T>
void put(std::string &bytes, const T &value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        put(bytes, value.size());
        bytes += value;
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
}

template <typename T>
bool take(std::string_view &bytes, T &value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        std::size_t size = 0;
        if (!take(bytes, size) || bytes.size() < size) {
            return false;
        }
        value.assign(bytes.substr(0, size));
        bytes.remove_prefix(size);
    } else {
        if (bytes.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes.data(), sizeof value);
        bytes.remove_prefix(sizeof value);
    }
    return true;
}

void sendOutcome(int fd, Outcome outcome)
{
    std::string bytes;
    std::apply([&](const auto &...field) { (put(bytes, field), ...); }, outcome.fields());
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(wrote);
    }
}

bool receiveOutcome(int fd, Outcome &outcome)
{
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    std::string_view rest = bytes;
    const bool whole = std::apply([&](auto &...field) { return (take(rest, field) && ...); }, outcome.fields());
    return whole && rest.empty();
}

void putAddress(std::vector<unsigned char> &bytes, std::initializer_list<unsigned char> address)
{
    for (const unsigned char byte : address) {  // not insert(): g++ 12 warns wrongly on it
        bytes.push_back(byte);
    }
}

void putBig16(std::vector<unsigned char> &bytes, unsigned value)
{
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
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
    const std::string preload = run.preload.empty() ? "" : staging.copy(run.preload);
    Outcome outcome;
    if (program.empty() || (!run.preload.empty() && preload.empty())) {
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

bool underCi()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

Frame ethernet(unsigned etherType, std::vector<unsigned char> payload)
{
    Frame frame;
    putAddress(frame.bytes, {0x02, 0x00, 0x00, 0x00, 0x00, 0x02});
    putAddress(frame.bytes, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    putBig16(frame.bytes, etherType);
    frame.bytes.insert(frame.bytes.end(), payload.begin(), payload.end());
    return frame;
}

Frame ipv4(unsigned char protocol, unsigned optionWords, std::size_t payloadSize)
{
    const std::size_t headerSize = sizeof(iphdr) + std::size_t{4} * optionWords;
    std::vector<unsigned char> packet;
    packet.push_back(static_cast<unsigned char>(0x40 | (headerSize / 4)));
    packet.push_back(0);  // DSCP, ECN
    putBig16(packet, static_cast<unsigned>(headerSize + payloadSize));
    putBig16(packet, 0x1234);  // identification
    putBig16(packet, 0x4000);  // don't fragment
    packet.push_back(64);      // TTL
    packet.push_back(protocol);
    putBig16(packet, 0);  // checksum, below
    putAddress(packet, {192, 0, 2, 1});
    putAddress(packet, {192, 0, 2, 2});
    packet.resize(headerSize, 0x01);  // options: no-operation
    unsigned long sum = 0;
    for (std::size_t i = 0; i < headerSize; i += 2) {
        sum += static_cast<unsigned long>(packet[i] << 8 | packet[i + 1]);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    packet[offsetof(iphdr, check)] = static_cast<unsigned char>(~sum >> 8);
    packet[offsetof(iphdr, check) + 1] = static_cast<unsigned char>(~sum);
    packet.resize(headerSize + payloadSize, 0);
    return ethernet(ETH_P_IP, packet);
}

Frame arp()
{
    std::vector<unsigned char> request;
    putBig16(request, 1);  // Ethernet
    putBig16(request, ETH_P_IP);
    request.push_back(6);
    request.push_back(4);
    putBig16(request, 1);  // request
    putAddress(request, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    putAddress(request, {192, 0, 2, 1});
    putAddress(request, {0, 0, 0, 0, 0, 0});
    putAddress(request, {192, 0, 2, 2});
    return ethernet(ETH_P_ARP, request);
}

Frame ipv6(unsigned char nextHeader)
{
    std::vector<unsigned char> packet{0x60, 0, 0, 0};
    putBig16(packet, 8);  // payload length
    packet.push_back(nextHeader);
    packet.push_back(64);
    putAddress(packet, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    putAddress(packet, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    packet.resize(packet.size() + 8, 0);
    return ethernet(ETH_P_IPV6, packet);
}

Frame vlanTagged(Frame frame, const std::vector<unsigned> &vids)
{
    std::vector<unsigned char> tags;
    for (const unsigned vid : vids) {
        putBig16(tags, ETH_P_8021Q);
        putBig16(tags, vid);
    }
    frame.bytes.insert(frame.bytes.begin() + offsetof(ethhdr, h_proto), tags.begin(), tags.end());
    return frame;
}

Frame resized(Frame frame, std::size_t size)
{
    frame.bytes.resize(size, 0);
    return frame;
}

Frame tunPacket(std::size_t size)
{
    Frame packet = ipv4(IPPROTO_TCP);
    packet.bytes.erase(packet.bytes.begin(), packet.bytes.begin() + ETH_HLEN);
    // The source address lies where an Ethernet II frame has its EtherType. 0x08 there,
    // behind a frame that left 0x00 at byte 13, would read as IPv4 if a 13-byte packet
    // were taken for Ethernet II.
    static_assert(offsetof(iphdr, saddr) == offsetof(ethhdr, h_proto));
    packet.bytes[offsetof(iphdr, saddr)] = 0x08;
    packet.bytes.resize(size);
    packet.device = Device::tun;
    return packet;
}

std::vector<Frame> times(int count, const std::vector<Frame> &cycle)
{
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        frames.push_back(cycle[static_cast<std::size_t>(i) % cycle.size()]);
    }
    return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string expectedReport(const Shares &s)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Statistiche pacchetti arrivati:\n"
                  "totale pacchetti= 1000\n"
                  "pacchetti ip: %d%%\n"
                  "\tdi cui tcp: %d%%\n"
                  "\tdi cui icmp: %d%%\n"
                  "\tdi cui udp: %d%%\n"
                  "\tdi cui altro: %d%%\n"
                  "pacchetti arp: %d%%\n"
                  "altri pacchetti: %d%%\n",
                  s.ip, s.tcp, s.icmp, s.udp, s.otherIp, s.arp, s.other);
    return text;
}

std::string expectedOutput(const Shares &shares)
{
    return waitingLine + expectedReport(shares);
}

}  // namespace harness
