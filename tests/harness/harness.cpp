// SPDX-License-Identifier: MIT
// The run's phases: start the program, wait until it is ready, send the
// frames, collect what it did; in a child of the harness's own, which alone
// enters the run's namespace.
#include "harness.h"

#include "child.h"
#include "handoff.h"
#include "namespace.h"
#include "staging.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// How much to write before waiting for the program to catch up, so that
// its socket never overflows and drops a frame.
constexpr int batchFrames = 32;
constexpr std::size_t batchBytes = std::size_t{32} * 1024;

// How long a stopped terminal stays so once the program has taken every frame:
// a few of the count's intervals.
constexpr std::chrono::milliseconds stoppedAfterFrames{500};
// How long each of Launch's pauses holds the program stopped: a few of the count's intervals.
constexpr std::chrono::milliseconds pauseLength{300};
// Time for the count to catch up once frames stop: two of its intervals. What
// the program costs while it waits is measured only after it.
constexpr std::chrono::milliseconds catchUp{200};
// How long the count has to come back once the terminal is the program's again.
constexpr std::chrono::milliseconds countBackLimit{3000};
// The most frames written to fill the program's socket's queue.
constexpr int mostFloodFrames = 100'000;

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
    int terminal = -1;  // the program's end of its terminal, where the run stops or changes it
    Clock::time_point started;
    Clock::time_point killAt;  // the run's limit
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

// The one wait: reads the program's output until `done` holds or `until`
// passes; true when `done` held.
bool waitFor(Program &program, Clock::time_point until, const std::function<bool()> &done)
{
    constexpr std::chrono::milliseconds step{1};
    while (!done()) {
        if (Clock::now() >= until) {
            return false;
        }
        pump(program.output, step);
    }
    return true;
}

// Reads what the program writes for `wait`, whatever it writes.
void readFor(Program &program, std::chrono::milliseconds wait)
{
    waitFor(program, Clock::now() + wait, [] { return false; });
}

// Waits, within the run's limit, for what the program is to bring about; false
// too once the program has gone.
bool waitWhileRunning(Program &program, const std::function<bool()> &holds)
{
    return waitFor(program, program.killAt, [&] { return program.hasExited() || holds(); }) && !program.hasExited();
}

// The program's end of the terminal that Launch::job and Launch::outputStopped are about.
int terminalEnd(const Launch &run, const Ends &ends)
{
    if (run.err == Stream::terminal) {
        return ends.err[1];
    }
    return run.out == Stream::terminal ? ends.out[1] : -1;
}

bool changesTerminal(const Launch &run)
{
    return run.tty.narrowTo != 0 || run.tty.toBackground || run.tty.toForeground || run.tty.suspended;
}

