// The installed program: `cmake --install` puts the binary and the manual
// page where a Linux system looks for them, and man renders the page
// without a single warning.
#include "shell_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
    TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const fs::path prefix = temporary.path() / "usr local";
    std::string command = quoted(QX_CMAKE);
    command.append(" --install ").append(quoted(QX_BUILD_DIR));
    command.append(" --prefix ").append(quoted(prefix.string())).append(" 2>&1");
    Outcome install = run(command);
    EXPECT_EQ(install.status, 0) << install.output;

    const fs::path program = prefix / "bin" / "qxstart";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(run(quoted(program.string()) + " --version").output, "qxstart " QX_VERSION "\n");
    EXPECT_EQ(contentsOf(prefix / "share" / "man" / "man1" / "qxstart.1"), contentsOf(QX_MAN_PAGE));
}

// Output that cannot be written (a full disk, a closed pipe) is an error
// with a word on standard error, not a silent success.
TEST(Install, HelpAndVersionThatCannotBeWrittenEndWithStatus1) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const char* argument : {"--help", "--version"}) {
        SCOPED_TRACE(argument);
        Outcome answer = run(quoted(QX_PROGRAM) + " " + argument + " 2>&1 >/dev/full");
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.output, "qxstart: cannot write the " + std::string(argument + 2) +
                                     " text: No space left on device\n");
    }
}

TEST(ManualPage, RendersWithoutWarnings) {
    if (run("command -v man >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "man is not installed (Debian: man-db)";
    // Warnings go to standard error, the page itself is dropped.
    const std::string page = quoted(QX_MAN_PAGE);
    Outcome shown = run(std::string("MANWIDTH=80 man --warnings -l ").append(page).append(" 2>&1 >/dev/null"));
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, "");
    // And it is a page: the sections a reader looks for are there.
    Outcome text = run(std::string("MANWIDTH=80 man -l ").append(page).append(" 2>/dev/null"));
    for (const char* section : {"NAME", "SYNOPSIS", "KEYS", "FILES", "ENVIRONMENT", "EXIT STATUS",
                                "EXAMPLE"})
        EXPECT_NE(text.output.find(std::string("\n").append(section).append("\n")), std::string::npos)
            << section << "\n" << text.output;
}

} // namespace
} // namespace qx::testing
