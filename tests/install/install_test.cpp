// The installed program: `cmake --install` puts the binary and the manual
// page where a Linux system looks for them, and man renders the page
// without a single warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs a shell command line and collects what it writes.
Outcome run(const std::string& command) {
    Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, got);
    int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
    std::string pattern = (fs::temp_directory_path() / "qxinstall-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path prefix = fs::path(pattern) / "usr local";
    std::string command = quoted(QX_CMAKE);
    command.append(" --install ").append(quoted(QX_BUILD_DIR));
    command.append(" --prefix ").append(quoted(prefix.string())).append(" 2>&1");
    Outcome install = run(command);
    EXPECT_EQ(install.status, 0) << install.output;

    const fs::path program = prefix / "bin" / "qxstart";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(run(quoted(program.string()) + " --version").output, "qxstart " QX_VERSION "\n");
    EXPECT_EQ(contentsOf(prefix / "share" / "man" / "man1" / "qxstart.1"), contentsOf(QX_MAN_PAGE));
    fs::remove_all(pattern);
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
