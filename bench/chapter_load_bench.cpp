// Loading a chapter of 299 lines: through the real files of a temporary
// directory (open, chunked reads, close), and the line rules alone on bytes
// in memory. Target: well under 100 microseconds per load; a file of a few
// lines before a huge hole well under 100 milliseconds.
#include "manual/chapter_reading.h"
#include "platform/posix/posix_files.h"
#include "quiet_devices.h"
#include "state/app_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The chapter file in a temporary directory made the current one, and the
// program's state to load it with; `length` beyond the bytes is a hole.
struct ChapterOnDisk {
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("qxbench-" + std::to_string(::getpid()));
    std::filesystem::path previous = std::filesystem::current_path();
    TextScreen screen;
    quiet::Keys keyboard;
    quiet::Silent speaker;
    PosixFiles files;
    quiet::NoPrinter printer;
    quiet::FixedClock clock;
    quiet::NoPrograms programs;
    EndNotes notes;
    Platform platform{screen, keyboard, speaker, files, printer, clock, programs, notes};
    AppContext app{platform};

    ChapterOnDisk(const std::string& bytes, std::uint64_t length) {
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "QXTRANS3.HLP", std::ios::binary) << bytes;
        std::filesystem::resize_file(directory / "QXTRANS3.HLP",
                                     std::max<std::uint64_t>(length, bytes.size()));
        std::filesystem::current_path(directory);
        app.chapterFileName = "QXTRANS3.HLP";
    }
    ~ChapterOnDisk() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }
};

void loadFromDisk(benchmark::State& state) {
    std::string bytes = chapterOf299Lines();
    ChapterOnDisk disk(bytes, 0);
    for (auto _ : state) {
        LoadResult result = loadChapter(disk.app);
        benchmark::DoNotOptimize(result);
        if (disk.app.chapterText.lineCount != 299)
            state.SkipWithError("the chapter did not load whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(loadFromDisk)->Unit(benchmark::kMicrosecond);

// Six lines and then 16 GiB of nothing: read only to the loader's bound.
// Target: well under 100 ms, the longest the program may keep a key waiting.
void loadFewLinesBeforeAHugeHole(benchmark::State& state) {
    ChapterOnDisk disk(chapterOf299Lines().substr(0, 6 * 80), std::uint64_t{16} << 30);
    for (auto _ : state) {
        LoadResult result = loadChapter(disk.app);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(loadFewLinesBeforeAHugeHole)->Unit(benchmark::kMillisecond);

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
