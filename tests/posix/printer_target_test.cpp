// The printer target against real files, devices and spooler pipes, all in
// the test's own temporary directory. No test lets the real spooler run.
#include "platform/posix/printer_target.h"

#include "platform/posix/locale_characters.h"
#include "platform/posix/printer_spooler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <linux/filter.h>
#include <poll.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "child_process.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qxprint-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(std::string_view name) const { return (path / name).string(); }
    std::string read(std::string_view name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // An executable shell script in the directory.
    std::string script(std::string_view name, std::string_view body) const {
        std::string where = file(name);
        std::ofstream(where) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(where, fs::perms::owner_all);
        return where;
    }
};

constexpr milliseconds Patient{5000};
constexpr milliseconds Short{200};

const std::string Sample = "CHAPTER  1.\r\n\r\n\x01\x1b[1m\xb3\xdb text\r\n\f";

// A printout whose bytes go out as they are, whatever the target.
PrintoutSetup asPcBytes(milliseconds timeout) {
    PrintoutSetup setup;
    setup.writeTimeout = timeout;
    setup.characters = PrintCharacters::PcBytes;
    return setup;
}

std::optional<ErrorCode> faultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.code;
    }
    return std::nullopt;
}

// Sends the bytes and closes; the first fault met, if any.
std::optional<ErrorCode> printTo(PrinterRoute route, std::string_view bytes, milliseconds timeout = Patient) {
    auto channel = openPrinterRoute(std::move(route), asPcBytes(timeout));
    auto atWrite = faultOf([&] { channel->write(bytes, {}, 1); });
    auto atClose = faultOf([&] { channel->close(2); });
    return atWrite ? atWrite : atClose;
}

PrinterRoute path(std::string target) { return {PrinterRoute::Kind::Path, std::move(target)}; }
PrinterRoute command(std::string target) { return {PrinterRoute::Kind::Command, std::move(target)}; }

TEST(PrinterRoute, ChosenFromTheSettingOrTheSearchPath) {
    TempDir withLp, withoutLp;
    withLp.script("lp", "exit 0");
    std::ofstream(withoutLp.file("lp")) << "not executable";
    std::string both = "/nonexistent-dir::" + withLp.path.string();
    struct Case {
        const char* setting;
        std::string searchPath;
        PrinterRoute route;
    };
    const Case cases[] = {
        {"|lp -d office", "", command("lp -d office")},
        {"out/printer.txt", both, path("out/printer.txt")},
        {"/dev/usb/lp0", "", path("/dev/usb/lp0")},
        {nullptr, both, command(DefaultSpooler)},
        {"", both, command(DefaultSpooler)},
        {nullptr, withoutLp.path.string(), path("LPT1.PRN")},
        {nullptr, "", path("LPT1.PRN")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choosePrinterRoute(c.setting, c.searchPath.c_str()), c.route)
            << (c.setting ? c.setting : "(unset)") << " / " << c.searchPath;
    EXPECT_EQ(choosePrinterRoute(nullptr, nullptr), path("LPT1.PRN"));
}

TEST(PrinterTargetFile, AppendsTheBytesUnchanged) {
    TempDir dir;
    std::ofstream(dir.file("out.prn")) << "before\r\n";
    EXPECT_EQ(printTo(path(dir.file("out.prn")), Sample), std::nullopt);
    EXPECT_EQ(printTo(path(dir.file("out.prn")), "second\f"), std::nullopt);
    EXPECT_EQ(dir.read("out.prn"), "before\r\n" + Sample + "second\f");
}

TEST(PrinterTargetFile, NothingIsOpenedBeforeTheFirstByte) {
    TempDir dir;
    auto channel = openPrinterRoute(path(dir.file("later.prn")), asPcBytes(Patient));
    EXPECT_FALSE(fs::exists(dir.path / "later.prn"));
    channel->close(1);
    EXPECT_FALSE(fs::exists(dir.path / "later.prn"));
}

TEST(PrinterTargetFile, UnreachableTargetsAreFaults) {
    TempDir dir;
    fs::create_directory(dir.path / "folder");
    struct Case {
        std::string target;
        ErrorCode code;
    };
    const Case cases[] = {
        {dir.file("folder"), ErrorCode::DeviceFault},
        {dir.file("missing/out.prn"), ErrorCode::DeviceFault},
        {"/dev/full", ErrorCode::OutOfPaper},
    };
    for (const Case& c : cases) {
        auto channel = openPrinterRoute(path(c.target), asPcBytes(Patient)); // opening itself never fails
        EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), c.code) << c.target;
        EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt) << c.target;
    }
}

