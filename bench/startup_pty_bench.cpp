// Start-up in a pseudo-terminal (80 x 25): from the start of the process to
// its first complete screen, the bytes written for it, how often they switch
// to or from the alternate screen, and the peak resident memory (VmHWM) while
// it waits; for qxstart's start screen (grey on black, and in the demo's blue
// scheme) and, in the same run, for less opening a 25-line file, under
// TERM=xterm-256color and tmux-256color (whose entry has no background colour
// erase), or instead of the latter the entry named by --term NAME. With
// --packaged PATH the same figures of another build of qxstart (the one of
// the Debian package) stand beside them. Runs alternate between the
// programs so that all see the same machine.
#include "side_by_side.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qx::bench;
using Clock = std::chrono::steady_clock;

constexpr int Runs = 40;

struct Series {
    std::vector<double> micros;
    std::vector<double> bytes;
    std::vector<double> switches;
    std::vector<long> hwm;
};

// Starts the program, waits until its screen is complete, takes the figures, ends it.
bool measure(PtySession& s, const std::function<bool()>& complete, std::string_view quitKey,
             Series& series) {
    Clock::time_point started = Clock::now();
    s.start();
    if (!s.waitUntil(complete, std::chrono::seconds(10)))
        return false;
    series.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    series.bytes.push_back(static_cast<double>(s.output().size()));
    series.switches.push_back(alternateScreenSwitches(s.output()));
    series.hwm.push_back(peakResidentKilobytes(s.pid()));
    s.send(quitKey);
    s.waitForExit();
    return true;
}

struct Program {
    const char* name;
    bool less;
    std::string term;
    char scheme;
    Series series;
    std::string path = {}; // empty: the qxstart of this build
};

// One run of one program: its start-up measured into its series. False, with
// what it showed, when it did not show its first screen.
bool runOnce(Program& program, const std::filesystem::path& text, const std::string& lastInstruction) {
    if (program.less) {
        PtySession s(lessOptions({text.string()}, program.term));
        if (!measure(
                s,
                [&] {
                    return s.rowTrimmed(24).rfind("Line 24 ", 0) == 0 &&
                           s.rowTrimmed(25).find("twenty-five") != std::string::npos;
                },
                "q", program.series)) {
            std::fprintf(stderr, "less did not show the file:\n%s\n", s.dump().c_str());
            return false;
        }
    } else {
        SessionOptions options = terminalOf(program.term);
        options.program = program.path;
        PtySession s(options);
        s.writeFile("QXSETUP3.CTL", setupRecord(program.scheme));
        if (!measure(
                s,
                [&] {
                    CursorState c = s.cursor();
                    return c.visible && c.row == 24 && c.column == 80 &&
                           s.rowTrimmed(24) == lastInstruction;
                },
                "\x1b", program.series)) {
            std::fprintf(stderr, "%s did not show its start screen:\n%s\n", program.name,
                         s.dump().c_str());
            return false;
        }
    }
    return true;
}

// The table of the medians: this build beside less, and the packaged build
// where there is one.
void report(const std::vector<Program>& programs, const std::string& other, const std::string& packaged) {
    auto of = [&](std::size_t i) -> const Series& { return programs[i].series; };
    auto maxHwm = [&](std::size_t i) {
        return static_cast<double>(*std::max_element(of(i).hwm.begin(), of(i).hwm.end())) / 1024.0;
    };
    char title[120];
    std::snprintf(title, sizeof title, "start-up to the first complete screen, %d runs each, medians", Runs);
    printHead(title);
    printRow("time us, xterm-256color", median(of(0).micros), median(of(2).micros), timesLess(1.0));
    printRow("time us, " + other, median(of(3).micros), median(of(5).micros), noTarget());
    printRow("bytes, xterm-256color", median(of(0).bytes), median(of(2).bytes), noTarget());
    printRow("bytes, xterm-256color, blue scheme 2", median(of(1).bytes), median(of(2).bytes), noTarget());
    printRow("bytes, " + other, median(of(3).bytes), median(of(5).bytes), timesLess(1.25));
    printRow("bytes, " + other + ", blue scheme 2", median(of(4).bytes), median(of(5).bytes), timesLess(1.25));
    printRow("alternate-screen switches, xterm-256color", median(of(0).switches), median(of(2).switches),
             timesLess(1.0));
    printRow("alternate-screen switches, " + other, median(of(3).switches), median(of(5).switches),
             timesLess(1.0));
    printRow("VmHWM MB at the first screen (largest)", maxHwm(0), maxHwm(2), atMost(2.4, " MB"));
    if (!packaged.empty()) {
        std::printf("\nthe packaged build (%s) in the same runs, beside less\n", packaged.c_str());
        printRow("packaged: time us, xterm-256color", median(of(6).micros), median(of(2).micros),
                 timesLess(1.0));
        printRow("packaged: time us, " + other, median(of(7).micros), median(of(5).micros), noTarget());
        printRow("packaged: bytes, " + other, median(of(7).bytes), median(of(5).bytes), timesLess(1.25));
        printRow("packaged: VmHWM MB, xterm-256color (largest)", maxHwm(6), maxHwm(2),
                 timesLess(1.0));
        printRow("packaged: VmHWM MB, " + other + " (largest)", maxHwm(7), maxHwm(5), timesLess(1.0));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string other = "tmux-256color";
    std::string packaged;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 < argc && option == "--term") {
            other = argv[i + 1];
        } else if (i + 1 < argc && option == "--packaged") {
            packaged = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--term NAME] [--packaged PATH]\n", argv[0]);
            return 2;
        }
    }
    const std::string lastInstruction =
        "Chapter 7 explains how to print the manual; Appendix C has product information.";

    char pattern[] = "/tmp/qxbench-start-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::filesystem::path side(pattern);
    const std::filesystem::path text = side / "twenty-five.txt";
    {
        std::ofstream out(text);
        for (int n = 1; n <= 25; ++n)
            out << "Line " << n << " of a short text file, as long as a notice line of the start screen.\n";
    }

    std::vector<Program> programs = {
        {"qxstart", false, "xterm-256color", '0', {}},
        {"qxstart blue", false, "xterm-256color", '2', {}},
        {"less", true, "xterm-256color", 0, {}},
        {"qxstart", false, other, '0', {}},
        {"qxstart blue", false, other, '2', {}},
        {"less", true, other, 0, {}},
    };
    if (!packaged.empty()) {
        programs.push_back({"packaged", false, "xterm-256color", '0', {}, packaged});
        programs.push_back({"packaged", false, other, '0', {}, packaged});
    }
    for (int run = 0; run < Runs; ++run)
        for (Program& program : programs)
            if (!runOnce(program, text, lastInstruction))
                return 1;
    std::filesystem::remove_all(side);

    report(programs, other, packaged);
    return 0;
}
