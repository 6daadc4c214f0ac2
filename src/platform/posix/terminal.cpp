// The ncursesw presenter, the raw keyboard and the beep.
//
// ncurses draws; the keyboard bytes are read directly from the terminal and
// decoded by decodeKey, so every common form of the cursor and function keys
// works whatever the terminfo entry says. A signal handler only writes a
// prepared reset string and puts the saved tty modes back; the resize
// handler only sets a flag that the key loop acts on.
#include "platform/posix/terminal.h"

#include "platform/posix/cp437.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/signal_guard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace qx {

namespace {

constexpr std::string_view TooSmallNotice =
    "Please make this window at least 80 columns wide and 25 rows high.";

// PC colour order (blue = 1, red = 4) to curses order (red = 1, blue = 4).
constexpr std::array<short, 8> CursesColour = {0, 4, 2, 6, 1, 5, 3, 7};

// ---- what the signal handlers may touch ----------------------------------

volatile std::sig_atomic_t resizePending = 0;
volatile pid_t groupToEnd = 0;
int signalPipe[2] = {-1, -1};
int terminalFd = -1;
termios savedModes{};
bool haveSavedModes = false;
char resetBytes[256];
std::size_t resetLength = 0;

constexpr std::array<int, 7> EndingSignals = {SIGTERM, SIGHUP, SIGINT, SIGSEGV,
                                               SIGABRT, SIGBUS, SIGFPE};

void wakeKeyLoop() {
    if (signalPipe[1] >= 0) {
        int saved = errno;
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(signalPipe[1], &byte, 1);
        errno = saved;
    }
}

void onResize(int) {
    resizePending = 1;
    wakeKeyLoop();
}

// Leaves the terminal usable, then lets the signal do what it would have done.
void onEndingSignal(int signal) {
    if (pid_t group = groupToEnd; group > 0) {
        ::kill(-group, SIGTERM);
        ::kill(-group, SIGCONT); // a stopped group would not see the SIGTERM
    }
    if (terminalFd >= 0) {
        std::size_t done = 0;
        while (done < resetLength) {
            ssize_t put = ::write(terminalFd, resetBytes + done, resetLength - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        if (haveSavedModes)
            ::tcsetattr(terminalFd, TCSANOW, &savedModes);
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
}

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a resize must wake poll()
    ::sigaction(signal, &action, nullptr);
}

void appendCapability(std::string& out, const char* capability) {
    if (capability && capability != reinterpret_cast<const char*>(-1))
        out += capability;
}

} // namespace

void setGroupToEndWithProgram(pid_t group) { groupToEnd = group; }

// ---- state ------------------------------------------------------------------

enum class ColourMode { None, Eight, Sixteen };

struct Terminal::State {
    explicit State(TextScreen& m) : model(m) {}

    TextScreen& model;
    SCREEN* screen = nullptr;
    bool taken = false; // the terminal is ours: curses mode, raw keys
    bool handlersInstalled = false;
    int inFd = STDIN_FILENO;
    int outFd = STDOUT_FILENO;

    bool unicode = true;
    InputEncoding inputEncoding = InputEncoding::Utf8;
    std::array<wchar_t, 256> glyphs{};

    ColourMode colourMode = ColourMode::None;
    std::array<bool, 129> pairReady{};
    // How each attribute byte is drawn, worked out once when first needed.
    struct Rendering {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        bool invisible = false;
        bool ready = false;
    };
    std::array<Rendering, 256> renderings{};
    std::array<cchar_t, 256> glyphCells{}; // each byte's glyph, no attributes yet

    std::array<Cell, ScreenRows * ScreenColumns> shadow{}; // what stdscr holds
    bool shadowValid = false;
    int cursorShown = -1; // unknown until first set
    // The model as last shown, and when the terminal was last up to date with
    // it: at a present, or when a key came in after one.
    std::uint64_t shownChanges = 0;
    std::chrono::steady_clock::time_point shownAt{};
    bool tooSmall = false;

    std::string pending; // keyboard bytes not yet decoded

    void chooseCharacters();
    void installHandlers();
    void removeHandlers();
    void prepareResetString();

    void prepareGlyphCells();
    void draw();
    void drawIfBusyLong();
    void drawRow(int row, int firstColumn, int lastColumn);
    void replayScroll(const ScrollEvent& event);
    const Rendering& rendering(Attribute attribute);
    short pairFor(int foreground, int background);
    void checkSize();
    void showTooSmallNotice();
    void setCursor(bool visible);
    void leaveAlternateScreen();

    void actOnSignals();
    bool readInput(int timeoutMilliseconds, bool& signalled);
    KeyCode nextKey(bool wait);
    [[noreturn]] void terminalLost();
};

void Terminal::State::chooseCharacters() {
    std::setlocale(LC_CTYPE, ""); // the only category the screen and keyboard need
    auto isUtf8 = [] {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    };
    // Under LC_ALL=C ncursesw would draw blanks for every glyph beyond ASCII.
    if (!isUtf8() && std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        std::setlocale(LC_CTYPE, "C.utf8");
    unicode = isUtf8();
    inputEncoding = unicode ? InputEncoding::Utf8 : InputEncoding::Latin1;
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        auto glyph = static_cast<wchar_t>(cp437ToUnicode(b));
        // A glyph that the locale does not count as one column would shift the row.
        if (!unicode || ::wcwidth(glyph) != 1)
            glyph = static_cast<wchar_t>(static_cast<unsigned char>(cp437ToAscii(b)));
        glyphs[static_cast<std::size_t>(byte)] = glyph;
    }
}

void Terminal::State::installHandlers() {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    terminalFd = outFd;
    // Installed before newterm, so that ncurses keeps its own handlers out.
    for (int signal : EndingSignals)
        setHandler(signal, onEndingSignal);
    setHandler(SIGWINCH, onResize);
    handlersInstalled = true;
}

void Terminal::State::removeHandlers() {
    if (!handlersInstalled)
        return;
    for (int signal : EndingSignals)
        setHandler(signal, SIG_DFL);
    setHandler(SIGWINCH, SIG_DFL);
    handlersInstalled = false;
}

// What endwin would send, ready for a signal handler that may not call it.
void Terminal::State::prepareResetString() {
    std::string reset;
    if (change_scroll_region)
        appendCapability(reset, tiparm(change_scroll_region, 0, LINES - 1));
    appendCapability(reset, exit_attribute_mode);
    appendCapability(reset, orig_pair);
    appendCapability(reset, keypad_local);
    appendCapability(reset, cursor_normal);
    if (cursor_address)
        appendCapability(reset, tiparm(cursor_address, LINES - 1, 0));
    reset += "\r\n";
    resetLength = std::min(reset.size(), sizeof resetBytes);
    std::memcpy(resetBytes, reset.data(), resetLength);
}

// ---- drawing ----------------------------------------------------------------

short Terminal::State::pairFor(int foreground, int background) {
    // Grey on black is ncurses' pair 0: without use_default_colors that is
    // white on black, sent as SGR 37 and 40, never the terminal's own default
    // colours. ncurses goes back to pair 0 at the end of every update, so a
    // screen that ends in grey on black pays no reset and no colour again.
    if (foreground == 7 && background == 0)
        return 0;
    // Pairs are numbered without the invisible combinations (foreground =
    // background), which are drawn as blanks: 56 pairs for 8 colours, 120 for 16.
    const int colours = colourMode == ColourMode::Sixteen ? 16 : 8;
    const int index = foreground < background ? foreground : foreground - 1;
    const int pair = 1 + background * (colours - 1) + index;
    if (!pairReady[static_cast<std::size_t>(pair)]) {
        auto cursesOf = [](int pc) {
            return static_cast<short>(CursesColour[static_cast<std::size_t>(pc & 7)] + (pc & 8));
        };
        init_pair(static_cast<short>(pair), cursesOf(foreground), cursesOf(background));
        pairReady[static_cast<std::size_t>(pair)] = true;
    }
    return static_cast<short>(pair);
}

const Terminal::State::Rendering& Terminal::State::rendering(Attribute attribute) {
    Rendering& r = renderings[attribute];
    if (r.ready)
        return r;
    int foreground = foregroundOf(attribute);
    const int background = backgroundOf(attribute);
    r.attrs = blinks(attribute) ? A_BLINK : A_NORMAL;
    if (colourMode == ColourMode::Eight && foreground >= 8) {
        r.attrs |= A_BOLD; // eight colours: bright is bold
        foreground -= 8;
    }
    if (foreground == background) {
        r.invisible = true; // drawn as a blank, as the PC shows it
        r.attrs &= ~A_BLINK;
        foreground = background == 7 ? 0 : 7;
    }
    if (colourMode == ColourMode::None) {
        if (foreground >= 8)
            r.attrs |= A_BOLD;
        if (background != 0)
            r.attrs |= A_REVERSE;
    } else {
        r.pair = pairFor(foreground, background);
    }
    r.ready = true;
    return r;
}

void Terminal::State::prepareGlyphCells() {
    for (int byte = 0; byte < 256; ++byte) {
        wchar_t text[2] = {glyphs[static_cast<std::size_t>(byte)], L'\0'};
        setcchar(&glyphCells[static_cast<std::size_t>(byte)], text, A_NORMAL, 0, nullptr);
    }
}

// Puts the model's cells of one row span into stdscr in one call.
void Terminal::State::drawRow(int row, int firstColumn, int lastColumn) {
    std::array<cchar_t, ScreenColumns> cells;
    int count = 0;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        const Cell& cell = model.cell(row, column);
        const Rendering& r = rendering(cell.attribute);
        cchar_t& shown = cells[static_cast<std::size_t>(count++)];
        shown = glyphCells[r.invisible ? ' ' : cell.character];
        shown.attr = r.attrs | static_cast<attr_t>(COLOR_PAIR(r.pair));
#if NCURSES_EXT_COLORS
        shown.ext_color = r.pair;
#endif
    }
    // Writes without moving the cursor or wrapping, the bottom-right cell included.
    mvwadd_wchnstr(stdscr, row - 1, firstColumn - 1, cells.data(), count);
}

void Terminal::State::replayScroll(const ScrollEvent& event) {
    const Rendering& fill = rendering(event.fill);
    wchar_t space[2] = {L' ', L'\0'};
    cchar_t background;
    setcchar(&background, space, fill.attrs, fill.pair, nullptr);
    wbkgrndset(stdscr, &background);
    wsetscrreg(stdscr, event.firstRow - 1, event.lastRow - 1);
    scrollok(stdscr, TRUE);
    wscrl(stdscr, event.direction == ScrollDirection::Up ? 1 : -1);
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, LINES - 1);
    setcchar(&background, space, A_NORMAL, 0, nullptr);
    wbkgrndset(stdscr, &background);