TEST(PrinterTargetFile, AFifoThatIsNotReadTimesOut) {
    TempDir dir;
    std::string fifo = dir.file("port");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // holds it open, reads nothing
    ASSERT_GE(reader, 0);
    std::string page(200000, 'x');
    EXPECT_EQ(printTo(path(fifo), page, Short), ErrorCode::DeviceTimeout);
    ::close(reader);
    // Nobody at the other end at all: a fault at once.
    EXPECT_EQ(printTo(path(fifo), Sample, Short), ErrorCode::DeviceFault);
}

TEST(PrinterTargetSpooler, PipesTheBytesToTheCommand) {
    TempDir dir;
    std::string spooler = dir.script("spool", "cat > \"$1\"");
    EXPECT_EQ(printTo(command("'" + spooler + "' '" + dir.file("job") + "'"), Sample), std::nullopt);
    EXPECT_EQ(dir.read("job"), Sample);
}

TEST(PrinterTargetSpooler, TheSpoolerGetsNoOtherDescriptorOfOurs) {
    TempDir dir;
    int ours = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0600); // inheritable
    ASSERT_GE(ours, 3);
    std::string list = "cat >/dev/null; for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" +
                       dir.file("fds") + "'; true";
    EXPECT_EQ(printTo(command(list), Sample), std::nullopt);
    ::close(ours);
    std::string seen = dir.read("fds");
    EXPECT_NE(seen.find("/dev/null"), std::string::npos) << seen;
    EXPECT_EQ(seen.find(dir.file("held")), std::string::npos) << seen;
}

TEST(PrinterTargetSpooler, FailuresOfTheSpoolerAreFaults) {
    TempDir dir;
    struct Case {
        std::string command;
        ErrorCode code;
    };
    const Case cases[] = {
        {"cat > /dev/null; exit 1", ErrorCode::DeviceFault},           // known only at close
        {dir.file("no-such-spooler"), ErrorCode::DeviceFault},         // cannot start
        {"exit 0", ErrorCode::DeviceFault},                            // never reads: broken pipe
        {"   ", ErrorCode::DeviceFault},                               // no command at all
        {"kill -KILL $$", ErrorCode::DeviceFault},                     // ended by a signal
    };
    std::string big(300000, 'y');
    for (const Case& c : cases)
        EXPECT_EQ(printTo(command(c.command), big), c.code) << c.command;
}

TEST(PrinterTargetSpooler, ASpoolerThatStopsReadingTimesOutAndIsStopped) {
    TempDir dir;
    std::string big(300000, 'z');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(printTo(command("sleep 30"), big, Short), ErrorCode::DeviceTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The process id a spooler wrote to the file, waiting for it a while.
std::optional<pid_t> pidIn(const std::string& file) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream in(file);
        long pid = 0;
        if (in >> pid && pid > 1)
            return static_cast<pid_t>(pid);
        std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
}

// Whether a process of the group is alive (zombies count as ended).
bool groupAlive(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z')
            return true;
    }
    return false;
}

bool groupEnds(pid_t group) {
    for (int tries = 0; tries < 500 && groupAlive(group); ++tries)
        std::this_thread::sleep_for(milliseconds(10));
    return !groupAlive(group);
}

