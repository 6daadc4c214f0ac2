// The terminal as the program's screen, keyboard and speaker. This file
// decides when the model is shown, what keys do while the window is too
// small, and how the terminal is taken and given back. The presenter
// (../terminal/screen_output) chooses the bytes, signal_guard writes them
// with the signals held, and tty_input reads the keyboard. The screen is
// written through the terminal opened again, so that its non-blocking flag
// is the program's own and dies with it, whatever ends it.
#include "platform/posix/real_terminal.h"

#include "platform/posix/locale_characters.h"
#include "platform/posix/signal_guard.h"
#include "platform/posix/tty_input.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/size_notice.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

// The terminal of standard output opened again: by its name when that is
// the same device, else as the controlling terminal when it is that one
// (which any user may open: after su or sudo the name may be another
// user's). -1 where neither can be had (no name in this file system, not
// the controlling terminal).
int openOwnOutput() {
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0)
        return -1;
    constexpr int Flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (const char* name = ::ttyname(STDOUT_FILENO)) {
        const int fd = ::open(name, Flags);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == output.st_rdev)
            return fd;
        if (fd >= 0)
            ::close(fd);
    }
    const pid_t ours = ::getsid(0);
    if (ours >= 0 && ::tcgetsid(STDOUT_FILENO) == ours)
        return ::open("/dev/tty", Flags);
    return -1;
}

} // namespace

struct Terminal::State {
    explicit State(TextScreen& m) : model(m), output(capabilities, glyphs) {}

    TextScreen& model;
    TerminalCapabilities capabilities;
    GlyphTable glyphs{};
    bool unicode = true; // UTF-8 on the screen, else single bytes
    NoticeCharacters noticeCharacters = NoticeCharacters::Unicode;
    ScreenOutput output;
    TtyInput input{STDIN_FILENO};
    int outFd = STDOUT_FILENO; // standard output, until start() opens the terminal again for us
    OutputDescription outDescription = OutputDescription::Shared;
    bool started = false; // start() succeeded once
    bool taken = false;   // the terminal is ours now

    int windowRows = ScreenRows;
    int windowColumns = ScreenColumns;
    bool tooSmall = false;
    std::string out; // bytes for the next write

    // The model as last shown, and when the terminal was last up to date with
    // it: at a draw, or when a key came in after one.
    std::uint64_t shownChanges = ~std::uint64_t{0};
    std::chrono::steady_clock::time_point shownAt{};

    void chooseCharacters();
    void showNotice();
    bool takeTerminal();
    void readWindowSize();
    void prepareSignalBytes();
    void flush();
    void draw();
    void drawIfBusyLong();
    void actOnSignals();
    KeyCode nextKey(bool wait);
};

void Terminal::State::chooseCharacters() {
    ScreenCharacters characters = setUpLocale();
    glyphs = characters.glyphs;
    unicode = characters.unicode;
    noticeCharacters = characters.notice;
    KeyTable keys;
    keys.entryKeys = entryKeysOf(entryKeyStrings());
    keys.encoding = unicode ? InputEncoding::Utf8 : InputEncoding::SingleByte;
    keys.upperHalf = characters.upperHalf;
    input.setKeys(std::move(keys));
    input.setEscDelay(escDelayFrom(std::getenv("ESCDELAY")));
}

void Terminal::State::showNotice() {
    output.showNotice(tooSmallNotice(windowColumns, windowRows, noticeCharacters), out);
    flush();
}

void Terminal::State::readWindowSize() {
    winsize size{};
    if (::ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        windowRows = size.ws_row;
        windowColumns = size.ws_col;
    }
    tooSmall = windowRows < ScreenRows || windowColumns < ScreenColumns;
    output.setWindowSize(windowRows, windowColumns);
}

void Terminal::State::prepareSignalBytes() {
    setSignalBytes(output.endingBytes(), output.stoppingBytes());
}

// Takes the terminal for the program; false, with nothing changed, where the
// tty does not take the program's modes. In the background the modes wait
// for the foreground, as after a stop continued by `bg`.
bool Terminal::State::takeTerminal() {
    holdSignals();
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    const bool inForeground = foreground < 0 || foreground == ::getpgrp();
    const ModesNow modes = inForeground ? ModesNow::Taken : ModesNow::AwaitingForeground;
    if (modes == ModesNow::Taken ? !input.setProgramModes() : !input.prepareProgramModes()) {
        input.giveBackModes();
        return false; // the signals stay held, as after a restore
    }
    installSignalHandlers({STDIN_FILENO, outFd, outDescription, modes, input.savedModes(), input.programModes()});
    readWindowSize();
    prepareSignalBytes();
    out += output.continuingBytes();
    taken = true;
    shownChanges = ~std::uint64_t{0};
    if (tooSmall)
        showNotice();
    return true;
}

// In the background (after `bg`), or given back for a stop, the terminal is
// the shell's: nothing is written, and what it shows is unknown once the
// program has it again.
void Terminal::State::flush() {
    if (out.empty())
        return;
    if (terminalIsOurs())
        writeFrame(out);
    else
        output.forget();
    out.clear();
}

