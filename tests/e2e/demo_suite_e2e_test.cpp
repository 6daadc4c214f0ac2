// The demo suite as `make run` shows it. The README's pictures of the start
// screen and of the chapter list must be the real program's screens, and
// Enter hands over to the stand-in Master Menu, which draws a screen of its
// own and leaves the terminal cleared in its own colours.
#include "fake_date.h"
#include "pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void copyDemoSuite(const PtySession& s) {
    for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
        if (entry.is_regular_file())
            s.writeFile(entry.path().filename().string(), contentsOf(entry.path()));
}

// The code block that follows the line "<!-- screen: NAME -->" in README.md,
// a line per screen row.
std::string readmePicture(std::string_view name) {
    std::istringstream readme(contentsOf(QX_README));
    const std::string marker = std::string("<!-- screen: ").append(name).append(" -->");
    std::string line;
    while (std::getline(readme, line) && line != marker) {
    }
    std::string picture;
    if (!std::getline(readme, line) || line.rfind("```", 0) != 0)
        return picture;
    while (std::getline(readme, line) && line != "```")
        picture += line + "\n";
    return picture;
}

TEST(DemoSuiteE2e, TheReadmeShowsTheStartScreenAndTheChapterList) {
    const std::string startScreen = readmePicture("start");
    const std::string chapterList = readmePicture("chapters");
    ASSERT_EQ(std::count(startScreen.begin(), startScreen.end(), '\n'), 25) << startScreen;
    ASSERT_EQ(std::count(chapterList.begin(), chapterList.end(), '\n'), 25) << chapterList;
    PtySession s;
    copyDemoSuite(s);
    s.start();
    ASSERT_TRUE(s.waitForText("Appendix C has product information."));
    EXPECT_TRUE(s.waitUntil([&] { return s.dump() == startScreen; }, 2s))
        << "README.md, start screen; the program shows:\n" << s.dump();
    s.send("m");
    ASSERT_TRUE(s.waitForText("=EXIT"));
    EXPECT_TRUE(s.waitUntil([&] { return s.dump() == chapterList; }, 2s))
        << "README.md, chapter list; the program shows:\n" << s.dump();
}

void installStandIn(const PtySession& s) {
    s.writeFile("QXMMENU3.EXE", contentsOf(QX_STANDIN));
    fs::permissions(s.directory() / "QXMMENU3.EXE", fs::perms::owner_all);
}

bool everyCellInDefaultColours(const PtySession& s) {
    for (int row = 1; row <= s.rows(); ++row)
        for (int column = 1; column <= s.columns(); ++column) {
            TermCell cell = s.cell(row, column);
            if (cell.foreground != -1 || cell.background != -1 || cell.reverse || cell.blink)
                return false;
        }
    return true;
}

TEST(DemoSuiteE2e, EnterHandsOverToTheStandInOnAClearedScreenAndItLeavesOneBehind) {
    if (fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    // A date after the demo file's last start: no date screen on the way.
    PtySession s(underFakeDate("2027-03-15 10:00:00"));
    copyDemoSuite(s);
    installStandIn(s);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Press any key to end.")) << s.dump();
    EXPECT_EQ(s.dump(), "QUORVEX Master Menu  -  stand-in of the demo suite\n"
                        "\n"
                        "The start-up program has handed over to the Master Menu.\n"
                        "Date stamped in QXSETUP3.CTL: 15 March 2027 (serial 107074), status I0.\n"
                        "\n"
                        "Press any key to end.\n" +
                            std::string(19, '\n'));
    EXPECT_TRUE(everyCellInDefaultColours(s)) << "the start-up program's colours are left";

    s.send("x");
    std::optional<ExitStatus> status = s.waitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(s.dump(), std::string(25, '\n'));
    EXPECT_TRUE(everyCellInDefaultColours(s));
    EXPECT_EQ(s.cursor().row, 1);
    EXPECT_EQ(s.cursor().column, 1);
}

// Files copied from DOS media often arrive in lower case: the stand-in finds
// the setup file that qxstart has just stamped, whatever its case.
TEST(DemoSuiteE2e, TheStandInFindsASetupFileInLowerCase) {
    if (fakeTimeLibrary().empty())
        GTEST_SKIP() << "libfaketime is not installed (Debian: faketime)";
    PtySession s(underFakeDate("2027-03-15 10:00:00"));
    copyDemoSuite(s);
    fs::rename(s.directory() / "QXSETUP3.CTL", s.directory() / "qxsetup3.ctl");
    installStandIn(s);
    s.start();
    ASSERT_TRUE(s.waitForText("Chapter 7 explains")) << s.dump();
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Press any key to end.")) << s.dump();
    EXPECT_NE(s.dump().find("\nDate stamped in QXSETUP3.CTL: 15 March 2027 (serial 107074), status I0.\n"),
              std::string::npos)
        << s.dump();
    s.send("x");
    EXPECT_TRUE(s.waitForExit());
}

} // namespace
} // namespace qx::e2e
