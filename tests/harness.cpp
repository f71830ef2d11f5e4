// SPDX-License-Identifier: MIT
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/if_ether.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the sanitizer build on a busy machine; a sound run takes a fraction of it.
constexpr auto runLimit = std::chrono::seconds(20);

// How much to write before waiting for the program to catch up, so that
// its socket never overflows and drops a frame.
constexpr int batchFrames = 32;
constexpr std::size_t batchBytes = 32 * 1024;

constexpr uid_t nobody = 65534;
constexpr const char *tapName = "ct-tap0";
constexpr const char *tunName = "ct-tun0";
constexpr const char *waitingLine = "Attendo i pacchetti...\n";

// What the harness child hands back; it lives in memory shared across fork().
struct Shared {
    char out[16384];
    std::size_t outSize;
    char err[16384];
    std::size_t errSize;
    int exitCode;
    bool timedOut;
    char noNamespace[256];
    char setupError[512];
};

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

// Bytes waiting in the receive queues of all packet sockets of this
// namespace, and how many such sockets there are.
struct PacketSockets {
    int count = 0;
    long queued = 0;
};

PacketSockets packetSockets()
{
    PacketSockets sockets;
    std::ifstream table("/proc/net/packet");
    std::string line;
    std::getline(table, line);  // sk RefCnt Type Proto Iface R Rmem User Inode
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip;
        long rmem = 0;
        for (int i = 0; i < 6; ++i) {
            fields >> skip;
        }
        fields >> rmem;
        ++sockets.count;
        sockets.queued += rmem;
    }
    return sockets;
}

bool hasExited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct Pipes {
    int fds[2] = {-1, -1};  // the program's standard output and standard error
    std::string text[2];
};

// Reads what the program wrote within `timeoutMs`. False once both pipes are closed.
bool pump(Pipes &pipes, int timeoutMs)
{
    pollfd polled[2] = {{pipes.fds[0], POLLIN, 0}, {pipes.fds[1], POLLIN, 0}};
    if (pipes.fds[0] == -1 && pipes.fds[1] == -1) {
        poll(nullptr, 0, timeoutMs);
        return false;
    }
    if (poll(polled, 2, timeoutMs) <= 0) {
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        if (polled[i].revents == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = read(pipes.fds[i], chunk, sizeof chunk);
        if (got > 0) {
            pipes.text[i].append(chunk, static_cast<std::size_t>(got));
        } else {
            close(pipes.fds[i]);
            pipes.fds[i] = -1;
        }
    }
    return pipes.fds[0] != -1 || pipes.fds[1] != -1;
}

void setVariable(std::vector<std::string> &env, const std::string &assignment)
{
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(env, [&](const std::string &v) { return v.compare(0, name.size(), name) == 0; });
    env.push_back(assignment);
}

pid_t startProgram(const Launch &run, const std::string &program, const std::string &preload, Pipes &pipes,
                   std::string &error)
{
    // A cross build's program runs through the emulator that CMake named.
    std::vector<std::string> args{CONTAPACCHETTI_EMULATOR};
    args.push_back(program);
    args.insert(args.end(), run.args.begin(), run.args.end());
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
    std::vector<char *> argv;
    std::vector<char *> envp;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    for (std::string &v : env) {
        envp.push_back(v.data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        error = errnoText("pipe2");
        return -1;
    }
    const pid_t pid = forkChild();
    if (pid == 0) {
        const auto place = [](Stream stream, int target, int pipeEnd) {
            if (stream == Stream::closed) {
                close(target);
            } else if (stream == Stream::devFull) {
                dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), target);
            } else if (target == STDIN_FILENO) {
                dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), target);
            } else {
                dup2(pipeEnd, target);
            }
        };
        // Standard error last: a failure to drop privileges still has somewhere to go.
        place(run.in, STDIN_FILENO, -1);
        place(run.out, STDOUT_FILENO, out[1]);
        if (run.readerLeavesAfterReady) {
            signal(SIGPIPE, SIG_IGN);  // kept across execve
        }
        if (run.asNobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            std::perror("dropping privileges");
            _exit(126);
        }
        place(run.err, STDERR_FILENO, err[1]);
        execve(argv[0], argv.data(), envp.data());
        std::perror(argv[0]);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid == -1) {
        error = errnoText("fork");
        close(out[0]);
        close(err[0]);
        return -1;
    }
    pipes.fds[0] = out[0];
    pipes.fds[1] = err[0];
    for (int i = 0; i < 2; ++i) {
        if ((i == 0 ? run.out : run.err) != Stream::open) {
            close(pipes.fds[i]);
            pipes.fds[i] = -1;
        }
    }
    return pid;
}

void copyText(char *to, std::size_t capacity, const std::string &from)
{
    std::snprintf(to, capacity, "%s", from.c_str());
}

bool writeFrame(const Frame &frame, int tap, int tun, std::string &error)
{
    const int fd = frame.device == Device::tap ? tap : tun;
    if (write(fd, frame.bytes.data(), frame.bytes.size()) != static_cast<ssize_t>(frame.bytes.size())) {
        error = errnoText("writing a frame of " + std::to_string(frame.bytes.size()) + " bytes");
        return false;
    }
    return true;
}