    auto at = [this](int row) { return shadow.begin() + (row - 1) * ScreenColumns; };
    const Cell freed{' ', event.fill};
    if (event.direction == ScrollDirection::Up) {
        std::copy(at(event.firstRow + 1), at(event.lastRow + 1), at(event.firstRow));
        std::fill(at(event.lastRow), at(event.lastRow + 1), freed);
    } else {
        std::copy_backward(at(event.firstRow), at(event.lastRow), at(event.lastRow + 1));
        std::fill(at(event.firstRow), at(event.firstRow + 1), freed);
    }
}

// The program's screen is the terminal's own, as on the PC, so that the
// return to DOS leaves it cleared: the alternate screen that ncurses enters
// is left again at once. curs_set sends what ncurses holds so far, so the
// switch back comes after the switch there. The cursor stays visible, as the
// shell had it: the first screen goes out in one write, and one write fewer
// is a quicker start.
void Terminal::State::leaveAlternateScreen() {
    const char* leave = tigetstr("rmcup");
    if (!leave || leave == reinterpret_cast<const char*>(-1))
        return;
    curs_set(1);
    cursorShown = 1;
    putp(leave);
    std::fflush(stdout);
}

void Terminal::State::setCursor(bool visible) {
    int want = visible ? 1 : 0;
    if (cursorShown != want) {
        curs_set(want);
        cursorShown = want;
    }
}

