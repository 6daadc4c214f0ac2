// The chapter viewer in a pseudo-terminal (80 x 25, TERM=xterm-256color),
// beside less paging the same 299 lines in the same run: bytes written and
// latency per key for Down x50, Up x50, PgDn x10, PgUp x10, End and Home.
// Latency is the time from sending the key to the last byte of the answer.
// Every line is a full 79 characters, the worst case for a one-line step.
// With --show, the bytes of one step of each kind are printed, escaped.
#include "pty_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace qx::e2e;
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

template <typename T> T percentile(std::vector<T> values, double p) {
    std::sort(values.begin(), values.end());
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

std::map<std::string, Figures> run(PtySession& s, const std::vector<KeyKind>& kinds) {
    std::map<std::string, Figures> figures;
    for (const KeyKind& kind : kinds)
        for (int i = 0; i < kind.count; ++i)
            press(s, kind.bytes, figures[kind.name]);
    return figures;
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

} // namespace

int main(int argc, char** argv) {
    const bool show = argc > 1 && std::string_view(argv[1]) == "--show";
    const std::vector<std::string> lines = chapterLines();
    const std::vector<KeyKind> kinds = {
        {"Down", "\x1bOB", 50}, {"Up", "\x1bOA", 50},  {"PgDn", "\x1b[6~", 10},
        {"PgUp", "\x1b[5~", 10}, {"End", "\x1bOF", 1}, {"Home", "\x1bOH", 1},
    };

    std::map<std::string, Figures> ours;
    {
        PtySession s;
        s.writeFile("QXUSERM3.HLP", chapterFile(lines));
        s.start();
        if (!s.waitForText("Chapter 7 explains")) {
            std::fprintf(stderr, "qxstart did not show its start screen\n");
            return 1;
        }
        s.send("m");
        s.waitForText("USER MANUAL DISPLAY SCREEN");
        s.send("v");
        if (!s.waitForRow(3, lines[0])) {
            std::fprintf(stderr, "the viewer did not open\n%s\n", s.dump().c_str());
            return 1;
        }
        s.settle(std::chrono::milliseconds(200));
        if (!s.keypadTransmitOn())
            std::fprintf(stderr, "note: qxstart left the cursor keys in normal mode\n");
        ours = run(s, kinds);
    }

    std::map<std::string, Figures> theirs;
    char pattern[] = "/tmp/qxbench-less-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    std::filesystem::path side(pattern);
    {
        std::ofstream text(side / "chapter.txt");
        for (const std::string& line : lines)
            text << line << "\n";
        std::ofstream script(side / "less.sh");
        script << "#!/bin/sh\nLESSHISTFILE=- exec less " << (side / "chapter.txt").string() << "\n";
    }
    std::filesystem::permissions(side / "less.sh", std::filesystem::perms::owner_all);
    {
        SessionOptions options;
        options.program = (side / "less.sh").string();
        PtySession s(options);
        s.start();
        if (!s.waitForRow(1, lines[0])) {
            std::fprintf(stderr, "less did not show the text\n");
            return 1;
        }
        s.settle(std::chrono::milliseconds(200));
        theirs = run(s, kinds);
        s.send("q");
        s.waitForExit();
    }
    std::filesystem::remove_all(side);

    std::printf("%-5s %5s | %-28s | %-28s | %s\n", "key", "count", "qxstart bytes  median/p95 us",
                "less bytes     median/p95 us", "bytes ratio, latency ratio");
    for (const KeyKind& kind : kinds) {
        const Figures& a = ours[kind.name];
        const Figures& b = theirs[kind.name];
        std::size_t aBytes = percentile(a.bytes, 0.5), bBytes = percentile(b.bytes, 0.5);
        double aMedian = percentile(a.micros, 0.5), bMedian = percentile(b.micros, 0.5);
        std::printf("%-5s %5d | %5zu (max %5zu) %6.0f/%6.0f | %5zu (max %5zu) %6.0f/%6.0f | %5.2f %5.2f\n",
                    kind.name, kind.count, aBytes, *std::max_element(a.bytes.begin(), a.bytes.end()),
                    aMedian, percentile(a.micros, 0.95), bBytes,
                    *std::max_element(b.bytes.begin(), b.bytes.end()), bMedian,
                    percentile(b.micros, 0.95), static_cast<double>(aBytes) / static_cast<double>(bBytes),
                    aMedian / bMedian);
    }
    if (show)
        for (const KeyKind& kind : kinds)
            std::printf("\n%s, qxstart: %s\n%s, largest: %s\n%s, less: %s\n", kind.name,
                        escaped(ours[kind.name].sample).c_str(), kind.name,
                        escaped(ours[kind.name].largest).c_str(), kind.name,
                        escaped(theirs[kind.name].sample).c_str());
    return 0;
}
