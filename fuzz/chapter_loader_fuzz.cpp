// Feeds arbitrary bytes to the chapter loader as the contents of a chapter
// file, read in chunks of a size taken from the input, and checks what a
// load must always leave behind. The same bytes filled in one piece must
// give the same lines.
#include "manual/chapter_reading.h"
#include "quiet_devices.h"
#include "state/app_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace qx;

class MemoryFile : public File {
  public:
    MemoryFile(std::span<const unsigned char> bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
    std::uint64_t size(ErrorLocation) override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<unsigned char> out, ErrorLocation) override {
        if (offset >= bytes_.size())
            return 0;
        std::size_t n = std::min({out.size(), chunk_, bytes_.size() - static_cast<std::size_t>(offset)});
        std::memcpy(out.data(), bytes_.data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t, std::span<const unsigned char>, ErrorLocation where) override {
        throw Failure{ErrorCode::PermissionDenied, where};
    }
    void resize(std::uint64_t, ErrorLocation where) override {
        throw Failure{ErrorCode::PermissionDenied, where};
    }
    void lockForReading(const LockWaitHook&, ErrorLocation) override {}
    void lockForWriting(const LockWaitHook&, ErrorLocation) override {}
    bool removeIfStillNamed(ErrorLocation where) override {
        throw Failure{ErrorCode::PermissionDenied, where};
    }
    void sync(ErrorLocation) override {}
    void close(ErrorLocation) override {}

  private:
    std::span<const unsigned char> bytes_;
    std::size_t chunk_;
};

class MemoryFiles : public Files {
  public:
    std::span<const unsigned char> bytes;
    std::size_t chunk = 1;
    std::unique_ptr<File> open(std::string_view, OpenMode, ErrorLocation) override {
        return std::make_unique<MemoryFile>(bytes, chunk);
    }
    void remove(std::string_view, ErrorLocation) override {}
};


constexpr std::size_t MaxReads = 64;

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the chunk size of the reads: at most 64
    // reads, which is what keeps the run fast. Tiny reads of long inputs
    // were most of the time (a 4 KB input read a byte at a time costs as
    // much as forty read in lines) and find nothing that a short input read
    // the same way does not.
    std::span<const unsigned char> bytes(data + 2, size - 2);
    const std::size_t chunk =
        std::max<std::size_t>(1 + ((data[0] | (data[1] << 8)) % 20000), (bytes.size() + MaxReads - 1) / MaxReads);

    static TextScreen screen;
    static quiet::Keys keyboard;
    static quiet::Silent speaker;
    static MemoryFiles files;
    static quiet::NoPrinter printer;
    static quiet::FixedClock clock;
    static quiet::NoPrograms programs;
    static EndNotes notes;
    static Platform platform{screen, keyboard, speaker, files, printer, clock, programs, notes};
    static AppContext app(platform);

    files.bytes = bytes;
    files.chunk = chunk;
    app.escPressed = false;
    app.chapterFileName = "QXFUZZ00.HLP";
    LoadResult result = loadChapter(app);

    const ChapterText& text = app.chapterText;
    check(text.lineCount >= 0 && text.lineCount <= ChapterLineCapacity);
    check(text.textColumn == 1 || text.textColumn == 5);
    check((result == LoadResult::Loaded) == (text.lineCount > 0));
    check(app.escPressed == (result == LoadResult::NotLoaded));
    for (int n = 1; n <= text.lineCount; ++n)
        check(text.lines[static_cast<std::size_t>(n)].size() == static_cast<std::size_t>(ChapterLineWidth));

    // Built once: a ChapterText is 300 lines to allocate.
    static ChapterText whole;
    ChapterFiller filler(whole);
    filler.feed(bytes);
    filler.finish();
    check(whole.lineCount == text.lineCount && whole.textColumn == text.textColumn);
    for (int n = 1; n <= whole.lineCount; ++n)
        check(whole.lines[static_cast<std::size_t>(n)] == text.lines[static_cast<std::size_t>(n)]);
    return 0;
}
