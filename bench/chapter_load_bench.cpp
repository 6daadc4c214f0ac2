// Loading a chapter of 299 lines: through the real files of a temporary
// directory (open, chunked reads, close), and the line rules alone on bytes
// in memory. Target: well under 100 microseconds per load.
#include "frame/app_context.h"
#include "manual/chapter_reading.h"
#include "platform/posix/posix_files.h"
#include "quiet_devices.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace qx;


// 299 text lines of 75 characters in pages of 23 lines, CR LF: about 24 KB.
std::string chapterOf299Lines() {
    std::string file;
    for (int n = 1; n <= 299; ++n) {
        if ((n - 1) % 22 == 0)
            file += "QUORVEX 3.00 USER MANUAL                 Chapter 16                       Page " +
                    std::to_string((n - 1) / 22 + 1) + "\r\n";
        char line[96];
        std::snprintf(line, sizeof line, "%-75s\r\n",
                      ("Line " + std::to_string(n) + " of the transaction register chapter, "
                       "with some words to fill it")
                          .c_str());
        file += line;
    }
    return file;
}

void loadFromDisk(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path directory = fs::temp_directory_path() / ("qxbench-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    std::string bytes = chapterOf299Lines();
    std::ofstream(directory / "QXTRANS3.HLP", std::ios::binary) << bytes;
    fs::path previous = fs::current_path();
    fs::current_path(directory);

    TextScreen screen;
    quiet::Keys keyboard;
    quiet::Silent speaker;
    PosixFiles files;
    quiet::NoPrinter printer;
    quiet::FixedClock clock;
    quiet::NoPrograms programs;
    Platform platform{screen, keyboard, speaker, files, printer, clock, programs};
    AppContext app(platform);
    app.chapterFileName = "QXTRANS3.HLP";
    for (auto _ : state) {
        LoadResult result = loadChapter(app);
        benchmark::DoNotOptimize(result);
        if (app.chapterText.lineCount != 299)
            state.SkipWithError("the chapter did not load whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    fs::current_path(previous);
    fs::remove_all(directory);
}
BENCHMARK(loadFromDisk)->Unit(benchmark::kMicrosecond);

void fillFromMemory(benchmark::State& state) {
    std::string bytes = chapterOf299Lines();
    ChapterText text;
    for (auto _ : state) {
        ChapterFiller filler(text);
        filler.feed(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        filler.finish();
        benchmark::DoNotOptimize(text.lineCount);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(fillFromMemory)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
