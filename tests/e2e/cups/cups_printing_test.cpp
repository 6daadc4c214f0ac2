// Printing through a real CUPS: a cupsd of the test's own, its configuration,
// spool, state and socket in a temporary folder, with one queue whose device
// is a file, made into PDF by the generic PDF driver of cups-filters. Never
// the machine's own cupsd or printers: lp, lpstat and lpadmin are pointed at
// the private socket (CUPS_SERVER). The program prints with its default route,
// lp on the search path. Each job must complete under its title, with the
// pages of the printout and its text.
//
// The text of a PDF made by texttopdf reads back through pdftotext as the
// font's glyph numbers, not as characters (the font is embedded without a
// map back to Unicode). So the PDF of each of the program's jobs is compared
// with the PDF of a job of the test's own, made from the printout the
// program meant (its PC characters turned into UTF-8 by the glyph table),
// page by page and character by character.
#include "long_printout.h"
#include "private_cups.h"
#include "pty_session.h"

#include "../manual/manual_fixtures.h"
#include "../printing/printing_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qx::e2e {
namespace {

using Files = ChapterFiles;

// The number of pages of a PDF, and its title.
struct PdfInfo {
    int pages = -1;
    std::string title;
};

PdfInfo infoOf(const fs::path& pdf) {
    PdfInfo info;
    std::istringstream lines(runCommand("pdfinfo " + shellQuoted(pdf.string())).output);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&] {
            std::size_t at = line.find_first_not_of(' ', line.find(':') + 1);
            return at == std::string::npos ? std::string() : line.substr(at);
        };
        if (line.starts_with("Pages:"))
            info.pages = std::atoi(value().c_str());
        if (line.starts_with("Title:"))
            info.title = value();
    }
    return info;
}

// The pages of a PDF's text as pdftotext reads it.
std::vector<std::string> pagesOf(const fs::path& pdf) {
    std::string text = runCommand("pdftotext -layout " + shellQuoted(pdf.string()) + " -").output;
    std::vector<std::string> pages;
    for (std::size_t at; (at = text.find('\f')) != std::string::npos; text.erase(0, at + 1))
        pages.push_back(text.substr(0, at));
    return pages;
}

// The file holds one PDF: one header and one end-of-file mark (the generic
// PDF driver puts printer commands around it). The scheduler writes into the
// queue's file without truncating it, and a reader of PDFs would take a
// longer job's leftovers behind the PDF in its stride.
bool isOnePdf(const fs::path& pdf) {
    const std::string bytes = readAll(pdf);
    auto count = [&](std::string_view mark) {
        int found = 0;
        for (std::size_t at = bytes.find(mark); at != std::string::npos;
             at = bytes.find(mark, at + 1))
            ++found;
        return found;
    };
    return count("%PDF-") == 1 && count("%%EOF") == 1;
}

int formFeeds(std::string_view printout) {
    int count = 0;
    for (char c : printout)
        count += c == '\f';
    return count;
}

// Frames of double and single rules around runs of every PC character from
// 128 to 255, and text with the accents and signs of a real manual: 70
// lines, two pages.
std::vector<std::string> framedChapter() {
    // A line of 72: the corners or sides, and what lies between them.
    auto framed = [](char left, std::string between, char right) {
        between.resize(70, ' ');
        between.insert(between.begin(), left);
        between.push_back(right);
        return between;
    };
    std::vector<std::string> lines;
    for (int block = 0; block < 10; ++block) {
        std::string run(" ");
        for (int byte = 128 + block * 13; byte < 128 + block * 13 + 13 && byte < 256; ++byte)
            run.push_back(static_cast<char>(byte));
        lines.push_back(framed('\xc9', std::string(70, '\xcd'), '\xbb'));
        lines.push_back(framed('\xba', run, '\xba'));
        lines.push_back(framed('\xba', " Caf\x82 \x9c" "12 \xab  \xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf  \xe0\xe1\xe2\xe3 \xf8\xfd",
                               '\xba'));
        lines.push_back(framed('\xc8', std::string(70, '\xcd'), '\xbc'));
        lines.push_back(framed('\xda', std::string(70, '\xc4'), '\xbf'));
        lines.push_back(framed('\xc0', std::string(70, '\xc4'), '\xd9'));
        lines.emplace_back();
    }
    return lines;
}

// The printouts, titles and keys of a run on the fake platform.
struct Meant {
    std::vector<std::string> printouts;
    std::vector<std::string> titles;
};

