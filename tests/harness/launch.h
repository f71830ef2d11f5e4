// SPDX-License-Identifier: MIT
// The harness's vocabulary, which its parts and the tests share: how a run
// is to go (Launch), what it did (Outcome), and the text of a failed call.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frames.h"

namespace harness {

// What a standard descriptor of the program is.
enum class Stream {
    devNull,    // /dev/null (standard input's default)
    pipe,       // a pipe that the harness reads (standard output's and error's default)
    closed,     // closed when the program starts
    devFull,    // /dev/full, where every write fails
    terminal,   // a raw pseudo-terminal of its own that the harness reads
    sameAsOut,  // standard error only: whatever standard output is
};

// Who owns the terminal that a Stream::terminal is (standard error's, else standard output's).
enum class Job {
    none,        // nobody: it is no process's controlling terminal
    foreground,  // the controlling terminal of a session of its own, with tostop set; the program its foreground job
    background,  // the same, with the program in a process group of its own that is not the foreground
    foregroundInParentsGroup,  // the same as foreground, the program in the foreground group that the
                               // harness leads, as in sh -c 'contapacchetti > file; true' from a shell
};

// What a shell writes on its terminal when it stops its foreground job
// (Ctrl-Z), and when it brings a job to the foreground (fg).
constexpr const char *shellOnStop = "^Z\n[1]+  Stopped                 contapacchetti\n";
constexpr const char *shellOnForeground = "contapacchetti\n";

// One setting of the preloaded fault library: a name of faults.h and its value.
struct Fault {
    const char *name;
    std::string value = "1";
};

// How long a run may take before the harness kills it: long enough for the
// sanitizer build on a busy machine; a sound run takes a fraction of it.
constexpr std::chrono::milliseconds runLimit{20000};
// What "at once" means for a run that fails before it takes a frame, or ends by a signal.
constexpr std::chrono::milliseconds atOnce{2000};

// The terminal that a Stream::terminal is, and how it changes while the program runs.
struct TerminalSettings {
    Job job = Job::none;
    int columns = 0;              // its width; 0: unset, as on a new pseudo-terminal
    bool outputStopped = false;   // it takes no output (as after Ctrl-S) from the first count until a while after
                                  // the last frame
    bool floodWhileHeld = false;  // with outputStopped: once the program has taken every frame and waits on the
                                  // terminal, frames are written until its socket's queue drops one
    // Once the count shows every one of Launch::frames (once the program has taken them, for
    // Job::background), it changes, then Launch::framesAfterChange are sent.
    int narrowTo = 0;      // the change: it narrows to this width (and cuts its lines there)
    bool rewraps = false;  // with narrowTo: it rewraps its lines instead, as tmux does, and widens again at the end
    bool toBackground = false;  // or the program's job leaves its foreground (Job::foreground)
    bool toForeground = false;  // or the program's job comes to the foreground (Job::background) with no signal, as
                                // bash's fg of a job running in the background; the shell writes shellOnForeground
    bool suspended = false;     // or the shell stops the job (Job::foreground), as Ctrl-Z, writes shellOnStop, then
                                // a while on shellOnForeground, and gives it the terminal back and continues it
};

struct Launch {
    // The program, and what it is given.
    std::vector<std::string> args = {};  // command-line arguments after the program's name
    std::vector<std::string> env = {};   // NAME=value, over LC_ALL=C and the test's environment less its locale
    std::vector<Fault> faults = {};      // the fault library is preloaded with these set; none: nothing preloaded
    // The frames, and their pacing.
    std::vector<Frame> burst = {};              // written all at once, once the program is ready, while it is stopped
    bool burstEndsAtFirstDrop = false;          // the burst ends with the first frame that the socket's queue drops
    std::vector<Frame> frames = {};             // then sent in order, at the pace the program takes them
    std::chrono::milliseconds frameGap{0};      // >0: one at a time instead, each this long after the last
    std::chrono::milliseconds pairGap{0};       // >0, with frameGap: every other one this soon after the last instead
    std::vector<Frame> framesAfterChange = {};  // sent as Launch::frames were, once the terminal has changed
    // Where and as whom it runs.
    std::string program = {};  // empty: the program under test
    bool inNamespace = true;   // false: run where the test runs; no frame can be sent there
    bool asNobody = false;     // as uid and gid 65534 without capabilities (when run by root)
    // Its standard descriptors, and their terminal.
    Stream in = Stream::devNull;
    Stream out = Stream::pipe;
    Stream err = Stream::pipe;
    TerminalSettings tty = {};
    bool readerLeavesAfterReady = false;  // the harness stops reading standard output after the waiting line
    // Its signals and limits.
    bool sigpipeIgnored = false;                 // SIGPIPE ignored from the start; else every signal at its default
    int signalAfterFrames = 0;                   // sent once the program has taken every frame; 0: none
    std::chrono::milliseconds signalDelay{0};    // and then this long after, with no frame coming
    int descriptorLimit = 0;                     // RLIMIT_NOFILE of the program; 0: the harness's own
    std::chrono::milliseconds limit = runLimit;  // killed once it has run this long
    // Its pauses, each SIGSTOP then SIGCONT a while on, as Ctrl-Z and fg, or a debugger attaching and leaving.
    int pausesAmongFrames = 0;     // one once each of the first this many frames that Launch::frameGap paces is taken
    bool pausedWhileHeld = false;  // one while Launch::tty::outputStopped holds the terminal after the last frame
};

// What the harness measures of the program's cost while it runs.
struct Measured {
    std::chrono::milliseconds quietCpu{0};     // CPU time the program took over Launch::signalDelay, all threads
    long quietWakeUps = 0;                     // and the times it gave up the CPU then: waits that woke
    std::chrono::milliseconds gapCpu{0};       // CPU time the program took while Launch::frameGap paced the frames
    std::chrono::milliseconds gapTime{0};      // and how long that took
    std::chrono::milliseconds countLateBy{0};  // the most a paced frame waited for the terminal to count it
    long gapWakeUps = 0;                       // the times the program gave up the CPU while the frames were paced
    long heldWakeUps = 0;  // and while TerminalSettings::outputStopped held the terminal after the last frame, once
                           // the count had had time to catch up
    // How long after the terminal took output again (Ctrl-Q), or came back to the program's job
    // (TerminalSettings::toForeground, suspended), the count showed every frame taken; -1: it did not.
    std::chrono::milliseconds countBackAfter{-1};
};

struct Outcome {
    // What the program wrote, and how it ended.
    std::string out;                       // all the program wrote on standard output, where the harness read it
    std::string err;                       // and on standard error
    int exitCode = -1;                     // -1 when the program did not exit by itself
    int signal = 0;                        // the signal that ended it, else 0
    bool killedAtLimit = false;            // still running at Launch::limit, so killed
    std::chrono::milliseconds runTime{0};  // from start to exit
    Measured measured;                     // its cost
    // What the harness saw of the host and the program while it waited.
    std::string linksBefore;                  // linkCounts() before the program started
    std::string linksWhileWaiting;            // and once it was ready
    bool socketOnStandardDescriptor = false;  // seen on descriptor 0, 1 or 2 while the program waited for frames
    int burstFramesWritten = 0;               // of Launch::burst
    std::size_t terminalChangedAt = 0;        // how much the program had written on its terminal when it changed
    // Why the run could not be made as Launch said, else empty.
    std::string whyNoNamespace;  // why no namespace with its devices could be made, saying which, else empty
    std::string whyNoTerminal;   // why no pseudo-terminal could be had for a Stream::terminal
    std::string whyUnfit;        // what else the testbed lacks for the run (a place to stage a copy that may run,
                                 // dropping to another user and signalling it), else empty
    std::string harnessError;    // what else went wrong in the harness, else empty

    // Every field, for handing the outcome from the harness's child to the test.
    auto fields()
    {
        return std::tie(out, err, exitCode, signal, killedAtLimit, runTime, measured, linksBefore, linksWhileWaiting,
                        socketOnStandardDescriptor, burstFramesWritten, terminalChangedAt, whyNoNamespace,
                        whyNoTerminal, whyUnfit, harnessError);
    }
};

// How many members an aggregate has: the most initialisers it takes.
struct AnyMember {
    template <class T>
    operator T() const;  // converts to any member's type, for counting alone; never called
};
template <class T, class... Initialisers>
constexpr std::size_t memberCount()
{
    if constexpr (requires { T{Initialisers{}..., AnyMember{}}; }) {
        return memberCount<T, Initialisers..., AnyMember>();
    } else {
        return sizeof...(Initialisers);
    }
}
// A field added to Outcome and not to fields() would never arrive.
static_assert(memberCount<Outcome>() == std::tuple_size_v<decltype(std::declval<Outcome &>().fields())>,
              "Outcome::fields() must name every field");

// What failed, followed by errno's text: for the harness's own errors.
inline std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace harness
