// The installed program: `cmake --install` puts the binary, the manual
// page and the demo suite where a Linux system looks for them, man renders
// the page without a single warning, and the installed program's demo step
// copies the suite into a new folder and starts there.
#include "demo_walk.h"
#include "pty_session.h"
#include "shell_command.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qx::testing {
namespace {

namespace fs = std::filesystem;

Outcome installUnder(const fs::path& prefix) {
    std::string command = quoted(QX_CMAKE);
    command.append(" --install ").append(quoted(QX_BUILD_DIR));
    command.append(" --prefix ").append(quoted(prefix.string())).append(" 2>&1");
    return run(command);
}

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
    TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const fs::path prefix = temporary.path() / "usr local";
    Outcome install = installUnder(prefix);
    EXPECT_EQ(install.status, 0) << install.output;

    const fs::path program = prefix / "bin" / "qxstart";
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(run(quoted(program.string()) + " --version").output, "qxstart " QX_VERSION "\n");
    EXPECT_EQ(contentsOf(prefix / "share" / "man" / "man1" / "qxstart.1"), contentsOf(QX_MAN_PAGE));

    // The demo suite: its files as data, the stand-in as a program of its own.
    int demoFiles = 0;
    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
        if (entry.is_regular_file()) {
            ++demoFiles;
            EXPECT_EQ(contentsOf(prefix / QX_DEMO_FILES_UNDER_PREFIX / entry.path().filename()),
                      contentsOf(entry.path()))
                << entry.path().filename();
        }
    EXPECT_EQ(demoFiles, 26);
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix / QX_DEMO_FILES_UNDER_PREFIX), fs::directory_iterator()),
              demoFiles);
    EXPECT_EQ(::access((prefix / QX_STANDIN_UNDER_PREFIX).c_str(), X_OK), 0);
}

// The installed program from anywhere: --demo FOLDER copies the suite, the
// stand-in as QXMMENU3.EXE, and starts in it: the start screen in the demo's
// blue scheme, the chapter list, a chapter, back and out.
TEST(Install, TheDemoStepCopiesTheSuiteAndStartsInIt) {
    TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const fs::path prefix = temporary.path() / "usr local";
    ASSERT_EQ(installUnder(prefix).status, 0);
    // A name a shell would split and unquote: the command told must still
    // lead there when pasted.
    const fs::path folder = temporary.path() / "Jo's demo $HOME";

    e2e::SessionOptions options;
    options.program = (prefix / "bin/qxstart").string();
    options.arguments = {"--demo", folder.string()};
    e2e::PtySession s(options);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
    const std::size_t started = s.mark();
    walkThroughTheDemo(s);
    // Where to start it again is told after the end, where no screen covers it.
    const std::string told = "qxstart: the demo suite is in " + folder.string() + " (to start it again: ";
    const std::size_t at = s.output().rfind(told);
    ASSERT_NE(at, std::string::npos) << s.dump();
    EXPECT_EQ(s.output().find("qxstart: "), at) << "told once, and nothing before it";
    EXPECT_GT(at, started);
    std::string command = s.output().substr(at + told.size());
    const std::string ending = " && qxstart)\r\n";
    ASSERT_GE(command.size(), ending.size());
    EXPECT_EQ(command.substr(command.size() - ending.size()), ending) << "the last line told";
    command.resize(command.size() - ending.size());
    const Outcome there = run(command + " && pwd -P");
    EXPECT_EQ(there.output, fs::canonical(folder).string() + "\n") << command;
    EXPECT_EQ(s.rowTrimmed(1).rfind("qxstart: the demo suite is in ", 0), 0u) << s.dump();

    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(contentsOf(folder / entry.path().filename()), contentsOf(entry.path()))
                << entry.path().filename();
        }
    }
    EXPECT_EQ(contentsOf(folder / "QXMMENU3.EXE"), contentsOf(prefix / QX_STANDIN_UNDER_PREFIX));
    EXPECT_EQ(::access((folder / "QXMMENU3.EXE").c_str(), X_OK), 0);
    EXPECT_EQ(::access((folder / "QXSETUP3.CTL").c_str(), W_OK), 0) << "the copy is the user's to change";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 27);
}

