// Loading one chapter file into ChapterText. The file is read in chunks, so a
// large file never sits in memory whole, and only until the last slot is
// filled or ChapterReadLimit bytes are read, whichever comes first; it is
// open only during one load.
// A missing or empty file is told on row 25; a drive that is not ready can be
// retried from the start; every other failure goes on to the error report.
#include "console/console.h"
#include "manual/chapter_reading.h"

#include <algorithm>
#include <array>

namespace qx {

namespace {

constexpr ErrorLocation OpenSite = 50301;
constexpr ErrorLocation ReadSite = 50302;
constexpr ErrorLocation CloseSite = 50303;
constexpr std::size_t ChunkSize = 16384;
// Reading stops here at the latest. Without a bound, a file of a few lines
// and gigabytes of nothing (or of empty lines, which are never stored) would
// be read to its end while the program answers no key. A full chapter of 299
// lines is some 25 KB, so no real one comes near the bound. We bound the read
// instead of reading a little between keys because then a load stays one
// step that nothing interrupts half-way, and a mebibyte reads in a few
// milliseconds.
constexpr std::uint64_t ChapterReadLimit = std::uint64_t{1} << 20;
constexpr int ReadingRow = 22;

enum class Reading { Finished, NotAvailable, DriveNotReady };

// A DOS name may arrive padded with spaces; the spaces are not part of it.
std::string_view withoutPadding(std::string_view name) {
    std::size_t end = name.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1);
}

Reading readChapterFile(AppContext& app) {
    std::unique_ptr<File> file;
    try {
        file = app.platform.files.open(withoutPadding(app.chapterFileName), OpenMode::ReadOnly,
                                       OpenSite);
    } catch (const Failure& failure) {
        if (failure.code != ErrorCode::FileNotFound)
            throw;
    }
    if (!file)
        return Reading::NotAvailable;

    ChapterFiller filler(app.chapterText);
    std::array<unsigned char, ChunkSize> chunk;
    std::uint64_t offset = 0;
    // Reading stops once the last slot is filled, so a huge file costs no
    // more than its first 299 lines.
    while (!filler.endMarkSeen() && !filler.full() && offset < ChapterReadLimit) {
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), ChapterReadLimit - offset));
        std::size_t got = file->readAt(offset, std::span(chunk).first(want), ReadSite);
        if (got == 0)
            break;
        offset += got;
        filler.feed(std::span<const unsigned char>(chunk.data(), got));
    }
    filler.finish();
    file->close(CloseSite);
    return app.chapterText.lineCount > 0 ? Reading::Finished : Reading::NotAvailable;
}

} // namespace

LoadResult loadChapter(AppContext& app) {
    for (;;) {
        app.screen.moveCursor(ReadingRow, 1);
        app.screen.write("One moment please, reading the chapter ...");
        Reading reading;
        try {
            reading = readChapterFile(app);
        } catch (const Failure& failure) {
            // The file, if open, was closed on the way out.
            if (failure.code != ErrorCode::DiskNotReady)
                throw;
            reading = Reading::DriveNotReady;
        }
        switch (reading) {
        case Reading::Finished:
            clearRowsFrom(app, ReadingRow);
            return LoadResult::Loaded;
        case Reading::NotAvailable:
            showAlert(app, "Selected chapter not available.");
            app.escPressed = true;
            clearRowsFrom(app, ReadingRow);
            return LoadResult::NotLoaded;
        case Reading::DriveNotReady:
            clearRowsFrom(app, ReadingRow);
            showDiskNotReady(app);
            askContinueOrCancel(app);
            if (app.escPressed)
                return LoadResult::NotLoaded;
            break; // Enter: read the chapter again from its first line
        }
    }
}

LoadResult loadSelectedChapter(AppContext& app) {
    app.chapterFileName.assign(12, ' ');
    app.chapterFileName.replace(0, 12, fileName(app.selectedChapter));
    return loadChapter(app);
}

} // namespace qx
