// The chapter viewer in pseudo-terminals (TERM=xterm-256color, or the entry
// named by --term NAME), beside less
// paging the same 299 lines in the same run: bytes written and latency per
// key for Down x50, Up x50, PgDn x10, PgUp x10, End and Home, in grey on black
// (scheme 0) and in the demo's blue scheme 2, at 80 x 25 and at 200 x 60.
// The programs take their keys in turn, so that all of them see the same
// machine. Latency is the time from sending the key to the last byte of the
// answer. Every line is a full 79 characters, the worst case for a one-line
// step. With --show, the bytes of one step of each kind are printed, escaped.
// An entry without background-colour erase (screen, tmux-256color) shows
// what blanks in a colour cost where they must be written.
#include "side_by_side.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace qx::bench;
using Clock = std::chrono::steady_clock;

// 299 full-width lines of words, different on every line, as a real chapter's are.
std::vector<std::string> chapterLines() {
    static const char* words[] = {"portfolio", "security", "quote", "transaction", "the", "of",
                                  "register", "price", "shares", "report", "value", "return",
                                  "and", "a", "is", "date", "cost", "sale", "purchase", "to"};
    std::uint32_t seed = 12345;
    std::vector<std::string> lines;
    for (int n = 1; n <= 299; ++n) {
        std::string line = "Line " + std::to_string(n) + ":";
        while (line.size() < 79) {
            seed = seed * 1103515245 + 12345;
            line += " ";
            line += words[(seed >> 16) % 20];
        }
        line.resize(79);
        if (line.back() == ' ')
            line.back() = '.'; // full width to the last column
        lines.push_back(line);
    }
    return lines;
}

// The same lines as a chapter file: pages of a head and 22 lines, CR LF.
std::string chapterFile(const std::vector<std::string>& lines) {
    std::string file;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 22 == 0)
            file += "QUORVEX 3.00 USER MANUAL                 Chapter 7                         Page " +
                    std::to_string(i / 22 + 1) + "\r\n";
        file += lines[i] + "\r\n";
    }
    return file;
}

struct KeyKind {
    const char* name;
    std::string bytes; // as sent with the application cursor keys on
    int count;
};

struct Figures {
    std::vector<std::size_t> bytes;
    std::vector<double> micros;
    std::string sample;  // the bytes of the last step, for --show
    std::string largest; // and of the largest
};

