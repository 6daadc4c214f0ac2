// The program where people start it from, and the moments around taking and
// giving back the terminal: the first process of a terminal (a group of its
// own that the kernel never stops), a job of an interactive shell stopped,
// put in the background and brought back, input and output on two
// terminals, signals that come while the modes change hands, and a terminal
// that nobody reads, with the shell that shares it.
#include "given_back.h"
#include "model_compare.h"
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qx::e2e {
namespace {

bool echoes(const termios& modes) { return (modes.c_lflag & (ECHO | ICANON)) != 0; }

// Whether the condition comes true within the limit, looked at without
// reading the terminal: what the program wrote stays unread meanwhile.
bool becomesTrueUnread(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(5000);
    }
    return true;
}

// Repaints (one for each change of the window's width) not read, until the
// program waits for the terminal to take a frame. False if it never does.
bool fillUntilWaitingToWrite(PtySession& s, pid_t program) {
    auto waitingToWrite = [&] { return waitsInSystemCall(program, SYS_ppoll); };
    auto waitingForAKey = [&] { return waitsInSystemCall(program, SYS_poll); };
    for (int resizes = 0; resizes < 400 && !waitingToWrite(); ++resizes) {
        s.resize(25, resizes % 2 == 0 ? 81 : 80);
        // The repaint is written, or waits for the terminal.
        for (int look = 0; look < 200 && !waitingToWrite(); ++look) {
            if (waitingForAKey() && look > 2)
                break;
            ::usleep(1000);
        }
    }
    return waitingToWrite();
}

// The process's state letter in /proc (T: stopped).
char processState(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The file status flags of a descriptor of another process.
int descriptorFlags(pid_t process, int fd) {
    std::ifstream info("/proc/" + std::to_string(process) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string value;
    while (info >> key >> value)
        if (key == "flags:")
            return static_cast<int>(std::stol(value, nullptr, 8));
    return -1;
}

// An interactive bash in the pty, with job control and without line editing
// (which would change the tty's modes and write sequences of its own); the
// program is started as a job of it.
SessionOptions interactiveShell(int rows = 25, int columns = 80) {
    SessionOptions options = sizeOf(rows, columns);
    options.program = "/bin/bash";
    options.arguments = {"--norc", "--noprofile", "--noediting", "-i"};
    options.environment = {{"PS1", "$ "}, {"PROMPT_COMMAND", ""}};
    return options;
}

// The program started as a job of the shell in `s`, up to its start
// screen; its process, or nothing where it did not get there.
std::optional<pid_t> startAsJob(PtySession& s) {
    s.start();
    if (!s.waitForText("$ "))
        return std::nullopt;
    s.send(programPath() + "\r");
    if (!s.waitForRow(24, Row24))
        return std::nullopt;
    s.settle(100ms);
    return childOf(s.pid());
}

// `fg`: the program takes the terminal again and repaints; with
// AKeyFirst, its modes are its own again and a wrong key is answered. Esc
// then ends it and the terminal is given back.
enum class BroughtBack { AKeyFirst, EscAlone };
void bringBackAndEnd(PtySession& s, BroughtBack check) {
    s.send("fg\r");
    EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, modelAfter({})); }))
        << terminalShows(s, modelAfter({})).message();
    if (check == BroughtBack::AKeyFirst) {
        EXPECT_FALSE(echoes(s.modesNow().value_or(termios{})));
        s.send("x");
        EXPECT_TRUE(s.waitForRow(25, WrongKey)) << s.dump();
    }
    s.send("\x1b");
    ASSERT_TRUE(s.waitUntil([&] { return !childOf(s.pid()); })) << "the program did not end";
    s.settle(100ms);
    EXPECT_TRUE(terminalGivenBack(s));
}