Meant meantBy(const std::vector<KeyCode>& keys, const Files& files) {
    testing::ProgramHarness h;
    for (const auto& [name, bytes] : files)
        h.fake.files.writeFile(name, bytes);
    for (KeyCode key : keys)
        h.fake.keyboard.press(key);
    h.runProgram();
    return {h.fake.printer.printouts, h.fake.printer.titles};
}

// Prints with the action on the real program, which tells no fault.
void printWithoutFault(PtySession& s, std::string_view action) {
    printWith(s, action);
    EXPECT_EQ(s.rowTrimmed(25), "") << s.dump();
}

// Chapter 7 (the one selected when the manual opens) framed, appendices C and D short.
Files printedChapters() {
    return {
        {std::string(testing::FirstSelectedFile), testing::chapterFile(framedChapter())},
        {std::string(fileName(24)), testing::chapterFile({"Appendix C: \x9c" "12 \xab, caf\x82.", "", "\xb0\xb1\xb2"})},
        {std::string(fileName(25)), testing::chapterFile({"Appendix D \xc9\xcd\xbb \xc8\xcd\xbc"})},
    };
}

TEST(CupsPrinting, ChaptersAndTheContentsPrintWholeUnderTheirTitles) {
    PrivateCups cups;
    if (!cups.missing.empty())
        GTEST_SKIP() << cups.missing;
    ASSERT_EQ(cups.broken, "");

    const Files files = printedChapters();
    const KeyCode pageDown = extendedKey(keys::PageDown), up = extendedKey(keys::Up);
    Meant meant = meantBy({plainKey('M'), plainKey('P'), plainKey('N'), plainKey('T'), plainKey('N'), pageDown, up,
                           plainKey('A'), plainKey('N')},
                          files);
    ASSERT_EQ(meant.printouts.size(), 4u);

    SessionOptions options;
    options.environment = {{"QX_PRINTER", ""}, {"CUPS_SERVER", cups.socket()}};
    PtySession s(options);
    openManual(s, files);
    printWithoutFault(s, "p");
    printWithoutFault(s, "t");
    // Keypad PgDn to appendix D, then up to appendix C; one key at a time.
    for (auto [key, row] : {std::pair{"3", 19}, {"8", 18}}) {
        s.send(key);
        ASSERT_TRUE(s.waitUntil([&, row = row] { return pcBackground(s.cell(row, 13)) == 7; })) << s.dump();
    }
    printWithoutFault(s, "a");

    std::vector<Job> held = cups.jobs("not-completed");
    ASSERT_EQ(held.size(), meant.printouts.size()) << cups.run("lpstat -o").output;
    std::size_t compared = 0;
    int pages = 0;
    for (std::size_t n = 0; n < held.size(); ++n) {
        SCOPED_TRACE(meant.titles[n]);
        EXPECT_EQ(held[n].name, meant.titles[n]);
        const fs::path job = cups.releaseAndWait(held[n].id, "job-" + std::to_string(n) + ".pdf");
        ASSERT_FALSE(job.empty()) << "the job did not complete\n" << readAll(cups.root() / "log" / "error_log");
        const std::string text = asUtf8(meant.printouts[n]);
        const fs::path reference = cups.printReference(text, "reference-" + std::to_string(n) + ".pdf");
        ASSERT_FALSE(reference.empty()) << "the test's own job did not complete";

        EXPECT_TRUE(isOnePdf(job));
        EXPECT_TRUE(isOnePdf(reference));
        const PdfInfo info = infoOf(job);
        EXPECT_EQ(info.title, meant.titles[n]);
        EXPECT_EQ(info.pages, formFeeds(meant.printouts[n]));
        EXPECT_EQ(infoOf(reference).pages, info.pages);
        const std::vector<std::string> got = pagesOf(job), wanted = pagesOf(reference);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(info.pages));
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t page = 0; page < got.size(); ++page) {
            EXPECT_EQ(got[page], wanted[page]) << "page " << page + 1;
            for (char c : wanted[page])
                compared += c != ' ' && c != '\n';
        }
        pages += info.pages;
    }
    // Every job of the program is listed as completed (the scheduler drops
    // the names of completed jobs from what it lists; they were checked
    // while the jobs were held, and in the PDFs).
    const std::string list = cups.run("lpstat -W completed -o").output;
    for (const Job& job : held)
        EXPECT_NE(list.find(std::string(Queue) + "-" + std::to_string(job.id) + " "), std::string::npos) << list;
    std::printf("cups: %zu jobs, %d pages, %zu characters compared\n", held.size(), pages, compared);
}

} // namespace
} // namespace qx::e2e