// A folder that is there and not empty, or not a folder, is left as it is;
// an empty one is filled. Status 73 and one line when nothing is copied,
// told before the terminal is touched.
TEST(Install, TheDemoStepNeverOverwritesAnything) {
    TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const fs::path prefix = temporary.path() / "usr";
    ASSERT_EQ(installUnder(prefix).status, 0);
    const std::string program = (prefix / "bin/qxstart").string();
    // Each folder that is there holds a file of the user's; only the setup
    // file with a chapter (in any case) is a suite to start where it is.
    struct Holding {
        const char* folder;
        std::vector<const char*> files;
    };
    const Holding holdings[] = {{"setup file only", {"QXSETUP3.CTL"}},
                                {"chapter only", {"QXUSERM3.HLP"}},
                                {"something else", {"notes.txt"}},
                                {"a suite", {"QXSETUP3.CTL", "QXUSERM3.HLP"}},
                                {"a suite in lower case", {"qxsetup3.ctl", "qx3inst0.hlp"}}};
    for (const Holding& holding : holdings) {
        fs::create_directory(temporary.path() / holding.folder);
        for (const char* name : holding.files)
            std::ofstream(temporary.path() / holding.folder / name) << "mine";
    }
    const auto busy = [&](const char* name) { return temporary.path() / name; };
    const auto startHere = [&](const char* name) {
        return busy(name).string() + " is not empty; nothing was copied (to start the demo found there: cd '" +
               busy(name).string() + "' && qxstart)";
    };
    const auto nameAnother = [&](const char* name) {
        return busy(name).string() + " is not empty; nothing was copied (name a new or empty folder)";
    };
    const fs::path file = temporary.path() / "a file";
    std::ofstream(file) << "mine too";
    struct Case {
        fs::path folder;
        std::string says;
    };
    for (const Case& c : {Case{busy("setup file only"), nameAnother("setup file only")},
                          Case{busy("chapter only"), nameAnother("chapter only")},
                          Case{busy("something else"), nameAnother("something else")},
                          Case{busy("a suite"), startHere("a suite")},
                          Case{busy("a suite in lower case"), startHere("a suite in lower case")},
                          Case{file, file.string() + " exists and is not a folder; nothing was copied (name a new "
                                                     "or empty folder)"},
                          Case{temporary.path() / "no/such", "cannot make the folder " +
                                                                 (temporary.path() / "no/such").string() +
                                                                 ": No such file or directory"}}) {
        SCOPED_TRACE(c.folder);
        e2e::SessionOptions options;
        options.program = program;
        options.arguments = {"--demo", c.folder.string()};
        e2e::PtySession s(options);
        s.start();
        std::optional<e2e::ExitStatus> status = s.waitForExit();
        ASSERT_TRUE(status && status->exited);
        EXPECT_EQ(status->code, 73);
        EXPECT_EQ(s.output(), "qxstart: " + c.says + "\r\n") << "the terminal is left as it was";
    }
    for (const Holding& holding : holdings) {
        SCOPED_TRACE(holding.folder);
        for (const char* name : holding.files)
            EXPECT_EQ(contentsOf(busy(holding.folder) / name), "mine");
        EXPECT_EQ(std::distance(fs::directory_iterator(busy(holding.folder)), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(holding.files.size()));
    }
    EXPECT_EQ(contentsOf(file), "mine too");

    // An empty folder is filled, once the terminal is known to be fit.
    const fs::path empty = temporary.path() / "empty";
    fs::create_directory(empty);
    Outcome refused = run(quoted(program) + " --demo " + quoted(empty.string()) + " 2>&1 </dev/null");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(empty), fs::directory_iterator()), 0);
    e2e::SessionOptions options;
    options.program = program;
    options.arguments = {"--demo", empty.string()};
    e2e::PtySession s(options);
    s.start();
    EXPECT_TRUE(s.waitForText("Chapter 7 explains", std::chrono::seconds(20))) << s.dump();
    EXPECT_EQ(std::distance(fs::directory_iterator(empty), fs::directory_iterator()), 27);
}

