// Started in a folder with none of the suite's files, the program shows its
// screens as anywhere else and, once it has given the terminal back, says
// in one line what it did not find and how to get the demo suite. Where
// the setup file or any chapter file lies (in any case), it says nothing.
#include "pty_session.h"
#include "screen_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <strings.h>

namespace qx::e2e {
namespace {

const std::string Note = "qxstart: neither QXSETUP3.CTL nor a chapter file (*.HLP) in ";
const std::string DemoStep = "; for the demo suite: qxstart --demo\r\n";

// Starts the program, opens the manual, tries V, leaves with Esc twice and
// returns what it wrote after the terminal was given back.
std::string afterTheEnd(PtySession& s) {
    s.start();
    EXPECT_TRUE(s.waitForText("Appendix C has product information."));
    s.send("m");
    EXPECT_TRUE(s.waitForText("=EXIT"));
    s.send("x");
    EXPECT_TRUE(s.waitForText("Appendix C has product information."));
    const std::size_t before = s.mark();
    s.send("\x1b");
    std::optional<ExitStatus> status = s.waitForExit();
    EXPECT_TRUE(status && status->exited && status->code == 0);
    const std::string_view end = s.outputSince(before);
    const std::size_t note = end.find("qxstart: ");
    return std::string(note == std::string_view::npos ? std::string_view() : end.substr(note));
}

TEST(EmptyFolderE2e, AfterTheEndOneLineNamesWhatIsMissingAndTheDemoStep) {
    PtySession s;
    const std::string written = afterTheEnd(s);
    EXPECT_EQ(written, Note + s.directory().string() + DemoStep);
    EXPECT_EQ(s.rowTrimmed(1).rfind("qxstart: neither QXSETUP3.CTL", 0), 0u)
        << "the line comes after the cleared screen:\n" << s.dump();
    EXPECT_FALSE(s.exists("QXSETUP3.CTL")) << "nothing is created";
}

TEST(EmptyFolderE2e, AnySuiteFileKeepsItQuiet) {
    for (const char* name : {"QXSETUP3.CTL", "qxsetup3.ctl", "QXUSERM3.HLP", "qx3xregf.hlp"}) {
        SCOPED_TRACE(name);
        PtySession s;
        const bool setupFile = ::strcasecmp(name, "QXSETUP3.CTL") == 0;
        s.writeFile(name, setupFile ? setupRecord('0') : "A chapter line.\r\n");
        EXPECT_EQ(afterTheEnd(s), "");
    }
}

TEST(EmptyFolderE2e, OtherFilesDoNotCount) {
    PtySession s;
    s.writeFile("README.TXT", "not a chapter\n");
    s.writeFile("QXSETUP3.BAK", "");
    EXPECT_EQ(afterTheEnd(s), Note + s.directory().string() + DemoStep);
}

// A folder named with control sequences (a window title, a clearing of the
// screen) is named in the line as text: they never reach the terminal raw.
TEST(EmptyFolderE2e, ControlSequencesInTheFolderNameAreShownAsText) {
    const std::string name = "\x1b]0;owned\x07\x1b[2Jhere";
    SessionOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "cd \"$0\" && exec \"$1\"", name, programPath()};
    PtySession s(options);
    std::filesystem::create_directory(s.directory() / name);
    const std::string written = afterTheEnd(s);
    EXPECT_EQ(written, Note + (s.directory() / "?]0;owned??[2Jhere").string() + DemoStep);
    EXPECT_EQ(s.output().find("\x1b]0;"), std::string::npos) << "no window title is set";
    EXPECT_EQ(s.rowTrimmed(1).rfind("qxstart: neither QXSETUP3.CTL", 0), 0u)
        << "the screen is not cleared after the line:\n" << s.dump();
}

} // namespace
} // namespace qx::e2e