void Terminal::State::draw() {
    if (signalEventsPending())
        actOnSignals();
    if (!tooSmall)
        output.update(model, out);
    else
        model.forgetChanges(); // the whole screen is painted once it fits
    flush();
    shownChanges = model.changeCount();
    shownAt = std::chrono::steady_clock::now();
}

// While the program works without waiting for a key (a long printout polls
// for Esc between its lines), the screen would stand still: what changed is
// shown once the terminal has not been up to date for a while. A poll with
// nothing changed costs one comparison.
void Terminal::State::drawIfBusyLong() {
    constexpr auto BusyRedrawDelay = std::chrono::milliseconds(50);
    if (model.changeCount() == shownChanges)
        return;
    if (std::chrono::steady_clock::now() - shownAt >= BusyRedrawDelay)
        draw();
}

void Terminal::State::actOnSignals() {
    const SignalEvents events = collectSignalEvents();
    if (!events.any() || !taken)
        return;
    readWindowSize(); // also forgets what was shown: all is painted anew
    prepareSignalBytes();
    if (events.continued)
        out += output.continuingBytes();
    if (tooSmall)
        showNotice();
    else
        draw();
}

KeyCode Terminal::State::nextKey(bool wait) {
    for (;;) {
        const TtyInput::Input in = input.next(wait);
        switch (in.event) {
        case TtyInput::Event::Nothing:
            return NoKeyCode;
        case TtyInput::Event::Signal:
            actOnSignals();
            continue;
        case TtyInput::Event::Key:
            if (!tooSmall)
                return in.key;
            // The user cannot see what a key would do, so keys do nothing;
            // only Esc still ends the program, so that a window that cannot
            // grow can be left.
            if (in.key == plainKey(keys::Esc))
                return EndProgramRequest;
            continue;
        }
    }
}

// ---- the interface -------------------------------------------------------------------

Terminal::Terminal(TextScreen& model) : state_(std::make_unique<State>(model)) {}

Terminal::~Terminal() {
    restore();
    if (state_->outDescription == OutputDescription::Own)
        ::close(state_->outFd);
}

TerminalRefusal Terminal::start() {
    State& s = *state_;
    if (s.taken)
        return TerminalRefusal::None;
    if (!::isatty(STDIN_FILENO))
        return TerminalRefusal::InputNotATerminal;
    if (!::isatty(s.outFd))
        return TerminalRefusal::OutputNotATerminal;
    const TerminalRefusal refusal = loadTerminalCapabilities(s.outFd, s.capabilities);
    if (refusal != TerminalRefusal::None)
        return refusal;
    s.chooseCharacters();
    if (s.outDescription == OutputDescription::Shared) {
        // Where the terminal cannot be opened again, the screen is written
        // through the shared description, made non-blocking only while the
        // program has the terminal.
        if (const int own = openOwnOutput(); own >= 0) {
            s.outFd = own;
            s.outDescription = OutputDescription::Own;
        }
    }
    if (!s.takeTerminal())
        return TerminalRefusal::ModesNotSet;
    s.started = true;
    // Nothing need be drawn before the first wait for a key: the time that
    // drawIfBusyLong measures counts from here, not from the clock's zero.
    s.shownAt = std::chrono::steady_clock::now();
    return TerminalRefusal::None;
}

void Terminal::restore() {
    State& s = *state_;
    if (!s.taken)
        return;
    bool blank = true;
    for (int row = 1; row <= ScreenRows && blank; ++row)
        for (int column = 1; column <= ScreenColumns && blank; ++column)
            blank = s.model.cell(row, column).character == ' ';
    if (s.tooSmall || blank) {
        s.output.leave(s.model, ScreenOutput::Leaving::ClearScreen, s.out);
    } else {
        s.output.update(s.model, s.out);
        s.output.leave(s.model, ScreenOutput::Leaving::KeepScreen, s.out);
    }
    s.flush();
    holdSignals();
    if (terminalModesTaken())
        s.input.giveBackModes();
    removeSignalHandlers();
    s.taken = false;
}

void Terminal::suspendForExec() { restore(); }

void Terminal::resumeAfterFailedExec() {
    State& s = *state_;
    if (s.taken || !s.started)
        return;
    // A terminal that no longer takes the modes stays given back: the
    // keyboard then reads Esc, and the program leaves.
    if (s.takeTerminal() && !s.tooSmall)
        s.draw();
}

KeyCode Terminal::waitingKey() {
    State& s = *state_;
    if (!s.taken)
        return NoKeyCode;
    if (signalEventsPending())
        s.actOnSignals();
    s.drawIfBusyLong();
    return s.nextKey(false);
}

KeyCode Terminal::waitForKey() {
    State& s = *state_;
    if (!s.taken)
        return plainKey(keys::Esc); // no terminal to wait on: leave
    s.draw();
    const KeyCode key = s.nextKey(true);
    // The screen was up to date while we waited, so the time since the key
    // counts from here: drawIfBusyLong draws what changes once the work on
    // the key has gone on for a while.
    s.shownAt = std::chrono::steady_clock::now();
    return key;
}

void Terminal::beep() {
    if (state_->taken)
        state_->output.appendBell(state_->out);
}

} // namespace qx