// Sends the key and reads until no output has come for the quiet spell.
void press(PtySession& s, const std::string& bytes, Figures& figures) {
    const auto quiet = std::chrono::milliseconds(30);
    std::size_t mark = s.mark();
    Clock::time_point sent = Clock::now();
    Clock::time_point last = sent;
    std::size_t seen = mark;
    s.send(bytes);
    s.waitUntil(
        [&] {
            if (s.mark() != seen) {
                seen = s.mark();
                last = Clock::now();
            }
            return seen > mark && Clock::now() - last >= quiet;
        },
        std::chrono::seconds(5));
    figures.bytes.push_back(s.mark() - mark);
    figures.sample = std::string(s.outputSince(mark));
    if (figures.sample.size() > figures.largest.size())
        figures.largest = figures.sample;
    figures.micros.push_back(std::chrono::duration<double, std::micro>(last - sent).count());
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One program paging the chapter, and what its keys cost.
struct Pager {
    const char* name;
    std::unique_ptr<PtySession> session;
    std::map<std::string, Figures> figures;
    long hwmKilobytes = 0;
};

std::unique_ptr<PtySession> openViewer(const std::vector<std::string>& lines, const std::string& term,
                                       char scheme, int rows, int columns) {
    SessionOptions options = terminalOf(term);
    options.rows = rows;
    options.columns = columns;
    auto s = std::make_unique<PtySession>(options);
    s->writeFile("QXUSERM3.HLP", chapterFile(lines));
    s->writeFile("QXSETUP3.CTL", setupRecord(scheme));
    s->start();
    if (!s->waitForText("Chapter 7 explains"))
        return nullptr;
    s->send("m");
    s->waitForText("USER MANUAL DISPLAY SCREEN");
    s->send("v");
    if (!s->waitForRow(3, lines[0]))
        return nullptr;
    s->settle(std::chrono::milliseconds(200));
    return s;
}

std::unique_ptr<PtySession> openLess(const std::filesystem::path& text, const std::string& firstLine,
                                     const std::string& term, int rows, int columns) {
    auto s = std::make_unique<PtySession>(lessOptions({text.string()}, term, rows, columns));
    s->start();
    if (!s->waitForRow(1, firstLine))
        return nullptr;
    s->settle(std::chrono::milliseconds(200));
    return s;
}

// The table of the medians, this build beside less, and with --show the
// bytes of each key.
void report(std::span<Pager> pagers, const std::vector<KeyKind>& kinds, const std::string& term, bool show) {
    auto bytes = [&](int pager, const char* key) { return median(pagers[static_cast<std::size_t>(pager)].figures[key].bytes); };
    auto latency = [&](int pager, const char* key) { return median(pagers[static_cast<std::size_t>(pager)].figures[key].micros); };
    const std::string title = "viewer, 299-line chapter, " + term + "; medians per key (bytes, microseconds)";
    printHead(title.c_str());
    printRow("Down bytes, grey on black (scheme 0)", bytes(0, "Down"), bytes(1, "Down"), timesLess(1.0));
    printRow("Down bytes, blue scheme 2", bytes(2, "Down"), bytes(1, "Down"), timesLess(1.1));
    printRow("Up bytes, grey on black (scheme 0)", bytes(0, "Up"), bytes(1, "Up"), timesLess(1.0));
    printRow("Up bytes, blue scheme 2", bytes(2, "Up"), bytes(1, "Up"), timesLess(1.1));
    printRow("PgDn bytes", bytes(0, "PgDn"), bytes(1, "PgDn"), atMost(1800));
    printRow("PgUp bytes", bytes(0, "PgUp"), bytes(1, "PgUp"), noTarget());
    printRow("Down latency us", latency(0, "Down"), latency(1, "Down"), timesLess(1.05));
    printRow("Up latency us", latency(0, "Up"), latency(1, "Up"), noTarget());
    printRow("Down latency us, blue scheme 2", latency(2, "Down"), latency(1, "Down"), noTarget());
    printRow("Down latency, 200 x 60 / 80 x 25 (each own)", latency(3, "Down") / latency(0, "Down"),
             latency(4, "Down") / latency(1, "Down"), atMost(1.15));
    printRow("Down bytes, 200 x 60", bytes(3, "Down"), bytes(4, "Down"), noTarget());
    printRow("VmHWM MB after the keys", pagers[0].hwmKilobytes / 1024.0, pagers[1].hwmKilobytes / 1024.0,
             atMost(2.4, " MB"));
    if (show)
        for (const KeyKind& kind : kinds)
            for (const Pager& pager : pagers)
                std::printf("\n%s, %s: %s\n%s, %s, largest: %s\n", kind.name, pager.name,
                            escaped(pager.figures.at(kind.name).sample).c_str(), kind.name, pager.name,
                            escaped(pager.figures.at(kind.name).largest).c_str());
}

} // namespace

int main(int argc, char** argv) {
    bool show = false;
    std::string term = "xterm-256color";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--show") {
            show = true;
        } else if (argument == "--term" && i + 1 < argc) {
            term = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--show] [--term NAME]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<std::string> lines = chapterLines();
    const std::vector<KeyKind> kinds = {
        {"Down", "\x1bOB", 50}, {"Up", "\x1bOA", 50},  {"PgDn", "\x1b[6~", 10},
        {"PgUp", "\x1b[5~", 10}, {"End", "\x1bOF", 1}, {"Home", "\x1bOH", 1},
    };

    char pattern[] = "/tmp/qxbench-less-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path side(pattern);
    {
        std::ofstream text(side / "chapter.txt");
        for (const std::string& line : lines)
            text << line << "\n";
    }
    Pager pagers[] = {
        {"qxstart", openViewer(lines, term, '0', 25, 80), {}},
        {"less", openLess(side / "chapter.txt", lines[0], term, 25, 80), {}},
        {"qxstart blue", openViewer(lines, term, '2', 25, 80), {}},
        {"qxstart 200x60", openViewer(lines, term, '0', 60, 200), {}},
        {"less 200x60", openLess(side / "chapter.txt", lines[0], term, 60, 200), {}},
    };
    for (const Pager& pager : pagers)
        if (!pager.session) {
            std::fprintf(stderr, "%s did not show the chapter\n", pager.name);
            return 1;
        }
    if (!pagers[0].session->keypadTransmitOn())
        std::fprintf(stderr, "note: qxstart left the cursor keys in normal mode\n");
    // Each key goes to every program in turn, so that a busy spell of the
    // machine falls on all of them alike.
    for (const KeyKind& kind : kinds)
        for (int i = 0; i < kind.count; ++i)
            for (Pager& pager : pagers)
                press(*pager.session, kind.bytes, pager.figures[kind.name]);
    for (Pager& pager : pagers)
        pager.hwmKilobytes = peakResidentKilobytes(pager.session->pid());
    for (Pager& pager : pagers)
        pager.session.reset();
    std::filesystem::remove_all(side);

    report(pagers, kinds, term, show);
    return 0;
}
