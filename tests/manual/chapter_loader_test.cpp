/*
 * Checks how loadChapter turns a manual file into the stored lines of app.chapterText, and what
 * the screen, the speaker and escPressed show when it cannot. Most tests write a file into the
 * harness's fake file system, set chapterFileName, call loadChapter inside the harness's run and
 * then look at the state it left. Failures and key presses have to be queued before that run,
 * because they are used up while it goes on. The last test runs the whole program instead, since
 * its failures end in the error report and not in a LoadResult.
 */
#include "manual_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace qx::testing {
namespace {

constexpr std::string_view NotAvailable = "Selected chapter not available.";

TEST(ChapterLoader, FilesWithoutTextAreNotAvailable) {
    struct Case {
        const char* name;
        std::string file;
    };
    // None of these leaves a line of text. The first line of a page is its head and is not stored,
    // so a single line is only a head. A page has 22 lines below its head, so the head after 22
    // empty lines belongs to page two. Lines behind the \x1a end mark do not count.
    const Case cases[] = {
        {"zero bytes", ""},
        {"only empty lines", "\r\n\r\n\n\r\n"},
        {"a single line", "QUORVEX 3.00 USER MANUAL\r\n"},
        {"only page heads", crlfLines({"head"}) + repeat(22, "") + crlfLines({"head"})},
        {"end mark first", "\x1a" + crlfLines({"head", "text"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRun run(c.file);
        EXPECT_EQ(run.result, LoadResult::NotLoaded);
        EXPECT_EQ(run.h.app.chapterText.lineCount, 0);
        EXPECT_TRUE(run.h.app.escPressed);
        EXPECT_TRUE(rowIs(run.h.fake.screen, 25, NotAvailable));
        EXPECT_TRUE(pieceIs(run.h.fake.screen, 25, 1, NotAvailable, 31, 0));
        EXPECT_FALSE(run.h.app.messageRowClear);
        EXPECT_EQ(run.h.fake.speaker.beeps, 1);
        EXPECT_TRUE(rowsBlank(run.h.fake.screen, 22, 24));
    }
}

TEST(ChapterLoader, MissingFileIsNotAvailable) {
    ProgramHarness h;
    h.app.chapterFileName = "QX3INST0.HLP";
    // Starts as the opposite of what is expected, so a run that ends before loadChapter returns
    // cannot pass.
    LoadResult result = LoadResult::Loaded;
    h.run([&] { result = loadChapter(h.app); });
    EXPECT_EQ(result, LoadResult::NotLoaded);
    EXPECT_TRUE(h.app.escPressed);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, NotAvailable));
}

// The chapter, then a hole to 16 GiB, loaded as HUGE.HLP.
struct HoledRun {
    ProgramHarness h;
    LoadResult result = LoadResult::NotLoaded;
    explicit HoledRun(const std::string& chapter) {
        h.fake.files.writeFile("HUGE.HLP", chapter);
        // Growing the file adds zero bytes up to 16 GiB; where the file system keeps holes, they
        // take hardly any disk space.
        std::filesystem::resize_file(h.fake.files.path("HUGE.HLP"), std::uint64_t{16} << 30);
        // The name is padded with blanks to 12 characters, while the file on disk has none.
        h.app.chapterFileName = "HUGE.HLP    ";
        h.run([&] { result = loadChapter(h.app); });
    }
};

TEST(ChapterLoader, AHugeFileIsReadOnlyUntilTheLastSlotIsFilled) {
    // 320 lines, then the hole: the same chapter as without the hole, from
    // no more than the first chunks of the file.
    const std::string chapter = chapterOfLines(320);
    LoadRun plain(chapter);
    HoledRun huge(chapter);
    EXPECT_EQ(huge.result, LoadResult::Loaded);
    // Less than 1,048,576 bytes: reading stops once the slots are full, long before the end of the
    // hole.
    EXPECT_LT(huge.h.fake.files.bytesRead, std::uint64_t{1} << 20);
    const ChapterText& text = huge.h.app.chapterText;
    EXPECT_EQ(text.lineCount, ChapterLineCapacity);
    EXPECT_EQ(text.textColumn, plain.h.app.chapterText.textColumn);
    EXPECT_EQ(storedLines(text), storedLines(plain.h.app.chapterText));
    EXPECT_EQ(storedLines(text).back(), lineText(299));
}

TEST(ChapterLoader, AFewLinesBeforeAHugeHoleAreReadOnlyUpToTheBound) {
    // Six lines, then the hole: the lines, and of the hole no more than the
    // first mebibyte, which makes one last line of NULs.
    const std::string chapter = chapterOfLines(6);
    LoadRun plain(chapter);
    HoledRun huge(chapter);
    EXPECT_EQ(huge.result, LoadResult::Loaded);
    EXPECT_EQ(huge.h.fake.files.bytesRead, std::uint64_t{1} << 20);
    std::vector<std::string> expected = storedLines(plain.h.app.chapterText);
    // The zero bytes hold no line end, so they run together into one line, which is cut to the 79
    // columns of a slot.
    expected.push_back(std::string(79, '\0'));
    EXPECT_EQ(storedLines(huge.h.app.chapterText), expected);
}

TEST(ChapterLoader, ALargeFileIsReadAcrossChunks) {
    // Lines of 77 characters plus CR LF; the first page head is sized so that
    // a CR LF pair straddles the edge of the first 16 KiB read.
    std::string body;
    for (int n = 1; n <= 299; ++n) {
        if ((n - 1) % 22 == 0 && n > 1)
            body += "page head\r\n";
        std::string line = lineText(n);
        line.resize(77, '-');
        body += line + "\r\n";
    }
    constexpr std::size_t Edge = 16384;
    // The search starts 200 bytes before the edge, and line ends are at most 79 bytes apart, so
    // the CR found leaves room for a head before the body. Otherwise the unsigned subtraction
    // below would wrap around.
    std::size_t cr = body.find('\r', Edge - 200);
    std::string file = std::string(Edge - 1 - cr - 2, 'H') + "\r\n" + body;
    ASSERT_EQ(file[Edge - 1], '\r');
    file += std::string(2'000'000, 'x') + "\r\n"; // a long line after the last slot
    LoadRun run(file);
    ASSERT_EQ(run.result, LoadResult::Loaded);
    const ChapterText& text = run.h.app.chapterText;
    EXPECT_EQ(text.lineCount, 299);
    for (int n = 1; n <= 299; ++n) {
        std::string want = lineText(n);
        want.resize(77, '-');
        // Slots are counted from 1 and filled with blanks to 79 columns, hence two after 77
        // characters.
        ASSERT_EQ(text.lines[static_cast<std::size_t>(n)], want + "  ") << n;
    }
}

TEST(ChapterLoader, ALaterShorterChapterLeavesNothingOfTheEarlierOne) {
    LoadRun run(crlfLines({"head", std::string(79, 'a'), std::string(79, 'b')}));
    run.h.fake.files.writeFile("SHORT.HLP", crlfLines({"head", "x", "", "y"}));
    // Loads into the same app, so the 79 letters of each earlier line would show behind the x if
    // its slot were not cleared.
    run.load("SHORT.HLP");
    EXPECT_EQ(storedLines(run.h.app.chapterText), (std::vector<std::string>{"x", "", "y"}));
}

TEST(ChapterLoader, DriveNotReadyOnOpenOrReadRetriesFromTheStart) {
    for (FileOperation operation : {FileOperation::Open, FileOperation::Read}) {
        SCOPED_TRACE(operation == FileOperation::Open ? "open" : "read");
        ProgramHarness h;
        h.fake.files.writeFile("TEST.HLP", chapterOfLines(30));
        // Only the first attempt fails; the Enter queued below answers the prompt and the second
        // attempt succeeds.
        h.fake.files.failNext(operation, ErrorCode::DiskNotReady);
        h.app.chapterFileName = "TEST.HLP    ";
        std::vector<std::string> row22AtOpen;
        // Runs at each open, which shows that the message is on the screen before the file is
        // touched.
        h.fake.files.onOpen = [&](std::string_view) {
            row22AtOpen.push_back(rowOf(h.fake.screen, 22));
            EXPECT_TRUE(pieceIs(h.fake.screen, 22, 1, "One moment please, reading the chapter ...", 7, 0));
        };
        int prompts = 0;
        // Looks at the screen while the program waits for the key, as the prompt is gone once
        // loadChapter returns.
        h.fake.keyboard.beforeWait = [&] {
            ++prompts;
            EXPECT_TRUE(rowIs(h.fake.screen, 25, "Disk drive not ready."));
            EXPECT_TRUE(rowsBlank(h.fake.screen, 21, 23));
            EXPECT_TRUE(rowIs(h.fake.screen, 24, "Press Enter to continue, or Esc to cancel."));
        };
        h.fake.keyboard.pressEnter();
        LoadResult result = LoadResult::NotLoaded;
        h.run([&] { result = loadChapter(h.app); });
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(result, LoadResult::Loaded);
        // Two opens also after a failed read: the file is opened anew, not read on from where it
        // stopped.
        EXPECT_EQ(h.fake.files.opens("TEST.HLP"), 2);
        // The message comes again with the second reading.
        EXPECT_EQ(row22AtOpen, std::vector<std::string>(2, "One moment please, reading the chapter ..."));
        EXPECT_EQ(h.app.chapterText.lineCount, 30);
        EXPECT_EQ(storedLines(h.app.chapterText).back(), lineText(30));
        EXPECT_TRUE(rowsBlank(h.fake.screen, 22, 25));
    }
}

TEST(ChapterLoader, EscAfterDriveNotReadyGivesNotLoaded) {
    ProgramHarness h;
    h.fake.files.writeFile("TEST.HLP", chapterOfLines(30));
    h.fake.files.failNext(FileOperation::Open, ErrorCode::DiskNotReady);
    h.app.chapterFileName = "TEST.HLP    ";
    h.fake.keyboard.pressEsc();
    // As above, the opposite of the expected result.
    LoadResult result = LoadResult::Loaded;
    h.run([&] { result = loadChapter(h.app); });
    EXPECT_EQ(result, LoadResult::NotLoaded);
    EXPECT_TRUE(h.app.escPressed);
    // Esc gives up at once, without a second open.
    EXPECT_EQ(h.fake.files.opens("TEST.HLP"), 1);
}

// Other failures end in the run-time error report; run through the whole program.
TEST(ChapterLoader, OtherFailuresReachTheRunTimeErrorReport) {
    struct Case {
        const char* name;
        std::function<void(FakeFiles&)> prepare;
        std::string_view code;
    };
    const Case cases[] = {
        {"a directory",
         [](FakeFiles& files) { std::filesystem::create_directory(files.path(FirstSelectedFile)); },
         ""},
        {"a read error",
         [](FakeFiles& files) {
             files.writeFile(FirstSelectedFile, chapterOfLines(30));
             // The failure is tied to the chapter's file, because here the whole program runs and
             // not just loadChapter.
             files.failNext(FileOperation::Read, ErrorCode::DeviceIoError, 1, std::string(FirstSelectedFile));
         },
         "  57  AT LINE 50302."},
        {"a permission error on open",
         [](FakeFiles& files) {
             files.writeFile(FirstSelectedFile, chapterOfLines(30));
             files.failNext(FileOperation::Open, ErrorCode::PermissionDenied, 1, std::string(FirstSelectedFile));
         },
         "  70  AT LINE 50301."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualHarness h;
        c.prepare(h.fake.files);
        h.fake.keyboard.press("V");
        EXPECT_EQ(h.runProgram(), RunEnd::ScriptEnded);
        // The two rows are joined so that the headline and the code are found whichever of them
        // they stand in.
        std::string row = rowOf(h.fake.screen, 19) + rowOf(h.fake.screen, 20);
        EXPECT_NE(row.find("HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR"), std::string::npos) << row;
        EXPECT_NE(row.find(c.code), std::string::npos) << row;
    }
}

} // namespace
} // namespace qx::testing
