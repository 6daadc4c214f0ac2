// Arguments on the real program in a pseudo-terminal: --help and --version
// answer and end, anything else is one line and its own exit status. None of
// them touches the terminal: no mode, no escape sequence, nothing drawn.
#include "pty_session.h"

#include <gtest/gtest.h>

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

TEST(ArgumentsE2e, HelpPrintsTheUsageWithTheExitStatuses) {
    Answer answer = runWith({"--help"});
    EXPECT_TRUE(answer.status.exited);
    EXPECT_EQ(answer.status.code, 0);
    EXPECT_EQ(answer.output.rfind("Usage: qxstart [--help | --version | --demo [FOLDER]]\r\n", 0), 0u)
        << answer.output;
    for (const char* line : {"  --demo [FOLDER]  copy the demo suite into FOLDER (default ~/quorvex-demo),",
                             "  QX_PRINTER  where printouts go", "  0   ended with Esc",
                             "  1   no usable terminal", "  2   a failure during the run-time error report",
                             "  3   an internal error", "  64  a wrong argument or QX_PRINT_CHARSET value",
                             "  73  the demo suite could not be copied"})
        EXPECT_NE(answer.output.find(std::string("\r\n") + line), std::string::npos) << line;
    EXPECT_EQ(answer.output.find('\x1b'), std::string::npos);
}

TEST(ArgumentsE2e, AnyOtherArgumentIsOneLineAndStatus64) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{"-h"}, "-h"},
        {{"--verbose"}, "--verbose"},
        {{"QXSETUP3.CTL"}, "QXSETUP3.CTL"},
        {{""}, ""},
        {{"--help", "extra"}, "extra"},
        {{"--version", "--help"}, "--help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Answer answer = runWith(c.arguments);
        EXPECT_TRUE(answer.status.exited);
        EXPECT_EQ(answer.status.code, 64);
        EXPECT_EQ(answer.output,
                  "qxstart: unknown argument '" + c.named + "' (try qxstart --help)\r\n");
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