// Where nothing is installed (the program of a build folder), it says so.
TEST(Install, TheDemoStepOfAProgramWithoutItsInstallationSaysWhatIsMissing) {
    TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    if (fs::exists(QX_INSTALLED_DEMO))
        GTEST_SKIP() << "the demo suite is installed on this machine (" QX_INSTALLED_DEMO ")";
    e2e::SessionOptions options;
    options.program = QX_PROGRAM;
    options.arguments = {"--demo", (temporary.path() / "d").string()};
    e2e::PtySession s(options);
    s.start();
    std::optional<e2e::ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 73);
    EXPECT_EQ(s.output(), "qxstart: the demo suite is not installed; install it, or in a checkout: make run\r\n");
    EXPECT_FALSE(fs::exists(temporary.path() / "d")) << "no folder made";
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
    if (!commandExists("man"))
        GTEST_SKIP() << "man is not installed (Debian: man-db)";
    // Warnings go to standard error, the page itself is dropped.
    const std::string page = quoted(QX_MAN_PAGE);
    Outcome shown = run(std::string("MANWIDTH=80 man --warnings -l ").append(page).append(" 2>&1 >/dev/null"));
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, "");
    // And it is a page: the sections a reader looks for are there.
    Outcome text = run(std::string("MANWIDTH=80 man -l ").append(page).append(" 2>/dev/null"));
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "PRINTING", "TERMINALS",
                                "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO", "BUGS"})
        EXPECT_NE(text.output.find(std::string("\n").append(section).append("\n")), std::string::npos)
            << section << "\n" << text.output;
}

// The other readers of a page: each must take it without a word.
TEST(ManualPage, MandocLintIsSilent) {
    if (!commandExists("mandoc"))
        GTEST_SKIP() << "mandoc is not installed (Debian: mandoc)";
    Outcome said = run("mandoc -T lint " + quoted(QX_MAN_PAGE) + " 2>&1");
    EXPECT_EQ(said.status, 0);
    EXPECT_EQ(said.output, "");
}

TEST(ManualPage, GroffAndLexgrogAreSilent) {
    if (!commandExists("groff") || !commandExists("lexgrog"))
        GTEST_SKIP() << "groff or lexgrog is not installed (Debian: groff-base, man-db)";
    const std::string page = quoted(QX_MAN_PAGE);
    Outcome said = run("groff -ww -z -man -Tutf8 " + page + " 2>&1");
    EXPECT_EQ(said.status, 0);
    EXPECT_EQ(said.output, "");
    // What apropos and whatis will find: the NAME line, whole.
    EXPECT_EQ(run("lexgrog " + page).output,
              std::string(QX_MAN_PAGE) + ": \"qxstart - start-up program and user manual of the QUORVEX "
                                         "investment suite\"\n");
}

// No word is broken across lines, at any width a reader's window may have.
TEST(ManualPage, BreaksNoWordAcrossLines) {
    if (!commandExists("man"))
        GTEST_SKIP() << "man is not installed (Debian: man-db)";
    for (int width : {40, 52, 64, 72, 80, 100, 132}) {
        SCOPED_TRACE(width);
        // A line that ends in a letter and a hyphen (ASCII or U+2010) is a word cut in two.
        Outcome cut = run("MANWIDTH=" + std::to_string(width) + " man -l " + quoted(QX_MAN_PAGE) +
                          " 2>/dev/null | grep -nE '[[:alnum:]](-|\xE2\x80\x90)$'");
        EXPECT_EQ(cut.output, "");
    }
}

} // namespace
} // namespace qx::testing
