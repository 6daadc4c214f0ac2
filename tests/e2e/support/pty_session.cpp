/*
 * Runs a program on a pseudo-terminal and plays both the terminal and the person at it. The
 * constructor makes a private directory and an empty libvterm screen; test files are written next,
 * then start opens the pty and forks. Nothing reads in the background: the program's output
 * reaches output_ and the screen only through pump, which the waiting calls repeat between checks
 * of their condition. output_ keeps the raw bytes, while libvterm holds the resulting picture.
 * reap stores the exit status once, and closed_ marks the end of the pty.
 */
#include "pty_session.h"

#include "pty_child.h"

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qx::e2e {

namespace {

// A session whose program runs as another user needs a temporary directory
// that user can reach: not one under a private TMPDIR.
std::filesystem::path temporaryParent(bool forAnotherUser) {
    std::filesystem::path parent = std::filesystem::temp_directory_path();
    // A TMPDIR inside a home of mode 0700 would stop the other user on the way to the directory,
    // however open the session's own directory is.
    if (forAnotherUser && !searchableByOthers(parent))
        return "/tmp";
    return parent;
}

} // namespace

std::string programPath() { return QX_BINARY; }

// Looks through /proc for a process whose parent is the given one and returns the first in
// directory order, which need not be the oldest.
std::optional<pid_t> childOf(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then skipped.
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // Reading starts after the last parenthesis: in "42 (my) prog) S 7" that leaves "S 7", so
        // the state is S and the parent 7.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

// The kernel starts this file with the number of the system call in which the process is blocked.
// For a process on the CPU it holds the word "running", so the extraction fails and the answer is
// false, as it is when the file cannot be read.
bool waitsInSystemCall(pid_t process, long number) {
    std::ifstream in("/proc/" + std::to_string(process) + "/syscall");
    long now = -1;
    return in >> now && now == number;
}

// Opens a pty of its own and notes its first modes, so that a test can compare them with modesNow
// later. Only the master is opened here; the other side is known by name.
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

// On Linux, asking the master returns the modes of the terminal side, so the slave need not be
// opened.
std::optional<termios> SparePty::modesNow() const {
    termios modes{};
    if (::tcgetattr(master_, &modes) != 0)
        return std::nullopt;
    return modes;
}

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)), rows_(options_.rows), columns_(options_.columns) {
    // Only root can hand the program to another user; under any other user it already runs
    // unprivileged.
    const bool forAnotherUser = options_.unprivileged && ::geteuid() == 0;
    std::string pattern = (temporaryParent(forAnotherUser) / "qxe2e-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so the string holds the real name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    root_ = pattern;
    workDirectory_ = root_ / "work";
    std::filesystem::create_directory(workDirectory_);
    if (options_.program.empty())
        options_.program = programPath();

    openScreen();
}

PtySession::~PtySession() {
    // SIGKILL cannot be caught or ignored, so the blocking reap that follows does come back, and
    // no zombie is left.
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (master_ >= 0)
        ::close(master_);
    if (vterm_)
        vterm_free(vterm_);
    std::error_code ignored;
    // The error code overload is used because an exception must not leave a destructor.
    std::filesystem::remove_all(root_, ignored);
}

// Replaces any file of that name in the working directory. Binary mode keeps the bytes exactly as
// given.
void PtySession::writeFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(workDirectory_ / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives no value, whereas an empty one gives an empty string.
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

// Opens the pty, prepares everything the child needs, forks, and leaves the parent with a
// non-blocking master. Failures of the pty or the fork are thrown.
void PtySession::start() {
    // O_NOCTTY keeps the pty from becoming the test's own controlling terminal. O_CLOEXEC keeps
    // the master out of programs started by other sessions, which would otherwise hold it open and
    // delay a hang-up.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char name[128];
    // ptsname_r: sessions may start in several threads at once (the terminfo sweep).
    if (::ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    std::string slaveName = name;
    // The size is set before the fork so that the program finds it at its first query.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::tcgetattr(master_, &modesAtStart_);

    // Built before the fork, since the child may not allocate memory there. envp points into these
    // strings, so the vector must stay unchanged until the child has used it.
    std::vector<std::string> envStrings = environmentOf(options_, root_);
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
    // The parent directory is tested, not root_, because mkdtemp creates root_ with mode 0700;
    // givenToUser hands that one over afterwards.
    asAnotherUser_ = dropPrivileges && searchableByOthers(root_.parent_path());
    const bool withoutClockRight = dropPrivileges && !asAnotherUser_;
    if (asAnotherUser_) {
        const passwd* nobody = ::getpwnam("nobody");
        uid = nobody ? nobody->pw_uid : 65534;
        gid = nobody ? nobody->pw_gid : 65534;
        program = givenToUser(root_, program, uid, gid);
    }
    std::vector<std::string> argStrings = options_.arguments;
    // argv takes its pointer only now, after program may have been replaced by the copy's path.
    std::vector<char*> argv{program.data()};
    for (std::string& argument : argStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (pid_ == 0)
        runChild(ChildPlan{slaveName.c_str(), inputTerminal.c_str(), {notATerminal[0], notATerminal[1]}, work.c_str(),
                           asAnotherUser_, uid, gid, withoutClockRight, program.c_str(), argv.data(), envp.data()});
    // pump reads until the master has no more to give, so a blocking descriptor would hang it
    // there.
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

// Does nothing once a status is stored, as the pid is then no longer ours to wait for. Without
// block, waitpid returns 0 for a program still running and exit_ stays empty.
void PtySession::reap(bool block) {
    if (pid_ <= 0 || exit_)
        return;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        // The first member tells how to read the second: an exit code when true, the number of the
        // fatal signal when false.
        if (WIFEXITED(status))
            exit_ = ExitStatus{true, WEXITSTATUS(status)};
        else if (WIFSIGNALED(status))
            exit_ = ExitStatus{false, WTERMSIG(status)};
    }
}

// Collects a finished child first, so the answer does not rest on an old state.
bool PtySession::running() {
    reap(false);
    return pid_ > 0 && !exit_;
}

// Writes in as many parts as the pty accepts. On an error other than a full buffer or an
// interruption it returns without sending the rest.
void PtySession::send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Pumping also drains the program's output: a program blocked on a full output buffer
            // would never come to read its input.
            pump(10ms); // the program reads slower than we write: let it
        } else {
            return;
        }
    }
}

void PtySession::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // The emulator is resized first, so that what the program redraws in response lands on a
    // screen of the new size.
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size); // the kernel sends SIGWINCH to the foreground group
    // The kernel signals only on a real change of size and only the foreground group; this reaches
    // the program in any case, so it may see the signal twice.
    if (pid_ > 0)
        ::kill(pid_, SIGWINCH);
}

