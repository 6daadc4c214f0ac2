// The printer target against real files and devices in the test's own
// temporary directory: the route chosen, the title, the notes a failure leaves.
#include "platform/posix/printer_target.h"

#include "platform/posix/printer_spooler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "printer_test_support.h"

namespace qx {
namespace {

using namespace printer_tests;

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

// ---- titles and the reason of a failure --------------------------------------

TEST(PrintCharset, TheThreeValuesChooseAndAnyOtherIsRefused) {
    struct Case {
        const char* value;
        std::optional<PrintCharacters> chosen;
        bool refused;
    };
    const Case cases[] = {
        {"utf-8", PrintCharacters::Utf8Text, false}, {"locale", PrintCharacters::LocaleText, false},
        {"cp437", PrintCharacters::PcBytes, false},  {nullptr, std::nullopt, false},
        {"", std::nullopt, false},                   {"utf8", std::nullopt, true},
        {"UTF-8", std::nullopt, true},               {"cp437 ", std::nullopt, true},
    };
    for (const Case& c : cases) {
        const std::string name = c.value ? c.value : "(unset)";
        EXPECT_EQ(chosenPrintCharacters(c.value), c.chosen) << name;
        EXPECT_EQ(printCharsetRefusal(c.value),
                  c.refused ? "QX_PRINT_CHARSET='" + name + "' is not known; it takes utf-8, locale or cp437, or "
                                                            "leave it unset"
                            : "")
            << name;
    }
}

// The page layout as lp's arguments, one a line.
constexpr std::string_view LayoutArguments = "-o\ncpi=12\n-o\nlpi=7\n-o\npage-left=36\n-o\npage-right=36\n"
                                             "-o\npage-top=36\n-o\npage-bottom=36\n";

TEST(PrinterSpoolerProgram, LpAndLprAreTheFirstWordAfterAnyFolderAndOnlyLpGetsTheLayout) {
    struct Case {
        const char* command;
        SpoolerProgram program;
        std::string run; // with the layout, where it goes
    };
    const std::string layout(PageLayoutOptions);
    const Case cases[] = {
        {"lp", SpoolerProgram::Lp, "lp " + layout},
        {"lp -s -t \"$QX_PRINT_TITLE\"", SpoolerProgram::Lp, "lp " + layout + " -s -t \"$QX_PRINT_TITLE\""},
        {"  /usr/bin/lp\t-d office", SpoolerProgram::Lp, "  /usr/bin/lp " + layout + "\t-d office"},
        {"lpr -P office", SpoolerProgram::Lpr, "lpr -P office"},
        {"/usr/local/bin/lpr", SpoolerProgram::Lpr, "/usr/local/bin/lpr"},
        {"lpq", SpoolerProgram::Other, "lpq"},
        {"lpstat -p", SpoolerProgram::Other, "lpstat -p"},
        {"xlp -d office", SpoolerProgram::Other, "xlp -d office"},
        {"lp/ -d office", SpoolerProgram::Other, "lp/ -d office"},
        {"lp;true", SpoolerProgram::Other, "lp;true"},
        {"'lp' -d office", SpoolerProgram::Other, "'lp' -d office"},
        {"LANG=C lp", SpoolerProgram::Other, "LANG=C lp"},
        {"cat | lp", SpoolerProgram::Other, "cat | lp"},
        {"cat > out/lp", SpoolerProgram::Other, "cat > out/lp"},
        {"", SpoolerProgram::Other, ""},
        {"   ", SpoolerProgram::Other, "   "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spoolerProgramOf(c.command), c.program) << c.command;
        EXPECT_EQ(withPageLayout(c.command), c.run) << c.command;
    }
}

// lp and lpr make their job as they start, so a cancelled printout must
// never start them; any other command gets the bytes as they are sent, and
// so has started before the cancel.
TEST(PrinterTargetSpooler, ACancelledPrintoutNeverStartsLpOrLprButAnyOtherCommandHadStarted) {
    struct Case {
        const char* program;
        bool started;
    };
    for (const Case c : {Case{"lp", false}, Case{"lpr", false}, Case{"lpq", true}}) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        dir.script(c.program, "echo started > '" + dir.file("started") + "'; cat > /dev/null");
        ScopedVariable search("PATH", (dir.path.string() + ":/usr/bin:/bin").c_str());
        ScopedVariable spooler(PrinterVariable, (std::string("|") + c.program + " -d office").c_str());
        EndNotes notes;
        PrinterTarget target(notes, Patient);
        auto channel = target.open("QUORVEX 3.00 user manual - chapter 7", 1);
        channel->write("the first line", "\r\n", 2);
        // Watched for until it has started; one that must not start is
        // given half a second, far more than any other command takes.
        const auto until = std::chrono::steady_clock::now() + (c.started ? std::chrono::seconds(10)
                                                                          : std::chrono::milliseconds(500));
        while (!std::filesystem::exists(dir.file("started")) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        channel->cancel();
        channel.reset();
        EXPECT_EQ(std::filesystem::exists(dir.file("started")), c.started);
    }
}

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
    EXPECT_EQ(dir.read("arguments"),
              std::string(LayoutArguments) + "-s\n-t\nQUORVEX 3.00 user manual - chapter 7\n");
    EXPECT_EQ(dir.read("job"), "text\r\n\f");
    // The user's own lp gets the layout before the user's options, which win.
    ScopedVariable ownLp(PrinterVariable, ("|" + dir.file("lp") + " -o cpi=10 -d 'the office'").c_str());
    printLines(target, {"text"});
    EXPECT_EQ(dir.read("arguments"), std::string(LayoutArguments) + "-o\ncpi=10\n-d\nthe office\n");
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

// A spooler that has said something (as lp does when it is stopped) and is
// then given up, while a write waits or at the close: the user chose it, so
// nothing is told, and the note of an earlier failure is gone too.
TEST(PrinterTargetNotes, ACancelledPrintoutLeavesNoNote) {
    struct Case {
        const char* when;
        std::string spooler;
        std::string printout;
    } cases[] = {
        {"while a write waits", "|echo 'lp: waiting for the printer' >&2; sleep 30",
         std::string(300000, 'c')},
        {"at the close", "|cat > /dev/null; echo 'lp: waiting for the printer' >&2; sleep 30", "short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        EndNotes notes;
        PrinterTarget target(notes, Patient);
        {
            ScopedVariable failing(PrinterVariable, "|cat > /dev/null; exit 3");
            EXPECT_EQ(faultThrough(target, {"text"}), ErrorCode::DeviceFault);
        }
        ASSERT_EQ(notes.lines().size(), 1u);
        ScopedVariable route(PrinterVariable, c.spooler.c_str());
        auto channel = target.open("title", 1);
        channel->setWaitHook([] { return PrinterWait::GiveUp; });
        EXPECT_EQ(faultOf([&] { channel->write(c.printout, "\r\n", 2); }), std::nullopt);
        EXPECT_EQ(faultOf([&] { channel->close(3); }), std::nullopt);
        EXPECT_TRUE(notes.lines().empty()) << notes.lines().front();
    }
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

} // namespace
} // namespace qx
