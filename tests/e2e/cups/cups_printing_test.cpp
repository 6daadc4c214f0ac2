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
#include "manual/manual.h"
#include "platform/posix/printer_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qx::e2e {
namespace {

using Files = ChapterFiles;

// The number of pages of a PDF, its title and its paper.
struct PdfInfo {
    int pages = -1;
    std::string title;
    std::string size; // as pdfinfo says it: "595 x 842 pts (A4)"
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
        if (line.starts_with("Page size:"))
            info.size = value();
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

// The characters of a UTF-8 text (the test's own texts, and pdftotext's).
std::u32string charactersOf(std::string_view utf8) {
    std::u32string characters;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int n = 1; n < length && at + n < utf8.size(); ++n)
            c = (c << 6) | (static_cast<unsigned char>(utf8[at + n]) & 0x3F);
        characters += c;
        at += length;
    }
    return characters;
}

std::string utf8Of(std::u32string_view characters) {
    std::string text;
    for (char32_t c : characters) {
        if (c < 0x80) {
            text += static_cast<char>(c);
            continue;
        }
        const Glyph glyph = utf8Glyph(c);
        text.append(glyph.bytes.data(), glyph.length);
    }
    return text;
}

// The lines of a text, split at its line feeds (a CR before one dropped).
std::vector<std::u32string> linesOf(std::u32string_view text) {
    std::vector<std::u32string> lines;
    while (!text.empty()) {
        std::size_t end = text.find(U'\n');
        std::u32string line(text.substr(0, end));
        if (!line.empty() && line.back() == U'\r')
            line.pop_back();
        lines.push_back(line);
        text = end == std::u32string_view::npos ? std::u32string_view() : text.substr(end + 1);
    }
    return lines;
}

// What pdftotext reads from texttopdf's PDFs is the embedded font's glyph
// numbers taken for characters (see the top): so a job's text and its
// source are compared in that form. The key from each character to what
// pdftotext reads for it is learnt from a job of the test's own that prints
// each character once, in short lines between two letters.
class GlyphKey {
  public:
    // Empty when every character was learnt, else what went wrong.
    std::string learn(const PrivateCups& cups, std::u32string_view text) {
        std::set<char32_t> wanted{U' ', U'A'};
        for (char32_t c : text)
            if (c >= U' ')
                wanted.insert(c);
        std::vector<std::u32string> chunks(1);
        for (char32_t c : wanted) {
            if (chunks.back().size() == 30)
                chunks.emplace_back();
            chunks.back() += c;
        }
        std::u32string calibration;
        for (const std::u32string& chunk : chunks)
            calibration += U"A" + chunk + U"A\r\n";
        const fs::path pdf = cups.printReference(utf8Of(calibration) + "\f", "glyph-key.pdf");
        if (pdf.empty())
            return "the job of the glyph key did not complete";
        std::vector<std::u32string> read;
        for (const std::string& page : pagesOf(pdf))
            for (std::u32string line : linesOf(charactersOf(page)))
                if (!(line = trimmed(line, U' ')).empty())
                    read.push_back(line);
        if (read.size() != chunks.size())
            return std::to_string(read.size()) + " lines of the glyph key read, not " +
                   std::to_string(chunks.size());
        for (std::size_t n = 0; n < chunks.size(); ++n) {
            if (read[n].size() != chunks[n].size() + 2)
                return "line " + std::to_string(n + 1) + " of the glyph key read as " + utf8Of(read[n]);
            for (std::size_t i = 0; i < chunks[n].size(); ++i)
                key_[chunks[n][i]] = read[n][i + 1];
        }
        return {};
    }