void PtySession::signal(int signalNumber) {
    // A pid of 0 or below would make kill address a whole group of processes, so nothing is sent
    // before start.
    if (pid_ > 0)
        ::kill(pid_, signalNumber);
}

// Closing the master is what a closed terminal window looks like to the program. With master_ at
// -1 the destructor does not close it again and libvterm's answers are dropped; closed_ makes pump
// return at once.
void PtySession::hangUp() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    closed_ = true;
}

void PtySession::feed(const char* bytes, std::size_t count) {
    output_.append(bytes, count);
    if (options_.codeset == TerminalCodeset::Utf8) {
        vterm_input_write(vterm_, bytes, count);
        return;
    }
    // libvterm reads UTF-8 or 7 bits only: an ISO-8859-1 byte is handed to
    // it as the UTF-8 of the same code point.
    std::string utf8;
    // The two-byte form is enough for 80 to FF: E9 becomes C3 A9. output_ above has already taken
    // the bytes as the program sent them.
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    vterm_input_write(vterm_, utf8.data(), utf8.size());
}

// Waits for output up to the given time, then takes all that is ready. The result says whether the
// pty is still open, not whether something arrived: a quiet timeout returns true as well.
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
        // Checked before any reading, so a condition that already holds returns at once, even with
        // a limit of zero.
        if (condition())
            return true;
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        // The wait is cut into slices of 50 ms at most, so that conditions that depend on
        // something other than output, such as a file, are checked again too.
        if (!pump(std::min(left, Milliseconds(50)))) {
            // With the pty closed no more output can come. The exit status is collected first
            // because the last check of the condition may depend on it.
            reap(true);
            return condition();
        }
    }
}

bool PtySession::waitForText(std::string_view text, Milliseconds limit) {
    return waitUntil([&] { return screenContains(text); }, limit);
}

bool PtySession::waitForRow(int row, std::string_view text, Milliseconds limit) {
    // Trailing blanks are stripped from the row but not from text, so a text that ends in a blank
    // never matches.
    return waitUntil([&] { return rowTrimmed(row) == text; }, limit);
}

// Returns once no byte has come for the quiet time, or at the limit, without telling which. New
// output starts the quiet time again.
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

// Polls for the exit and keeps pumping meanwhile, because a program whose output nobody reads
// could block before it ends.
std::optional<ExitStatus> PtySession::waitForExit(Milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        reap(false);
        if (exit_) {
            // Take what it wrote last.
            std::size_t before;
            // Output can still lie in the pty after the exit. The loop stops when 20 ms bring
            // nothing new or when the pty is closed.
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


std::string_view PtySession::outputSince(std::size_t mark) const {
    // A mark is an earlier size of output_. The min keeps substr from throwing on a mark past the
    // end. The view lasts only until more output is appended.
    return std::string_view(output_).substr(std::min(mark, output_.size()));
}

// The last sequence sent decides, for cursor keys and keypad separately, and either one still on
// gives true. A mode set at offset 10 and reset at 200 is off; one never reset is on; one never
// set is off.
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

// Gives no value before start or after hangUp, when there is no master to ask.
std::optional<termios> PtySession::modesNow() const {
    termios modes{};
    if (master_ < 0 || ::tcgetattr(master_, &modes) != 0)
        return std::nullopt;
    return modes;
}


} // namespace qx::e2e
