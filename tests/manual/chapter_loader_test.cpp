#include "manual/chapter_reading.h"
#include "manual_fixtures.h"
#include "screen_assertions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace qx::testing {
namespace {

constexpr std::string_view NotAvailable = "Selected chapter not available.";

// The stored lines 1..lineCount with their padding removed.
std::vector<std::string> storedLines(const ChapterText& text) {
    std::vector<std::string> lines;
    for (int n = 1; n <= text.lineCount; ++n) {
        std::string line = text.lines[static_cast<std::size_t>(n)];
        EXPECT_EQ(line.size(), 79u) << "slot " << n;
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

struct LoadRun {
    ProgramHarness h;
    LoadResult result = LoadResult::NotLoaded;

    // Loads the bytes as chapter file TEST.HLP.
    explicit LoadRun(std::string_view bytes) {
        h.fake.files.writeFile("TEST.HLP", bytes);
        load("TEST.HLP");
    }
    void load(std::string_view name) {
        h.app.chapterFileName = std::string(name);
        h.app.chapterFileName.resize(12, ' ');
        h.run([&] { result = loadChapter(h.app); });
    }
};

std::string repeat(int count, std::string_view line) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += std::string(line) + "\r\n";
    return lines;
}

TEST(ChapterLoader, LineRules) {
    const std::string head(79, 'H');
    const std::string head72(72, 'H');
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> lines;
        int textColumn;
    };
    const Case cases[] = {
        {"empty lines on top, then the page head", "\r\n\r\n" + crlfLines({head, "one", "two"}),
         {"one", "two"}, 1},
        {"24 non-empty lines: the first and the 24th are heads", repeat(24, "text"),
         std::vector<std::string>(22, "text"), 5},
        {"an empty 24th line is stored, the next non-empty line is the head",
         crlfLines({head}) + repeat(22, "text") + "\r\n" + crlfLines({head, "after"}),
         [] {
             std::vector<std::string> l(22, "text");
             l.push_back("");
             l.push_back("after");
             return l;
         }(),
         1},
        {"empty lines around a page head become one",
         crlfLines({head}) + repeat(21, "text") + "\r\n" + crlfLines({head, "", "after"}),
         [] {
             std::vector<std::string> l(21, "text");
             l.push_back("");
             l.push_back("after");
             return l;
         }(),
         1},
        {"three empty lines become one", crlfLines({head, "a", "", "", "", "b"}), {"a", "", "b"}, 1},
        {"first head of 72 characters indents", crlfLines({head72, "a"}), {"a"}, 5},
        {"first head of 73 characters does not", crlfLines({head72 + "H", "a"}), {"a"}, 1},
        {"later heads do not decide the column", crlfLines({head}) + repeat(22, "t") + crlfLines({"short head", "a"}),
         [] {
             std::vector<std::string> l(22, "t");
             l.push_back("a");
             return l;
         }(),
         1},
        {"a line of spaces is text and ends an empty run", crlfLines({head, "a", "   ", "", "b"}),
         {"a", "", "", "b"}, 1},
        {"a line of spaces can be the page head", crlfLines({"   ", "a"}), {"a"}, 5},
        {"LF alone ends a line too", head + "\na\n\nb\n", {"a", "", "b"}, 1},
        {"a last line without a line end counts", head + "\r\na\r\nb", {"a", "b"}, 1},
        {"a CR inside a line is kept", head + "\r\na\rb\r\n", {"a\rb"}, 1},
        {"code 26 ends the file", head + "\r\na\r\n\x1a" + "b\r\n", {"a"}, 1},
        {"code 26 inside a line ends it there", head + "\r\nab\x1a" + "c\r\n", {"ab"}, 1},
        {"control bytes are stored as they are",
         head + "\r\n" + std::string("A\0\x1b[2J\tB\x7f\xff", 10) + "\r\n",
         {std::string("A\0\x1b[2J\tB\x7f\xff", 10)}, 1},
        {"lines are cut to 79 characters",
         crlfLines({head, std::string(79, 'a'), std::string(80, 'b') + "!", std::string(500, 'c'), "ten chars."}),
         {std::string(79, 'a'), std::string(79, 'b'), std::string(79, 'c'), "ten chars."}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRun run(c.file);
        EXPECT_EQ(run.result, LoadResult::Loaded);
        EXPECT_EQ(storedLines(run.h.app.chapterText), c.lines);
        EXPECT_EQ(run.h.app.chapterText.textColumn, c.textColumn);
        EXPECT_FALSE(run.h.app.escPressed);
        EXPECT_TRUE(rowsBlank(run.h.fake.screen, 22, 24));
        EXPECT_EQ(run.h.fake.files.opens("TEST.HLP"), 1);
    }
}

TEST(ChapterLoader, StoredEmptyLinesAreExactlyBlankLine) {
    LoadRun run(crlfLines({"head", "a", "", "b"}));
    EXPECT_EQ(run.h.app.chapterText.lines[2], BlankLine);
    EXPECT_EQ(run.h.app.chapterText.lines[3], "b" + std::string(78, ' '));
}

TEST(ChapterLoader, FilesWithoutTextAreNotAvailable) {
    struct Case {
        const char* name;
        std::string file;
    };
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
    LoadResult result = LoadResult::Loaded;
    h.run([&] { result = loadChapter(h.app); });
    EXPECT_EQ(result, LoadResult::NotLoaded);
    EXPECT_TRUE(h.app.escPressed);
    EXPECT_TRUE(rowIs(h.fake.screen, 25, NotAvailable));
}

TEST(ChapterLoader, LinesBeyondTheLastSlotAreDropped) {
    LoadRun run(chapterOfLines(1000));
    const ChapterText& text = run.h.app.chapterText;
    EXPECT_EQ(run.result, LoadResult::Loaded);
    EXPECT_EQ(text.lineCount, ChapterLineCapacity);
    EXPECT_EQ(storedLines(text).back(), lineText(299));
    EXPECT_EQ(storedLines(text)[151], lineText(152));
}

// The chapter, then a hole to 16 GiB, loaded as HUGE.HLP.
struct HoledRun {
    ProgramHarness h;
    LoadResult result = LoadResult::NotLoaded;
    explicit HoledRun(const std::string& chapter) {
        h.fake.files.writeFile("HUGE.HLP", chapter);
        std::filesystem::resize_file(h.fake.files.path("HUGE.HLP"), std::uint64_t{16} << 30);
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
        ASSERT_EQ(text.lines[static_cast<std::size_t>(n)], want + "  ") << n;
    }
}

TEST(ChapterLoader, FillingInChunksGivesTheSameLinesAsAtOnce) {
    const std::string file = crlfLines({"head", "alpha", "", "", "beta\rgamma"}) + "\r" +
                             "\n" + repeat(23, "x") + "tail\r";
    ChapterText whole;
    ChapterFiller all(whole);
    all.feed(std::span(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
    all.finish();
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        ChapterText split;
        ChapterFiller parts(split);
        auto bytes = std::span(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        parts.feed(bytes.first(cut));
        parts.feed(bytes.subspan(cut));
        parts.finish();
        ASSERT_EQ(split.lineCount, whole.lineCount) << cut;
        for (int n = 1; n <= whole.lineCount; ++n)
            ASSERT_EQ(split.lines[static_cast<std::size_t>(n)], whole.lines[static_cast<std::size_t>(n)]);
    }
    EXPECT_EQ(storedLines(whole).back(), "tail");
}

TEST(ChapterLoader, ALaterShorterChapterLeavesNothingOfTheEarlierOne) {
    LoadRun run(crlfLines({"head", std::string(79, 'a'), std::string(79, 'b')}));
    run.h.fake.files.writeFile("SHORT.HLP", crlfLines({"head", "x", "", "y"}));
    run.load("SHORT.HLP");
    EXPECT_EQ(storedLines(run.h.app.chapterText), (std::vector<std::string>{"x", "", "y"}));
}

TEST(ChapterLoader, DriveNotReadyOnOpenOrReadRetriesFromTheStart) {
    for (FileOperation operation : {FileOperation::Open, FileOperation::Read}) {
        SCOPED_TRACE(operation == FileOperation::Open ? "open" : "read");
        ProgramHarness h;
        h.fake.files.writeFile("TEST.HLP", chapterOfLines(30));
        h.fake.files.failNext(operation, ErrorCode::DiskNotReady);
        h.app.chapterFileName = "TEST.HLP    ";
        std::vector<std::string> row22AtOpen;
        h.fake.files.onOpen = [&](std::string_view) {
            row22AtOpen.push_back(rowOf(h.fake.screen, 22));
            EXPECT_TRUE(pieceIs(h.fake.screen, 22, 1, "One moment please, reading the chapter ...", 7, 0));
        };
        int prompts = 0;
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
    LoadResult result = LoadResult::Loaded;
    h.run([&] { result = loadChapter(h.app); });
    EXPECT_EQ(result, LoadResult::NotLoaded);
    EXPECT_TRUE(h.app.escPressed);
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
        std::string row = rowOf(h.fake.screen, 19) + rowOf(h.fake.screen, 20);
        EXPECT_NE(row.find("HAS ENDED ABNORMALLY DUE TO A RUN TIME ERROR"), std::string::npos) << row;
        EXPECT_NE(row.find(c.code), std::string::npos) << row;
    }
}

} // namespace
} // namespace qx::testing
