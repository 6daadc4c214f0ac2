#include "pty_session.h"

#include <vterm.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qx::e2e {

namespace {

// ANSI palette order (red = 1) back to PC order (blue = 1).
constexpr int PcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int colourIndex(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return colour.indexed.idx;
    return -2;
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE || prop == VTERM_PROP_ALTSCREEN)
        static_cast<PtySession*>(user)->noteProperty(prop, value->boolean != 0);
    return 1;
}

int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int column = 0; column < columns; ++column) {
        if (cells[column].chars[0] == 0)
            text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[column].chars[i]; ++i)
            appendUtf8(text, cells[column].chars[i]);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    static_cast<PtySession*>(user)->noteScrolledOff(std::move(text));
    return 1;
}

const VTermScreenCallbacks ScreenCallbacks = {
    nullptr, nullptr, nullptr, setTermProp, nullptr, nullptr, pushLine, nullptr,
};

// libvterm's answers to the program's queries go back into the pty.
void answer(const char* bytes, size_t count, void* user) {
    int fd = *static_cast<int*>(user);
    if (fd >= 0)
        [[maybe_unused]] ssize_t ignored = ::write(fd, bytes, count);
}

} // namespace

int paletteEntryOf(int pcColour) {
    // The PC's colours, and how xterm builds entries 16-255: a 6 x 6 x 6 cube, then 24 greys.
    static constexpr int PcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    static constexpr int Level[6] = {0, 95, 135, 175, 215, 255};
    const int rgb = PcRgb[pcColour & 15];
    const int want[3] = {rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF};
    int best = -1;
    long bestDistance = 0;
    for (int entry = 16; entry < 256; ++entry) {
        int have[3];
        if (entry < 232) {
            const int n = entry - 16;
            have[0] = Level[n / 36];
            have[1] = Level[n / 6 % 6];
            have[2] = Level[n % 6];
        } else {
            have[0] = have[1] = have[2] = 8 + 10 * (entry - 232);
        }
        long distance = 0;
        for (int i = 0; i < 3; ++i)
            distance += static_cast<long>(want[i] - have[i]) * (want[i] - have[i]);
        if (best < 0 || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

int pcOfPaletteEntry(int entry) {
    static const std::array<int, 256> pcOf = [] {
        std::array<int, 256> table;
        table.fill(-1);
        for (int pc = 15; pc >= 0; --pc)
            table[static_cast<std::size_t>(paletteEntryOf(pc))] = pc;
        return table;
    }();
    return pcOf[static_cast<std::size_t>(entry & 0xFF)];
}

} // namespace

int pcForeground(const TermCell& cell) {
    int index = cell.foreground < 0 ? 7 : cell.foreground;
    if (index >= 16)
        return pcOfPaletteEntry(index);
    int pc = PcOfAnsi[index & 7] + (index & 8);
    if (cell.bold && pc < 8)
        pc += 8;
    return pc;
}

int pcBackground(const TermCell& cell) {
    int index = cell.background < 0 ? 0 : cell.background;
    if (index >= 16)
        return pcOfPaletteEntry(index);
    return PcOfAnsi[index & 7] + (index & 8);
}

namespace {

// Whether every folder from the root down to the path lets other users through.
bool searchableByOthers(const std::filesystem::path& path) {
    std::filesystem::path walk;
    for (const auto& part : std::filesystem::absolute(path)) {
        walk /= part;
        struct stat status {};
        if (::stat(walk.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// Takes CAP_SYS_TIME out of the bounding and the inheritable set, so that no
// program started from here on gets it back: as setpriv does for `make run`.
bool dropClockRight() {
    if (::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return false;
    sets[CAP_TO_INDEX(CAP_SYS_TIME)].inheritable &= ~CAP_TO_MASK(CAP_SYS_TIME);
    return ::syscall(SYS_capset, &header, sets) == 0;
}

// A session whose program runs as another user needs a temporary directory
// that user can reach: not one under a private TMPDIR.
std::filesystem::path temporaryParent(bool forAnotherUser) {
    std::filesystem::path parent = std::filesystem::temp_directory_path();
    if (forAnotherUser && !searchableByOthers(parent))
        return "/tmp";
    return parent;
}

} // namespace

std::string programPath() { return QX_BINARY; }

std::optional<pid_t> childOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

bool waitsInSystemCall(pid_t process, long number) {
    std::ifstream in("/proc/" + std::to_string(process) + "/syscall");
    long now = -1;
    return in >> now && now == number;
}

SparePty::SparePty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("cannot open a second pseudo-terminal");
    slaveName_ = name;
    ::tcgetattr(master_, &modesAtStart_);
}

SparePty::~SparePty() {
    if (master_ >= 0)
        ::close(master_);
}

std::optional<termios> SparePty::modesNow() const {
    termios modes{};
    if (::tcgetattr(master_, &modes) != 0)
        return std::nullopt;
    return modes;
}

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)), rows_(options_.rows), columns_(options_.columns) {
    const bool forAnotherUser = options_.unprivileged && ::geteuid() == 0;
    std::string pattern = (temporaryParent(forAnotherUser) / "qxe2e-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    root_ = pattern;
    workDirectory_ = root_ / "work";
    std::filesystem::create_directory(workDirectory_);
    if (options_.program.empty())
        options_.program = programPath();

    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, answer, &master_);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &ScreenCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0)
        ::close(master_);
    if (vterm_)
        vterm_free(vterm_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void PtySession::writeFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(workDirectory_ / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> PtySession::readFile(std::string_view name) const {
    std::ifstream in(workDirectory_ / std::string(name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PtySession::exists(std::string_view name) const {
    return std::filesystem::exists(workDirectory_ / std::string(name));
}

void PtySession::start() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char name[128];
    // ptsname_r: sessions may start in several threads at once (the terminfo sweep).
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    std::string slaveName = name;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::tcgetattr(master_, &modesAtStart_);

    std::vector<std::pair<std::string, std::string>> environment = {
        {"TERM", options_.term},
        {"LC_ALL", options_.locale},
        {"HOME", root_.string()},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"QX_PRINTER", (root_ / "printer.out").string()},
        // In the sanitizer build: libraries keep memory to the end on purpose,
        // and a preloaded library (libfaketime) comes before the ASan runtime.
        {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
    };
    for (const auto& [name, value] : options_.environment) {
        bool replaced = false;
        for (auto& entry : environment)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            environment.emplace_back(name, value);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = options_.program;
    const bool notATerminal[2] = {options_.inputNotATerminal, options_.outputNotATerminal};
    const std::string inputTerminal = options_.inputTerminal;
    std::string work = workDirectory_.string();

    uid_t uid = 0;
    gid_t gid = 0;
    // Root gives the program to "nobody" where that user can reach the
    // session's directory; where no other user can reach anything (a root
    // directory of mode 0700), it keeps root but not the right to set the clock.
    const bool dropPrivileges = options_.unprivileged && ::geteuid() == 0;
    asAnotherUser_ = dropPrivileges && searchableByOthers(root_.parent_path());
    const bool withoutClockRight = dropPrivileges && !asAnotherUser_;
    if (asAnotherUser_) {
        const passwd* nobody = ::getpwnam("nobody");
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
        // The program runs from a copy beside the work directory: the build it
        // comes from may lie in a home or a checkout closed to other users.
        std::filesystem::path copy = root_ / "program" / std::filesystem::path(program).filename();
        std::filesystem::create_directory(copy.parent_path());
        std::filesystem::copy_file(program, copy);
        program = copy.string();
        bool given = ::chown(root_.c_str(), uid, gid) == 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
            given = ::lchown(entry.path().c_str(), uid, gid) == 0 && given;
        if (!given)
            throw std::runtime_error("cannot give the session's directory to the user nobody");
    }
    std::vector<std::string> argStrings = options_.arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : argStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        // The child: only async-signal-safe calls from here on.
        ::setsid();
        int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0)
            ::_exit(120);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2)
            ::close(slave);
        if (!inputTerminal.empty()) {
            int input = ::open(inputTerminal.c_str(), O_RDWR | O_NOCTTY);
            if (input < 0)
                ::_exit(124);
            ::dup2(input, 0);
            ::close(input);
        }
        if (notATerminal[0] || notATerminal[1]) {
            int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 2; ++fd)
                if (notATerminal[fd])
                    ::dup2(null, fd);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s)
            ::signal(s, SIG_DFL);
        rlimit noCore{0, 0}; // a fatal signal leaves no core file (nor starts a core handler)
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (::chdir(work.c_str()) != 0)
            ::_exit(121);
        if (asAnotherUser_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(122);
        if (withoutClockRight && !dropClockRight())
            ::_exit(123);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

void PtySession::reap(bool block) {
    if (pid_ <= 0 || exit_)
        return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        if (WIFEXITED(status))
            exit_ = ExitStatus{true, WEXITSTATUS(status)};
        else if (WIFSIGNALED(status))
            exit_ = ExitStatus{false, WTERMSIG(status)};
    }
}

bool PtySession::running() {
    reap(false);
    return pid_ > 0 && !exit_;
}

void PtySession::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(10ms); // the program reads slower than we write: let it
        } else {
            return;
        }
    }
}

void PtySession::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size); // the kernel sends SIGWINCH to the foreground group
    if (pid_ > 0)
        ::kill(pid_, SIGWINCH);
}

void PtySession::signal(int signalNumber) {
    if (pid_ > 0)
        ::kill(pid_, signalNumber);
}

void PtySession::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    closed_ = true;
}

void PtySession::feed(const char* bytes, std::size_t count) {
    output_.append(bytes, count);
    vterm_input_write(vterm_, bytes, count);
}

bool PtySession::pump(Milliseconds wait) {
    if (closed_)
        return false;
    pollfd fd{master_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
    if (ready <= 0)
        return true;
    char bytes[65536];
    for (;;) {
        ssize_t got = ::read(master_, bytes, sizeof bytes);
        if (got > 0) {
            feed(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EAGAIN)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        closed_ = true; // EIO: every copy of the pty's other side is closed
        return false;
    }
}

bool PtySession::waitUntil(const std::function<bool()>& condition, Milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        if (!pump(std::min(left, Milliseconds(50)))) {
            reap(true);
            return condition();
        }
    }
}

bool PtySession::waitForText(std::string_view text, Milliseconds limit) {
    return waitUntil([&] { return screenContains(text); }, limit);
}

bool PtySession::waitForRow(int row, std::string_view text, Milliseconds limit) {
    return waitUntil([&] { return rowTrimmed(row) == text; }, limit);
}

void PtySession::settle(Milliseconds quiet, Milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t seen = output_.size();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        if (!pump(10ms))
            return;
        if (output_.size() != seen) {
            seen = output_.size();
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= quiet) {
            return;
        }
    }
}

std::optional<ExitStatus> PtySession::waitForExit(Milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        reap(false);
        if (exit_) {
            // Take what it wrote last.
            std::size_t before;
            do {
                before = output_.size();
            } while (pump(20ms) && output_.size() != before);
            return exit_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (!pump(20ms))
            reap(true);
    }
}

std::string PtySession::rowText(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column)
        text += cell(row, column).text;
    return text;
}

