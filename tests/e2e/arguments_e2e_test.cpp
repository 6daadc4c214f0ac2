// Arguments on the real program in a pseudo-terminal: --help (-h) and
// --version answer and end, anything else is one line and its own exit
// status. None of them touches the terminal: no mode, no escape sequence,
// nothing drawn.
#include "pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qx::e2e {
namespace {

struct Answer {
    ExitStatus status;
    std::string output; // as the terminal got it: LF became CR LF
};

Answer runWith(std::vector<std::string> arguments, const char* printCharset = nullptr) {
    SessionOptions options;
    options.arguments = std::move(arguments);
    if (printCharset)
        options.environment = {{"QX_PRINT_CHARSET", printCharset}};
    PtySession s(options);
    s.start();
    std::optional<ExitStatus> status = s.waitForExit();
    EXPECT_TRUE(status) << "still running";
    return Answer{status.value_or(ExitStatus{}), s.output()};
}

TEST(ArgumentsE2e, VersionPrintsTheVersionAlone) {
    Answer answer = runWith({"--version"});
    EXPECT_TRUE(answer.status.exited);
    EXPECT_EQ(answer.status.code, 0);
    EXPECT_EQ(answer.output, "qxstart " QX_VERSION "\r\n");
}

// The lines of a text as the terminal got it.
std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < output.size();) {
        const std::size_t end = output.find("\r\n", from);
        lines.push_back(output.substr(from, end - from));
        from = end == std::string::npos ? output.size() : end + 2;
    }
    return lines;
}

TEST(ArgumentsE2e, HelpAndItsShortFormPrintTheUsage) {
    for (const char* argument : {"--help", "-h"}) {
        SCOPED_TRACE(argument);
        Answer answer = runWith({argument});
        EXPECT_TRUE(answer.status.exited);
        EXPECT_EQ(answer.status.code, 0);
        EXPECT_EQ(answer.output.rfind("Usage: qxstart [--help | --version | --demo [FOLDER]]\r\n", 0), 0u)
            << answer.output;
        EXPECT_EQ(answer.output.find('\x1b'), std::string::npos);
        const std::vector<std::string> lines = linesOf(answer.output);
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 79u) << line;
        // Every option, then the exit statuses, each where it belongs.
        const std::vector<std::string> expected[] = {
            {"Options:", "  -h, --help       show this text and end",
             "  --version        show the program's version and end",
             "  --demo [FOLDER]  copy the demo suite into FOLDER (default ~/quorvex-demo),"},
            {"Environment:", "  QX_PRINTER  where printouts go: a file or device path, or |command for a"},
            {"Exit status:", "  0   ended with Esc (also after a run-time error report)",
             "  1   no usable terminal, or this text could not be written",
             "  2   a failure during the run-time error report", "  3   an internal error",
             "  64  a wrong argument or QX_PRINT_CHARSET value", "  73  the demo suite could not be copied (nothing is overwritten)"},
        };
        for (const std::vector<std::string>& block : expected) {
            auto at = std::find(lines.begin(), lines.end(), block.front());
            ASSERT_NE(at, lines.end()) << block.front() << "\n" << answer.output;
            EXPECT_EQ(std::vector<std::string>(at, at + std::min<std::ptrdiff_t>(block.size(), lines.end() - at)),
                      block);
        }
        // It ends where a user looks for more, and for where to report a fault.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
                  (std::vector<std::string>{"", "Full documentation: man qxstart",
                                            "Report faults to the QUORVEX authors <authors@quorvex.example>"}));
    }
}

// Each wrong argument is named in one line, with status 64: the first one
// when it is no option of the program, else the first after what the
// option takes.
TEST(ArgumentsE2e, AWrongArgumentIsNamedInOneLineWithStatus64) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Case cases[] = {
        {{"--verbose"}, "qxstart: unknown argument '--verbose' (try qxstart --help)"},
        {{"-x"}, "qxstart: unknown argument '-x' (try qxstart --help)"},
        {{"--Help"}, "qxstart: unknown argument '--Help' (try qxstart --help)"},
        {{"--demo=here"}, "qxstart: unknown argument '--demo=here' (try qxstart --help)"},
        {{"QXSETUP3.CTL"}, "qxstart: unknown argument 'QXSETUP3.CTL' (try qxstart --help)"},
        {{""}, "qxstart: unknown argument '' (try qxstart --help)"},
        {{"--verbose", "--help"}, "qxstart: unknown argument '--verbose' (try qxstart --help)"},
        {{"--demo", "a", "b"}, "qxstart: unexpected argument 'b': --demo takes one folder (try qxstart --help)"},
        {{"--demo", "a", "b", "c"},
         "qxstart: unexpected argument 'b': --demo takes one folder (try qxstart --help)"},
        {{"--demo", "a", ""}, "qxstart: unexpected argument '': --demo takes one folder (try qxstart --help)"},
        {{"--help", "extra"}, "qxstart: unexpected argument 'extra': --help takes none (try qxstart --help)"},
        {{"-h", "extra"}, "qxstart: unexpected argument 'extra': -h takes none (try qxstart --help)"},
        {{"--version", "--help"},
         "qxstart: unexpected argument '--help': --version takes none (try qxstart --help)"},
        {{"--help", "--demo", "a"},
         "qxstart: unexpected argument '--demo': --help takes none (try qxstart --help)"},
        // A control sequence in an argument reaches the terminal as text.
        {{"\x1b[2J"}, "qxstart: unknown argument '?[2J' (try qxstart --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        Answer answer = runWith(c.arguments);
        EXPECT_TRUE(answer.status.exited);
        EXPECT_EQ(answer.status.code, 64);
        EXPECT_EQ(answer.output, c.line + "\r\n");
    }
}

// A printout's characters that the program cannot make are refused at the
// start, as a wrong argument is; --help still answers.
TEST(ArgumentsE2e, AnUnknownPrintCharsetIsOneLineAndStatus64) {
    for (const char* value : {"utf8", "UTF-8", "latin1", "cp437 ", "\x1b[2J"}) {
        SCOPED_TRACE(value);
        Answer answer = runWith({}, value);
        EXPECT_TRUE(answer.status.exited);
        EXPECT_EQ(answer.status.code, 64);
        const std::string shown = value[0] == '\x1b' ? "?[2J" : value;
        EXPECT_EQ(answer.output, "qxstart: QX_PRINT_CHARSET='" + shown +
                                     "' is not known; it takes utf-8, locale or cp437, or leave it unset\r\n");
    }
    Answer help = runWith({"--help"}, "utf8");
    EXPECT_EQ(help.status.code, 0);
    EXPECT_EQ(help.output.rfind("Usage: qxstart", 0), 0u) << help.output;
}

} // namespace
} // namespace qx::e2e