// Here the program is in the first process group of its terminal, as under
// `xterm -e`, `tmux new` or `ssh -t`: the kernel discards a stop of that
// group. The program is the session's leader itself, or a child of a shell
// without job control that leads it (`tmux new 'qxstart; read'`).
TEST(LaunchContextsE2e, AStopThatCannotHappenInATerminalOfItsOwnChangesNothing) {
    struct Case {
        const char* name;
        bool underAShell;
    };
    for (const Case& c : {Case{"the session's leader", false}, Case{"below sh -c", true}}) {
        SCOPED_TRACE(c.name);
        SessionOptions options;
        if (c.underAShell) {
            options.program = "/bin/sh";
            options.arguments = {"-c", "\"$0\"; true", programPath()};
        }
        PtySession s(options);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.settle(100ms);
        const std::optional<pid_t> program = c.underAShell ? childOf(s.pid()) : std::optional<pid_t>(s.pid());
        ASSERT_TRUE(program);
        const std::optional<termios> before = s.modesNow();
        ASSERT_TRUE(before);
        const std::size_t mark = s.mark();
        ::kill(*program, SIGTSTP);
        s.settle(300ms);
        EXPECT_EQ(s.outputSince(mark), "") << "nothing is written for a stop that does not happen";
        EXPECT_TRUE(sameModes(*before, s.modesNow().value_or(termios{})));
        EXPECT_FALSE(echoes(*before));
        EXPECT_TRUE(terminalShows(s, modelAfter({})));
        // Keys are read at once, not echoed and held for a line.
        s.send("m");
        ASSERT_TRUE(s.waitForText(ManualTitle)) << s.dump();
        s.settle(100ms);
        EXPECT_TRUE(terminalShows(s, modelAfter({plainKey('m')})));
        EXPECT_TRUE(s.running());
    }
}

// Under a shell with job control the stop really happens: the terminal is
// given back with the screen kept and the cursor on the bottom row, for the
// shell's message. `bg` continues the program in the background, where it
// must leave the terminal to the shell; `fg` gives it back the terminal,
// which it takes and repaints.
TEST(LaunchContextsE2e, StoppedThenBgWritesNothingAndFgTakesTheTerminalAgain) {
    for (auto [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        PtySession s(interactiveShell(rows, columns));
        std::optional<pid_t> program = startAsJob(s);
        ASSERT_TRUE(program) << s.dump();

        std::size_t mark = s.mark();
        ::kill(*program, SIGTSTP);
        ASSERT_TRUE(s.waitForText("Stopped")) << s.dump();
        s.settle(100ms);
        // The screen is kept, and the shell's message is written below it.
        EXPECT_TRUE(s.screenContains(Row24)) << s.dump();
        EXPECT_TRUE(s.cursor().visible);
        EXPECT_FALSE(s.keypadTransmitOn());
        EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
        EXPECT_NE(s.outputSince(mark).find("\x1b[" + std::to_string(rows) + ";1H"), std::string_view::npos)
            << "the cursor is put on the bottom row before the shell writes";

        mark = s.mark();
        s.send("bg\r");
        // In the bytes, not on the screen: the job's line names the program by
        // its whole path, which may wrap at the window's edge.
        ASSERT_TRUE(s.waitUntil([&] { return s.outputSince(mark).find("qxstart &") != std::string_view::npos; }))
            << s.dump();
        // Waiting for a key in the background, it is stopped by the kernel
        // (SIGTTIN) until `fg`, rather than looking again and again.
        EXPECT_TRUE(s.waitUntil([&] { return processState(*program) == 'T'; }))
            << "not stopped in the background: state " << processState(*program);
        s.settle(300ms);
        // The shell's echo and job message are plain text: no byte of the program.
        EXPECT_EQ(s.outputSince(mark).find('\x1b'), std::string_view::npos)
            << "written in the background: " << ::testing::PrintToString(std::string(s.outputSince(mark)));
        EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})))
            << "the tty's modes are taken in the background";
        s.send("echo still the shell\r");
        ASSERT_TRUE(s.waitForText("still the shell")) << s.dump();
        s.settle(200ms);

        bringBackAndEnd(s, BroughtBack::AKeyFirst);
        s.send("exit\r");
        EXPECT_TRUE(s.waitForExit());
    }
}

// With the keyboard on one terminal and the screen on another, a signal puts
// back the modes of the terminal whose modes were taken: the keyboard's.
TEST(LaunchContextsE2e, InputOnAnotherTerminalGetsItsModesBackFromASignal) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        SparePty keyboard;
        SessionOptions options;
        options.inputTerminal = keyboard.slaveName();
        PtySession s(options);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        ASSERT_FALSE(echoes(keyboard.modesNow().value_or(termios{}))) << "the keyboard's modes are the program's";
        s.signal(signal);
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, signal);
        EXPECT_TRUE(sameModes(keyboard.modesAtStart(), keyboard.modesNow().value_or(termios{})));
        EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
    }
}