TEST(PrinterTargetSpooler, TheWaitHookIsAskedWhileAWriteWaitsAndItsTimeIsNotThePrinters) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; exec sleep 30"), asPcBytes(milliseconds(400)));
    int calls = 0;
    channel->setWaitHook([&] {
        // The first answer takes longer than the time-out, as a question may.
        if (++calls == 1)
            std::this_thread::sleep_for(milliseconds(600));
        return calls < 2 ? PrinterWait::GoOn : PrinterWait::GiveUp;
    });
    std::string big(300000, 'w');
    EXPECT_EQ(faultOf([&] { channel->write(big, {}, 1); }), std::nullopt);
    EXPECT_EQ(calls, 2);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    // Given up: no more bytes are taken, the close tells no fault, the spooler is gone.
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 2); }), std::nullopt);
    EXPECT_EQ(faultOf([&] { channel->close(3); }), std::nullopt);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(groupEnds(*pid));
}

TEST(PrinterTargetSpooler, AWaitHookThatWaitsOnLeavesTheTimeOut) {
    auto channel = openPrinterRoute(command("sleep 30"), asPcBytes(Short));
    int calls = 0;
    channel->setWaitHook([&] {
        ++calls;
        return PrinterWait::GoOn;
    });
    std::string big(300000, 'v');
    EXPECT_EQ(faultOf([&] { channel->write(big, {}, 1); }), ErrorCode::DeviceTimeout);
    EXPECT_GE(calls, 2);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
}

TEST(PrinterTargetSpooler, TheCloseAsksTheHookWhileTheSpoolerRunsAndGivingUpStopsIt) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; cat > /dev/null; exec sleep 30"), asPcBytes(Patient));
    int calls = 0;
    channel->setWaitHook([&] { return ++calls < 3 ? PrinterWait::GoOn : PrinterWait::GiveUp; });
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(groupEnds(*pid));
}

TEST(PrinterTargetSpooler, AChannelDroppedWithoutCloseStopsTheSpoolersGroupWithoutWaitingForIt) {
    // The program ends by unwinding in the middle of a printout.
    TempDir dir;
    const milliseconds patient{60000};
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; sleep 30 & exec sleep 30"), asPcBytes(patient));
    int calls = 0;
    channel->setWaitHook([&] {
        ++calls;
        return PrinterWait::GoOn;
    });
    channel->write(Sample, {}, 1);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    ASSERT_TRUE(groupAlive(*pid));
    auto dropped = std::chrono::steady_clock::now();
    channel.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, patient / 6);
    EXPECT_EQ(calls, 0); // nobody is asked on the way out
    EXPECT_TRUE(groupEnds(*pid));
}

// Commands whose processes the shell does not replace: a pipeline, a command
// after the one that reads, a job left in the background.
const char* const SpoolersOfManyProcesses[] = {
    "sleep 30 | cat",
    "cat > /dev/null; sleep 30",
    "sleep 31 & cat > /dev/null",
};

TEST(PrinterTargetSpooler, AProgramKilledOutrightTakesAllOfItsSpoolerAlong) {
    for (const char* spooler : SpoolersOfManyProcesses) {
        TempDir dir;
        const std::string pidFile = dir.file("pid");
        const std::string line = "echo $$ > '" + pidFile + "'; " + spooler;
        pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            auto channel = openPrinterRoute(command(line), asPcBytes(Patient));
            channel->write(Sample, {}, 1);
            pidIn(pidFile);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::optional<pid_t> pid = pidIn(pidFile);
        ASSERT_TRUE(pid) << spooler;
        EXPECT_TRUE(groupEnds(*pid)) << spooler;
    }
}

TEST(PrinterTargetSpooler, NothingOfItsGroupOutlivesAPrintoutThatEnded) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; sleep 31 & cat > /dev/null"), asPcBytes(Patient));
    EXPECT_EQ(faultOf([&] { channel->write(Sample, {}, 1); }), std::nullopt);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    // Ended with the close, not later.
    EXPECT_FALSE(groupAlive(*pid));
}