    // The page's lines as pdftotext reads them, the blanks at their ends
    // aside; none at the page's top and bottom, where pdftotext shows none.
    std::vector<std::string> readAs(std::u32string_view page) const {
        std::vector<std::u32string> lines;
        for (const std::u32string& line : linesOf(page)) {
            std::u32string read;
            for (char32_t c : line)
                read += key_.count(c) ? key_.at(c) : U'\uFFFD';
            lines.push_back(read);
        }
        return tidied(lines);
    }
    // The page of a PDF in the same form.
    std::vector<std::string> tidy(std::u32string_view page) const { return tidied(linesOf(page)); }

  private:
    static std::u32string trimmed(std::u32string_view line, char32_t space) {
        auto blank = [&](char32_t c) { return c == U' ' || c == space; };
        while (!line.empty() && blank(line.back()))
            line.remove_suffix(1);
        while (!line.empty() && blank(line.front()))
            line.remove_prefix(1);
        return std::u32string(line);
    }
    // texttopdf skips a run of blanks rather than print it, and pdftotext
    // fills the gap with as many spaces as it sees fit; a glyph that it reads
    // as a space may join it. Every run is one space on both sides.
    static std::u32string gapsClosed(std::u32string_view line, char32_t space) {
        std::u32string closed;
        for (char32_t c : trimmed(line, space)) {
            const bool blank = c == U' ' || c == space;
            if (!blank || closed.back() != U' ')
                closed += blank ? U' ' : c;
        }
        return closed;
    }
    std::vector<std::string> tidied(const std::vector<std::u32string>& lines) const {
        const char32_t space = key_.count(U' ') ? key_.at(U' ') : U' ';
        std::vector<std::string> tidy;
        for (const std::u32string& line : lines)
            tidy.push_back(utf8Of(gapsClosed(line, space)));
        while (!tidy.empty() && tidy.back().empty())
            tidy.pop_back();
        std::size_t first = 0;
        while (first < tidy.size() && tidy[first].empty())
            ++first;
        return {tidy.begin() + static_cast<std::ptrdiff_t>(first), tidy.end()};
    }

    std::map<char32_t, char32_t> key_;
};

// The pages of a printout (PC bytes) as UTF-8 characters, split at its form
// feeds; the one that ends the printout begins no page.
std::vector<std::u32string> printoutPages(std::string_view printout) {
    std::u32string text = charactersOf(asUtf8(printout));
    std::vector<std::u32string> pages;
    for (std::size_t at; (at = text.find(U'\f')) != std::u32string::npos; text.erase(0, at + 1))
        pages.push_back(text.substr(0, at));
    if (!text.empty())
        pages.push_back(text);
    return pages;
}

// The job's PDF holds the printout page by page on the paper: as many sheets
// as form feeds, and on each the printout's lines, none wrapped or lost.
void expectWholeOnPaper(const GlyphKey& key, const fs::path& job, std::string_view printout,
                        std::string_view paper) {
    EXPECT_TRUE(isOnePdf(job));
    const PdfInfo info = infoOf(job);
    EXPECT_NE(info.size.find(std::string("(") + std::string(paper) + ")"), std::string::npos) << info.size;
    EXPECT_EQ(info.pages, formFeeds(printout));
    const std::vector<std::u32string> wanted = printoutPages(printout);
    const std::vector<std::string> got = pagesOf(job);
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t page = 0; page < got.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const std::vector<std::string> printed = key.tidy(charactersOf(got[page]));
        const std::vector<std::string> meant = key.readAs(wanted[page]);
        EXPECT_EQ(printed.size(), meant.size());
        // The first line that differs, as the page goes on from it.
        for (std::size_t n = 0; n < std::min(printed.size(), meant.size()); ++n)
            if (printed[n] != meant[n]) {
                ADD_FAILURE() << "line " << n + 1 << " printed as\n" << printed[n] << "\nnot\n" << meant[n];
                break;
            }
    }
}

// Two pages of 59 lines of 80 columns, the widest that the layout must fit,
// each line its own.
std::string eightyColumns() {
    std::string text;
    for (int page = 1; page <= 2; ++page) {
        for (int line = 1; line <= PageLength; ++line) {
            std::string row = "Page " + std::to_string(page) + " line " + std::to_string(line) + " ";
            for (char c = 'a'; row.size() < 79; c = c == 'z' ? 'a' : static_cast<char>(c + 1))
                row += c;
            text += row + "|\r\n";
        }
        text += '\f';
    }
    return text;
}