// A signal at the moment the modes are set, before any handler could be in
// place, and a Ctrl-C typed at the moment they are given back at the end.
TEST(LaunchContextsE2e, SignalsWhileTheModesChangeHandsFindTheHandlersInPlace) {
    {
        SCOPED_TRACE("SIGTERM as the modes are set");
        SessionOptions options;
        options.environment = {{"LD_PRELOAD", QX_TTY_FAULTS}, {"TTY_FAULT", "raw:" + std::to_string(SIGTERM)}};
        PtySession s(options);
        s.start();
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->exited);
        EXPECT_EQ(status->code, SIGTERM);
        EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
    }
    {
        SCOPED_TRACE("SIGINT as the modes are given back");
        SessionOptions options;
        options.environment = {{"LD_PRELOAD", QX_TTY_FAULTS}, {"TTY_FAULT", "given-back:" + std::to_string(SIGINT)}};
        PtySession s(options);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.send("\x1b");
        std::optional<ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited) << "ended by signal " << status->code;
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(terminalGivenBack(s));
    }
}

// Nobody reads the terminal: repaints fill it until the program waits to
// write. SIGTERM is acted on then, while the terminal is still unread: it
// drops what the terminal has not shown, and its reset alone reaches the
// screen.
TEST(LaunchContextsE2e, SigtermOnATerminalFilledUnreadEndsTheProgramAtOnceAndLeavesItGivenBack) {
    PtySession s;
    s.start();
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    s.settle(100ms);
    ASSERT_TRUE(fillUntilWaitingToWrite(s, s.pid())) << "the terminal never filled";
    s.signal(SIGTERM);
    EXPECT_TRUE(becomesTrueUnread([&] { return !s.running(); }, 2s))
        << "still running: the frame's wait holds the signal";
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->code, SIGTERM);
    EXPECT_TRUE(blankInDefaultColours(s));
    EXPECT_TRUE(terminalGivenBack(s));
}

// The same for a stop under a shell with job control: the program stops
// while the terminal is still unread, the terminal given back; `bg` has it
// write nothing, and `fg` has it repaint.
TEST(LaunchContextsE2e, AStopOnATerminalFilledUnreadStopsTheProgramAtOnce) {
    PtySession s(interactiveShell());
    const std::optional<pid_t> program = startAsJob(s);
    ASSERT_TRUE(program) << s.dump();
    ASSERT_TRUE(fillUntilWaitingToWrite(s, *program)) << "the terminal never filled";
    ::kill(*program, SIGTSTP);
    EXPECT_TRUE(becomesTrueUnread([&] { return processState(*program) == 'T'; }, 2s))
        << "not stopped: state " << processState(*program);
    ASSERT_TRUE(s.waitForText("Stopped")) << s.dump();
    s.settle(100ms);
    EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
    // Continued in the background, it sends nothing, not even the frame's rest.
    const std::size_t mark = s.mark();
    s.send("bg\r");
    ASSERT_TRUE(s.waitUntil([&] { return s.outputSince(mark).find("qxstart &") != std::string_view::npos; }))
        << s.dump();
    s.settle(300ms);
    EXPECT_EQ(s.outputSince(mark).find('\x1b'), std::string_view::npos)
        << "written in the background: " << ::testing::PrintToString(std::string(s.outputSince(mark)));
    s.resize(25, 80);
    bringBackAndEnd(s, BroughtBack::EscAlone);
}

// The program shares its terminal with the shell that started it; whatever
// ends it while a frame waits for the terminal, killed or by a signal it
// sees, the shell's description is left blocking: its next read waits for
// a line instead of failing at once. Where the terminal cannot be opened
// again, the program writes through the shared description, made
// non-blocking while it runs: a signal it sees, or its own end, gives the
// flags back (a kill cannot, there).
TEST(LaunchContextsE2e, AProgramEndedWhileAFrameWaitsLeavesTheShellsTerminalBlocking) {
    struct Case {
        const char* name;
        int signal;    // 0: Esc, with nothing filled
        bool reopened; // the terminal can be opened again
    };
    for (const Case& c : {Case{"SIGKILL", SIGKILL, true}, Case{"SIGTERM", SIGTERM, true},
                          Case{"SIGTERM, not opened again", SIGTERM, false},
                          Case{"Esc, not opened again", 0, false}}) {
        SCOPED_TRACE(c.name);
        SessionOptions options;
        options.program = "/bin/sh";
        // `stty sane` mends the modes a kill leaves; it cannot mend the flag.
        options.arguments = {"-c", "\"$0\"; stty sane; read line; echo \"read $? $line\" > after.txt",
                             programPath()};
        if (!c.reopened)
            options.environment = {{"LD_PRELOAD", QX_TERMINAL_NOT_REOPENED}};
        PtySession s(options);
        s.start();
        ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
        s.settle(100ms);
        const std::optional<pid_t> program = childOf(s.pid());
        ASSERT_TRUE(program);
        if (c.signal != 0) {
            ASSERT_TRUE(fillUntilWaitingToWrite(s, *program)) << "the terminal never filled";
            ::kill(*program, c.signal);
            ASSERT_TRUE(becomesTrueUnread([&] { return !childOf(s.pid()); }, 3s)) << "the program did not end";
        } else {
            s.send("\x1b");
            ASSERT_TRUE(s.waitUntil([&] { return !childOf(s.pid()); })) << "the program did not end";
        }
        for (int fd : {0, 1}) {
            const int flags = descriptorFlags(s.pid(), fd);
            ASSERT_GE(flags, 0);
            EXPECT_EQ(flags & O_NONBLOCK, 0) << "the shell's fd " << fd << " is left non-blocking";
        }
        s.settle(100ms);
        s.send("typed\r");
        // The shell makes the file before its line is in it.
        const auto answered = [&] {
            const std::optional<std::string> text = s.readFile("after.txt");
            return text && !text->empty() && text->back() == '\n';
        };
        EXPECT_TRUE(s.waitUntil(answered)) << s.dump();
        EXPECT_EQ(s.readFile("after.txt"), std::optional<std::string>("read 0 typed\n"));
    }
}