void Terminal::State::checkSize() {
    winsize size{};
    if (::ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        if (size.ws_row != LINES || size.ws_col != COLS)
            resize_term(size.ws_row, size.ws_col);
    }
    tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
}

void Terminal::State::showTooSmallNotice() {
    setCursor(false);
    wchar_t space[2] = {L' ', L'\0'};
    cchar_t background;
    setcchar(&background, space, A_NORMAL, 0, nullptr);
    wbkgrndset(stdscr, &background);
    werase(stdscr);
    std::string_view notice = TooSmallNotice.substr(0, static_cast<std::size_t>(COLS));
    mvwaddnstr(stdscr, 0, 0, notice.data(), static_cast<int>(notice.size()));
    wrefresh(stdscr);
    shadowValid = false;
}

void Terminal::State::draw() {
    if (resizePending)
        actOnSignals();
    if (tooSmall) {
        model.takeScrollEvents();
        return;
    }
    std::vector<ScrollEvent> scrolls = model.takeScrollEvents();
    const bool repaint = !shadowValid;
    bool changed = false;
    int lastDrawnRow = 0;
    int lastDrawnColumn = 0;
    if (shadowValid)
        for (const ScrollEvent& event : scrolls) {
            replayScroll(event);
            changed = true;
        }
    for (int row = 1; row <= ScreenRows; ++row) {
        int first = 0;
        int last = 0;
        for (int column = 1; column <= ScreenColumns; ++column) {
            const Cell& cell = model.cell(row, column);
            Cell& shown = shadow[static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1)];
            if (shadowValid && shown == cell)
                continue;
            shown = cell;
            if (first == 0)
                first = column;
            last = column;
        }
        if (first != 0) {
            drawRow(row, first, last);
            changed = true;
            lastDrawnRow = row;
            lastDrawnColumn = last;
        }
    }
    shadowValid = true;
    const bool visible = model.cursorVisible();
    // A cursor left on while cells change would be seen wandering over them:
    // it is hidden first and shown again once it is in place (after the
    // refresh). curs_set sends at once, so these are writes of their own; a
    // whole screen drawn anew (the first one, after a resize) goes out in one
    // write with the cursor as it was, for one write fewer is a quicker start.
    if (!visible || (changed && !repaint))
        setCursor(false);
    // A hidden cursor is not carried back to its place: it stays where the
    // last changed cells leave it (leaveok would call curs_set).
    if (visible)
        wmove(stdscr, model.cursorRow() - 1, model.cursorColumn() - 1);
    else if (lastDrawnRow != 0)
        wmove(stdscr, lastDrawnRow - 1, std::min(lastDrawnColumn, ScreenColumns - 1));
    wrefresh(stdscr);
    if (visible)
        setCursor(true);
    shownChanges = model.changeCount();
    shownAt = std::chrono::steady_clock::now();
}