// The demo's 25 chapters, by their file names.
Files demoChapters() {
    Files files;
    for (int row = 1; row <= 25; ++row) {
        const std::string name(fileName(row));
        files.push_back({name, readAll(fs::path(QX_DEMO_DIR) / name)});
    }
    return files;
}

// Prints all the demo's chapters (the cover and contents first) with the
// program's default route, and a job
// of 80 columns of the test's own with the same layout, on A4 and on Letter.
// The widest of the demo's lines are 79 columns.
TEST(CupsPrinting, OnA4AndLetterNoLineWrapsAndTheSheetsAreTheFormFeeds) {
    PrivateCups cups;
    if (!cups.missing.empty())
        GTEST_SKIP() << cups.missing;
    ASSERT_EQ(cups.broken, "");

    const Files files = demoChapters();
    int widest = 0;
    Meant meant = meantBy({plainKey('M'), extendedKey(keys::Home), plainKey('A'), plainKey('N')}, files);
    // From chapter 1 the cover and contents come first.
    ASSERT_EQ(meant.printouts.size(), 26u);
    std::string everything = eightyColumns();
    for (const std::string& printout : meant.printouts) {
        everything += printout;
        for (const std::u32string& page : printoutPages(printout))
            for (const std::u32string& line : linesOf(page))
                widest = std::max(widest, static_cast<int>(line.size()));
    }
    ASSERT_EQ(widest, 79);
    GlyphKey key;
    ASSERT_EQ(key.learn(cups, charactersOf(asUtf8(everything))), "");

    int sheets = 0;
    for (std::string_view paper : {"A4", "letter"}) {
        SCOPED_TRACE(paper);
        ASSERT_TRUE(cups.usePageSize(paper == "A4" ? "A4" : "Letter"));
        const fs::path own = cups.printReference(eightyColumns(), "eighty.pdf", PageLayoutOptions);
        ASSERT_FALSE(own.empty());
        expectWholeOnPaper(key, own, eightyColumns(), paper);

        SessionOptions options;
        options.environment = {{"QX_PRINTER", ""}, {"CUPS_SERVER", cups.socket()}};
        PtySession s(options);
        openManual(s, files);
        s.send("7"); // the keypad's Home: chapter 1
        ASSERT_TRUE(s.waitUntil([&] { return pcBackground(s.cell(3, 13)) == 7; })) << s.dump();
        printWithoutFault(s, "a");
        const std::vector<Job> held = cups.jobs("not-completed");
        ASSERT_EQ(held.size(), meant.printouts.size()) << cups.run("lpstat -o").output;
        for (std::size_t n = 0; n < held.size(); ++n) {
            SCOPED_TRACE(meant.titles[n]);
            const fs::path job = cups.releaseAndWait(held[n].id, "chapter.pdf");
            ASSERT_FALSE(job.empty()) << "the job did not complete\n"
                                      << readAll(cups.root() / "log" / "error_log");
            expectWholeOnPaper(key, job, meant.printouts[n], paper);
            sheets += infoOf(job).pages;
        }
    }
    std::printf("cups: the demo's cover, contents and 25 chapters on A4 and Letter, %d sheets\n", sheets);
}