// A SIGSTOP (from another window, say) stops the program without its
// knowing: the modes stay its own, and the shell takes the terminal back
// with its own modes. Continued by `bg`, the program must not write: a
// SIGTERM then gives the modes back but leaves the shell's screen alone.
// Continued by `fg`, it sets its modes again and repaints.
TEST(LaunchContextsE2e, StoppedFromOutsideAndContinuedTheProgramTakesTheTerminalOnlyInTheForeground) {
    for (bool inTheForeground : {false, true}) {
        SCOPED_TRACE(inTheForeground ? "fg" : "bg, then SIGTERM");
        PtySession s(interactiveShell());
        const std::optional<pid_t> program = startAsJob(s);
        ASSERT_TRUE(program) << s.dump();
        ::kill(*program, SIGSTOP);
        ASSERT_TRUE(s.waitForText("Stopped")) << s.dump();
        s.settle(100ms);
        if (inTheForeground) {
            bringBackAndEnd(s, BroughtBack::AKeyFirst);
            continue;
        }
        const std::size_t mark = s.mark();
        s.send("bg\r");
        ASSERT_TRUE(s.waitUntil([&] { return s.outputSince(mark).find("qxstart &") != std::string_view::npos; }))
            << s.dump();
        s.settle(200ms);
        ::kill(*program, SIGTERM);
        ASSERT_TRUE(s.waitUntil([&] { return !childOf(s.pid()); })) << "the program did not end";
        s.settle(200ms);
        EXPECT_EQ(s.outputSince(mark).find('\x1b'), std::string_view::npos)
            << "written from the background: " << ::testing::PrintToString(std::string(s.outputSince(mark)));
        EXPECT_TRUE(s.screenContains("Stopped")) << s.dump();
    }
}

// A printout goes on in the background: continued by `bg` while it waits
// for its spooler, the program waits on (it is not stopped for its looks for
// Esc), ends the printout once the spooler does, and only then, waiting for
// a key, is stopped by the kernel until `fg`.
TEST(LaunchContextsE2e, APrintoutContinuedByBgGoesOnInTheBackground) {
    SessionOptions options = interactiveShell();
    PtySession s(options);
    const std::string release = (s.directory() / "release").string();
    const std::string ended = (s.directory() / "ended").string();
    s.start();
    ASSERT_TRUE(s.waitForText("$ ")) << s.dump();
    s.send("export QX_PRINTER=\"|cat > /dev/null; until [ -e '" + release + "' ]; do sleep 0.05; done; : > '" +
           ended + "'\"\r");
    s.send(programPath() + "\r");
    ASSERT_TRUE(s.waitForRow(24, Row24)) << s.dump();
    const std::optional<pid_t> program = childOf(s.pid());
    ASSERT_TRUE(program);
    s.send("m");
    ASSERT_TRUE(s.waitForText("USER MANUAL DISPLAY SCREEN")) << s.dump();
    s.send("t");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages")) << s.dump();
    s.settle(100ms);
    s.send("n");
    ASSERT_TRUE(s.waitForText("Press the Esc key to cancel printing any time.")) << s.dump();
    s.settle(200ms); // the printout is out; the program waits for the spooler
    ::kill(*program, SIGTSTP);
    ASSERT_TRUE(s.waitForText("Stopped")) << s.dump();
    s.settle(100ms);
    const std::size_t mark = s.mark();
    s.send("bg\r");
    ASSERT_TRUE(s.waitUntil([&] { return s.outputSince(mark).find("qxstart &") != std::string_view::npos; }))
        << s.dump();
    s.settle(300ms);
    EXPECT_NE(processState(*program), 'T') << "stopped while its printout waits for the spooler";
    std::ofstream{release};
    ASSERT_TRUE(s.waitUntil([&] { return std::filesystem::exists(ended); })) << s.dump();
    EXPECT_TRUE(s.waitUntil([&] { return processState(*program) == 'T'; }))
        << "not stopped once back at its keys: state " << processState(*program);
    EXPECT_EQ(s.outputSince(mark).find('\x1b'), std::string_view::npos)
        << "written in the background: " << ::testing::PrintToString(std::string(s.outputSince(mark)));
    s.send("kill %1\r");
    ASSERT_TRUE(s.waitUntil([&] { return !childOf(s.pid()); })) << "the program did not end";
    s.send("exit\r");
    EXPECT_TRUE(s.waitForExit());
}