// Makes `fd` the controlling terminal of a session of the harness child's own,
// where a background job's write stops it (tostop), as a shell's terminal. The
// harness child leads that session, and closing the terminal hangs it up.
bool takeAsControllingTerminal(int fd)
{
    signal(SIGHUP, SIG_IGN);
    termios mode{};
    if (fd == -1 || setsid() == -1 || ioctl(fd, TIOCSCTTY, 0) != 0 || tcgetattr(fd, &mode) != 0) {
        return false;
    }
    mode.c_lflag |= TOSTOP;
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

// Starts the program; false, with the reason in the outcome, when it cannot.
bool startProgram(const Launch &run, const std::string &path, const std::string &preload, Program &program,
                  Outcome &outcome)
{
    Ends ends;
    outcome.harnessError = openEnds(run, ends, outcome.whyNoTerminal);
    if (!outcome.harnessError.empty() || !outcome.whyNoTerminal.empty()) {
        return false;
    }
    if (run.tty.job != Job::none && !takeAsControllingTerminal(terminalEnd(run, ends))) {
        outcome.harnessError = errnoText("making the terminal a session's own");
        return false;
    }
    if (run.tty.outputStopped || changesTerminal(run)) {
        program.terminal = dup(terminalEnd(run, ends));
    }
    program.started = Clock::now();
    program.killAt = program.started + run.limit;
    program.pid = forkChild();
    if (program.pid == 0) {
        execProgram(run, path, preload, ends);
    }
    close(ends.out[1]);
    close(ends.err[1]);
    program.output.out = ends.out[0];
    program.output.err = ends.err[0];
    if (!isRead(run.out)) {
        closeEnd(program.output.out);
    }
    if (!isRead(run.err)) {
        closeEnd(program.output.err);
    }
    if (program.pid == -1) {
        outcome.harnessError = errnoText("fork");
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
        return waitWhileRunning(program, [] { return !packetSockets().inodes.empty(); });
    }
    Output &output = program.output;
    waitFor(program, program.killAt,
            [&] { return output.outText.find('\n') != std::string::npos || output.out == -1; });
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

// What a process has done so far, summed over its threads (an emulator's too).
struct Activity {
    std::chrono::milliseconds cpu{0};
    long wakeUps = 0;  // voluntary context switches
};

// What /proc says of a process or thread in its stat file at `path` after its
// command's name, from its state on; empty when it cannot be read (a thread that has just ended).
std::string statAfterCommand(const std::string &path)
{
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const std::size_t commandEnd = line.rfind(')');
    return commandEnd == std::string::npos || commandEnd + 2 > line.size() ? std::string()
                                                                           : line.substr(commandEnd + 2);
}

Activity activity(pid_t pid)
{
    Activity done;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::error_code failed;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        // From the state on, fields of which utime and stime are the 12th and 13th.
        const std::string afterCommand = statAfterCommand(task.path() / "stat");
        if (afterCommand.empty()) {
            continue;
        }
        std::istringstream fields(afterCommand);
        std::string skip;
        long user = 0;
        long system = 0;
        for (int i = 0; i < 11; ++i) {
            fields >> skip;
        }
        fields >> user >> system;
        done.cpu += std::chrono::milliseconds((user + system) * 1000 / ticksPerSecond);
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                done.wakeUps += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    return done;
}

// Sends one frame; false, with the reason in the outcome, when it cannot.
bool sendOrSay(const Frame &frame, Devices &devices, Outcome &outcome)
{
    if (!send(frame, devices)) {
        outcome.harnessError = errnoText("sending a frame of " + std::to_string(frame.bytes.size()) + " bytes");
        return false;
    }
    return true;
}

// Stops the program and waits until it has stopped; false when it is gone, with
// the reason in the outcome when it would not stop. An exit is waited for too,
// though left for collect(): a program gone never stops.
bool stopProgram(Program &program, Outcome &outcome)
{
    siginfo_t info{};
    if (kill(program.pid, SIGSTOP) != 0 ||
        waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
        outcome.harnessError = errnoText("stopping the program");
        return false;
    }
    return info.si_code == CLD_STOPPED;
}

// Stops the program, writes the burst at once, or up to the first frame that its
// socket's queue drops, and lets it go on; counts in the outcome what it wrote.
bool writeBurstWhileStopped(const Launch &run, Program &program, Devices &devices, Outcome &outcome)
{
    bool stopped = stopProgram(program, outcome);
    long queued = packetSockets().queued;
    for (const Frame &frame : run.burst) {
        stopped = stopped && sendOrSay(frame, devices, outcome);
        if (!stopped) {
            break;
        }
        ++outcome.burstFramesWritten;
        if (run.burstEndsAtFirstDrop) {
            const long before = std::exchange(queued, packetSockets().queued);
            if (queued == before) {
                break;
            }
        }
    }
    kill(program.pid, SIGCONT);
    return stopped;
}

// Stops the program, keeps it stopped a while, reading what it wrote, and lets
// it go on; false as stopProgram() is.
bool pauseProgram(Program &program, Outcome &outcome)
{
    if (!stopProgram(program, outcome)) {
        return false;
    }
    readFor(program, pauseLength);
    kill(program.pid, SIGCONT);
    return true;
}

// What the program wrote on its terminal so far.
const std::string &terminalText(const Launch &run, const Program &program)
{
    return run.err == Stream::terminal ? program.output.errText : program.output.outText;
}

// Whether the terminal shows a count of `taken` frames or more, written after its first `from` bytes.
bool countShows(const Launch &run, const Program &program, int taken, std::size_t from = 0)
{
    const std::string &text = terminalText(run, program);
    const std::vector<int> counts = countsIn(text.substr(std::min(from, text.size())));
    return !counts.empty() && counts.back() >= taken;
}

// Waits for the count of `taken` frames written after the first `from` bytes, and notes in the
// outcome how long that took from `given`, when the terminal became the program's again.
void measureCountBack(const Launch &run, Program &program, int taken, std::size_t from, Clock::time_point given,
                      Outcome &outcome)
{
    const auto back = [&] { return countShows(run, program, taken, from); };
    waitFor(program, given + countBackLimit, [&] { return back() || program.hasExited(); });
    if (back()) {
        outcome.measured.countBackAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - given);
    }
}

// Sends the frames one at a time, each Launch::frameGap after the last and once
// the socket has taken what came before (`taken` frames); measures how long
// each waits for the terminal to count it (at most the gap: the next frame
// comes then), and the CPU time the program takes meanwhile, up to the last frame.
void writeWithGaps(const Launch &run, const std::vector<Frame> &frames, int taken, Program &program, Devices &devices,
                   Outcome &outcome)
{
    const Activity before = activity(program.pid);
    const Clock::time_point start = Clock::now();
    for (const Frame &frame : frames) {
        if (!waitWhileRunning(program, queuesEmpty)) {
            return;
        }
        // Measured before the last frame, which may be the sample's last: the program is gone after it.
        if (&frame == &frames.back()) {
            const Activity after = activity(program.pid);
            outcome.measured.gapCpu = after.cpu - before.cpu;
            outcome.measured.gapWakeUps = after.wakeUps - before.wakeUps;
            outcome.measured.gapTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        }
        if (!sendOrSay(frame, devices, outcome)) {
            return;
        }
        // Once the frame is taken, while the count is behind it and the program waits for the next.
        if (&frame - frames.data() < run.pausesAmongFrames &&
            !(waitWhileRunning(program, queuesEmpty) && pauseProgram(program, outcome))) {
            return;
        }
        const Clock::time_point sent = Clock::now();
        ++taken;
        const bool pairsFirst = run.pairGap.count() > 0 && (&frame - frames.data()) % 2 == 0;
        const auto gap = pairsFirst ? run.pairGap : run.frameGap;
        const auto counted = [&] { return countShows(run, program, taken); };
        waitFor(program, sent + gap, counted);
        const auto late = counted() ? Clock::now() - sent : gap;
        outcome.measured.countLateBy =
            std::max(outcome.measured.countLateBy, std::chrono::duration_cast<std::chrono::milliseconds>(late));
        readFor(program, std::chrono::duration_cast<std::chrono::milliseconds>(sent + gap - Clock::now()));
    }
}

// Writes the frames in batches, each once the socket has taken what came before
// (`taken` frames, a burst included), so that none of them is dropped.
void writePaced(const Launch &run, const std::vector<Frame> &frames, int taken, Program &program, Devices &devices,
                Outcome &outcome)
{
    if (run.frameGap.count() > 0) {
        writeWithGaps(run, frames, taken, program, devices, outcome);
        return;
    }
    int inBatch = 0;
    std::size_t batchSize = 0;
    for (const Frame &frame : frames) {
        if (inBatch == 0 && !waitWhileRunning(program, queuesEmpty)) {
            return;
        }
        if (!sendOrSay(frame, devices, outcome)) {
            return;
        }
        batchSize += frame.bytes.size();
        if (++inBatch >= batchFrames || batchSize >= batchBytes) {
            inBatch = 0;
            batchSize = 0;
        }
    }
}

// Gives the terminal's foreground to `group`, as a shell does, itself not in the foreground.
bool giveForeground(Program &program, pid_t group, Outcome &outcome)
{
    signal(SIGTTOU, SIG_IGN);
    if (tcsetpgrp(program.terminal, group) != 0) {
        outcome.harnessError = errnoText("giving the terminal's foreground away");
        return false;
    }
    return true;
}

// Writes `text` on the program's terminal, as another process there would.
bool writeOnTerminal(Program &program, const std::string &text, Outcome &outcome)
{
    if (write(program.terminal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        outcome.harnessError = errnoText("writing on the terminal");
        return false;
    }
    return true;
}

// As a shell's fg: writes its line on the terminal, notes in `from` how much
// the terminal then holds, and gives the program's job the foreground.
bool bringToForeground(const Launch &run, Program &program, std::size_t &from, Outcome &outcome)
{
    if (!writeOnTerminal(program, shellOnForeground, outcome)) {
        return false;
    }
    readFor(program, std::chrono::milliseconds(10));  // for the shell's line to be read before the program's
    from = terminalText(run, program).size();
    return giveForeground(program, program.pid, outcome);
}

// As a shell's Ctrl-Z and fg: stops the program, takes the terminal, writes
// the shell's lines there, gives it back a while on and continues the program;
// then measures how long the count of `taken` frames took to come back.
bool suspendJob(const Launch &run, int taken, Program &program, Outcome &outcome)
{
    if (!stopProgram(program, outcome) || !giveForeground(program, getpgrp(), outcome) ||
        !writeOnTerminal(program, shellOnStop, outcome)) {
        return false;
    }
    readFor(program, pauseLength);
    std::size_t from = 0;
    if (!bringToForeground(run, program, from, outcome)) {
        return false;
    }
    kill(program.pid, SIGCONT);
    measureCountBack(run, program, taken, from, Clock::now(), outcome);
    return true;
}

// As bash's fg of a job running in the background: writes the shell's line and
// gives the job the terminal, with no signal; then, where no frames are to
// come after, measures how long the count of `taken` frames took to show.
bool foregroundJob(const Launch &run, int taken, Program &program, Outcome &outcome)
{
    std::size_t from = 0;
    if (!bringToForeground(run, program, from, outcome)) {
        return false;
    }
    if (run.framesAfterChange.empty()) {
        measureCountBack(run, program, taken, from, Clock::now(), outcome);
    }
    return true;
}

// Once the count shows the `taken` frames sent so far (once the program has
// taken them, where it is in the background), narrows the terminal, moves the
// program's job out of its foreground or into it, or suspends it, as Launch
// says; false when the program is gone or the terminal would not change.
bool changeTerminal(const Launch &run, int taken, Program &program, Outcome &outcome)
{
    // A job in the background shows nothing: it is left a while once it has taken its frames.
    const bool counts = run.tty.job != Job::background;
    if (!waitWhileRunning(program, [&] { return counts ? countShows(run, program, taken) : queuesEmpty(); })) {
        return false;
    }
    if (!counts) {
        readFor(program, catchUp);
    }
    outcome.terminalChangedAt = terminalText(run, program).size();
    if (run.tty.toForeground) {
        return foregroundJob(run, taken, program, outcome);
    }
    if (run.tty.suspended) {
        return suspendJob(run, taken, program, outcome);
    }
    if (run.tty.narrowTo != 0) {
        const winsize size{
            .ws_row = 24, .ws_col = static_cast<unsigned short>(run.tty.narrowTo), .ws_xpixel = 0, .ws_ypixel = 0};
        if (ioctl(program.terminal, TIOCSWINSZ, &size) != 0) {
            outcome.harnessError = errnoText("narrowing the terminal");
            return false;
        }
    }
    return !run.tty.toBackground || giveForeground(program, getpgrp(), outcome);
}

// Waits until the program has exited and closed its output, killing it at the
// run's limit, and takes what it wrote and how it ended.
void collect(Program &program, Outcome &outcome)
{
    Output &output = program.output;
    if (!waitFor(program, program.killAt, [&] { return program.hasExited() && !output.open(); })) {
        outcome.killedAtLimit = true;
        // A program that cannot be killed would be waited for for ever: the run ends without it.
        if (kill(program.pid, SIGKILL) != 0) {
            outcome.harnessError = errnoText("killing the program at the run's limit");
            closeEnd(output.out);
            closeEnd(output.err);
            return;
        }
        // For what it wrote before the kill.
        waitFor(program, Clock::now() + std::chrono::seconds(1), [&] { return !output.open(); });
        closeEnd(output.out);
        closeEnd(output.err);
    }
    int status = 0;
    waitpid(program.pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.runTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(program.exited.value_or(Clock::now()) - program.started);
    outcome.out = std::move(output.outText);
    outcome.err = std::move(output.errText);
}

// What the harness notes of the program while it waits for its first frame;
// then, where Launch says so, the reader of standard output leaves.
void observeWaiting(const Launch &run, Program &program, Outcome &outcome)
{
    if (isRead(run.out)) {
        outcome.socketOnStandardDescriptor = socketOnStandardDescriptor(program.pid);
    }
    outcome.linksWhileWaiting = linkCounts();
    if (run.readerLeavesAfterReady) {
        closeEnd(program.output.out);
    }
}

// The frames, as Launch says: the burst while the program is stopped, the
// terminal stopped once the first count is out (whenever the program gets to
// write it), the paced frames, then the terminal's change and the frames
// after it. False when the program is gone or the harness failed.
bool sendFrames(const Launch &run, Program &program, Devices &devices, Outcome &outcome)
{
    if (!run.burst.empty() && !writeBurstWhileStopped(run, program, devices, outcome)) {
        return false;
    }
    if (run.tty.outputStopped && !(waitWhileRunning(program, [&] { return countShows(run, program, 0); }) &&
                                   tcflow(program.terminal, TCOOFF) == 0)) {
        return false;
    }
    const int burst = static_cast<int>(run.burst.size());
    writePaced(run, run.frames, burst, program, devices, outcome);
    const int beforeChange = burst + static_cast<int>(run.frames.size());
    if (changesTerminal(run) && changeTerminal(run, beforeChange, program, outcome)) {
        writePaced(run, run.framesAfterChange, beforeChange, program, devices, outcome);
    }
    return true;
}

// Whether the program's main thread sleeps.
bool sleeps(pid_t pid)
{
    return statAfterCommand("/proc/" + std::to_string(pid) + "/stat").starts_with("S");
}

// Once the program has taken every frame and sleeps, which it does then only
// waiting on its held terminal, writes frames until its socket's queue drops one.
bool floodWhileHeld(Program &program, Devices &devices, Outcome &outcome)
{
    if (!waitWhileRunning(program, [&] { return queuesEmpty() && sleeps(program.pid); })) {
        return false;
    }
    const Frame frame = ipv4(IPPROTO_UDP);
    long queued = -1;
    for (int written = 0; written < mostFloodFrames; ++written) {
        if (!sendOrSay(frame, devices, outcome)) {
            return false;
        }
        const long before = std::exchange(queued, packetSockets().queued);
        if (queued == before) {
            return true;
        }
    }
    outcome.harnessError = "the program's socket took every frame of the flood";
    return false;
}

// A stopped terminal is held a while after the last frame, as a host gone
// quiet, so that the count must catch up with no frame to wake the program
// (paused or flooded meanwhile where Launch says so); the program's wake-ups
// are counted once the count has had time to catch up. Then it takes output
// again, and the count must catch up. The harness's end of the terminal
// closes, else its reading end never sees its end.
void releaseTerminal(const Launch &run, int taken, Program &program, Devices &devices, Outcome &outcome)
{
    if (run.tty.outputStopped && waitWhileRunning(program, queuesEmpty)) {
        readFor(program, catchUp);
        const Activity before = activity(program.pid);
        readFor(program, stoppedAfterFrames);
        outcome.measured.heldWakeUps = activity(program.pid).wakeUps - before.wakeUps;
        if (run.pausedWhileHeld && pauseProgram(program, outcome)) {
            readFor(program, stoppedAfterFrames);
        }
        if (run.tty.floodWhileHeld) {
            floodWhileHeld(program, devices, outcome);
        }
    }
    if (run.tty.outputStopped) {
        const std::size_t from = terminalText(run, program).size();
        tcflow(program.terminal, TCOON);
        measureCountBack(run, program, taken, from, Clock::now(), outcome);
    }
    closeEnd(program.terminal);
}

// Once the program has taken every frame, measures it over Launch::signalDelay
// and sends it Launch::signalAfterFrames, where Launch gives one.
void signalWhenQuiet(const Launch &run, Program &program, Outcome &outcome)
{
    if (run.signalAfterFrames == 0 || !waitWhileRunning(program, queuesEmpty)) {
        return;
    }
    readFor(program, catchUp);
    const Activity before = activity(program.pid);
    readFor(program, run.signalDelay);
    const Activity after = activity(program.pid);
    outcome.measured.quietCpu = after.cpu - before.cpu;
    outcome.measured.quietWakeUps = after.wakeUps - before.wakeUps;
    kill(program.pid, run.signalAfterFrames);
}

// The harness's child: a child of its own, because a process cannot leave a
// network namespace once it is in. Its phases: the namespace, the program's
// start, its wait for frames, the frames, the terminal's release, the signal,
// and what the program left.
Outcome host(const Launch &run, const std::string &path, const std::string &preload)
{
    Outcome outcome;
    Devices devices;
    if (run.inNamespace) {
        outcome.whyNoNamespace = enterNamespaceWithDevices(devices);
        if (!outcome.whyNoNamespace.empty()) {
            return outcome;
        }
    } else if (!run.frames.empty() || !run.burst.empty()) {
        outcome.harnessError = "frames can be sent only in the run's own namespace";
        return outcome;
    }
    Program program;
    outcome.linksBefore = linkCounts();
    if (!startProgram(run, path, preload, program, outcome)) {
        return outcome;
    }
    const bool ready = waitUntilReady(run, program);
    if (ready) {
        observeWaiting(run, program, outcome);
    }
    const bool sent = ready && sendFrames(run, program, devices, outcome);
    const auto taken = run.burst.size() + run.frames.size() + run.framesAfterChange.size();
    releaseTerminal(run, static_cast<int>(taken), program, devices, outcome);
    if (sent) {
        signalWhenQuiet(run, program, outcome);
    }
    collect(program, outcome);
    return outcome;
}

// Why root cannot run the program as uid 65534 and signal it there, or empty:
// a child drops to that user, and is signalled, before any program is started.
std::string whyNotAsNobody()
{
    int dropped[2];
    int release[2];
    if (pipe2(dropped, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        return errnoText("pipe2");
    }
    const pid_t child = forkChild();
    if (child == 0) {
        close(dropped[0]);
        close(release[1]);
        const char *failed = dropToNobody();
        (void)!write(dropped[1], failed, std::strlen(failed) + 1);
        char ignored = 0;
        (void)!read(release[0], &ignored, 1);  // until the parent has signalled it
        _exit(0);
    }
    close(dropped[1]);
    close(release[0]);
    char failed[64] = {};
    const bool told = child != -1 && read(dropped[0], failed, sizeof failed - 1) > 0;
    std::string why = child == -1 ? errnoText("fork") : !told ? "the child that drops to uid 65534 said nothing" : "";
    if (why.empty() && failed[0] != '\0') {
        why = std::string("cannot run the program as uid 65534: ") + failed;
    } else if (why.empty() && kill(child, 0) != 0) {
        why = errnoText("cannot signal the program as uid 65534: kill") + " (root lacks CAP_KILL)";
    }
    close(dropped[0]);
    close(release[1]);
    if (child != -1) {
        waitpid(child, nullptr, 0);
    }
    return why;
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
        outcome.whyUnfit = cannotStage;
        return outcome;
    }
    if (run.asNobody && geteuid() == 0) {
        outcome.whyUnfit = whyNotAsNobody();
        if (!outcome.whyUnfit.empty()) {
            return outcome;
        }
    }

    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        outcome.harnessError = errnoText("pipe2");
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
        outcome.harnessError = errnoText("fork");
    } else if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received) {
        outcome.harnessError = "the harness child failed";
    }
    return outcome;
}

}  // namespace harness
