// Printing the whole demo manual: A from chapter 1 without pausing, cover
// and contents first, all 25 chapters through the real files and the real
// printer target into a file. Beside it, the 25 loads alone, to show how
// much of the time the loader takes. Target: well under 50 ms for the whole.
#include "platform/posix/posix_files.h"
#include "platform/posix/printer_target.h"
#include "printing/printer.h"
#include "quiet_devices.h"
#include "state/app_context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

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

} // namespace

BENCHMARK_MAIN();