// Started in the background with SIGTTOU ignored (so nothing stops it as it
// takes the terminal), the program must leave the terminal to the shell:
// the shell goes on reading lines, and an end by SIGTERM writes nothing over
// its screen. Waiting for a key, it has the kernel stop it (SIGTTIN) until
// the shell's `fg`: it wakes for nothing meanwhile. Where SIGTTIN is ignored
// too, the kernel cannot stop it, and it looks now and then whether it is in
// the foreground. Brought there either way, it takes the terminal and draws.
TEST(LaunchContextsE2e, StartedInTheBackgroundWithSigttouIgnoredItLeavesTheShellItsTerminal) {
    struct Case {
        const char* ignored; // by the shell, for the job
        bool stopped;        // by the kernel, as it waits for a key
    };
    for (const Case& c : {Case{"TTOU", true}, Case{"TTOU TTIN", false}}) {
        for (bool broughtToTheForeground : {false, true}) {
            SCOPED_TRACE(std::string(c.ignored) + (broughtToTheForeground ? ", fg, then Esc" : ", kill"));
            PtySession s(interactiveShell());
            s.start();
            ASSERT_TRUE(s.waitForText("$ ")) << s.dump();
            s.send("trap '' " + std::string(c.ignored) + "; " + programPath() + " &\r");
            ASSERT_TRUE(s.waitUntil([&] { return childOf(s.pid()).has_value(); })) << s.dump();
            const std::optional<pid_t> program = childOf(s.pid());
            ASSERT_TRUE(program);
            if (c.stopped) {
                EXPECT_TRUE(s.waitUntil([&] { return processState(*program) == 'T'; }))
                    << "not stopped by the kernel: state " << processState(*program);
            }
            s.settle(300ms);
            // The echo's own row, not the command's: the line was read and run.
            auto answered = [&] {
                for (int row = 1; row <= s.rows(); ++row)
                    if (s.rowTrimmed(row) == "the shell reads")
                        return true;
                return false;
            };
            s.send("echo the shell reads\r");
            EXPECT_TRUE(s.waitUntil(answered)) << s.dump();
            s.settle(100ms);
            if (!c.stopped) {
                EXPECT_NE(processState(*program), 'T') << "stopped, with SIGTTIN ignored";
                // Between its looks it sleeps: a program that spins is never seen asleep.
                bool seenAsleep = false;
                for (int look = 0; look < 20 && !seenAsleep; ++look) {
                    seenAsleep = processState(*program) == 'S';
                    s.settle(5ms);
                }
                EXPECT_TRUE(seenAsleep) << "spinning in the background";
            }
            const std::size_t mark = s.mark();
            if (broughtToTheForeground) {
                s.send("fg\r");
                EXPECT_TRUE(s.waitUntil([&] { return terminalShows(s, modelAfter({})); }))
                    << terminalShows(s, modelAfter({})).message();
                s.send("\x1b");
            } else {
                // The shell's kill continues a stopped job after the SIGTERM.
                s.send("kill %1\r");
            }
            ASSERT_TRUE(s.waitUntil([&] { return !childOf(s.pid()); })) << "the program did not end";
            s.settle(200ms);
            if (broughtToTheForeground) {
                EXPECT_TRUE(terminalGivenBack(s));
                continue;
            }
            EXPECT_EQ(s.outputSince(mark).find('\x1b'), std::string_view::npos)
                << "written from the background: " << ::testing::PrintToString(std::string(s.outputSince(mark)));
            EXPECT_TRUE(answered()) << s.dump();
            EXPECT_TRUE(sameModes(s.modesAtStart(), s.modesNow().value_or(termios{})));
        }
    }
}

} // namespace
} // namespace qx::e2e