TEST(PrinterTargetSpooler, ASpoolerDeafToSigtermIsKilledWhenThePrintoutIsGivenUp) {
    TempDir dir;
    auto channel = openPrinterRoute(
        command("echo $$ > '" + dir.file("pid") + "'; trap '' TERM; cat > /dev/null; sleep 30"),
        asPcBytes(Patient));
    channel->setWaitHook([] { return PrinterWait::GiveUp; });
    channel->write(Sample, {}, 1);
    std::optional<pid_t> pid = pidIn(dir.file("pid"));
    ASSERT_TRUE(pid);
    auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(faultOf([&] { channel->close(2); }), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    EXPECT_FALSE(groupAlive(*pid));
}

TEST(PrinterTargetSpooler, ASpoolerThatEndsAWhileAfterItsInputIsNoFault) {
    // Well within the time-out, yet longer than the grace of a spooler told to end.
    EXPECT_EQ(printTo(command("cat > /dev/null; sleep 2"), Sample), std::nullopt);
}

TEST(PrinterTargetSpooler, EveryStepOfProgressRenewsTheTimeOut) {
    // A slow printer: 64 KiB every 100 ms, the whole printout far longer than
    // the time-out; what is left in the pipe at the close goes in one step.
    const std::string slowReader =
        "while [ \"$(head -c 65536 | wc -c)\" -gt 0 ]; do sleep 0.1; done";
    std::string big(1024 * 1024, 's');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(printTo(command(slowReader), big, milliseconds(1000)), std::nullopt);
    EXPECT_GT(std::chrono::steady_clock::now() - started, milliseconds(1500));
}

TEST(PrinterTargetSpooler, ItsStatusCountsWhenSigchldWasIgnoredAtStart) {
    // Some supervisors start their programs so.
    struct Case {
        const char* command;
        std::optional<ErrorCode> fault;
    } cases[] = {
        {"cat > /dev/null; exit 3", ErrorCode::DeviceFault},
        {"cat > /dev/null", std::nullopt},
    };
    for (const Case& c : cases) {
        struct sigaction ignore {}, before {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &ignore, &before);
        std::optional<ErrorCode> fault = printTo(command(c.command), Sample);
        struct sigaction after {};
        ::sigaction(SIGCHLD, &before, &after);
        EXPECT_EQ(fault, c.fault) << c.command;
        EXPECT_EQ(after.sa_handler, SIG_IGN) << "put back after the printout";
    }
}

TEST(PrinterTargetSpooler, ItsOutputNeverReachesOurs) {
    TempDir dir;
    std::fflush(nullptr);
    int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
    int capture = ::open(dir.file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(capture, STDOUT_FILENO);
    ::dup2(capture, STDERR_FILENO);
    auto fault = printTo(command("cat >/dev/null; echo spooler talk; echo spooler error >&2"), Sample);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(capture);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_EQ(fault, std::nullopt);
    EXPECT_EQ(dir.read("screen"), "");
}

TEST(PrinterTargetSpooler, BrokenPipesDoNotKillAndTheSignalIsPutBack) {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    std::string big(300000, 'p');
    EXPECT_EQ(printTo(command("exit 0"), big), ErrorCode::DeviceFault);
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PrinterTargetDevice, QxPrinterNamesTheTarget) {
    TempDir dir;
    const char* old = std::getenv(PrinterVariable);
    std::string saved = old ? old : "";
    ::setenv(PrinterVariable, dir.file("chosen.prn").c_str(), 1);
    EndNotes notes;
    PrinterTarget target(notes, Patient);
    auto channel = target.open("a title", 1);
    channel->write("hello", "\r\n", 2);
    channel->close(3);
    if (old)
        ::setenv(PrinterVariable, saved.c_str(), 1);
    else
        ::unsetenv(PrinterVariable);
    EXPECT_EQ(dir.read("chosen.prn"), "hello\r\n");
}

// An environment variable set for the scope, put back after it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Prints the lines through the target as the program's printouts do (each
// line's text, then its line end; a form feed at the end) and closes.
void printLines(PrinterTarget& target, const std::vector<std::string>& lines) {
    auto channel = target.open("QUORVEX 3.00 user manual - chapter 7", 1);
    for (const std::string& line : lines)
        channel->write(line, "\r\n", 2);
    channel->write({}, "\f", 3);
    channel->close(4);
}

// ---- the printout's characters ----------------------------------------------

// A chapter's lines with every PC character from 128 to 255, a line of 79
// double rules, the accents and signs of a real manual, and PC characters
// of control codes, which are characters in a text and never controls.
std::vector<std::string> highCharacterLines() {
    std::string first, second;
    for (int byte = 128; byte < 192; ++byte)
        first += static_cast<char>(byte);
    for (int byte = 192; byte < 256; ++byte)
        second += static_cast<char>(byte);
    return {first, second, std::string(79, '\xcd'), "Caf\x82 \x9c" "12 \xab", "\x01\x0c\x1b[1m\r\x14\x7f"};
}

std::string withLineEnds(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\r\n";
    return all + "\f";
}

// The printout split at its line ends; the form feed must end it.
std::vector<std::string> printedLines(std::string printout) {
    std::vector<std::string> lines;
    if (printout.empty() || printout.back() != '\f')
        return lines;
    printout.pop_back();
    for (std::size_t at; (at = printout.find("\r\n")) != std::string::npos; printout.erase(0, at + 2))
        lines.push_back(printout.substr(0, at));
    return lines;
}

// The characters of a UTF-8 text, or nothing when it is not UTF-8.
std::optional<std::u32string> utf8Characters(std::string_view text) {
    std::u32string characters;
    std::mbstate_t state{};
    while (!text.empty()) {
        wchar_t c = 0;
        std::size_t length = std::mbrtowc(&c, text.data(), text.size(), &state);
        if (length == 0 || length > text.size())
            return std::nullopt;
        characters += static_cast<char32_t>(c);
        text.remove_prefix(length);
    }
    return characters;
}

enum class Form { Utf8, Latin1, PcBytes };

// Checks the printout against the chapter's lines in the form.
void expectPrintout(const std::string& printout, Form form) {
    const std::vector<std::string> pc = highCharacterLines();
    if (form == Form::PcBytes) {
        EXPECT_EQ(printout, withLineEnds(pc));
        return;
    }
    const std::vector<std::string> lines = printedLines(printout);
    ASSERT_EQ(lines.size(), pc.size()) << printout;
    if (form == Form::Latin1) {
        EXPECT_EQ(lines[2], std::string(79, '='));
        EXPECT_EQ(lines[3], "Caf\xe9 \xa3" "12 \xbd");
        for (std::size_t n = 0; n < pc.size(); ++n) {
            ASSERT_EQ(lines[n].size(), pc[n].size()) << n;
            for (std::size_t i = 0; i < pc[n].size(); ++i) {
                const auto byte = static_cast<unsigned char>(pc[n][i]);
                const char32_t glyph = cp437ToUnicode(byte);
                const char own = glyph >= 0xA0 && glyph <= 0xFF ? static_cast<char>(glyph)
                                                                : cp437ToAscii(byte);
                EXPECT_EQ(lines[n][i], own) << "PC character " << int(byte);
            }
        }
        for (unsigned char byte : printout)
            EXPECT_FALSE(byte < 0x20 ? byte != '\r' && byte != '\n' && byte != '\f'
                                     : byte >= 0x7F && byte < 0xA0)
                << "byte " << int(byte);
        return;
    }
    EXPECT_EQ(lines[2].size(), 79 * 3u); // ═ is three bytes, one column
    EXPECT_EQ(lines[3], "Caf\xc3\xa9 \xc2\xa3" "12 \xc2\xbd");
    EXPECT_EQ(lines[4], "\u263a\u2640\u2190[1m\u266a\u00b6\u2302");
    for (std::size_t n = 0; n < pc.size(); ++n) {
        std::optional<std::u32string> characters = utf8Characters(lines[n]);
        ASSERT_TRUE(characters) << "not UTF-8: " << lines[n];
        ASSERT_EQ(characters->size(), pc[n].size()) << "columns of line " << n;
        for (std::size_t i = 0; i < pc[n].size(); ++i)
            EXPECT_EQ(static_cast<std::uint32_t>((*characters)[i]),
                      static_cast<std::uint32_t>(cp437ToUnicode(static_cast<unsigned char>(pc[n][i]))))
                << "PC character " << int(static_cast<unsigned char>(pc[n][i]));
    }
}

// A pseudo-terminal's far end in raw mode: a character device of the test's
// own, whose bytes the test reads unchanged.
struct RawPty {
    int master = -1;
    std::string path;
    RawPty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = ::ptsname(master);
        int far = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios modes{};
        ::tcgetattr(far, &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(far, TCSANOW, &modes);
        ::close(far);
    }
    ~RawPty() {
        if (master >= 0)
            ::close(master);
    }
    std::string read() const {
        std::string all;
        char buffer[4096];
        pollfd entry{master, POLLIN, 0};
        while (::poll(&entry, 1, 200) > 0) {
            ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            all.append(buffer, static_cast<std::size_t>(got));
        }
        return all;
    }
};

// An ISO-8859-1 locale compiled into a folder of its own, once; empty where
// localedef cannot build it.
const std::string& latin1Locales() {
    static TempDir dir;
    static const std::string where = [] {
        const std::string command = "localedef -i en_US -f ISO-8859-1 '" + dir.file("en_US.ISO-8859-1") +
                                    "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? dir.path.string() : std::string();
    }();
    return where;
}

TEST(PrinterTargetCharacters, TheTextFollowsTheTargetAndTheLocaleAndTheSettingChoosesForAnyTarget) {
    const bool latin1 = !latin1Locales().empty();
    ScopedVariable locales("LOCPATH", latin1 ? latin1Locales().c_str() : nullptr);
    enum class Target { Spooler, File, Device };
    struct Case {
        Target target;
        const char* charset; // QX_PRINT_CHARSET
        const char* locale;  // LC_ALL
        Form form;
    };
    const Case cases[] = {
        {Target::Spooler, nullptr, "C.UTF-8", Form::Utf8},
        {Target::File, nullptr, "C.UTF-8", Form::Utf8},
        {Target::Device, nullptr, "C.UTF-8", Form::PcBytes},
        {Target::Spooler, nullptr, "en_US.ISO-8859-1", Form::Latin1},
        {Target::File, nullptr, "en_US.ISO-8859-1", Form::Latin1},
        {Target::Device, nullptr, "en_US.ISO-8859-1", Form::PcBytes},
        // The plain locale is a UTF-8 terminal for the screen, and so for the printout.
        {Target::Spooler, nullptr, "C", Form::Utf8},
        {Target::File, nullptr, "POSIX", Form::Utf8},
        {Target::Device, nullptr, "C", Form::PcBytes},
        // The setting, either way, for any target; a value it does not know leaves it to the target.
        {Target::Spooler, "cp437", "C.UTF-8", Form::PcBytes},
        {Target::File, "cp437", "en_US.ISO-8859-1", Form::PcBytes},
        {Target::Device, "locale", "C.UTF-8", Form::Utf8},
        {Target::Device, "locale", "en_US.ISO-8859-1", Form::Latin1},
        {Target::File, "utf8", "C.UTF-8", Form::Utf8},
        {Target::Device, "utf8", "C.UTF-8", Form::PcBytes},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        const std::string locale = c.locale;
        if (locale.find("ISO-8859-1") != std::string::npos && !latin1) {
            ++skipped;
            continue;
        }
        SCOPED_TRACE(std::string("target ") + std::to_string(static_cast<int>(c.target)) + ", " +
                     (c.charset ? c.charset : "(unset)") + ", " + locale);
        TempDir dir;
        RawPty device;
        ASSERT_FALSE(device.path.empty());
        const std::string printer = c.target == Target::Spooler ? "|cat > '" + dir.file("job") + "'"
                                    : c.target == Target::File  ? dir.file("job")
                                                                : device.path;
        ScopedVariable route(PrinterVariable, printer.c_str());
        ScopedVariable charset(PrintCharsetVariable, c.charset);
        ScopedVariable all("LC_ALL", c.locale);
        setUpLocale(); // as the program does at its start
        EndNotes notes;
        PrinterTarget target(notes, Patient);
        printLines(target, highCharacterLines());
        std::setlocale(LC_CTYPE, "C.UTF-8"); // for reading UTF-8 back
        expectPrintout(c.target == Target::Device ? device.read() : dir.read("job"), c.form);
        EXPECT_TRUE(notes.lines().empty());
        std::setlocale(LC_CTYPE, "C");
    }
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases need an ISO-8859-1 locale, which localedef cannot build here";
}

// ---- titles and the reason of a failure --------------------------------------

TEST(PrinterTargetSpooler, TheSpoolerFindsTheTitleAndTheDefaultGivesItToLp) {
    TempDir dir;
    // The default spooler, as it would run lp: the arguments lp gets.
    dir.script("lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir.file("arguments") +
                         "'; cat > '" + dir.file("job") + "'");
    ScopedVariable search("PATH", (dir.path.string() + ":/usr/bin:/bin").c_str());
    ScopedVariable unset(PrinterVariable, nullptr);
    ScopedVariable earlier(PrintTitleVariable, "a title from before");
    EndNotes notes;
    PrinterTarget target(notes, Patient);
    printLines(target, {"text"});
    EXPECT_EQ(dir.read("arguments"), "-s\n-t\nQUORVEX 3.00 user manual - chapter 7\n");
    EXPECT_EQ(dir.read("job"), "text\r\n\f");
    // A command of the user's own finds it in the environment.
    ScopedVariable own(PrinterVariable, ("|cat > /dev/null; printf '%s' \"$QX_PRINT_TITLE\" > '" +
                                         dir.file("title") + "'")
                                            .c_str());
    printLines(target, {"text"});
    EXPECT_EQ(dir.read("title"), "QUORVEX 3.00 user manual - chapter 7");
}

// Prints through the target; the fault met, if any.
std::optional<ErrorCode> faultThrough(PrinterTarget& target, const std::vector<std::string>& lines) {
    return faultOf([&] { printLines(target, lines); });
}

TEST(PrinterTargetNotes, AFailedPrintoutLeavesItsReasonAndTheNextPrintoutTakesItAway) {
    TempDir dir;
    const std::string big(4000, 'x');
    struct Case {
        std::string printer;
        std::vector<std::string> lines;
        std::string note;
    };
    const std::string refusing = "|cat > /dev/null; echo 'lp: Error - unknown things' >&2; "
                                 "echo '  lp: The printer or class does not exist.  ' >&2; exit 1";
    const Case cases[] = {
        // The spooler's last line that says anything, trimmed.
        {refusing, {"text"}, "lp: The printer or class does not exist."},
        // Control characters of its words are not passed on to the terminal.
        {"|cat > /dev/null; printf 'lp: bad \\033[2J\\007 news\\n\\n' >&2; exit 1", {"text"},
         "lp: bad ?[2J? news"},
        // Nothing said: our own words, after the target.
        {"|cat > /dev/null; exit 3", {"text"}, "|cat > /dev/null; exit 3: exit status 3"},
        {"|exec no-such-spooler-here", {"text"}, "sh: 1: exec: no-such-spooler-here: not found"},
        {dir.file("missing/out.prn"), {"text"}, dir.file("missing/out.prn") + ": No such file or directory"},
        {"/dev/full", {big}, "/dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        ScopedVariable route(PrinterVariable, c.printer.c_str());
        EndNotes notes;
        PrinterTarget target(notes, Patient);
        EXPECT_TRUE(faultThrough(target, c.lines).has_value());
        EXPECT_EQ(notes.lines(), std::vector<std::string>{"the last printout failed: " + c.note});
        // The next printout succeeds: nothing is left to tell.
        ScopedVariable good(PrinterVariable, dir.file("good.prn").c_str());
        EXPECT_EQ(faultThrough(target, {"text"}), std::nullopt);
        EXPECT_TRUE(notes.lines().empty());
    }
}

TEST(PrinterTargetNotes, ACancelledPrintoutLeavesNoNote) {
    ScopedVariable route(PrinterVariable, "|sleep 30");
    EndNotes notes;
    PrinterTarget target(notes, Patient);
    auto channel = target.open("title", 1);
    channel->setWaitHook([] { return PrinterWait::GiveUp; });
    channel->write(std::string(300000, 'c'), "\r\n", 2);
    EXPECT_EQ(faultOf([&] { channel->close(3); }), std::nullopt);
    EXPECT_TRUE(notes.lines().empty());
}

TEST(PrinterTargetNotes, ASpoolerThatSaysALotIsNeverKeptWaitingAndItsLastWordsAreKept) {
    // A megabyte on its standard error before it reads, and more while it reads.
    const std::string chatty =
        "|head -c 1000000 /dev/zero | tr '\\0' e >&2; echo >&2; "
        "while IFS= read -r line; do echo \"read: $line\" >&2; done; echo 'lp: the last words' >&2; exit 1";
    ScopedVariable route(PrinterVariable, chatty.c_str());
    EndNotes notes;
    PrinterTarget target(notes, milliseconds(3000));
    std::vector<std::string> lines(3000, std::string(70, 'l'));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(faultThrough(target, lines), ErrorCode::DeviceFault); // its exit status, not a time-out
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(notes.lines(), std::vector<std::string>{"the last printout failed: lp: the last words"});
    // What is kept is its end, and no more than that.
    EXPECT_EQ(lastLineOf(std::string(SpoolerErrorsKept * 3, 'e') + "\nlast\n"), "last");
}

// ---- an old kernel --------------------------------------------------------

// Makes close_range fail as on kernels before 5.9, in this process and the
// ones it starts; false where that cannot be done.
bool withoutCloseRange() {
#ifdef __NR_close_range
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           ::syscall(__NR_close_range, 3, 3, 0) != 0 && errno == ENOSYS;
#else
    return false;
#endif
}

TEST(PrinterTargetSpooler, WithoutCloseRangeASpoolerThatLetsItsInputGoBreaksThePipeAtOnce) {
    constexpr int Cannot = 20, BrokePipe = 21, TimedOut = 22, Other = 23;
    const int result = testing::runInChild([] {
        if (!withoutCloseRange())
            return Cannot;
        // The spooler closes its input and goes on; the printout outgrows
        // the pipe. Only a leader that kept the pipe's read end would hold it.
        std::optional<ErrorCode> fault =
            printTo(command("exec 0<&-; sleep 5"), std::string(300000, 'e'), milliseconds(2000));
        return fault == ErrorCode::DeviceFault ? BrokePipe : fault == ErrorCode::DeviceTimeout ? TimedOut : Other;
    });
    if (result == Cannot)
        GTEST_SKIP() << "close_range cannot be made to fail here (no seccomp)";
    EXPECT_EQ(result, BrokePipe) << (result == TimedOut ? "the leader kept the pipe open" : "");
}

} // namespace
} // namespace qx
