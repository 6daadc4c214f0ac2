// Printing the whole demo manual: A from chapter 1 without pausing, cover
// and contents first, all 25 chapters through the real files and the real
// printer target into a file. Beside it, the 25 loads alone, to show how
// much of the time the loader takes. Target: well under 50 ms for the whole.
//
// Then the same through a spooler (`|cat >/dev/null`, one for each of the 26
// printouts) beside its floor: 26 bare runs of `sh -c 'cat >/dev/null'`
// given their input and its end. Target: at most 1.5 times the floor, which
// only a wait woken by the spooler's end can meet.
#include "platform/posix/posix_files.h"
#include "platform/posix/printer_target.h"
#include "printing/printer.h"
#include "quiet_devices.h"
#include "state/app_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace qx;
namespace fs = std::filesystem;


// A copy of the demo chapters in a directory of its own, made current.
struct DemoDirectory {
    fs::path previous = fs::current_path();
    fs::path directory = fs::temp_directory_path() / ("qxbench-print-" + std::to_string(::getpid()));
    DemoDirectory() {
        fs::create_directories(directory);
        for (const auto& entry : fs::directory_iterator(QX_DEMO_DIR))
            if (entry.path().extension() == ".HLP")
                fs::copy_file(entry.path(), directory / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        fs::current_path(directory);
        ::setenv(PrinterVariable, (directory / "printout.prn").c_str(), 1);
    }
    ~DemoDirectory() {
        fs::current_path(previous);
        fs::remove_all(directory);
    }
};

struct Machine {
    TextScreen screen;
    quiet::Keys keyboard{plainKey('N')}; // answers "N" whenever the program waits
    quiet::Silent speaker;
    PosixFiles files;
    EndNotes notes;
    PrinterTarget printer{notes};
    quiet::FixedClock clock;
    quiet::NoPrograms programs;
    Platform platform{screen, keyboard, speaker, files, printer, clock, programs, notes};
    AppContext app{platform};

    // The selection screen as it stands with chapter 1 selected.
    void selectFirstChapter() {
        app.windowTop = 3;
        app.windowBottom = 19;
        app.firstListed = 1;
        app.lastListed = 17;
        app.selectedChapter = 1;
        app.selectedRow = 3;
        app.chapterText.loadedChapter = -1;
        app.escPressed = false;
    }
};

void printWholeManual(benchmark::State& state) {
    DemoDirectory demo;
    Machine machine;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(demo.directory / "printout.prn");
        machine.selectFirstChapter();
        state.ResumeTiming();
        printAllChapters(machine.app);
        state.PauseTiming();
        bytes = fs::file_size(demo.directory / "printout.prn");
        if (machine.app.selectedChapter != 25 || !machine.app.messageRowClear)
            state.SkipWithError("the manual was not printed to its end");
        state.ResumeTiming();
    }
    state.counters["printed_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(printWholeManual)->Unit(benchmark::kMillisecond);

void loadAllChaptersOnly(benchmark::State& state) {
    DemoDirectory demo;
    Machine machine;
    for (auto _ : state) {
        for (int row = 1; row <= ChapterCount; ++row) {
            machine.app.chapterFileName.assign(fileName(row));
            if (loadChapter(machine.app) != LoadResult::Loaded)
                state.SkipWithError("a demo chapter did not load");
        }
    }
}
BENCHMARK(loadAllChaptersOnly)->Unit(benchmark::kMillisecond);

// The printouts of A from chapter 1: the cover with the contents, and each chapter.
constexpr int PrintoutsOfA = 1 + ChapterCount;
constexpr const char* SpoolerCommand = "cat >/dev/null";

// One run of the spooler's shell as a bare program: started with a pipe for
// its input, a few bytes sent, the pipe closed and the shell waited for.
bool runBareSpooler() {
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>(SpoolerCommand), nullptr};
    pid_t shell = -1;
    const bool started = ::posix_spawn(&shell, "/bin/sh", &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    constexpr std::string_view Line = "A line of a printout.\r\n";
    [[maybe_unused]] ssize_t written = ::write(ends[1], Line.data(), Line.size());
    ::close(ends[1]);
    int status = 0;
    return started && ::waitpid(shell, &status, 0) == shell && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void bareSpoolerRuns(benchmark::State& state) {
    for (auto _ : state)
        for (int run = 0; run < PrintoutsOfA; ++run)
            if (!runBareSpooler())
                state.SkipWithError("sh -c 'cat >/dev/null' did not run");
}
BENCHMARK(bareSpoolerRuns)->Unit(benchmark::kMillisecond);

void printWholeManualThroughASpooler(benchmark::State& state) {
    DemoDirectory demo;
    ::setenv(PrinterVariable, (std::string("|") + SpoolerCommand).c_str(), 1);
    Machine machine;
    for (auto _ : state) {
        machine.selectFirstChapter();
        printAllChapters(machine.app);
        if (machine.app.selectedChapter != ChapterCount || !machine.app.messageRowClear)
            state.SkipWithError("the manual was not printed to its end");
    }
}
BENCHMARK(printWholeManualThroughASpooler)->Unit(benchmark::kMillisecond);

// Milliseconds of one call, the median of a number of them.
template <typename Work> double medianMilliseconds(int times, Work work) {
    std::vector<double> each;
    for (int n = 0; n < times; ++n) {
        const auto start = std::chrono::steady_clock::now();
        work();
        each.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

// The figure beside its floor, as a table row of its own.
void reportSpoolerAgainstFloor() {
    constexpr int Times = 21;
    constexpr double Target = 1.5;
    const double floor = medianMilliseconds(Times, [] {
        for (int run = 0; run < PrintoutsOfA; ++run)
            runBareSpooler();
    });
    double through = 0;
    {
        DemoDirectory demo;
        ::setenv(PrinterVariable, (std::string("|") + SpoolerCommand).c_str(), 1);
        Machine machine;
        through = medianMilliseconds(Times, [&] {
            machine.selectFirstChapter();
            printAllChapters(machine.app);
        });
    }
    std::printf("\n%-44s %10s %10s %7s  %-16s %s\n", "measure (ms, median of 21)", "qxstart", "floor", "ratio",
                "target", "holds");
    char goal[32];
    std::snprintf(goal, sizeof goal, "<= %.1f x floor", Target);
    std::printf("%-44s %10.2f %10.2f %7.2f  %-16s %s\n", "A through a spooler (|cat >/dev/null)", through, floor,
                through / floor, goal, through <= Target * floor ? "yes" : "NO");
    std::printf("%-44s %s\n", "floor:", "26 bare sh -c 'cat >/dev/null' runs");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportSpoolerAgainstFloor();
}