// While the program works without waiting for a key (a long printout polls
// for Esc between its lines), the screen would stand still: what changed is shown
// once the terminal has not been up to date for a while. A poll with nothing
// changed costs one comparison.
void Terminal::State::drawIfBusyLong() {
    constexpr auto Spell = std::chrono::milliseconds(50);
    if (model.changeCount() == shownChanges)
        return;
    if (std::chrono::steady_clock::now() - shownAt >= Spell)
        draw();
}

// ---- keyboard -----------------------------------------------------------------

void Terminal::State::actOnSignals() {
    if (signalPipe[0] >= 0) {
        char drain[64];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (resizePending) {
        resizePending = 0;
        checkSize();
        clearok(curscr, TRUE);
        if (tooSmall) {
            showTooSmallNotice();
        } else {
            shadowValid = false;
            draw();
        }
    }
}

// Waits up to the timeout (-1: for ever) for keyboard bytes; true when some came.
bool Terminal::State::readInput(int timeoutMilliseconds, bool& signalled) {
    pollfd fds[2] = {{inFd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    signalled = false;
    int ready = ::poll(fds, signalPipe[0] >= 0 ? 2 : 1, timeoutMilliseconds);
    if (ready < 0) {
        signalled = errno == EINTR;
        if (signalled)
            actOnSignals();
        return false;
    }
    if (ready == 0)
        return false;
    if (fds[1].revents & POLLIN) {
        signalled = true;
        actOnSignals();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char bytes[4096];
        ssize_t got = ::read(inFd, bytes, sizeof bytes);
        if (got > 0) {
            pending.append(bytes, static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN))
            terminalLost();
    }
    return false;
}

KeyCode Terminal::State::nextKey(bool wait) {
    bool signalled = false;
    if (pending.empty() && !wait)
        readInput(0, signalled); // a wait polls below, without a first look
    for (;;) {
        if (pending.empty()) {
            if (!wait)
                return NoKeyCode;
            readInput(-1, signalled);
            continue;
        }
        DecodedKey decoded = decodeKey(pending, InputState::MayContinue, inputEncoding);
        if (decoded.consumed == 0) {
            // The rest of a sequence may still be on its way; give it the Esc delay.
            if (readInput(EscDelayMilliseconds, signalled) || signalled)
                continue;
            decoded = decodeKey(pending, InputState::Paused, inputEncoding);
        }
        pending.erase(0, decoded.consumed);
        if (decoded.key != NoKeyCode)
            return decoded.key;
    }
}

// The terminal has gone (hang-up, closed pty): end as on SIGHUP.
void Terminal::State::terminalLost() {
    onEndingSignal(SIGHUP);
    ::_exit(128 + SIGHUP);
}

// ---- the interface ---------------------------------------------------------------

Terminal::Terminal(TextScreen& model) : state_(std::make_unique<State>(model)) {}

Terminal::~Terminal() {
    restore();
    if (state_->screen) {
        delscreen(state_->screen);
        state_->screen = nullptr;
    }
}

bool Terminal::start() {
    State& s = *state_;
    if (s.taken)
        return true;
    if (!::isatty(s.inFd) || !::isatty(s.outFd))
        return false;
    s.chooseCharacters();
    if (::tcgetattr(s.outFd, &savedModes) == 0)
        haveSavedModes = true;
    s.installHandlers();
    s.screen = newterm(nullptr, stdout, stdin);
    if (s.screen && !cursor_address) {
        // A terminal that cannot place its cursor cannot show the screen.
        endwin();
        delscreen(s.screen);
        s.screen = nullptr;
    }
    if (!s.screen) {
        s.removeHandlers();
        return false;
    }
    s.taken = true;
    // The tty modes first, while nothing has been written: each change waits
    // until the terminal has read all that was sent before it.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1); // output is never held back for pending keys
    // Until its screen has once been left and resumed, ncurses sends every
    // cursor movement on its own (a write per row of the first screen); one
    // round trip now lets every screen go out in a single write.
    endwin();
    refresh();
    s.leaveAlternateScreen();
    clearok(curscr, TRUE); // the terminal's own screen is still to be cleared
    keypad(stdscr, TRUE);
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        // Pair numbers stay below 256, so COLOR_PAIR and cchar_t pairs hold them.
        if (COLORS >= 16 && COLOR_PAIRS > 120)
            s.colourMode = ColourMode::Sixteen;
        else if (COLOR_PAIRS > 56)
            s.colourMode = ColourMode::Eight;
    }
    s.prepareGlyphCells();
    s.prepareResetString();
    s.shownAt = std::chrono::steady_clock::now(); // nothing is due before the first wait
    s.checkSize();
    if (s.tooSmall)
        s.showTooSmallNotice();
    return true;
}

void Terminal::present() {
    if (state_->taken)
        state_->draw();
}

void Terminal::restore() {
    State& s = *state_;
    if (!s.taken)
        return;
    s.taken = false;
    s.removeHandlers();
    endwin();
    if (haveSavedModes)
        ::tcsetattr(s.outFd, TCSANOW, &savedModes);
    // The shell carries on where the program left its cursor, as after DOS's CLS.
    if (!s.tooSmall && cursor_address) {
        const char* move = tiparm(cursor_address, s.model.cursorRow() - 1, s.model.cursorColumn() - 1);
        if (move)
            putp(move);
    }
    std::fflush(stdout);
    s.cursorShown = -1;
}

void Terminal::suspendForExec() {
    present();
    restore();
}

void Terminal::resumeAfterFailedExec() {
    State& s = *state_;
    if (s.taken || !s.screen)
        return;
    s.installHandlers();
    s.taken = true;
    s.cursorShown = -1;
    refresh(); // back into curses mode, which enters the alternate screen again
    s.leaveAlternateScreen();
    s.checkSize();
    clearok(curscr, TRUE);
    s.shadowValid = false;
    if (s.tooSmall)
        s.showTooSmallNotice();
    else
        s.draw();
}

KeyCode Terminal::takeWaitingKey() {
    if (!state_->taken)
        return NoKeyCode;
    if (resizePending)
        state_->actOnSignals();
    state_->drawIfBusyLong();
    return state_->nextKey(false);
}

KeyCode Terminal::waitForKey() {
    if (!state_->taken)
        return plainKey(keys::Esc); // no terminal to wait on: leave
    present();
    KeyCode key = state_->nextKey(true);
    // The screen was up to date until now: the work on this key starts the spell.
    state_->shownAt = std::chrono::steady_clock::now();
    return key;
}

void Terminal::beep() {
    if (state_->taken)
        ::beep();
}

} // namespace qx
