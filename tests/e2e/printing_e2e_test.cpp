// Printing from the real program to a file named by QX_PRINTER: the bytes
// on disk are those that the same keys print on the fake platform, and a
// printer that refuses bytes is told on row 25 while the program carries on.
#include "pty_session.h"
#include "screen_texts.h"

#include "../printing/printing_fixtures.h"
#include "long_printout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::e2e {
namespace {

using Files = ChapterFiles;

// The printout of the same keys on the fake platform.
std::string fakePrintout(std::string_view keys, const std::vector<KeyCode>& moves, const Files& files) {
    testing::ProgramHarness h;
    for (const auto& [name, bytes] : files)
        h.fake.files.writeFile(name, bytes);
    h.fake.keyboard.press("M");
    for (KeyCode move : moves)
        h.fake.keyboard.press(move);
    h.fake.keyboard.press(keys);
    h.runProgram();
    return h.fake.printer.printout;
}

// Prints the cover and contents without pauses, to a printer that fails.
void printContentsToAFault(PtySession& s) {
    s.send("t");
    ASSERT_TRUE(s.waitForText("Do you wish to pause between pages"));
    s.send("n");
    ASSERT_TRUE(s.waitForRow(25, "Printer fault")) << s.dump();
    s.settle(150ms); // into the selection screen's wait, past its discarding of keys typed ahead
}

// The file that the session's QX_PRINTER names.
std::string printerFile(const PtySession& s) {
    std::ifstream in(s.sideDirectory() / "printer.out", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

Files chapters(std::initializer_list<int> rows) {
    Files files;
    for (int row : rows)
        files.emplace_back(std::string(fileName(row)),
                           testing::chapterFile(testing::numberedLines(20 + row, {5 + row % 7})));
    return files;
}

TEST(PrintingE2e, CoverAndContentsToAFile) {
    PtySession s;
    openManual(s, {});
    printWith(s, "t");
    std::string out = printerFile(s);
    EXPECT_EQ(out, fakePrintout("TN", {}, {}));
    EXPECT_TRUE(out.starts_with(testing::emptyLines(18) + testing::spaces(33) + "Q U O R V E X\r\n"));
    EXPECT_TRUE(out.ends_with("\f"));
    EXPECT_EQ(s.rowTrimmed(25), "");
}

TEST(PrintingE2e, SelectedChapterToAFile) {
    PtySession s;
    Files files = chapters({7});
    openManual(s, files);
    printWith(s, "p");
    std::string out = printerFile(s);
    EXPECT_EQ(out, fakePrintout("PN", {}, files));
    EXPECT_TRUE(out.starts_with("CHAPTER  7.   USER'S MANUAL"));
}

TEST(PrintingE2e, AHugeSparseChapterPrintsAndShowsAsItsFirstLines) {
    // A chapter of 320 lines followed by a hole up to 16 GiB: the loader
    // stops at the last slot, so both come at once and as without the hole.
    Files files{{std::string(testing::FirstSelectedFile), testing::chapterOfLines(320)}};
    auto makeHuge = [&](const PtySession& s) {
        std::filesystem::resize_file(s.directory() / files[0].first, std::uint64_t{16} << 30);
    };
    {
        PtySession s;
        s.writeFile(files[0].first, files[0].second);
        makeHuge(s);
        openManual(s, {});
        printWith(s, "p");
        EXPECT_EQ(printerFile(s), fakePrintout("PN", {}, files));
    }
    PtySession s;
    s.writeFile(files[0].first, files[0].second);
    makeHuge(s);
    openManual(s, {});
    s.send("v");
    ASSERT_TRUE(s.waitForRow(3, testing::lineText(1))) << s.dump();
    s.send("\x1b[F"); // End
    EXPECT_TRUE(s.waitForRow(22, testing::lineText(299))) << s.dump();
}

TEST(PrintingE2e, AllChaptersFromAppendixAToAFile) {
    PtySession s;
    Files files = chapters({22, 23, 24, 25});
    openManual(s, files);
    // Keypad PgDn to chapter 25, then up three rows to appendix A; one key at
    // a time, since every key read drops what was typed ahead.
    // The selector block (grey background) shows where the program is.
    for (auto [key, row] : {std::pair{"3", 19}, {"8", 18}, {"8", 17}, {"8", 16}}) {
        s.send(key);
        ASSERT_TRUE(s.waitUntil([&, row = row] { return pcBackground(s.cell(row, 13)) == 7; })) << s.dump();
    }
    printWith(s, "a");
    std::string out = printerFile(s);
    const KeyCode up = extendedKey(keys::Up);
    EXPECT_EQ(out, fakePrintout("AN", {extendedKey(keys::PageDown), up, up, up}, files));
    int formFeeds = 0;
    for (char c : out)
        formFeeds += c == '\f';
    EXPECT_EQ(formFeeds, 4);
    EXPECT_NE(s.rowText(19).find("APPENDIX D."), std::string::npos); // the selector went along
}

TEST(PrintingE2e, APrinterThatIsFullShowsPrinterFault) {
    SessionOptions options;
    options.environment = {{"QX_PRINTER", "/dev/full"}};
    PtySession s(options);
    openManual(s, {});
    printContentsToAFault(s);
    // The selection screen carries on.
    s.send("x");
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    EXPECT_TRUE(s.running());
}

TEST(PrintingE2e, AnUnreachablePrinterIsAFaultNotTheEnd) {
    for (std::string target : {std::string("no-such-folder/out.prn"), std::string("."),
                               std::string("|no-such-spooler-command"), std::string("|exit 3")}) {
        SessionOptions options;
        options.environment = {{"QX_PRINTER", target}};
        PtySession s(options);
        SCOPED_TRACE(target);
        openManual(s, {});
        printContentsToAFault(s);
        EXPECT_TRUE(s.running());
    }
}

TEST(PrintingE2e, AChapterOfFramesAndAccentsReachesAFileAsTheScreenShowsIt) {
    // A registration form framed in double rules, as real manuals have them.
    auto rule = [](char left, char right) {
        std::string line(42, '\xcd');
        line.front() = left;
        line.back() = right;
        return line;
    };
    std::string inside = "\xba Caf\x82 au lait \x9c" "12 \xab \xb0\xb1\xb2\xdb";
    inside.resize(41, ' ');
    inside.push_back('\xba');
    const std::vector<std::string> form = {rule('\xc9', '\xbb'), inside, rule('\xc8', '\xbc')};
    PtySession s;
    Files files{{std::string(fileName(7)), testing::chapterFile(form)}};
    openManual(s, files);
    printWith(s, "p");
    const std::string out = printerFile(s);
    EXPECT_EQ(out, asUtf8(fakePrintout("PN", {}, files)));
    EXPECT_NE(out.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90"), std::string::npos); // ╔══
    EXPECT_NE(out.find("Caf\xc3\xa9 au lait \xc2\xa3" "12 \xc2\xbd"), std::string::npos);
}

TEST(PrintingE2e, ASpoolerThatFailsLeavesItsReasonOnTheTerminalAfterTheEnd) {
    SessionOptions options;
    options.environment = {
        {"QX_PRINTER", "|cat > /dev/null; echo 'lp: The printer or class does not exist.' >&2; exit 1"}};
    PtySession s(options);
    openManual(s, {});
    printContentsToAFault(s);
    // Not while the program runs: only once the terminal is the user's again.
    const std::string_view reason = "qxstart: the last printout failed: lp: The printer or class does not exist.";
    EXPECT_EQ(s.output().find(reason), std::string::npos);
    s.send("x");
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    const std::size_t mark = s.mark();
    s.send("\x1b");
    std::optional<ExitStatus> end = s.waitForExit();
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->exited && end->code == 0);
    const std::string_view after = s.outputSince(mark);
    const std::size_t at = after.find(reason);
    ASSERT_NE(at, std::string_view::npos) << s.dump();
    EXPECT_EQ(after.substr(at + reason.size()), "\r\n"); // the last thing written
    EXPECT_TRUE(s.screenContains(reason)) << s.dump();
}

TEST(PrintingE2e, APrintoutThatSucceedsLeavesNothingAfterTheEnd) {
    PtySession s;
    // A suite's folder, where the end has nothing else to say.
    openManual(s, chapters({1}));
    printWith(s, "t");
    s.send("x");
    ASSERT_TRUE(s.waitForText("Chapter 7 explains"));
    s.send("\x1b");
    ASSERT_TRUE(s.waitForExit());
    EXPECT_EQ(s.output().find("qxstart:"), std::string::npos);
}

} // namespace
} // namespace qx::e2e
