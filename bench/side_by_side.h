// What the pseudo-terminal benchmarks share: less started beside qxstart in
// the same run, the figures read from a running program, and the table that
// `make bench` prints: each figure of qxstart, the same of less, their ratio,
// the target and whether it holds.
#pragma once

#include "pty_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace qx::bench {

using namespace qx::e2e;

// A target for qxstart's figure.
struct Target {
    enum Kind { None, TimesLess, AtMost } kind = None;
    double limit = 0;
    const char* unit = ""; // of an AtMost limit
};
inline Target noTarget() { return {}; }
inline Target timesLess(double limit) { return {Target::TimesLess, limit}; }
inline Target atMost(double limit, const char* unit = "") { return {Target::AtMost, limit, unit}; }

inline void printHead(const char* title) {
    std::printf("\n%s\n%-44s %10s %10s %7s  %-16s %s\n", title, "measure", "qxstart", "less",
                "ratio", "target", "holds");
}

inline void printRow(const std::string& measure, double ours, double theirs, Target target) {
    const double ratio = theirs != 0 ? ours / theirs : (ours == 0 ? 1.0 : INFINITY);
    char goal[40] = "-";
    bool holds = true;
    if (target.kind == Target::TimesLess) {
        std::snprintf(goal, sizeof goal, "<= %.2f x less", target.limit);
        holds = ours <= target.limit * theirs;
    } else if (target.kind == Target::AtMost) {
        std::snprintf(goal, sizeof goal, "<= %g%s", target.limit, target.unit);
        holds = ours <= target.limit;
    }
    std::printf("%-44s %10.2f %10.2f %7.2f  %-16s %s\n", measure.c_str(), ours, theirs, ratio, goal,
                target.kind == Target::None ? "" : holds ? "yes" : "NO");
}

template <typename T> double median(std::vector<T> values) {
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return static_cast<double>(values[values.size() / 2]);
}

// Peak resident memory of a running program, from the kernel.
inline long peakResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// How often the bytes enter or leave the alternate screen (the private
// modes 47, 1047 and 1049, whatever the terminfo entry calls them).
inline int alternateScreenSwitches(const std::string& bytes) {
    static const std::regex pattern("\x1b\\[\\?(47|1047|1049)[hl]");
    return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), pattern),
                                          std::sregex_iterator()));
}

// less as the user has it, without the user's settings.
inline SessionOptions lessOptions(std::vector<std::string> arguments, std::string term = "xterm-256color",
                                  int rows = 25, int columns = 80) {
    SessionOptions options = terminalOf(std::move(term));
    options.program = "/usr/bin/less";
    options.arguments = std::move(arguments);
    options.rows = rows;
    options.columns = columns;
    options.environment = {{"LESSHISTFILE", "-"}, {"LESS", ""}, {"LESSOPEN", ""}, {"LESSCLOSE", ""}};
    return options;
}

// The demo's setup record in a display scheme (2: white on blue).
inline std::string setupRecord(char schemeDigit) {
    std::string record(232, ' ');
    record.replace(0, 4, "QXS3");
    record[14] = 'A';
    record[18] = schemeDigit;
    record[20] = 'M';
    return record;
}

} // namespace qx::bench