std::string PtySession::rowTrimmed(int row) const {
    std::string text = rowText(row);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool PtySession::screenContains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row)
        if (rowText(row).find(text) != std::string::npos)
            return true;
    return false;
}

TermCell PtySession::cell(int row, int column) const {
    TermCell result;
    VTermScreenCell raw{};
    VTermPos pos{row - 1, column - 1};
    if (!vterm_screen_get_cell(screen_, pos, &raw))
        return result; // a space
    if (raw.chars[0] != 0) {
        result.text.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i)
            appendUtf8(result.text, raw.chars[i]);
    }
    result.foreground = colourIndex(raw.fg, true);
    result.background = colourIndex(raw.bg, false);
    result.bold = raw.attrs.bold;
    result.blink = raw.attrs.blink;
    result.reverse = raw.attrs.reverse;
    return result;
}

CursorState PtySession::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return CursorState{pos.row + 1, pos.col + 1, cursorVisible_};
}

void PtySession::noteProperty(int property, bool value) {
    if (property == VTERM_PROP_CURSORVISIBLE)
        cursorVisible_ = value;
    else if (property == VTERM_PROP_ALTSCREEN)
        alternateScreen_ = value;
}

void PtySession::noteScrolledOff(std::string line) { scrollback_.push_back(std::move(line)); }

std::string PtySession::dump() const {
    std::string text;
    for (int row = 1; row <= rows_; ++row)
        text += rowTrimmed(row) + "\n";
    return text;
}

std::string_view PtySession::outputSince(std::size_t mark) const {
    return std::string_view(output_).substr(std::min(mark, output_.size()));
}

bool PtySession::keypadTransmitOn() const {
    // Application cursor keys (CSI ? 1 h/l) and the application keypad (ESC = / ESC >).
    std::size_t cursorOn = output_.rfind("\x1b[?1h");
    std::size_t cursorOff = output_.rfind("\x1b[?1l");
    std::size_t keypadOn = output_.rfind("\x1b=");
    std::size_t keypadOff = output_.rfind("\x1b>");
    auto later = [](std::size_t on, std::size_t off) {
        return on != std::string::npos && (off == std::string::npos || on > off);
    };
    return later(cursorOn, cursorOff) || later(keypadOn, keypadOff);
}

std::optional<termios> PtySession::modesNow() const {
    termios modes{};
    if (master_ < 0 || ::tcgetattr(master_, &modes) != 0)
        return std::nullopt;
    return modes;
}

void PtySession::showOnTerminal(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

} // namespace qx::e2e