// Under ISO-8859-1 the default route still gives lp UTF-8: a chapter with
// frames and accents prints whole, every character the one meant.
TEST(CupsPrinting, UnderIso88591AChapterWithFramesAndAccentsPrintsWhole) {
    PrivateCups cups;
    if (!cups.missing.empty())
        GTEST_SKIP() << cups.missing;
    ASSERT_EQ(cups.broken, "");

    SessionOptions options = terminalOf("xterm-256color", "en_US.ISO-8859-1");
    PtySession holder(options); // never started: its directory holds the locale
    const fs::path locales = holder.sideDirectory() / "locales";
    fs::create_directories(locales);
    if (std::system(("localedef -i en_US -f ISO-8859-1 '" + (locales / "en_US.ISO-8859-1").string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build an ISO-8859-1 locale here";

    // A framed table with accented names, 79 columns wide, and a box
    // around a warning.
    auto row = [](std::string_view left, std::string_view right) {
        std::string line = "\xb3 ";
        line += left;
        line.resize(40, ' ');
        line += "\xb3 ";
        line += right;
        line.resize(78, ' ');
        return line + "\xb3";
    };
    const std::vector<std::string> lines = {
        "\xda" + std::string(39, '\xc4') + "\xc2" + std::string(38, '\xc4') + "\xbf",
        row("Soci\x82t\x82 G\x82n\x82rale", "Caf\x82 du March\x82"),
        row("Cr\x8a" "merie \x85 Z\x81rich", "Fa\x87" "ade, \x84rger, \x94l, na\x8bve"),
        "\xc3" + std::string(39, '\xc4') + "\xc5" + std::string(38, '\xc4') + "\xb4",
        row("Total \x9c" "12 \xab", "\xf8 25, \xe6m, \xe1"),
        "\xc0" + std::string(39, '\xc4') + "\xc1" + std::string(38, '\xc4') + "\xd9",
        "",
        "\xc9" + std::string(30, '\xcd') + "\xbb",
        "\xba Warning: the disk is full! \xb0\xb1\xb2 \xba",
        "\xc8" + std::string(30, '\xcd') + "\xbc",
    };
    // That table of the test's own, and the demo's chapter 5 (two lines up
    // from chapter 7), which frames its securities with accented names.
    struct Case {
        const char* name;
        Files files;
        std::vector<KeyCode> keys;
        std::size_t ups;
    };
    const Case cases[] = {
        {"a table of the test's own",
         {{std::string(testing::FirstSelectedFile), testing::chapterFile(lines)}},
         {plainKey('M'), plainKey('P'), plainKey('N')},
         0},
        {"the demo's chapter 5",
         demoChapters(),
         {plainKey('M'), extendedKey(keys::Up), extendedKey(keys::Up), plainKey('P'), plainKey('N')},
         2},
    };
    ASSERT_TRUE(cups.usePageSize("A4"));
    options.environment = {{"QX_PRINTER", ""}, {"CUPS_SERVER", cups.socket()}, {"LOCPATH", locales.string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Meant meant = meantBy(c.keys, c.files);
        ASSERT_EQ(meant.printouts.size(), 1u);
        // Frames and accents both, or the case shows nothing.
        EXPECT_NE(meant.printouts[0].find('\xc4'), std::string::npos);
        EXPECT_NE(meant.printouts[0].find('\x82'), std::string::npos);
        GlyphKey key;
        ASSERT_EQ(key.learn(cups, charactersOf(asUtf8(meant.printouts[0]))), "");

        PtySession s(options);
        openManual(s, c.files);
        // The keypad's Up, one key at a time, to the row of the chapter.
        for (int row = 8; row > 8 - static_cast<int>(c.ups); --row) {
            s.send("8");
            ASSERT_TRUE(s.waitUntil([&] { return pcBackground(s.cell(row, 13)) == 7; })) << s.dump();
        }
        printWithoutFault(s, "p");
        const std::vector<Job> held = cups.jobs("not-completed");
        ASSERT_EQ(held.size(), 1u) << cups.run("lpstat -o").output;
        const fs::path job = cups.releaseAndWait(held[0].id, "latin1.pdf");
        ASSERT_FALSE(job.empty()) << "the job did not complete\n" << readAll(cups.root() / "log" / "error_log");
        expectWholeOnPaper(key, job, meant.printouts[0], "A4");
    }
}

} // namespace
} // namespace qx::e2e
