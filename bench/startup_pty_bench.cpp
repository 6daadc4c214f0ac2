// Start-up in a pseudo-terminal (80 x 25, TERM=xterm-256color): from the
// start of the process to its first complete screen, the bytes written for
// it and the peak resident memory (VmHWM) while it waits, for qxstart's
// start screen (grey on black, and in the demo's blue scheme) and, in the
// same run, for less opening a 25-line file.
// Runs alternate between the two so that both see the same machine.
// Target: qxstart no slower than less (ratio <= 1.0) and VmHWM <= 4 MB.
#include "pty_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qx::e2e;
using Clock = std::chrono::steady_clock;

constexpr int Runs = 40;

struct Sample {
    double micros = 0;
    std::size_t bytes = 0;
    long hwmKilobytes = 0;
};

long peakResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Starts the program and waits until the screen is complete; then it is ended.
bool measure(PtySession& s, const std::function<bool()>& complete, std::string_view quitKey,
             Sample& sample) {
    Clock::time_point started = Clock::now();
    s.start();
    if (!s.waitUntil(complete, std::chrono::seconds(10)))
        return false;
    sample.micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    sample.bytes = s.output().size();
    sample.hwmKilobytes = peakResidentKilobytes(s.pid());
    s.send(quitKey);
    s.waitForExit();
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename T> T maximum(const std::vector<T>& values) {
    return *std::max_element(values.begin(), values.end());
}

struct Series {
    std::vector<double> micros;
    std::vector<double> bytes;
    std::vector<long> hwm;
    void add(const Sample& s) {
        micros.push_back(s.micros);
        bytes.push_back(static_cast<double>(s.bytes));
        hwm.push_back(s.hwmKilobytes);
    }
};

} // namespace

int main() {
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

    // The demo's setup record: display scheme 2, white on blue.
    std::string blueScheme(232, ' ');
    blueScheme.replace(0, 4, "QXS3");
    blueScheme[14] = 'A';
    blueScheme[18] = '2';
    blueScheme[20] = 'M';

    Series ours;
    Series oursBlue;
    Series theirs;
    for (int run = 0; run < Runs; ++run) {
        for (Series* series : {&ours, &oursBlue}) {
            PtySession s;
            if (series == &oursBlue)
                s.writeFile("QXSETUP3.CTL", blueScheme);
            Sample sample;
            bool ok = measure(
                s,
                [&] {
                    CursorState c = s.cursor();
                    return c.visible && c.row == 24 && c.column == 80 &&
                           s.rowTrimmed(24) == lastInstruction;
                },
                "\x1b", sample);
            if (!ok) {
                std::fprintf(stderr, "qxstart did not show its start screen:\n%s\n", s.dump().c_str());
                return 1;
            }
            series->add(sample);
        }
        {
            SessionOptions options;
            options.program = "/usr/bin/less";
            options.arguments = {text.string()};
            options.environment = {{"LESSHISTFILE", "-"}, {"LESS", ""}, {"LESSOPEN", ""}};
            PtySession s(options);
            Sample sample;
            bool ok = measure(
                s,
                [&] {
                    return s.rowTrimmed(24).rfind("Line 24 ", 0) == 0 &&
                           s.rowTrimmed(25).find("twenty-five") != std::string::npos;
                },
                "q", sample);
            if (!ok) {
                std::fprintf(stderr, "less did not show the file:\n%s\n", s.dump().c_str());
                return 1;
            }
            theirs.add(sample);
        }
    }
    std::filesystem::remove_all(side);

    const double ourTime = median(ours.micros);
    const double theirTime = median(theirs.micros);
    std::printf("start-up to the first complete screen, %d runs each, median\n", Runs);
    std::printf("%-8s %10s %8s %12s\n", "program", "time us", "bytes", "VmHWM kB");
    std::printf("%-8s %10.0f %8.0f %12ld\n", "qxstart", ourTime, median(ours.bytes), maximum(ours.hwm));
    std::printf("%-8s %10.0f %8.0f %12ld   (display scheme 2, white on blue)\n", "qxstart",
                median(oursBlue.micros), median(oursBlue.bytes), maximum(oursBlue.hwm));
    std::printf("%-8s %10.0f %8.0f %12ld\n", "less", theirTime, median(theirs.bytes), maximum(theirs.hwm));
    std::printf("time ratio qxstart/less: %.2f (target <= 1.0); bytes ratio %.2f; "
                "qxstart VmHWM %.2f MB (target <= 4 MB)\n",
                ourTime / theirTime, median(ours.bytes) / median(theirs.bytes),
                static_cast<double>(maximum(ours.hwm)) / 1024.0);
    return 0;
}