// The harness child: namespace, devices, program, frames, output. A child of
// its own, because a process cannot leave a network namespace once it is in.
void host(const Launch &run, const std::string &program, const std::string &preload, Shared &shared)
{
    std::string error;
    int tap = -1;
    int tun = -1;
    if (run.inNamespace) {
        const std::string why = enterNamespace();
        if (!why.empty()) {
            copyText(shared.noNamespace, sizeof shared.noNamespace, why);
            return;
        }
        tap = openDevice(tapName, IFF_TAP | IFF_NO_PI, error);
        tun = tap == -1 ? -1 : openDevice(tunName, IFF_TUN | IFF_NO_PI, error);
        if (tun == -1) {  // no tun driver, or not ours to use
            copyText(shared.noNamespace, sizeof shared.noNamespace, error);
            return;
        }
    }

    const auto deadline = Clock::now() + runLimit;
    Pipes pipes;
    const pid_t pid = startProgram(run, program, preload, pipes, error);
    if (pid == -1) {
        copyText(shared.setupError, sizeof shared.setupError, error);
        return;
    }
    const auto running = [&] { return Clock::now() < deadline && !hasExited(pid); };

    // Ready: the waiting line is out, or, with no pipe to read it from, the socket is open.
    bool ready = false;
    if (run.out != Stream::open) {
        while (!(ready = packetSockets().count > 0) && running()) {
            pump(pipes, 1);
        }
    } else {
        while (pipes.text[0].find('\n') == std::string::npos && running() && pump(pipes, 10)) {
        }
        ready = pipes.text[0].rfind(waitingLine, 0) == 0;
    }
    if (ready && run.readerLeavesAfterReady) {
        close(pipes.fds[0]);
        pipes.fds[0] = -1;
    }

    const auto burstEnd = run.frames.begin() + std::min<std::ptrdiff_t>(run.burstWhileStopped, std::ssize(run.frames));
    if (run.inNamespace && ready && run.burstWhileStopped > 0) {
        siginfo_t info{};
        bool stopped = kill(pid, SIGSTOP) == 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED) == 0;
        for (auto frame = run.frames.begin(); stopped && frame != burstEnd; ++frame) {
            stopped = writeFrame(*frame, tap, tun, error);
        }
        kill(pid, SIGCONT);
        ready = stopped;
    }

    if (run.inNamespace && ready && running()) {
        int inBatch = 0;
        std::size_t batchSize = 0;
        for (auto frame = burstEnd; frame != run.frames.end() && writeFrame(*frame, tap, tun, error); ++frame) {
            batchSize += frame->bytes.size();
            if (++inBatch >= batchFrames || batchSize >= batchBytes) {
                while (packetSockets().queued > 0 && running()) {
                    pump(pipes, 1);
                }
                inBatch = 0;
                batchSize = 0;
            }
        }
    }

    while (Clock::now() < deadline && pump(pipes, 10)) {
    }
    if (Clock::now() >= deadline) {
        shared.timedOut = true;
        kill(pid, SIGKILL);
        while (pump(pipes, 100)) {
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    shared.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (pipes.text[0].size() >= sizeof shared.out || pipes.text[1].size() >= sizeof shared.err) {
        error = "the program wrote more than the harness keeps";
    }
    shared.outSize = std::min(pipes.text[0].size(), sizeof shared.out);
    shared.errSize = std::min(pipes.text[1].size(), sizeof shared.err);
    std::memcpy(shared.out, pipes.text[0].data(), shared.outSize);
    std::memcpy(shared.err, pipes.text[1].data(), shared.errSize);
    copyText(shared.setupError, sizeof shared.setupError, error);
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

    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        outcome.setupError = errnoText("mmap");
        return outcome;
    }
    auto *shared = new (memory) Shared{};
    shared->exitCode = -1;
    std::fflush(nullptr);
    const pid_t child = forkChild();
    if (child == 0) {
        host(run, program, preload, *shared);
        _exit(0);
    }
    int status = 0;
    if (child == -1) {
        outcome.setupError = errnoText("fork");
    } else if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.setupError = "the harness child failed";
    } else {
        outcome.out.assign(shared->out, shared->outSize);
        outcome.err.assign(shared->err, shared->errSize);
        outcome.exitCode = shared->exitCode;
        outcome.timedOut = shared->timedOut;
        outcome.noNamespace = shared->noNamespace;
        outcome.setupError = shared->setupError;
    }
    munmap(memory, sizeof(Shared));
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
    const std::size_t headerSize = 20 + 4 * optionWords;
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
    packet[10] = static_cast<unsigned char>(~sum >> 8);
    packet[11] = static_cast<unsigned char>(~sum);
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
    frame.bytes.insert(frame.bytes.begin() + 12, tags.begin(), tags.end());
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
    // Byte 12 starts the source address. 0x08 there, behind a frame that left 0x00 at
    // byte 13, would read as IPv4 if a 13-byte packet were taken for Ethernet II.
    packet.bytes[12] = 0x08;
    packet.bytes.resize(size);
    packet.device = Device::tun;
    return packet;
}

std::vector<Frame> times(int count, const std::vector<Frame> &cycle)
{
    std::vector<Frame> frames;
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

std::string expectedOutput(const Shares &s)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Attendo i pacchetti...\n"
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

}  // namespace harness
